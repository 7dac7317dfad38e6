// Whether this engine may write into its save folder now.
//
// A game started twice (a launcher's double start) runs two engines on one
// save folder; what the second wrote would replace the first's saves behind
// its back. The first to claim the folder holds its lock for its whole
// life. The other writes nothing there while it cannot have the lock, tries
// it again before each write, and writes as soon as the first has let go.
// The file layer asks it for every file it makes, replaces, removes or
// renames (platform/native_file.h's guard, installed by `claim`), so no
// writer can forget it; the save files ask `admits` first as well, so that
// a save kept out is not made at all (no handler runs for it).
#pragma once

#include <mutex>
#include <string>

#include "platform/folder_lock.h"

class CSaveFolderGate {
 public:
  // The gate of this process: one game, one save folder.
  static CSaveFolderGate& get();

  // Claims `folder` (a native path) for this engine until `release`: what
  // the lock answered. Busy: another engine has it; writes wait for it.
  CFolderLock::Result claim(const std::string& folder);
  // Lets the folder go; writes are not gated again until the next claim.
  void release();

  // Asked before each write into the save folder: true when it may go
  // ahead (the lock is held or is taken now, the folder has no lock to
  // take, or nothing was claimed); false while another engine holds it.
  // Asked for a save the player asked for: its refusal is kept to be told
  // (`takeRefusal`).
  [[nodiscard]] bool admits();
  // The same for a write the game makes by itself (the globals, the
  // autosave, pictures, sync): nobody is told of its refusal.
  [[nodiscard]] bool admitsQuietly();
  // Asked by the file layer before it changes the entry at `nativePath`:
  // false while it lies in the claimed folder and another engine holds
  // that (the lock is tried again, as `admits` does). Such a refusal is no
  // save of the player's: it is not kept for `takeRefusal`.
  [[nodiscard]] bool admitsChangeTo(const std::string& nativePath);
  // What to tell of the saves refused since the last call: nothing, the
  // first refusal of all (the box), or a later one (a short sign).
  enum class Refusal { None, First, Again };
  [[nodiscard]] Refusal takeRefusal();
  // The lock file of the claimed folder, once, when it was no lock of this
  // user's (see CFolderLock::Foreign) and nobody has told of it yet; "" else.
  [[nodiscard]] std::string takeUntoldForeignLock();
  // The folder claimed ("" when none).
  std::string folder() const;

 private:
  enum class State { Open, Held, Waiting };
  // Tries the lock again while waiting; true when writes may go ahead.
  bool tryLockLocked();
  void noteForeignLocked();

  mutable std::mutex mutex_;
  CFolderLock lock_;
  std::string folder_;
  State state_ = State::Open;
  bool told_ = false;
  // A refused save not yet told.
  bool pending_ = false;
  // A foreign lock file is told once in the process, whatever the claims.
  std::string foreignLock_;
  bool foreignTold_ = false;
};
