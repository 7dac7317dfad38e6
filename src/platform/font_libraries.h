// FreeType and fontconfig are opened for the first text, not when the
// program starts: linked in, they and the libraries they pull in (expat,
// brotli, libpng's and zlib's users aside) cost every start a few
// milliseconds of loading, `--version` and first frames without text
// included.
//
// The FreeType and fontconfig functions the engine calls keep their own
// names and signatures (font_libraries.cpp forwards each through a pointer
// looked up when the libraries are opened), so font code reads as plain
// FreeType and fontconfig code. Without them every forwarded call does
// nothing and answers as the function does when it fails (an error code,
// null, FcFalse, no match): no font opens and no text is drawn, the reason
// is told once on standard error, and the game goes on.
#pragma once

#include <string>
#include <vector>

// Opens the libraries on the first call (later calls only look); true when
// they are there with every function the engine calls.
bool areFontLibrariesAvailable();

// Why the libraries could not be opened, as one line ("FreeType and
// fontconfig cannot be loaded (...): no text can be drawn"); "" when they
// opened or nothing tried yet.
std::string fontLibrariesLoadFailure();

// The file names opened, in order ("libfreetype.so.6", "libfontconfig.so.1").
std::vector<std::string> getFontLibraryNames();

// Replaces the file names (a list that does not name both, an empty one
// included, restores the sonames) and forgets what was opened, so that the
// next call opens them anew. For tests that play a machine without them; no
// face, pattern or configuration of them may be in use meanwhile.
void setFontLibraryNames(const std::vector<std::string>& names);
