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
// What readSmallNativeFile found.
enum class SmallFileRead { Read, Missing, NotRegular, TooLarge, Failed };
// Reads a small file the engine keeps for itself whole into `bytes`, never
// waiting and never reading more than `limit` bytes: the name is opened
// without following a link and without waiting for a writer, and only a
// regular file of at most `limit` bytes is read (a FIFO, a folder, a
// device or a link answer NotRegular, a larger file TooLarge; a name that
// no file has, or a path through a file, Missing). `bytes` is
// empty unless the answer is Read.
SmallFileRead readSmallNativeFile(const std::string& nativePath, size_t limit, std::string& bytes);
// True when the open stream is a regular file (fopen also opens folders).
bool isRegularFile(FILE* file);
// The size of the open stream's file in bytes; -1 when it cannot be had.
int64_t getOpenFileSize(FILE* file);
// The last-write time of a regular file. True on failure (missing, not a
// regular file), with `time` unchanged.
[[nodiscard]] bool getNativeModifiedTime(const std::string& nativePath, time_t& time);
bool isNativeDirectory(const std::string& nativePath);
bool isNativeRegularFile(const std::string& nativePath);
// Which file a name holds and in what state: equal stamps taken at two
// times mean the same file, neither replaced nor written in between.
struct NativeFileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedNanoseconds = 0;
  bool operator==(const NativeFileStamp&) const = default;
};
// The stamp of a regular file; false (and `stamp` unchanged) for a name
// that holds none.
[[nodiscard]] bool getNativeFileStamp(const std::string& nativePath, NativeFileStamp& stamp);
// The same for whatever the name holds (a folder: its times change when an
// entry in it is made, renamed or removed); false when it holds nothing.
// "" is the current directory.
[[nodiscard]] bool getNativeEntryStamp(const std::string& nativePath, NativeFileStamp& stamp);
// Now, on the clock the system stamps files with, in nanoseconds.
int64_t nativeFileClockNow();
// True when the name itself is a symbolic link that this user made (a save
// the player linked into a synced folder): such a link is followed when a
// file is replaced, and a save reached through it is the player's own.
bool isOwnSymbolicLink(const std::string& nativePath);
// Pushes what was written to the open stream down to the disk (flush, then
// fsync), so that a file renamed into place afterwards is never found empty
// after a power cut. True on failure, errno telling why.
[[nodiscard]] bool syncOpenFile(FILE* file);
// Makes the entries of a folder (a rename into it) durable. True on failure.
[[nodiscard]] bool syncNativeFolder(const std::string& nativePath);

// The save folder's gate, as the layer above installs it: asked with the
// native path of each entry the functions below would make, replace,
// remove or rename (for a replacement also the file a link of the target
// leads to), it answers false while that entry lies in a folder another
// engine of the game holds. The change is then not made and the step fails
// with errno EBUSY, so that no writer can pass the gate by forgetting to
// ask it. Without a guard every change goes ahead.
using NativeChangeGuard = bool (*)(const std::string& nativePath);
void setNativeChangeGuard(NativeChangeGuard guard);
// What the guard answers for a writer that opens its file itself: true
// when the change may go ahead (errno EBUSY otherwise).
[[nodiscard]] bool nativeChangeAllowed(const std::string& nativePath);

// The engine makes, renames and removes entries through the functions
// below: each tells the cache of names of the folder it changed
// (forgetNativeFolder in platform/native_path.h), so that a name resolved
// afterwards, in any case, sees the change. errno stays as the change left it.

// True on failure (an existing folder fails too).
[[nodiscard]] bool makeNativeDirectory(const std::string& nativePath);
// Removes a file, or an empty folder, as the C library's remove does. True
// on failure, errno telling why.
[[nodiscard]] bool removeNativeFile(const std::string& nativePath);
// Moves a file to a new name in the same folder, replacing nothing: true on
// failure (also when the new name exists), errno telling why.
[[nodiscard]] bool renameNativeFile(const std::string& from, const std::string& to);

// True on failure.
[[nodiscard]] bool changeNativeDirectory(const std::string& nativePath);

// Replaces a file whole. The bytes go to a temporary in the target's own
// folder, the target's name and ".partial" (another name when that one
// cannot be made), and only `commit` puts them in the target's place:
// written out, pushed to the disk, renamed over the target and the folder
// synced, so that a crash or a full disk leaves the old file or the new one,
// never a short one. Any failure, and an object that goes without a commit,
// removes the temporary and leaves the target as it was. A target that is
// a symbolic link of this user stays one: the file it names is replaced,
// in that file's folder (another user's link is replaced itself). A file
// replaced keeps its permission bits. Every step is true on failure, errno
// telling why; after a failure every further step fails. The temporary's
// coming and going and the rename are told to the native-path cache: a
// caller that looks for the temporary or the new file by an engine name
// finds it.
class CFileReplacement {
 public:
  // What becomes of a target that is a symbolic link of this user.
  enum class Links {
    Follow,   // the file it names is replaced; the link stays
    Replace,  // the link itself gives way to the file, which stays where
              // the target's name is (a writer held to one folder)
  };
  explicit CFileReplacement(std::string nativeTarget, Links links = Links::Follow);
  CFileReplacement(const CFileReplacement&) = delete;
  CFileReplacement& operator=(const CFileReplacement&) = delete;
  ~CFileReplacement();

  // Creates the temporary. True on failure (the folder is missing or not
  // writable, or no free name was found).
  [[nodiscard]] bool open();
  [[nodiscard]] bool write(const void* bytes, size_t size);
  // Ends the writing: the bytes are pushed to the disk and the temporary
  // closed, so that a caller may check them there before they replace the
  // target. True on failure (the temporary is then gone).
  [[nodiscard]] bool finishWriting();
  // Puts the written bytes in place (finishing the writing first where the
  // caller did not). True on failure; the target is then untouched and the
  // temporary gone.
  [[nodiscard]] bool commit();
  // Gives up: the temporary goes, the target stays.
  void abandon();

  const std::string& target() const { return target_; }
  // The temporary's path while open ("" otherwise). A caller that checks
  // the bytes before they replace the target reads them there.
  const std::string& temporary() const { return temporary_; }

 private:
  [[nodiscard]] bool createTemporary();
  void forgetTemporary();

  std::string target_;
  Links links_;
  std::string destination_;  // the file target_ names, links followed
  std::string temporary_;
  FILE* file_ = nullptr;
  int error_ = 0;
};
