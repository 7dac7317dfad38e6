#include "foundation/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/native_clock.h"
#include "platform/native_file.h"
#include "platform/native_path.h"

CFile::CFile(const CFile& other) { *this = other; }

CFile& CFile::operator=(const CFile& other) {
  if (this == &other) return *this;
  close();
  if (!other.m_file) return *this;
  int64_t position = ftello(other.m_file);
  if (openNative(other.m_nativePath)) return *this;
  if (position > 0) fseeko(m_file, position, SEEK_SET);
  m_name = other.m_name;
  return *this;
}

CFile::~CFile() { CFile::close(); }

std::shared_ptr<CFile> CFile::clone(bool copy) const {
  auto file = std::make_shared<CFile>();
  if (copy) *file = *this;
  return file;
}

bool CFile::openNative(const std::string& nativePath) {
  FILE* f = nullptr;
  switch (openNativeForReading(nativePath, f)) {
    case NativeOpen::Opened: break;
    case NativeOpen::Missing: return true;
    case NativeOpen::NotRegular:
      // A folder of the name is an ordinary miss (names are tried with and
      // without extensions); a FIFO, socket or device where a game file
      // should be is somebody's mistake or trap, and is said once a path:
      // the same file is tried again by the script's prefetch and its load.
      if (!isNativeDirectory(nativePath)) {
        static std::mutex saidLock;
        static std::set<std::string> said;
        const std::lock_guard<std::mutex> hold(saidLock);
        if (said.size() < 1000 && said.insert(nativePath).second)
          std::fprintf(stderr, "%s is not a regular file and is not read.\n", nativePath.c_str());
      }
      return true;
  }
  m_file = f;
  m_nativePath = nativePath;
  return false;
}

bool CFile::open(const std::string& path) {
  close();
  if (openNative(resolveNativePath(path))) return true;
  m_name = path;
  return false;
}

size_t CFile::read(void* buffer, size_t count) {
  if (!m_file || count == 0) return 0;
  return std::fread(buffer, 1, count, m_file);
}

bool CFile::seek(int64_t offset, int origin) {
  if (!m_file) return true;
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return true;
  return fseeko(m_file, static_cast<off_t>(offset), kWhence[origin]) != 0;
}

int64_t CFile::tell() {
  if (!m_file) return -1;
  return ftello(m_file);
}

int64_t CFile::getSize() {
  if (!m_file) return -1;
  if (ftello(m_file) < 0) return -1;
  return getOpenFileSize(m_file);
}

int CFile::close() {
  if (!m_file) return -1;
  int rc = std::fclose(m_file);
  m_file = nullptr;
  m_name.clear();
  m_nativePath.clear();
  return rc;
}

std::shared_ptr<CFile> CFileFactory::create() { return std::make_shared<CFile>(); }

namespace {

// What a whole read of the file's rest can count on: nothing is open, the
// file says how many bytes remain, or it cannot say (a source of unknown
// length). Asked through the virtual size and position, so that files that
// are no runtime file (a pack entry, bytes in memory) answer too.
struct Remaining {
  bool open = false;
  std::optional<uint64_t> bytes;
};

Remaining remainingOf(CFile& file) {
  const int64_t position = file.tell();
  if (position < 0) return {};
  const int64_t size = file.getSize();
  if (size < 0) return {true, std::nullopt};
  return {true, static_cast<uint64_t>(std::max<int64_t>(0, size - position))};
}

// Bytes onto the end of out, as they arrive, until the file gives no more.
// Only for a source that cannot say its size: doubling keeps the copies
// linear.
template <class Buffer>
void readGrowing(CFile& file, Buffer& out) {
  size_t step = 64 * 1024;
  while (true) {
    const size_t had = out.size();
    out.resize(had + step);
    const size_t got = file.read(out.data() + had, step);
    out.resize(had + got);
    if (got == 0) break;
    if (step < (size_t{1} << 30)) step *= 2;
  }
}

// Exactly `size` bytes into out, which holds room for them from one
// allocation. Buffers that set their new elements are grown over that room
// a piece at a time just ahead of the read, so that the pass of zeros stays
// in the cache and a size that lies touches no more memory than the bytes
// that really came. False (and out emptied) when the file gives fewer.
template <class Buffer>
bool readExactly(CFile& file, Buffer& out, uint64_t size) {
  if (size > out.max_size()) throw std::bad_alloc();
  out.reserve(static_cast<size_t>(size));
  constexpr size_t kPiece = 256 * 1024;
  const size_t total = static_cast<size_t>(size);
  while (out.size() < total) {
    const size_t had = out.size();
    const size_t want = std::min(kPiece, total - had);
    out.resize(had + want);
    const size_t got = file.read(out.data() + had, want);
    out.resize(had + got);
    if (got == 0) break;
  }
  if (out.size() == total) return true;
  out = Buffer();
  return false;
}

// The same for a buffer whose new bytes are left unset: grown to the size
// at once and read in as few calls as the file allows.
bool readExactly(CFile& file, CFileBytes& out, uint64_t size) {
  if (size > out.max_size()) throw std::bad_alloc();
  out.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < out.size()) {
    const size_t read = file.read(out.data() + got, out.size() - got);
    if (read == 0) break;
    got += read;
  }
  if (got == out.size()) return true;
  out = CFileBytes();
  return false;
}

template <class Buffer>
bool readRemainingInto(CFile& file, Buffer& out) {
  out.clear();
  const Remaining remaining = remainingOf(file);
  if (!remaining.open) return true;
  if (!remaining.bytes) {
    readGrowing(file, out);
    return false;
  }
  return !readExactly(file, out, *remaining.bytes);
}

}  // namespace

bool readRemaining(CFile& file, std::string& out) { return readRemainingInto(file, out); }

bool readRemaining(CFile& file, std::vector<uint8_t>& out) { return readRemainingInto(file, out); }

bool readRemaining(CFile& file, CFileBytes& out) { return readRemainingInto(file, out); }

time_t getFileModifiedTime(const std::string& path, struct tm* localTime) {
  time_t modified = 0;
  if (getNativeModifiedTime(resolveNativePath(path), modified)) return 0;
  if (localTime) {
    (void)nativeLocalTime(modified, *localTime);  // an unconvertible time leaves the fields
  }
  return modified;
}

std::string joinEngineName(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // The boundary must know where the system's folder ends, or a "\" after
  // a name such as "ゲームブ" reads as the last byte of a character.
  rememberNativeFolder(folder);
  // Whether the folder ends with a separator is read as the boundary reads
  // it: a folder of the system ends in "/" only (its last byte may be the
  // trail byte 0x5C of a Shift_JIS name kept on disk), the game's part ends
  // in "\" or "/" outside a multibyte character.
  const CNativeFolderSplit split = splitNativeFolder(folder);
  bool separated;
  if (!split.folder.empty() && split.engineName.empty()) {
    separated = folder.size() > split.folder.size() || folder.back() == '/';
  } else {
    separated = splitEngineName(split.engineName, getFileNameCharsetKind()).back().empty();
  }
  return separated ? folder + name : folder + '\\' + name;
}

std::string nameInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // Joined first: the join tells the boundary that `folder` is the system's.
  std::string joined = joinEngineName(folder, name);
  return isNativeDirectory(resolveNativePath(folder)) ? joined : name;
}

bool createFoldersFor(const std::string& path) {
  int kind = getFileNameCharsetKind();
  // A folder of the system in front stays whole; only the game's part of
  // the name is split at its separators.
  const CNativeFolderSplit split = splitNativeFolder(path);
  std::vector<std::string> parts = splitEngineName(split.engineName, kind);
  if (parts.empty() || parts.back().empty()) return true;
  if (!split.folder.empty() && !isNativeDirectory(split.folder)) {
    // The system's folder is made level by level too, as a name of the game
    // below it is.
    for (size_t slash = split.folder.find('/', 1);; slash = split.folder.find('/', slash + 1)) {
      // A level that is there already fails harmlessly; one that cannot
      // be made shows when the file is.
      (void)makeNativeDirectory(split.folder.substr(0, slash));
      if (slash == std::string::npos) break;
    }
  }
  // Every directory of the path, each prefix resolved like any other name so
  // that an existing folder is reused whatever the case of its name.
  std::string prefix;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i) prefix += '\\';
    prefix += parts[i];
    if (parts[i].empty() || parts[i] == "." || parts[i] == "..") continue;
    (void)makeNativeDirectory(resolveNativePath(joinEngineName(split.folder, prefix)));
  }
  return false;
}

bool createFileForWriting(const std::string& path, FILE** out) {
  // Asked before any folder of the name is made (as the name reads: a
  // look-up now would remember folders that are not there yet).
  if (!nativeChangeAllowed(toNativeName(path))) return true;
  if (createFoldersFor(path)) return true;
  std::string native = resolveNativePath(path);
  if (!nativeChangeAllowed(native)) return true;
  FILE* f = std::fopen(native.c_str(), "wb");
  // Listings cached before this file existed no longer tell the truth.
  const size_t slash = native.rfind('/');
  forgetNativeFolder(slash == std::string::npos ? std::string() : native.substr(0, std::max<size_t>(slash, 1)));
  if (!f) return true;
  if (out) {
    *out = f;
  } else {
    std::fclose(f);
  }
  return false;
}

bool CEngineFileReplacement::open() {
  if (m_file) {
    errno = EINVAL;
    return true;
  }
  // Asked before any folder of the name is made (as the name reads: a
  // look-up now would remember folders that are not there yet); the
  // replacement asks again for the name as resolved.
  if (!nativeChangeAllowed(toNativeName(m_name))) return true;
  if (createFoldersFor(m_name)) return true;
  // Resolved once the folders are there: a folder just made is one the
  // name may pass through.
  m_file.emplace(resolveNativePath(m_name));
  return m_file->open();
}

bool CEngineFileReplacement::write(const void* bytes, size_t size) {
  if (!m_file) {
    errno = EBADF;
    return true;
  }
  return m_file->write(bytes, size);
}

bool CEngineFileReplacement::commit() {
  if (!m_file) {
    errno = EBADF;
    return true;
  }
  return m_file->commit();
}

void setCurrentDirectory(const std::string& path) {
  // Every name cached relative to the old directory (its listing, the
  // folders below it, look-ups through them) now means another folder.
  if (!changeNativeDirectory(resolveNativePath(path))) clearNativePathCache();
}
