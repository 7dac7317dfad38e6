// The save folder: where the game's saves go (the folder "system.ini"
// names, or the game folder), the user's folder they go to instead when
// that one cannot be written (its choice, the record of the game it serves
// and the lock its choice is made under), and the claim that keeps a
// second engine from writing over the saves of the first.
#pragma once

#include <functional>
#include <string>

#include "platform/folder_lock.h"
#include "shell/startup_settings.h"

// Whether a file can be made in the folder, and when not, why.
struct CFolderWriteCheck {
  // The system's error of the step that failed; 0 when a file was made.
  int error = 0;

  CFolderWriteCheck() = default;
  // For a check that knows only yes or no: a folder that takes no files
  // is one this user may not write.
  CFolderWriteCheck(bool takesFiles);  // NOLINT(google-explicit-constructor)
  static CFolderWriteCheck because(int error) {
    CFolderWriteCheck check;
    check.error = error;
    return check;
  }
  bool takesFiles() const { return error == 0; }
  // The folder cannot hold the game's saves as it stands: the user may not
  // write it, its file system is read-only, or no folder can be there.
  // False for a full disk or an exhausted quota, which room made later
  // mends, and for the other troubles of the moment (a failing disk, no
  // descriptors left).
  bool refused() const;
};
// A file is created in the folder under a name no file there has, written
// one byte and removed again.
CFolderWriteCheck checkFolderWrites(const std::string& folder);
bool folderTakesFiles(const std::string& folder);
using FolderWriteCheck = std::function<CFolderWriteCheck(const std::string&)>;

// What tells one game from another wherever it is installed, for the
// folder its saves go to when its own cannot be written.
struct CGameIdentity {
  std::string name;      // the game folder's name (CGameLocation::name)
  std::string settings;  // what "system.ini" says the game is, as one text
  // Where the game is now: its folder as the player gave it
  // (CGameLocation::givenFolder); "" for the game folder itself. Not part
  // of the folder's name: it tells two games of one name and settings
  // apart, and a moved game takes its folder along.
  std::string folder;
};
// The identity of the game of that folder name and settings. Of
// "system.ini" it takes what stays the same from one version of a game to
// the next but tells two games apart: SAVEPATH and SAVEPATH_CSIDL (where
// the game keeps its saves on Windows: a version that changed them would
// lose its players' saves there, and two games that share them share their
// saves there too), WIDTH and HEIGHT (the screen the game is drawn for,
// which its saves' positions belong to), CHARSET (the code its saved texts
// are in) and SCREEN_SAVER_TITLE. Knobs an update or a player turns are
// left out: BOOT (a patch may start elsewhere), the debug, cache, window
// and renderer settings and the side pictures.
CGameIdentity gameIdentityOf(const std::string& folderName, const CStartupSettings& settings);

// The folder saves go to when the game's own cannot be written:
// $XDG_DATA_HOME/orvenda/<game folder's name>-<hash of the identity's
// settings, 8 hex digits> ("~/.local/share" when the variable is unset or
// relative). A game moved elsewhere, or updated in place of its earlier
// version, finds its saves there; two games of the same folder name keep
// theirs apart unless "system.ini" says they are the same game. "" when no
// home folder is known.
std::string userSaveFolderFor(const CGameIdentity& identity);

// Makes the save folder (every missing level; nothing is left created or
// deleted inside it) and returns it as a native path. An empty savePath
// means the game folder itself. A negative csidl puts the folder under the
// game folder, else under the matching user folder; a folder Linux has no
// counterpart for falls back to the game folder with a log line.
//
// A folder that cannot be written (an installed game in a read-only place:
// no permission, a read-only file system, no folder possible there) gives
// way to userSaveFolderFor's folder, named in one log line; one that is
// only full (ENOSPC, EDQUOT) stays, with one line saying saves there fail
// until it has room. The fallback folder is chosen and claimed under a
// lock of its parent, so that two starts at once take two folders; a new one
// is said to be new, with the other folders of games of the same name, if
// any. That folder records the game folder it was made for, and serves
// this game when it records this game's folder, or one that no longer
// exists (the game was moved), or none (an earlier version made it). When
// it records another game's folder that still exists, the folder with
// "-2", "-3"... added to its name that serves this game is taken, or a
// new one made, and the line says whose the first one is. A folder an
// earlier version named by the game's whole path, or by its folder's name
// alone, becomes the new one's when that does not exist yet (moved, with a
// line saying so). Its levels
// "orvenda" and below are made with mode 0700 and opened without following
// links, and one that another user owns or that group or others may write
// is refused (the chosen folder then stays, with one line saying why). A
// record that is not a regular file of a path's size is taken as none, with
// one line. canWrite tells whether a folder takes files, and why not; by
// default checkFolderWrites.
std::string prepareSaveFolder(const std::string& gameFolder, const std::string& savePath, int csidl,
                              const CGameIdentity& identity, const FolderWriteCheck& canWrite = checkFolderWrites);

// The save folder held for this engine (CSaveFolderGate) while it lives;
// let go when it ends.
class CSaveFolderClaim {
 public:
  CSaveFolderClaim() = default;
  ~CSaveFolderClaim();
  CSaveFolderClaim(const CSaveFolderClaim&) = delete;
  CSaveFolderClaim& operator=(const CSaveFolderClaim&) = delete;

 private:
  friend bool claimSaveFolder(const std::string& folder, CSaveFolderClaim& claim);
  bool claimed_ = false;
};
// Claims the save folder for this engine's life (as long as `claim`
// lives). When another engine of the player holds it (the game started
// twice), says so in one line on standard error and returns true; the game
// then runs, its writers keep out of the folder while the other holds it
// and write from the moment it has let go. A folder that can have no lock
// is taken as free.
bool claimSaveFolder(const std::string& folder, CSaveFolderClaim& claim);

// The name an earlier version gave the user's save folder: the game
// folder's own name alone ("game" for none), which two games of the same
// name shared. Also the name a game is known by when it was not located.
std::string bareSaveFolderName(const std::string& gameFolder);

// The native path without the separators that end it ("/" stays): the
// form game and save folders are named, recorded and compared in.
std::string withoutTrailingSeparator(std::string path);
