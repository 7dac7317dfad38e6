// Program start-up: from the command line to a running main window. Each
// decision is a function of its own so that it can be checked on a
// temporary game folder; runProgram strings them together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/command_line.h"
#include "shell/main_window.h"

// The "system.ini" values start-up acts on, read from the settings store.
struct CStartupSettings {
  int width = 800;
  int height = 600;
  bool frameless = false;
  bool resizable = false;
  bool fixedAspectRatio = false;
  bool forceSoftwareRender = false;
  bool screenSaver = false;
  std::string screenSaverTitle;
  std::string savePath;
  int savePathCsidl = -1;
  std::string boot = "main.iet";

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

// The game folder: the executable's folder, unless the first positional
// argument names an existing folder (an engine binary on Linux lives apart
// from its games). Absolute, without a trailing separator.
std::string chooseGameFolder(const std::string& executablePath, const CommandLineArguments& arguments);

// The root pack, the first that exists in the game folder of: the
// executable's stem with ".pfs", "root.pfs", a Windows executable of the
// same stem or else the only "*.exe" there, when it carries an appended
// pack; otherwise the executable itself.
std::string chooseRootPack(const std::string& executablePath, const std::string& gameFolder);

// Whether the file is an executable image followed by a pack archive.
bool holdsAppendedPack(const std::string& path);

// Makes the save folder (every missing level; nothing is created or
// deleted inside it) and returns it as a native path. An empty savePath
// means the game folder itself. A negative csidl puts the folder under the
// game folder, else under the matching user folder; a folder Linux has no
// counterpart for falls back to the game folder with a log line.
std::string prepareSaveFolder(const std::string& gameFolder, const std::string& savePath, int csidl);

// The message shown when the boot fails, listing what was found.
std::string composeStartupFailureReport(const std::string& rootPack, const std::string& gameDataPath,
                                        const std::string& saveDataPath, const std::string& boot);

// Window style bits for the settings.
uint32_t windowStyleFor(const CStartupSettings& settings);

// OpenGL unless the "fsr" switch or FORCE_SOFTWARE_RENDER asks for software.
bool wantsOpenGl(const CommandLineArguments& arguments, const CStartupSettings& settings);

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
// prepares the save folder.
CStartupPlan planStartup(const CommandLineArguments& arguments, const std::string& executablePath);

using ProgramInterpreterFactory =
    std::function<std::shared_ptr<IGameInterpreter>(CMainWindow& window, const CStartupPlan& plan)>;

// The whole program. Returns the process exit status: 0 for a normal end and
// for the screen-saver exits, 1 when the window cannot be made or the boot
// fails (after the message box that says so).
int runProgram(int argc, const char* const* argv, const ProgramInterpreterFactory& makeInterpreter,
               bool interpreterDrawsWithOpenGl);
