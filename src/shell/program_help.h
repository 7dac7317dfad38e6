// What the program says of itself: the texts of "--help", of the one-line
// usage reminder and of "--version". The build's manual page
// (src/program/manual_page.cpp) is made from them, so that the options are
// described here only.
#pragma once

#include <string>

// The texts of "--help" and of the one-line usage reminder, for the program
// called by this name.
std::string programHelpText(const std::string& programName);
std::string programUsageLine(const std::string& programName);
// The text of "--version".
std::string programVersionText();
