// Windows special folders (the CSIDL numbers games put into "system.ini"
// for their save folder) mapped to the XDG folders of the user.
#pragma once

#include <map>
#include <string>

// The folder for a CSIDL value (flag bits above the low byte are ignored),
// without a trailing separator; "" when the value has no Linux counterpart
// or the home folder is unknown. The user's folder names come from
// $XDG_CONFIG_HOME/user-dirs.dirs (read as text, never run through a
// shell), and application data goes to $XDG_DATA_HOME.
std::string getSpecialFolderPath(int csidl);

// Reads the KEY="value" lines of a user-dirs.dirs text, expanding a leading
// $HOME; relative values are dropped as the format demands.
std::map<std::string, std::string> parseUserDirs(const std::string& text, const std::string& home);
