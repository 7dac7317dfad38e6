#include "platform/native_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool isNativeRegularFile(const std::string& nativePath) {
  struct stat st;
  return ::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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
  // link then unlink: unlike rename it never replaces a file of that name.
  if (::link(from.c_str(), to.c_str()) != 0) return true;
  return ::unlink(from.c_str()) != 0;
}

bool makeNativeDirectory(const std::string& nativePath) { return ::mkdir(nativePath.c_str(), 0777) != 0; }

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

CFileReplacement::CFileReplacement(std::string nativeTarget) : target_(std::move(nativeTarget)) {}

CFileReplacement::~CFileReplacement() { abandon(); }

bool CFileReplacement::open() {
  if (file_ != nullptr || error_ != 0 || target_.empty()) {
    errno = error_ ? error_ : EINVAL;
    return true;
  }
  const std::lock_guard<std::mutex> hold(openTemporariesLock());
  std::set<std::string>& taken = openTemporaries();
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = target_ + ".partial";
    if (taken.count(name) != 0) {
      name += "-" + randomLetters();
      if (taken.count(name) != 0) continue;
    } else {
      // What lies under the plain name is nobody's any more.
      (void)::unlink(name.c_str());
    }
    // O_EXCL with O_CREAT never follows a link planted under the name; the
    // mode is the usual one for a new file, narrowed by the umask.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error_ = errno;
      return true;
    }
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
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = errno ? errno : EIO;
    abandon();
    errno = error_;
    return true;
  }
  forgetTemporary();
  // The rename itself must reach the disk too, or a power cut can bring
  // back the old file or none. Best effort: the file is in place either
  // way, and some file systems cannot sync a folder.
  const size_t slash = target_.rfind('/');
  (void)syncNativeFolder(slash == std::string::npos ? std::string() : target_.substr(0, std::max<size_t>(slash, 1)));
  return false;
}

void CFileReplacement::abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forgetTemporary();
  }
}

void CFileReplacement::forgetTemporary() {
  const std::lock_guard<std::mutex> hold(openTemporariesLock());
  openTemporaries().erase(temporary_);
  temporary_.clear();
}
