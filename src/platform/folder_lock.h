// An advisory lock on a folder that every engine of this user takes before
// it changes what the folder holds, so that two engines started at once do
// not both act on what each saw before the other changed it.
//
// The lock is held on a file ".orvenda-lock" in the folder that the engine
// makes for the user alone (mode 0600): another user cannot open it, so no
// other user can take the lock and keep this user's engines from their own
// folder (a lock on the folder itself could be taken by anyone who may read
// the folder). Its holder removes it on letting go; one that a killed
// holder left behind is an empty file that the next holder takes over, so
// nothing of a crash has to be cleaned up.
#pragma once

#include <string>

class CFolderLock {
 public:
  enum class Result {
    Held,         // this object holds the lock now
    Busy,         // another holder kept it for the whole wait
    Unsupported,  // no lock can be had: the folder takes no file, its
                  // file system has no such locks, or the lock file there
                  // is not this user's own regular file (another user's,
                  // a link): nobody can be kept out
  };

  static constexpr const char* kFileName = ".orvenda-lock";

  // Why the last `acquire` found no lock to take in the file under the
  // lock's name: it is not this user's own regular file of one name. Such a
  // file is never opened through a link, changed or given another mode.
  enum class Foreign {
    None,
    Link,         // a symbolic link
    NotRegular,   // a folder, a FIFO, a device or a socket
    OtherOwner,   // a file of another user
    SecondName,   // one more name of a file that has others (a hard link)
  };

  CFolderLock() = default;
  ~CFolderLock() { release(); }
  CFolderLock(const CFolderLock&) = delete;
  CFolderLock& operator=(const CFolderLock&) = delete;

  // Takes the lock on `folder` (a native path), waiting up to
  // `waitMilliseconds` while another holder has it (0: not at all). A lock
  // this object held before is let go first. Two objects of one process
  // keep each other out as two processes do.
  Result acquire(const std::string& folder, int waitMilliseconds);
  // Lets the lock go and removes its file (nothing when none is held).
  void release();
  bool held() const { return fd_ >= 0; }
  // Set by the last `acquire` that answered Unsupported for such a file.
  Foreign foreign() const { return foreign_; }

  // Removes the files of the locks this process holds, for a process that
  // ends now without letting them go (a game that did not close in time
  // after a termination signal): its locks end with it all the same, and
  // nothing of them is left in the player's folders. From a thread, never
  // from a signal handler; skipped when a lock is being taken or let go
  // at that moment.
  static void removeFilesAtForcedEnd();

 private:
  int fd_ = -1;
  std::string path_;
  Foreign foreign_ = Foreign::None;
};
