// SIGINT, SIGTERM and SIGHUP: the player at a terminal (Ctrl+C, or the
// terminal the game was started from closed), the desktop session or a
// system going down asks the engine to end.
//
// The request is answered at the next frame: the message loop closes the
// game as a forced close of its window does (no script can refuse it), and
// that close writes what a close writes (the autosave, the global files).
// Those are written from the game as it stands between two frames, never
// from the middle of a tag. An engine that does not come to a frame in
// time (a long load, a tag that does not return) is ended without writing
// anything, with the signal's own status, within a second of the request;
// the saves it wrote before stay as they were (a save is replaced whole or
// not at all). A close that runs past the second is ended too. A second
// request ends the program at once.
#pragma once

class CTerminationSignals {
 public:
  // How long the engine has to come to a frame after a request, and how
  // long (from the request) a close begun at that frame may take.
  static constexpr int kGraceMilliseconds = 750;
  static constexpr int kCloseMilliseconds = 950;

  // Takes SIGINT, SIGTERM and SIGHUP over and starts the thread that ends the
  // process when the time passes. Once per process, before the window
  // system is started; later calls change nothing. True on failure (the
  // handlers or the thread could not be made; the signals keep what they
  // had).
  [[nodiscard]] static bool install();
  // True, once, when a request has come since install: the caller closes
  // the game.
  static bool takeRequest();
};
