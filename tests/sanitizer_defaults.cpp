// Sanitizer settings built into every test program, so that they hold
// however the program is started.

// Leaks of third-party libraries that the engine cannot free: libdbus keeps
// its global state until dbus_shutdown, which SDL leaves to the application
// (SDL talks to D-Bus whenever a display is set, even under its dummy video
// driver), and calling it would break other D-Bus users in the process.
// fontconfig keeps its loaded configuration (and a few blocks it no longer
// points to) until FcFini, which nothing may call while a font library of
// the process could still ask fontconfig; even a bare FcFontList with every
// result destroyed leaves them behind.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n";
}
