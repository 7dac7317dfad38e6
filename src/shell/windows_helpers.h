// Operating-system services that scripts reach: the system version, opening
// a document or address with the desktop's default program ([openbrowser]),
// and calling a function of a game's own native library ([callnative]).
//
// Both outward calls are confined: a native library is loaded only from a
// file inside the game folder, and documents are handed to xdg-open as one
// argument, never through a shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The version scripts are told: the one games were written against.
// False (success) always.
[[nodiscard]] bool getWindowsVersion(uint32_t& major, uint32_t& minor);
bool isNonNtWindows();

// Results of shellOpen: above 32 means the program was started; at or
// below, why not.
constexpr int kShellOpenStarted = 42;
constexpr int kShellOpenFileNotFound = 2;
constexpr int kShellOpenRefused = 31;

// Opens an address ("https://...", "mailto:...") or a document of the game
// (an engine file name relative to the game folder) with xdg-open. Text in
// the game's character code is passed on in UTF-8. A value starting with
// "-" is refused: xdg-open would take it for an option.
int shellOpen(const std::string& path);

// Calls `function` of the native library `library` (an engine file name
// inside the game folder) with `argument` and returns a copy of the string
// it returns, which the library's "Delete" then frees. Every failure (no
// such library or function, a library outside the game folder, a null
// result, no "Delete") gives the empty string. Libraries stay loaded, under
// the name as written, until freeNativeLibraries.
std::string callNativeFunction(const std::string& library, const std::string& function, const std::string& argument);
void freeNativeLibraries();

// Files the game writes into the save folder (the setting "SaveDataPath")
// under names that scripts, and through variables players or servers,
// choose. `name` is an engine name relative to the save folder ("\" or "/"
// separators, the game's character code). Refused: an empty name or file
// name, a leading "\" or "/", a drive letter, any ".." component, a name
// that is a folder, and a folder whose real path lies outside the real save folder (a link leading
// out). Missing folders are made one at a time, each checked before the
// next is made below it.
//
// The native path the file would have; empty when refused (folders made so
// far stay, all inside the save folder).
std::string prepareFileInsideSaveFolder(const std::string& name);
// The real path of an existing file `name` inside the save folder, by the
// same rules; empty when refused or when there is no such file.
std::string findFileInsideSaveFolder(const std::string& name);
// Replaces the file whole (CFileReplacement: "<target>.partial", pushed to
// the disk, renamed over the target), so a failure never leaves a
// half-written or stray file. Nothing is written while another engine has
// the save folder (CSaveFolderGate; the reason is then kSaveFolderBusyReason).
// True on failure, with `reason` (when given) saying why.
inline constexpr const char* kSaveFolderBusyReason = "another engine of this game has the save folder";
[[nodiscard]] bool writeFileInsideSaveFolder(const std::string& name, const void* bytes, size_t size,
                                             std::string* reason = nullptr);
