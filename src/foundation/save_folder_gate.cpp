#include "foundation/save_folder_gate.h"

#include <cstdio>

CSaveFolderGate& CSaveFolderGate::get() {
  static CSaveFolderGate gate;
  return gate;
}

CFolderLock::Result CSaveFolderGate::claim(const std::string& folder) {
  std::lock_guard<std::mutex> guard(mutex_);
  folder_ = folder;
  refused_ = false;
  told_ = false;
  const CFolderLock::Result result = lock_.acquire(folder, 0);
  // A folder with no lock to take cannot keep anyone out: saves go ahead,
  // as they did before engines kept each other out.
  state_ = result == CFolderLock::Result::Busy ? State::Waiting
           : result == CFolderLock::Result::Held ? State::Held
                                                 : State::Open;
  return result;
}

void CSaveFolderGate::release() {
  std::lock_guard<std::mutex> guard(mutex_);
  lock_.release();
  folder_.clear();
  state_ = State::Open;
  refused_ = false;
  told_ = false;
}

bool CSaveFolderGate::admits() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (state_ != State::Waiting) return true;
  switch (lock_.acquire(folder_, 0)) {
    case CFolderLock::Result::Held:
      state_ = State::Held;
      std::fprintf(stderr, "The save folder %s is free now; this engine saves there from here on.\n",
                   folder_.c_str());
      std::fflush(stderr);
      return true;
    case CFolderLock::Result::Unsupported:
      // The other engine's file is gone and none can be made: nobody can
      // be kept out any more.
      state_ = State::Open;
      return true;
    case CFolderLock::Result::Busy:
      break;
  }
  refused_ = true;
  return false;
}

bool CSaveFolderGate::takeUntoldRefusal() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!refused_ || told_) return false;
  told_ = true;
  return true;
}

std::string CSaveFolderGate::folder() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return folder_;
}
