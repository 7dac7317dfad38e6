// A line the program says on standard error in its own name: "orvenda: "
// and the text, as a terminal or a launcher's log shows it beside the
// lines of other programs. For what the player must hear even when the
// game's log is off: a library or device the game goes on without, a save
// that could not be made.
#pragma once

#include <string_view>

// Writes "orvenda: ", the text and a line feed through the C library's
// standard error stream (which escapes control bytes once start-up has
// set it up, see platform/shown_text.h), at once.
void writeProgramLine(std::string_view text);
