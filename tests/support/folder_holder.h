// A process holding what a local user can hold on a folder, to show that
// what the engine locks cannot be held against it: a lock on the folder
// itself (anyone who may read the folder can take one), or a lock on the
// file ".orvenda-lock" in it (opened, or made when the folder lets the user
// write). As another user (uid and gid 65534, "nobody") when the tests run
// as root, since only root can become another user; otherwise as this user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class FolderHolder {
 public:
  enum class Holds { TheFolderItself, TheLockFile };
  static constexpr uid_t kOtherUser = 65534;

  static bool canBeAnotherUser() { return ::geteuid() == 0; }

  // Starts the holder and waits until it holds, or has found it cannot.
  FolderHolder(const std::string& folder, Holds what, bool asAnotherUser) {
    const std::string target = what == Holds::TheFolderItself ? folder : folder + "/.orvenda-lock";
    int report[2];
    int release[2];
    if (::pipe(report) != 0) return;
    if (::pipe(release) != 0) {
      ::close(report[0]);
      ::close(report[1]);
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      // Only calls that are safe after a fork from here on.
      ::close(report[0]);
      ::close(release[1]);
      char held = '0';
      if (!asAnotherUser || (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0)) {
        const int fd = what == Holds::TheFolderItself
                           ? ::open(target.c_str(), O_RDONLY | O_DIRECTORY)
                           : ::open(target.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) held = '1';
      }
      (void)!::write(report[1], &held, 1);
      char ignored;
      while (::read(release[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    release_ = release[1];
    char held = '0';
    if (child_ > 0 && ::read(report[0], &held, 1) == 1) holds_ = held == '1';
    ::close(report[0]);
  }
  ~FolderHolder() { stop(); }
  FolderHolder(const FolderHolder&) = delete;
  FolderHolder& operator=(const FolderHolder&) = delete;

  // Whether the holder got what it tried to hold.
  bool holds() const { return holds_; }
  // Lets go: the holder ends.
  void stop() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (child_ > 0) {
      int status = 0;
      ::waitpid(child_, &status, 0);
    }
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool holds_ = false;
};
