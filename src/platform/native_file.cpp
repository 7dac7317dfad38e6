#include "platform/native_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/native_path.h"

namespace {

std::atomic<NativeChangeGuard> g_changeGuard{nullptr};

}  // namespace

void setNativeChangeGuard(NativeChangeGuard guard) { g_changeGuard.store(guard); }

bool nativeChangeAllowed(const std::string& nativePath) {
  const NativeChangeGuard guard = g_changeGuard.load();
  if (guard == nullptr || guard(nativePath)) return true;
  errno = EBUSY;
  return false;
}

NativeOpen openNativeForReading(const std::string& nativePath, FILE*& file) {
  file = nullptr;
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return NativeOpen::Missing;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NativeOpen::NotRegular;
  }
  // Reads of a regular file block as they always do.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return NativeOpen::Missing;
  }
  return NativeOpen::Opened;
}

SmallFileRead readSmallNativeFile(const std::string& nativePath, size_t limit, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return SmallFileRead::Missing;
    return errno == ELOOP ? SmallFileRead::NotRegular : SmallFileRead::Failed;
  }
  struct stat st;
  SmallFileRead result = SmallFileRead::Read;
  if (::fstat(fd, &st) != 0) {
    result = SmallFileRead::Failed;
  } else if (!S_ISREG(st.st_mode)) {
    result = SmallFileRead::NotRegular;
  } else if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) {
    result = SmallFileRead::TooLarge;
  } else {
    // One byte more than the limit shows a file that grew since the look.
    bytes.resize(limit + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = SmallFileRead::Failed;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (result == SmallFileRead::Read && got > limit) result = SmallFileRead::TooLarge;
    bytes.resize(result == SmallFileRead::Read ? got : 0);
  }
  ::close(fd);
  return result;
}

bool isRegularFile(FILE* file) {
  struct stat st;
  return file && ::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t getOpenFileSize(FILE* file) {
  struct stat st;
  if (!file || ::fstat(fileno(file), &st) != 0) return -1;
  return st.st_size;
}

bool getNativeModifiedTime(const std::string& nativePath, time_t& time) {
  struct stat st;
  if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  time = st.st_mtime;
  return false;
}

bool isNativeDirectory(const std::string& nativePath) {
  struct stat st;
  return ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isOwnSymbolicLink(const std::string& nativePath) {
  struct stat st;
  return ::lstat(nativePath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid == ::geteuid();
}

bool isNativeRegularFile(const std::string& nativePath) {
  struct stat st;
  return ::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

NativeFileStamp stampOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
          nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

bool getNativeFileStamp(const std::string& nativePath, NativeFileStamp& stamp) {
  struct stat st;
  if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = stampOf(st);
  return true;
}

bool getNativeEntryStamp(const std::string& nativePath, NativeFileStamp& stamp) {
  struct stat st;
  if (::stat(nativePath.empty() ? "." : nativePath.c_str(), &st) != 0) return false;
  stamp = stampOf(st);
  return true;
}

int64_t nativeFileClockNow() {
  timespec now{};
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, std::max<size_t>(slash, 1));
}

// Tells the cache that an entry of the path's folder was made, renamed or
// removed. errno stays what the change left.
void forgetFolderOf(std::string path) {
  const int error = errno;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  forgetNativeFolder(folderOf(path));
  errno = error;
}

}  // namespace

bool syncOpenFile(FILE* file) {
  if (std::fflush(file) != 0) return true;
  return ::fsync(::fileno(file)) != 0;
}

bool syncNativeFolder(const std::string& nativePath) {
  const int folder = ::open(nativePath.empty() ? "." : nativePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return true;
  const bool failed = ::fsync(folder) != 0;
  ::close(folder);
  return failed;
}

bool renameNativeFile(const std::string& from, const std::string& to) {
  if (!nativeChangeAllowed(from) || !nativeChangeAllowed(to)) return true;
  // link then unlink: unlike rename it never replaces a file of that name.
  if (::link(from.c_str(), to.c_str()) != 0) return true;
  forgetFolderOf(to);
  const bool failed = ::unlink(from.c_str()) != 0;
  if (folderOf(from) != folderOf(to)) forgetFolderOf(from);
  return failed;
}

bool makeNativeDirectory(const std::string& nativePath) {
  if (!nativeChangeAllowed(nativePath)) return true;
  if (::mkdir(nativePath.c_str(), 0777) != 0) return true;
  forgetFolderOf(nativePath);
  return false;
}

bool removeNativeFile(const std::string& nativePath) {
  if (!nativeChangeAllowed(nativePath)) return true;
  if (std::remove(nativePath.c_str()) != 0) return true;
  forgetFolderOf(nativePath);
  return false;
}

bool changeNativeDirectory(const std::string& nativePath) { return ::chdir(nativePath.c_str()) != 0; }

namespace {

// Six letters and digits from the system's random source; a clock-based
// fallback is enough here, since the exclusive create settles any clash.
std::string randomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    uint64_t seed = static_cast<uint64_t>(::time(nullptr)) ^ (static_cast<uint64_t>(::getpid()) << 20) ^
                    reinterpret_cast<uintptr_t>(&seed);
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string text;
  for (unsigned char b : bytes) text += kLetters[b % (sizeof kLetters - 1)];
  return text;
}

// The file a name stands for: a symbolic link (a player's save linked into
// a synced folder) is followed to the file it names, which is then the one
// replaced, so that the link stays and its target gets the bytes. A name
// that is no link stands for itself, and so does a link another user made:
// one planted in a folder others may write must not steer this user's
// bytes onto a file of theirs. "" with errno ELOOP for a chain of links
// that never ends.
std::string fileNamedBy(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return at;
    std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
    const ssize_t got = ::readlink(at.c_str(), link.data(), link.size());
    if (got < 0) return at;
    link.resize(static_cast<size_t>(got));
    if (link.empty()) return at;
    if (link[0] == '/') {
      at = link;
    } else {
      const size_t slash = at.rfind('/');
      at = slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
  }
  errno = ELOOP;
  return "";
}

// The temporaries this process has open: a second writer of the same target
// must neither remove the first one's temporary as stale nor write into it.
std::mutex& openTemporariesLock() {
  static std::mutex lock;
  return lock;
}
std::set<std::string>& openTemporaries() {
  static std::set<std::string> names;
  return names;
}

}  // namespace

CFileReplacement::CFileReplacement(std::string nativeTarget, Links links)
    : target_(std::move(nativeTarget)), links_(links) {}

CFileReplacement::~CFileReplacement() { abandon(); }

bool CFileReplacement::open() {
  if (file_ != nullptr || error_ != 0 || target_.empty()) {
    errno = error_ ? error_ : EINVAL;
    return true;
  }
  if (!nativeChangeAllowed(target_)) {
    error_ = errno;
    return true;
  }
  destination_ = links_ == Links::Follow ? fileNamedBy(target_) : target_;
  if (destination_.empty() || (destination_ != target_ && !nativeChangeAllowed(destination_))) {
    error_ = errno;
    return true;
  }
  const bool failed = createTemporary();
  // The temporary is there now, and a stale one may have gone.
  forgetFolderOf(destination_);
  return failed;
}

bool CFileReplacement::createTemporary() {
  // A file written over keeps its mode (a save the player made private
  // stays private); a new one takes the usual mode, narrowed by the umask.
  struct stat old;
  const bool replacing = ::stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const std::lock_guard<std::mutex> hold(openTemporariesLock());
  std::set<std::string>& taken = openTemporaries();
  const std::string plain = destination_ + ".partial";
  // Once the plain name cannot be had (another writer of this process has
  // it, or a folder or anything else stands under it that cannot be
  // removed), a name of random letters after it; when names that long
  // cannot be made at all, a short one in the same folder.
  bool plainTried = taken.count(plain) != 0;
  bool shortNames = false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name;
    if (!plainTried) {
      plainTried = true;
      name = plain;
      // What lies under the plain name is nobody's any more.
      (void)::unlink(name.c_str());
    } else if (shortNames) {
      // The folder's part of the name, its last "/" included (npos + 1: none).
      name = destination_.substr(0, destination_.rfind('/') + 1) + ".orvenda-" + randomLetters() + ".partial";
    } else {
      name = plain + "-" + randomLetters();
    }
    if (taken.count(name) != 0) continue;
    // O_EXCL with O_CREAT never follows a link planted under the name; the
    // mode is the usual one for a new file, narrowed by the umask.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EISDIR) continue;
      if (errno == ENAMETOOLONG && !shortNames) {
        shortNames = true;
        continue;
      }
      error_ = errno;
      return true;
    }
    if (replacing) (void)::fchmod(fd, old.st_mode & 0777);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      error_ = errno ? errno : ENOMEM;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error_;
      return true;
    }
    taken.insert(name);
    temporary_ = std::move(name);
    return false;
  }
  error_ = EEXIST;
  errno = error_;
  return true;
}

bool CFileReplacement::write(const void* bytes, size_t size) {
  if (file_ == nullptr) {
    errno = error_ ? error_ : EBADF;
    return true;
  }
  if (size > 0 && std::fwrite(bytes, 1, size, file_) != size) {
    error_ = errno ? errno : EIO;
    abandon();
    errno = error_;
    return true;
  }
  return false;
}

bool CFileReplacement::finishWriting() {
  if (file_ == nullptr) {
    errno = error_ ? error_ : EBADF;
    return true;
  }
  int error = 0;
  if (syncOpenFile(file_)) error = errno ? errno : EIO;
  if (std::fclose(file_) != 0 && !error) error = errno ? errno : EIO;
  file_ = nullptr;
  if (error) {
    error_ = error;
    abandon();
    errno = error;
    return true;
  }
  return false;
}

bool CFileReplacement::commit() {
  if (file_ != nullptr && finishWriting()) return true;
  if (temporary_.empty()) {
    errno = error_ ? error_ : EBADF;
    return true;
  }
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    error_ = errno ? errno : EIO;
    abandon();
    errno = error_;
    return true;
  }
  forgetTemporary();
  forgetFolderOf(destination_);
  // The rename itself must reach the disk too, or a power cut can bring
  // back the old file or none. Best effort: the file is in place either
  // way, and some file systems cannot sync a folder.
  (void)syncNativeFolder(folderOf(destination_));
  return false;
}

void CFileReplacement::abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forgetFolderOf(temporary_);
    forgetTemporary();
  }
}

void CFileReplacement::forgetTemporary() {
  const std::lock_guard<std::mutex> hold(openTemporariesLock());
  openTemporaries().erase(temporary_);
  temporary_.clear();
}
