#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

CFolderLock::Result CFolderLock::acquire(const std::string& folder, int waitMilliseconds) {
  release();
  // A folder opened for reading alone takes a lock of the whole open file
  // description: another open of it, in this process or any other, is kept
  // out until this one closes.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::Unsupported;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + (waitMilliseconds > 0 ? waitMilliseconds : 0);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return Result::Held;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return Result::Unsupported;
    }
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec * 1000LL + now.tv_nsec / 1000000 >= deadline) {
      ::close(fd);
      return Result::Busy;
    }
    // The holders of these locks keep them for a few file operations.
    const timespec pause{0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

void CFolderLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}
