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

// The runtime's __tls_get_addr interceptor (GCC 12's, as LLVM's before 17)
// takes a thread-local block of a loaded library that starts 16 bytes into
// a page for the layout of glibc before 2.25, and records the two words
// before it (the allocator's chunk header) as the block's bounds; at exit
// the leak check's tracer scans that made-up range and dies with signal 11
// after the test passed. LLVM, which Mesa's software rasteriser loads,
// takes such blocks in every OpenGL test, at addresses that vary from run
// to run. Since glibc 2.25 they are ordinary heap blocks that the leak
// check reaches without the interceptor. scripts/test sets the same for
// the programs that tests start.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
