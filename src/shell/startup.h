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

#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/renderer_choice.h"
#include "shell/startup_settings.h"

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
  // How the game draws, chosen once by runProgram as the window is about to
  // be made (for the window the first renderer needs) and handed to the
  // interpreter for its stage; planStartup leaves it empty.
  CRendererChoice renderer;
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
// the interpreter draws with (rendererKinds() of graphics/renderer.h),
// among which the plan's renderer is chosen once, its window made for it;
// none: it draws into no OpenGL window.
int runProgram(int argc, const char* const* argv, const ProgramInterpreterFactory& makeInterpreter,
               std::span<const CRendererKind> renderers, const ProgramPlannedHook& onPlanned = {});
