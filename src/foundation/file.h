// Read-only files over the C runtime's buffered files, the factories that
// hand them out, the writer that replaces a file whole, and helpers for
// writable files and file times.
//
// Every name goes through the native-path boundary (platform/native_path.h):
// engine names use "\" and the game's character code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/large_pages.h"
#include "platform/native_file.h"

class CFile {
 public:
  CFile() = default;
  // A copy has a handle of its own on the same file, at the same position,
  // so that each object closes only what it opened.
  CFile(const CFile& other);
  CFile& operator=(const CFile& other);
  virtual ~CFile();

  // A new object of the same class; with copy set it reads the same file
  // from the same position through its own handle.
  virtual std::shared_ptr<CFile> clone(bool copy) const;
  // Closes any open file first, then opens the path for reading. Only
  // regular files open (a directory is refused). True on failure.
  [[nodiscard]] virtual bool open(const std::string& path);
  // Bytes read; short at the end of the file; 0 when nothing is open.
  virtual size_t read(void* buffer, size_t count);
  // Origin 0 start, 1 current, 2 end. True on failure (also when nothing is
  // open); the position is then unchanged.
  [[nodiscard]] virtual bool seek(int64_t offset, int origin);
  // Position in bytes, -1 when nothing is open.
  virtual int64_t tell();
  // Length of the file, -1 when nothing is open; the position is kept.
  virtual int64_t getSize();
  // The runtime's close result; -1 when nothing is open.
  virtual int close();
  // The name given to the last successful open; "" when closed.
  virtual std::string getName() const { return m_name; }

  bool isOpen() const { return m_file != nullptr; }

 protected:
  // Opens an already resolved native path; refuses anything but a regular
  // file. True on failure; the object is closed then.
  [[nodiscard]] bool openNative(const std::string& nativePath);

  FILE* m_file = nullptr;
  std::string m_name;
  std::string m_nativePath;
};

class CFileFactory {
 public:
  virtual ~CFileFactory() = default;
  // A new, unopened file object.
  virtual std::shared_ptr<CFile> create();
};

// Every byte from the current position to the end of an open file, into
// one buffer of the size the file gives, allocated once (a CFileBytes is
// never zero-filled first either: pages past what is read stay unbacked).
// The file must give every byte it said it holds: a shorter read fails and
// leaves the buffer empty, so callers need no size checks of their own. A
// size no memory can take throws std::bad_alloc, as running out of memory
// does anywhere (the script loader says so). Only a source that cannot say
// its size is read as its bytes arrive, until it gives no more. True on
// failure (also when nothing is open).
[[nodiscard]] bool readRemaining(CFile& file, std::string& out);
[[nodiscard]] bool readRemaining(CFile& file, std::vector<uint8_t>& out);
[[nodiscard]] bool readRemaining(CFile& file, CFileBytes& out);

// Modification time of a regular file in seconds since 1970; 0 when the file
// cannot be found (the output is then left untouched). The output, when
// given, receives the local calendar time.
time_t getFileModifiedTime(const std::string& path, struct tm* localTime);

// `folder` and `name` joined with "\" (never doubled); `name` alone when the
// folder is empty. `folder` is a native folder (as the system names it, in
// UTF-8 or the bytes on disk) or a name this function made; `name` is the
// game's, in its charset. The boundary keeps the two apart: only `name` is
// split and converted (rememberNativeFolder in platform/native_path.h).
std::string joinEngineName(const std::string& folder, const std::string& name);

// The engine name under which `name` is found inside `folder`: the two
// joined with "\". A folder that is empty or is no directory gives `name`
// unchanged, so the name is looked up relative to the game folder instead.
std::string nameInFolder(const std::string& folder, const std::string& name);

// Creates every missing directory in front of the path's last name. True on
// failure (the path names no file: it is empty or ends in a separator); a
// folder that cannot be made shows when the file is.
[[nodiscard]] bool createFoldersFor(const std::string& path);

// Creates every missing directory of the path, then the file itself,
// truncating an existing one. With an output the open handle goes to the
// caller, who writes and closes it; otherwise the file is closed at once.
// True on failure.
[[nodiscard]] bool createFileForWriting(const std::string& path, FILE** out);

// Replaces the file an engine name stands for, whole, as CFileReplacement
// does (platform/native_file.h: the old file stays until commit, a link the
// player made to it is followed). open makes every folder missing in front
// of the name, then resolves the name as any name is: an existing file is
// replaced whatever the case or the form of its name on disk, a new one
// gets its UTF-8 name. What it makes and renames is told to the cache of
// names, so the new file is found at once by any spelling of its name.
// Each step is true on failure, errno telling why.
class CEngineFileReplacement {
 public:
  explicit CEngineFileReplacement(std::string engineName) : m_name(std::move(engineName)) {}

  // Makes the folders and the temporary. A name that names no file (empty,
  // or ending in a separator) fails.
  [[nodiscard]] bool open();
  [[nodiscard]] bool write(const void* bytes, size_t size);
  // Puts the written bytes in the file's place.
  [[nodiscard]] bool commit();

 private:
  std::string m_name;
  std::optional<CFileReplacement> m_file;
};

// Changes the process's current directory. Only the program entry uses it,
// before anything else runs; later code joins names to explicit folders.
void setCurrentDirectory(const std::string& path);
