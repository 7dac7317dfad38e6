// Program start-up: from the command line to a running main window. Each
// decision is a function of its own so that it can be checked on a
// temporary game folder; runProgram strings them together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/folder_lock.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/renderer_choice.h"

// The "system.ini" values start-up acts on, read from the settings store.
struct CStartupSettings {
  int width = 800;
  int height = 600;
  bool frameless = false;
  bool resizable = false;
  bool fixedAspectRatio = false;
  bool screenSaver = false;
  std::string screenSaverTitle;
  std::string savePath;
  int savePathCsidl = -1;
  std::string boot = "main.iet";
  std::string charset = "Shift_JIS";

  static CStartupSettings fromStore();
};

// What a screen-saver game does with its command line.
enum class ScreenSaverGate {
  Run,              // not a screen saver, or started with "s"/"S"
  EndQuietly,       // "p"/"P": a preview request, ended at once
  ShowTitleAndEnd,  // configuration or no argument: the title box, then end
};
ScreenSaverGate decideScreenSaver(bool screenSaver, const CommandLineArguments& arguments);

// The running executable's absolute path (from /proc/self/exe, else argv[0]).
std::string findExecutablePath(const char* argv0);

// Where the game is. An engine binary on Linux lives apart from its games,
// so the first positional argument names the game: its folder, or the root
// pack or Windows executable carrying the pack in place of the folder.
// Without one, the game beside the executable is run, when there is one.
struct CGameLocation {
  enum class Status {
    Found,
    NoneGiven,   // no argument, and no game beside the executable
    NotFound,    // the argument names nothing on disk
    NotAFolder,  // the argument names a file that holds no pack
    Unreadable,  // the argument cannot be looked at (see reason)
  };
  Status status = Status::NoneGiven;
  std::string folder;    // absolute, without a trailing separator; only when found
  std::string rootPack;  // the pack file named in place of the folder, else ""
  std::string argument;  // the path as given
  // The game folder's name as the player gave it: a link keeps its own
  // name ("current", not the version folder it points to). Only when found.
  std::string name;
  // The game folder as the player gave it, absolute, links not followed
  // ("/opt/MyGame/current"). Only when found.
  std::string givenFolder;
  std::string reason;    // why it cannot be looked at (Unreadable)
};
CGameLocation locateGame(const std::string& executablePath, const CommandLineArguments& arguments);

// Whether the folder holds a game for the executable: a root pack as
// chooseRootPack finds it, "system.ini" or the default boot script.
bool folderHoldsGame(const std::string& folder, const std::string& executablePath);

// The root pack, the first that exists in the game folder of: the
// executable's stem with ".pfs", "root.pfs", a Windows executable of the
// same stem or else the only "*.exe" there, when it carries an appended
// pack; otherwise the executable itself.
std::string chooseRootPack(const std::string& executablePath, const std::string& gameFolder);

// Whether the file is an executable image followed by a pack archive.
bool holdsAppendedPack(const std::string& path);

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

// The setting (bool) that tells the save files' writer that another engine
// has the save folder: nothing is written there.
inline constexpr const char* kSaveFolderInUse = "SaveDataInUse";
// Claims the save folder for this engine's life (as long as `claim` holds
// it). When another engine holds it, says so in one line on standard error,
// sets kSaveFolderInUse and returns true; the game then runs, but saves
// nothing. A folder whose file system has no locks is taken as free.
bool claimSaveFolder(const std::string& folder, CFolderLock& claim);

// A pack among the root pack and its patches whose version this build
// cannot read (scrambled, and no unscramblers are set).
struct CUnreadablePack {
  std::string path;
  int version = 0;
};
std::vector<CUnreadablePack> findUnreadablePacks(const std::string& rootPack);

// The message shown when the boot fails, listing what was found; an
// unreadable pack is named with its version right below the first line.
// The pack line says "<OK>" only for a file that holds a pack; a root pack
// that is the program at programPath and holds none says that the game has
// no pack and the program carries none.
std::string composeStartupFailureReport(const std::string& rootPack, const std::string& gameDataPath,
                                        const std::string& saveDataPath, const std::string& boot,
                                        const std::string& programPath = std::string());

// The texts of "--help" and of the one-line usage reminder, for the program
// called by this name.
std::string programHelpText(const std::string& programName);
std::string programUsageLine(const std::string& programName);
// The text of "--version".
std::string programVersionText();

// Window style bits for the settings.
uint32_t windowStyleFor(const CStartupSettings& settings);

// Everything start-up decided before the window is made.
struct CStartupPlan {
  CommandLineArguments arguments;
  std::string applicationPath;
  std::string gameDataPath;
  std::string rootPackPath;
  std::string saveDataPath;
  CStartupSettings settings;
  ScreenSaverGate gate = ScreenSaverGate::Run;
};

// Parses nothing itself: takes the parsed arguments, records them and the
// paths in the settings store, makes the game folder the current directory,
// chooses the root pack, loads "system.ini" and, when the game is to run,
// prepares the save folder. A game that locateGame does not find is looked
// for beside the executable.
CStartupPlan planStartup(const CommandLineArguments& arguments, const std::string& executablePath);

using ProgramInterpreterFactory =
    std::function<std::shared_ptr<IGameInterpreter>(CMainWindow& window, const CStartupPlan& plan)>;

// Called once the plan is made and the game is to run, before SDL is
// needed: work that the interpreter will want at its start can begin here
// and go on while SDL loads and the window is made.
using ProgramPlannedHook = std::function<void(const CStartupPlan& plan)>;

// The whole program. Returns the process exit status: 0 for a normal end,
// for the screen-saver exits and for "--help" and "--version"; 1 when the
// window cannot be made or the boot fails (after the message box that says
// so); 2 when the command line is wrong or names no game, said in one line
// on standard error before any window or message box. `renderers` are those
// the interpreter draws with (rendererKinds() of graphics/renderer.h), from
// which the window's kind is chosen; none: it draws into no OpenGL window.
int runProgram(int argc, const char* const* argv, const ProgramInterpreterFactory& makeInterpreter,
               std::span<const CRendererKind> renderers, const ProgramPlannedHook& onPlanned = {});
