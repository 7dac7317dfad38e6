// The system's file and folder queries that the file layer needs, on native
// paths (already resolved from engine names).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// What openNativeForReading found.
enum class NativeOpen { Opened, Missing, NotRegular };
// Opens a file for reading without ever waiting: a FIFO or a device under
// a game file's name would hold an ordinary open (or the first read) until
// some other process wrote to it. Only a regular file is kept; anything
// else is closed again and answers NotRegular, a failing open Missing.
NativeOpen openNativeForReading(const std::string& nativePath, FILE*& file);
// True when the open stream is a regular file (fopen also opens folders).
bool isRegularFile(FILE* file);
// The size of the open stream's file in bytes; -1 when it cannot be had.
int64_t getOpenFileSize(FILE* file);
// The last-write time of a regular file. True on failure (missing, not a
// regular file), with `time` unchanged.
[[nodiscard]] bool getNativeModifiedTime(const std::string& nativePath, time_t& time);
bool isNativeDirectory(const std::string& nativePath);
bool isNativeRegularFile(const std::string& nativePath);
// True on failure (an existing folder fails too).
[[nodiscard]] bool makeNativeDirectory(const std::string& nativePath);
// Pushes what was written to the open stream down to the disk (flush, then
// fsync), so that a file renamed into place afterwards is never found empty
// after a power cut. True on failure, errno telling why.
[[nodiscard]] bool syncOpenFile(FILE* file);
// Makes the entries of a folder (a rename into it) durable. True on failure.
[[nodiscard]] bool syncNativeFolder(const std::string& nativePath);
// Moves a file to a new name in the same folder, replacing nothing: true on
// failure (also when the new name exists), errno telling why.
[[nodiscard]] bool renameNativeFile(const std::string& from, const std::string& to);
// True on failure.
[[nodiscard]] bool changeNativeDirectory(const std::string& nativePath);
