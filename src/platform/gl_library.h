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

// Parts of the window. GLX_MESA_copy_sub_buffer puts a part of the current
// drawable's back buffer on screen without a swap, leaving the rest of the
// window as it shows. Looked up (libepoxy's GLX side and Xlib) only when
// asked, and only under SDL's X11 driver.
//
// True when the OpenGL context current on this thread, SDL's handle for it
// given, is a GLX context whose display has the extension.
bool canShowBackBufferParts(void* context);
// Puts these parts of the current drawable's back buffer on screen: x and y
// counted from the bottom left as OpenGL does, width, height; four ints a
// part. Waits until the X server took them. True on failure: the server
// refused a part (one outside the buffer after a resize the window system
// saw first); the caller then shows its next frame whole.
[[nodiscard]] bool showBackBufferParts(const std::vector<int>& parts);
