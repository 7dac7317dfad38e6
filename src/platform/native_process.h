// Starting helper programs and loading native libraries: the system calls
// behind "open with the desktop's program" and native function calls.
#pragma once

#include <string>

// Starts `program` (looked up on PATH, never through a shell) with one
// argument and does not wait for it; finished children are reaped on later
// calls. True on failure.
[[nodiscard]] bool spawnDetached(const char* program, const std::string& argument);

// The canonical absolute form of an existing path; empty when it has none.
std::string canonicalNativePath(const std::string& nativePath);

// A native library loaded from an absolute path; null on failure.
void* openNativeLibrary(const std::string& absolutePath);
// An exported symbol of a library opened above; null when absent.
void* findNativeSymbol(void* library, const std::string& name);
void closeNativeLibrary(void* library);
