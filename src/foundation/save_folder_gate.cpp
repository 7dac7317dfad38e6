#include "foundation/save_folder_gate.h"

#include <cstdio>
#include <filesystem>

#include "foundation/log_texts.h"
#include "platform/native_file.h"
#include "platform/shown_text.h"
#include "platform/standard_error.h"

namespace {

// The file layer's guard: every entry it changes passes the gate.
bool guardChange(const std::string& nativePath) { return CSaveFolderGate::get().admitsChangeTo(nativePath); }

// True when the native path lies in `folder` through the folders and links
// as they are now (the entry itself need not exist).
bool liesIn(const std::string& nativePath, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path target = fs::weakly_canonical(fs::absolute(nativePath, error), error);
  if (error) return false;
  auto b = base.begin();
  auto t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    // A trailing separator of the folder reads as an empty last part.
    if (b->empty() && std::next(b) == base.end()) break;
    if (t == target.end() || *t != *b) return false;
  }
  return true;
}

}  // namespace

CSaveFolderGate& CSaveFolderGate::get() {
  static CSaveFolderGate gate;
  return gate;
}

CFolderLock::Result CSaveFolderGate::claim(const std::string& folder) {
  std::lock_guard<std::mutex> guard(mutex_);
  folder_ = folder;
  refused_ = false;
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
  refused_ = false;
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
  refused_ = true;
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
  if (!liesIn(nativePath, folder)) return true;
  std::lock_guard<std::mutex> guard(mutex_);
  return tryLockLocked();
}

bool CSaveFolderGate::takeUntoldRefusal() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!refused_ || told_) return false;
  told_ = true;
  pending_ = false;
  return true;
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
