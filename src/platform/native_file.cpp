#include "platform/native_file.h"

#include <fcntl.h>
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
