#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace {

// The files of the locks held in this process, by descriptor.
std::mutex g_heldMutex;
std::map<int, std::string>& heldFiles() {
  static std::map<int, std::string> files;
  return files;
}

long long nowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the lock file of `fd` while it is still held, and only while the
// name still leads to it: a waiter that has it open finds the name gone
// once it gets the lock, and opens the name again.
void removeHeldFile(int fd, const std::string& path) {
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(mine, named))
    (void)::unlink(path.c_str());
}

// What keeps the file from being a lock of this user's engines, judged
// from its own status (never a link's target).
CFolderLock::Foreign foreignKind(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return CFolderLock::Foreign::Link;
  if (!S_ISREG(st.st_mode)) return CFolderLock::Foreign::NotRegular;
  // A file of another user is no lock of this user's engines: honouring
  // it would let that user silence them. Root opens any file, so the
  // owner is what tells.
  if (st.st_uid != ::geteuid()) return CFolderLock::Foreign::OtherOwner;
  // Another name of a file kept elsewhere: its mode and its lock belong
  // to that file.
  if (st.st_nlink > 1) return CFolderLock::Foreign::SecondName;
  return CFolderLock::Foreign::None;
}

}  // namespace

CFolderLock::Result CFolderLock::acquire(const std::string& folder, int waitMilliseconds) {
  release();
  const std::string path = folder + "/" + kFileName;
  const long long deadline = nowMilliseconds() + (waitMilliseconds > 0 ? waitMilliseconds : 0);
  foreign_ = Foreign::None;
  for (;;) {
    // What stands under the name is judged before it is opened: opening a
    // device or a FIFO may do things of its own.
    struct stat standing {};
    if (::lstat(path.c_str(), &standing) == 0) {
      foreign_ = foreignKind(standing);
      if (foreign_ != Foreign::None) return Result::Unsupported;
    }
    // Never through a link, and never blocking on something that is no
    // regular file (one put under the name since the look above).
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == ELOOP) foreign_ = Foreign::Link;
      return Result::Unsupported;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
      ::close(fd);
      return Result::Unsupported;
    }
    // Removed by its holder between the look and the open: named again.
    if (opened.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    foreign_ = foreignKind(opened);
    if (foreign_ != Foreign::None) {
      ::close(fd);
      return Result::Unsupported;
    }
    if ((opened.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The holder before may have removed the file between the open and
      // the lock: a lock on a file no longer under the name keeps nobody
      // out, so the name is opened again.
      struct stat named {};
      if (::lstat(path.c_str(), &named) == 0 && sameFile(named, opened)) {
        fd_ = fd;
        path_ = path;
        const std::lock_guard<std::mutex> guard(g_heldMutex);
        heldFiles()[fd] = path;
        return Result::Held;
      }
      ::close(fd);
      continue;
    }
    const int error = errno;
    ::close(fd);
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return Result::Unsupported;
    if (nowMilliseconds() >= deadline) return Result::Busy;
    // The holders of these locks keep them for a few file operations.
    const timespec pause{0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

void CFolderLock::release() {
  if (fd_ < 0) return;
  {
    const std::lock_guard<std::mutex> guard(g_heldMutex);
    heldFiles().erase(fd_);
  }
  removeHeldFile(fd_, path_);
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

void CFolderLock::removeFilesAtForcedEnd() {
  // The thread that would take or let go a lock may be the one that hangs.
  std::unique_lock<std::mutex> guard(g_heldMutex, std::try_to_lock);
  if (!guard.owns_lock()) return;
  for (const auto& [fd, path] : heldFiles()) removeHeldFile(fd, path);
}
