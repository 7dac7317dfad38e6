// An advisory lock on a folder that every engine of this user takes before
// it changes what the folder holds, so that two engines started at once do
// not both act on what each saw before the other changed it. The lock is
// the folder's own (no file is left in it) and ends with its holder: a
// process that is killed leaves nothing behind that a later start must
// clean up.
#pragma once

#include <string>

class CFolderLock {
 public:
  enum class Result {
    Held,         // this object holds the lock now
    Busy,         // another holder kept it for the whole wait
    Unsupported,  // the folder cannot be opened or its file system has
                  // no such locks: nobody can be kept out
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
  // Lets the lock go (nothing when none is held).
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
