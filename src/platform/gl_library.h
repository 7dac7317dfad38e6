// The OpenGL functions of the hardware renderer are looked up through
// libepoxy, which is opened when the renderer starts, not when the program
// starts: `--version`, headless runs and software drawing never load it.
//
// The functions keep their own names and signatures (gl_library.cpp
// defines each, as declared by <GL/glcorearb.h> with GL_GLEXT_PROTOTYPES,
// as a forwarder through libepoxy's pointer for it), so renderer code reads
// as plain OpenGL code. Without libepoxy every forwarded call does nothing
// and answers as OpenGL does on failure (0, -1, an error code, outputs
// cleared); the renderer checks isOpenGlLoaderAvailable first and draws in
// software instead.
#pragma once

#include <string>
#include <vector>

// Opens libepoxy on the first call (later calls only look); true when it is
// there with every function the engine calls.
bool isOpenGlLoaderAvailable();

// Why it could not be opened, as one line ("libepoxy cannot be loaded
// (...): OpenGL cannot be used"); "" when it opened or nothing tried yet.
std::string openGlLoaderLoadFailure();

// The file name opened ("libepoxy.so.0"), as a list of one.
std::vector<std::string> getOpenGlLoaderNames();

// Replaces the file name (a list that does not hold exactly one name, an
// empty one included, restores the soname) and forgets what was opened, so
// that the next call opens it anew. For tests that play a machine without
// it; no OpenGL renderer may be running meanwhile.
void setOpenGlLoaderNames(const std::vector<std::string>& names);
