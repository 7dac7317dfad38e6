// SDL 2 is opened the first time the engine calls it, not when the program
// starts: linked in, SDL and the fifty-odd libraries it pulls in (X11,
// Wayland, sound servers, D-Bus, ...) cost every start about 20 ms of
// loading before main, `--version` included.
//
// The SDL functions the engine calls keep their own names and signatures
// (sdl_library.cpp forwards each through a pointer looked up when SDL is
// opened), so window, input and sound code calls them as usual. Without
// SDL every forwarded call does nothing and answers as the function does
// when it fails (null, -1, 0, SDL_FALSE), and SDL_GetError gives the reason.
// The engine cannot run without SDL: once the command line is answered,
// the program entry checks isSdlAvailable before it makes anything of the
// game, and ends with that one line.
#pragma once

#include <string>
#include <vector>

// Opens SDL on the first call (later calls only look); true when it is
// there with every function the engine calls.
bool isSdlAvailable();

// Why SDL could not be opened, as one line ("SDL cannot be loaded (...):
// the game cannot run"); "" when it opened or nothing tried yet.
std::string sdlLoadFailure();

// The file name opened ("libSDL2-2.0.so.0"), as a list of one.
std::vector<std::string> getSdlLibraryNames();

// Replaces the file name (a list that does not hold exactly one name, an
// empty one included, restores the soname) and forgets what was opened, so
// that the next SDL call opens it anew. For tests that play a machine
// without SDL; no window, sound device or other SDL object may be in use
// meanwhile.
void setSdlLibraryNames(const std::vector<std::string>& names);
