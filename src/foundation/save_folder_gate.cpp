#include "foundation/save_folder_gate.h"

#include <cstdio>

#include "foundation/log_texts.h"
#include "platform/native_file.h"
#include "platform/native_path.h"
#include "platform/shown_text.h"
#include "platform/standard_error.h"

namespace {

// The file layer's guard: every entry it changes passes the gate.
bool guardChange(const std::string& nativePath) { return CSaveFolderGate::get().admitsChangeTo(nativePath); }

}  // namespace

CSaveFolderGate& CSaveFolderGate::get() {
  static CSaveFolderGate gate;
  return gate;
}

CFolderLock::Result CSaveFolderGate::claim(const std::string& folder) {
  std::lock_guard<std::mutex> guard(mutex_);
  folder_ = folder;
  told_ = false;
  pending_ = false;
  const CFolderLock::Result result = lock_.acquire(folder, 0);
  // A folder with no lock to take cannot keep anyone out: saves go ahead,
  // as they did before engines kept each other out.
  state_ = result == CFolderLock::Result::Busy ? State::Waiting
           : result == CFolderLock::Result::Held ? State::Held
                                                 : State::Open;
  noteForeignLocked();
  setNativeChangeGuard(guardChange);
  return result;
}

void CSaveFolderGate::release() {
  std::lock_guard<std::mutex> guard(mutex_);
  setNativeChangeGuard(nullptr);
  lock_.release();
  folder_.clear();
  state_ = State::Open;
  told_ = false;
  pending_ = false;
}

void CSaveFolderGate::noteForeignLocked() {
  if (lock_.foreign() == CFolderLock::Foreign::None || foreignTold_ || !foreignLock_.empty()) return;
  foreignLock_ = folder_ + "/" + CFolderLock::kFileName;
}

bool CSaveFolderGate::tryLockLocked() {
  if (state_ != State::Waiting) return true;
  switch (lock_.acquire(folder_, 0)) {
    case CFolderLock::Result::Held:
      state_ = State::Held;
      writeStandardError(escapeControls(formatLogRow(LOG_SAVE_FOLDER_FREE, folder_.c_str(), folder_.c_str()) + "\n",
                                        true, true));
      return true;
    case CFolderLock::Result::Unsupported:
      // The other engine's file is gone and none can be made (or what now
      // stands under its name is no lock): nobody can be kept out any more.
      state_ = State::Open;
      noteForeignLocked();
      return true;
    case CFolderLock::Result::Busy:
      break;
  }
  return false;
}

bool CSaveFolderGate::admits() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (tryLockLocked()) return true;
  pending_ = true;
  return false;
}

bool CSaveFolderGate::admitsQuietly() {
  std::lock_guard<std::mutex> guard(mutex_);
  return tryLockLocked();
}

bool CSaveFolderGate::admitsChangeTo(const std::string& nativePath) {
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ != State::Waiting) return true;
    folder = folder_;
  }
  if (!nativePathLiesIn(nativePath, folder)) return true;
  std::lock_guard<std::mutex> guard(mutex_);
  return tryLockLocked();
}

CSaveFolderGate::Refusal CSaveFolderGate::takeRefusal() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!pending_) return Refusal::None;
  pending_ = false;
  if (told_) return Refusal::Again;
  told_ = true;
  return Refusal::First;
}

std::string CSaveFolderGate::takeUntoldForeignLock() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (foreignTold_ || foreignLock_.empty()) return "";
  foreignTold_ = true;
  return foreignLock_;
}

std::string CSaveFolderGate::folder() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return folder_;
}
