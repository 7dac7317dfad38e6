// Text that comes from a game's files, a save slot or the network, shown
// where control bytes act instead of showing: a terminal (the log, standard
// error), where an escape sequence could rewrite the screen, retitle the
// terminal or answer back as typed input, and a window's title bar.
//
// Every line is escaped where it is finally written (the log writer, the
// standard error stream, the window title), so no caller can forget to.
#pragma once

#include <string>
#include <string_view>

// `text` with every control byte shown as "\xNN" (two upper-case hex
// digits): the C0 controls 0x00-0x1F (ESC, BEL, CR, tab and, unless kept,
// line feed) and DEL; in UTF-8 text (`utf8`) also the C1 controls
// U+0080-U+009F, which terminals obey too, as "\xC2\xNN", and every byte
// that is no part of a well-formed UTF-8 character (text of another code
// written into UTF-8 text). Every other byte stays as it is, so Shift_JIS,
// EUC-JP and UTF-8 text stays readable in its own code: none of their
// multibyte characters holds a byte below 0x20 or 0x7F.
std::string escapeControls(std::string_view text, bool utf8, bool keepLineFeeds = false);

// From now on the C library's standard error stream (`stderr`, which every
// fprintf(stderr, ...) of the program and of the libraries it loads writes
// through) escapes its text as escapeControls does for UTF-8 text, keeping
// line feeds, before it reaches file descriptor 2 through
// writeStandardError (platform/standard_error.h): a line the reader has no
// room for is dropped, never waited for. Unbuffered, as before. Called once
// at start-up; later calls change nothing. True when the stream could not
// be replaced (it then stays as it was).
bool escapeStandardError();
