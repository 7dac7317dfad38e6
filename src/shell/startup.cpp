#include "shell/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "foundation/log_texts.h"
#include "foundation/pack_file.h"
#include "foundation/system_ini.h"
#include "foundation/timer.h"
#include "platform/charset_converter.h"
#include "platform/folder_lock.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/sdl_library.h"
#include "platform/shown_text.h"
#include "platform/termination_signals.h"
#include "platform/large_pages.h"
#include "platform/utf8.h"
#include "shell/engine_icon.h"
#include "shell/program_help.h"
#include "shell/renderer_choice.h"
#include "shell/save_folder.h"
#include "shell/windows_helpers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStartupErrorCaption = LOG_TEXT_OF(LOG_STARTUP_ERROR_CAPTION);
// The exit status for a command line that names no game or is wrong.
constexpr int kExitUsage = 2;

// The name the program was started by, for its messages.
std::string programNameOf(const char* argv0) {
  const std::string name = argv0 != nullptr ? fs::path(argv0).filename().string() : std::string();
  return name.empty() ? "orvenda" : name;
}

bool opensAsFile(const std::string& path) {
  CFile file;
  if (file.open(path)) return false;
  file.close();
  return true;
}

// Texts from "system.ini" are in the game's charset; message boxes and the
// terminal want UTF-8.
std::string displayText(const std::string& gameText) {
  return isValidUtf8(gameText.data(), gameText.size()) ? gameText : CCharsetConverter::sjisToUtf8(gameText);
}

bool endsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".exe";
}

}  // namespace

ScreenSaverGate decideScreenSaver(bool screenSaver, const CommandLineArguments& arguments) {
  if (!screenSaver) return ScreenSaverGate::Run;
  if (arguments.count("p") != 0 || arguments.count("P") != 0) return ScreenSaverGate::EndQuietly;
  if (arguments.count("s") == 0 && arguments.count("S") == 0) return ScreenSaverGate::ShowTitleAndEnd;
  return ScreenSaverGate::Run;
}

std::string findExecutablePath(const char* argv0) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error && !self.empty()) return self.string();
  if (argv0 == nullptr || *argv0 == '\0') return "";
  return fs::absolute(argv0, error).lexically_normal().string();
}

bool folderHoldsGame(const std::string& folder, const std::string& executablePath) {
  if (chooseRootPack(executablePath, folder) != executablePath) return true;
  std::error_code error;
  for (const char* name : {"system.ini", "main.iet"}) {
    if (fs::is_regular_file(resolveNativePath(joinEngineName(folder, name)), error)) return true;
  }
  return false;
}

namespace {

// The game beside the executable, as a game shipped with its engine has it.
CGameLocation locateGameBesideExecutable(const std::string& executablePath) {
  CGameLocation location;
  const std::string own = withoutTrailingSeparator(fs::path(executablePath).parent_path().string());
  if (folderHoldsGame(own, executablePath)) {
    location.status = CGameLocation::Status::Found;
    location.folder = own;
    location.name = fs::path(own).filename().string();
    location.givenFolder = own;
  }
  return location;
}

}  // namespace

CGameLocation locateGame(const std::string& executablePath, const CommandLineArguments& arguments) {
  const auto given = arguments.find("0");
  if (given == arguments.end()) return locateGameBesideExecutable(executablePath);
  CGameLocation location;
  // The path comes from the shell: a native path, used as it stands and
  // relative to where the program was started.
  location.argument = given->second;
  location.status = CGameLocation::Status::NotFound;
  if (location.argument.empty()) return location;
  std::error_code error;
  const fs::file_status status = fs::status(location.argument, error);
  if (!fs::exists(status)) {
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
      location.status = CGameLocation::Status::Unreadable;
      location.reason = error.message();
    }
    return location;
  }
  const fs::path path = fs::weakly_canonical(fs::absolute(location.argument, error), error);
  if (error) {
    location.status = CGameLocation::Status::Unreadable;
    location.reason = error.message();
    return location;
  }
  // The name as given, before links are followed: an install whose
  // "current" link moves on to the next version stays the same game.
  const fs::path asGiven =
      fs::path(withoutTrailingSeparator(fs::absolute(location.argument, error).string())).lexically_normal();
  auto nameOf = [](const fs::path& folder) {
    return fs::path(withoutTrailingSeparator(folder.string())).filename().string();
  };
  if (fs::is_directory(status)) {
    location.status = CGameLocation::Status::Found;
    location.folder = withoutTrailingSeparator(path.string());
    location.name = nameOf(asGiven);
    location.givenFolder = withoutTrailingSeparator(asGiven.string());
  } else if (fs::is_regular_file(status) && readPackVersion(path.string()) >= 0) {
    location.status = CGameLocation::Status::Found;
    location.folder = withoutTrailingSeparator(path.parent_path().string());
    location.rootPack = path.string();
    location.name = nameOf(asGiven.parent_path());
    location.givenFolder = withoutTrailingSeparator(asGiven.parent_path().string());
  } else {
    location.status = CGameLocation::Status::NotAFolder;
  }
  return location;
}

bool holdsAppendedPack(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[2] = {};
  if (!file.read(head, 2) || head[0] != 'M' || head[1] != 'Z') return false;
  // The pack layer finds where the appended pack starts.
  return readPackVersion(path) >= 0;
}

std::string chooseRootPack(const std::string& executablePath, const std::string& gameFolder) {
  const fs::path executable(executablePath);
  const fs::path folder(gameFolder);
  const fs::path ownPack = folder / fs::path(executable.filename()).replace_extension(".pfs");
  if (opensAsFile(ownPack.string())) return ownPack.string();
  const fs::path root = folder / "root.pfs";
  if (opensAsFile(root.string())) return root.string();
  const fs::path windowsExecutable = folder / fs::path(executable.filename()).replace_extension(".exe");
  if (windowsExecutable != executable && holdsAppendedPack(windowsExecutable.string())) {
    return windowsExecutable.string();
  }
  std::vector<fs::path> executables;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (endsWithExe(it->path().filename().string()) && it->is_regular_file(error))
      executables.push_back(it->path());
  }
  if (executables.size() == 1 && holdsAppendedPack(executables[0].string())) return executables[0].string();
  return executablePath;
}

std::vector<CUnreadablePack> findUnreadablePacks(const std::string& rootPack) {
  std::vector<CUnreadablePack> unreadable;
  auto check = [&unreadable](const std::string& path) {
    const int version = readPackVersion(path);
    if (version >= 0 && !isPackVersionReadable(version)) unreadable.push_back({path, version});
  };
  check(rootPack);
  for (const int n : findNumberedFiles(rootPack)) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    check(rootPack + suffix);
  }
  return unreadable;
}

namespace {

// Where the boot script was looked for, in plain words: the folder's loose
// file by the name (or the name with ".iet", as the load tries), and the
// game's pack when there is one.
std::string describeMissingBoot(const std::string& boot, const std::string& folder, const std::string& pack) {
  if (boot.empty()) return "";
  std::string name = boot;
  std::replace(name.begin(), name.end(), '\\', '/');
  const fs::path loose = fs::path(folder.empty() ? "." : folder) / name;
  std::error_code error;
  for (const fs::path& candidate : {loose, fs::path(loose.string() + ".iet")}) {
    if (fs::is_regular_file(candidate, error)) {
      return formatLogRow(LOG_BOOT_UNREADABLE, boot.c_str(), boot.c_str()) + "\n";
    }
  }
  // A folder, a FIFO or a device of the name is there but no script: said
  // the same way for each, not as a file that is missing.
  for (const fs::path& candidate : {loose, fs::path(loose.string() + ".iet")}) {
    if (fs::exists(fs::symlink_status(candidate, error)) && fs::exists(candidate, error)) {
      const std::string shown = candidate == loose ? boot : boot + ".iet";
      return formatLogRow(LOG_BOOT_NOT_A_FILE, shown.c_str(), folder.c_str(), shown.c_str(), folder.c_str()) + "\n";
    }
  }
  std::string text;
  if (pack.empty()) {
    text = formatLogRow(LOG_BOOT_NOT_IN_FOLDER, boot.c_str(), folder.c_str(), boot.c_str(), folder.c_str()) + "\n";
  } else {
    text = formatLogRow(LOG_BOOT_NOT_IN_FOLDER_OR_PACK, boot.c_str(), folder.c_str(), pack.c_str(), boot.c_str(),
                        folder.c_str(), pack.c_str()) +
           "\n";
  }
  // Editors that hide extensions save "main.iet" as "main.iet.txt".
  for (const char* extra : {".txt", ".iet.txt"}) {
    if (fs::is_regular_file(loose.string() + extra, error)) {
      const std::string found = loose.filename().string() + extra;
      const std::string wanted = loose.filename().string();
      text += formatLogRow(LOG_BOOT_WITH_EXTRA_EXTENSION, found.c_str(), wanted.c_str(), found.c_str(), wanted.c_str()) +
              "\n";
      break;
    }
  }
  return text;
}

}  // namespace

std::string composeStartupFailureReport(const std::string& rootPack, const std::string& gameDataPath,
                                        const std::string& saveDataPath, const std::string& boot,
                                        const std::string& programPath) {
  std::string text = LOG_TEXT_OF(LOG_BOOT_NOT_READ) "\n";
  const bool packFound = opensAsFile(rootPack) && readPackVersion(rootPack) >= 0;
  // The one cause start-up can name for certain: a pack it cannot read.
  for (const CUnreadablePack& pack : findUnreadablePacks(rootPack)) {
    text += formatLogRow(LOG_PACK_SCRAMBLED, pack.path.c_str(), pack.version, pack.version) + "\n";
  }
  text += describeMissingBoot(boot, gameDataPath, packFound ? rootPack : std::string());
  text += "\n" LOG_TEXT_OF(LOG_REPORT_PACK);
  if (!opensAsFile(rootPack)) {
    text += rootPack + " <NG>";
  } else if (packFound) {
    text += rootPack + " <OK>";
  } else if (!programPath.empty() && rootPack == programPath) {
    // No pack was found beside the game, so the program itself was tried:
    // that is no pack of the game's, and is not named as one.
    text += LOG_TEXT_OF(LOG_REPORT_NO_PACK);
  } else {
    text += rootPack + " " LOG_TEXT_OF(LOG_REPORT_NOT_A_PACK);
  }
  text += "\n" LOG_TEXT_OF(LOG_REPORT_PATCHES);
  for (const int n : findNumberedFiles(rootPack)) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    if (opensAsFile(rootPack + suffix)) text += std::to_string(n) + " ";
  }
  text += "\n" LOG_TEXT_OF(LOG_REPORT_GAME_FOLDER) + gameDataPath;
  text += "\n" LOG_TEXT_OF(LOG_REPORT_SAVE_FOLDER) + saveDataPath;
  text += "\n" LOG_TEXT_OF(LOG_REPORT_BOOT) + boot;
  text += "\n";
  return text;
}

uint32_t windowStyleFor(const CStartupSettings& settings) {
  if (settings.frameless) return CWindow::kStylePopup;
  if (settings.resizable) return CWindow::kStyleOverlappedWindow;
  return CWindow::kStyleFixedFrame;
}

CStartupPlan planStartup(const CommandLineArguments& arguments, const std::string& executablePath) {
  CStartupPlan plan;
  plan.arguments = arguments;
  CDynamicVariables* store = CDynamicVariables::getInstance();
  store->setStringMap("ApplicationArguments", arguments);
  plan.applicationPath = executablePath;
  store->setString("ApplicationPath", executablePath);
  const CGameLocation location = locateGame(executablePath, arguments);
  const bool found = location.status == CGameLocation::Status::Found;
  plan.gameDataPath =
      found ? location.folder : withoutTrailingSeparator(fs::path(executablePath).parent_path().string());
  // Both folders are the system's: never read with the game's lead bytes.
  rememberNativeFolder(plan.gameDataPath);
  // The one change of directory: loose game files are named relative to it.
  setCurrentDirectory(plan.gameDataPath);
  store->setString("GameDataPath", plan.gameDataPath);
  plan.rootPackPath = found && !location.rootPack.empty() ? location.rootPack
                                                          : chooseRootPack(executablePath, plan.gameDataPath);
  rootPackPath() = plan.rootPackPath;
  loadSystemIni();
  // SAVEPATH is a name of the game: it is split and converted in the
  // game's charset, which must be known before the save folder is made.
  setFileNameCharsetKind(gameCharsetKind());
  plan.settings = CStartupSettings::fromStore();
  plan.gate = decideScreenSaver(plan.settings.screenSaver, arguments);
  if (plan.gate == ScreenSaverGate::Run) {
    const std::string name = found ? location.name : bareSaveFolderName(plan.gameDataPath);
    CGameIdentity identity = gameIdentityOf(name, plan.settings);
    identity.folder = found ? location.givenFolder : plan.gameDataPath;
    plan.saveDataPath =
        prepareSaveFolder(plan.gameDataPath, plan.settings.savePath, plan.settings.savePathCsidl, identity);
    rememberNativeFolder(plan.saveDataPath);
    store->setString("SaveDataPath", plan.saveDataPath);
  }
  return plan;
}

namespace {

constexpr int kLargestWindowSide = 16384;

struct CStartFailureBox {
  MessageBoxKind kind;
  std::string caption;
  std::string text;
};

struct CWindowSide {
  const char* key;  // "WIDTH" or "HEIGHT"; null when both sides can be had
  int value;
};

// The first setting whose size no window can have.
CWindowSide unusableWindowSide(const CStartupSettings& settings) {
  for (const CWindowSide side : {CWindowSide{"WIDTH", settings.width}, CWindowSide{"HEIGHT", settings.height}}) {
    if (side.value < 1 || side.value > kLargestWindowSide) return side;
  }
  return {nullptr, 0};
}

// What the terminal alone answers: an unknown option, "--help" and
// "--version". The exit status, or none when the game is to be run.
std::optional<int> answerProgramOptions(const std::string& program, const CProgramOptions& options) {
  if (!options.unknownOption.empty()) {
    std::fprintf(stderr, "%s: unknown option %s\n%sRun '%s --help' for more.\n", program.c_str(),
                 options.unknownOption.c_str(), programUsageLine(program).c_str(), program.c_str());
    return kExitUsage;
  }
  if (options.help || options.version) {
    const std::string text = options.help ? programHelpText(program) : programVersionText();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  return std::nullopt;
}

// Says in one line on standard error why no game is run, when none was
// found; false when one was.
bool reportGameNotFound(const std::string& program, const CGameLocation& location) {
  switch (location.status) {
    case CGameLocation::Status::Found: return false;
    case CGameLocation::Status::NoneGiven:
      std::fprintf(stderr, "%s: no game folder given\n%sRun '%s --help' for more.\n", program.c_str(),
                   programUsageLine(program).c_str(), program.c_str());
      return true;
    case CGameLocation::Status::NotFound:
      std::fprintf(stderr, "%s: game folder not found: %s\n", program.c_str(), location.argument.c_str());
      return true;
    case CGameLocation::Status::NotAFolder:
      std::fprintf(stderr, "%s: %s is not a folder, a pack or an executable carrying one\n",
                   program.c_str(), location.argument.c_str());
      return true;
    case CGameLocation::Status::Unreadable:
      std::fprintf(stderr, "%s: cannot look at %s: %s\n", program.c_str(), location.argument.c_str(),
                   location.reason.c_str());
      return true;
  }
  return true;
}

// The ends of a planned start that opens no game window: no SDL, a screen
// saver not started to run, a window size no window can have. The exit
// status, or none when the window is to be made.
std::optional<int> endWithoutWindow(const std::string& program, const CStartupPlan& plan,
                                    const CWindowSide& badSide) {
  // SDL is opened here rather than by the loader before main, so that the
  // answers above come at once. Nothing of the game (window, input, sound)
  // can run without it: one line says why.
  if (!isSdlAvailable()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), sdlLoadFailure().c_str());
    CDynamicVariables::destroyInstance();
    return 1;
  }
  if (plan.gate != ScreenSaverGate::Run) {
    if (plan.gate == ScreenSaverGate::ShowTitleAndEnd) {
      showMessageBox(MessageBoxKind::Information, "", displayText(plan.settings.screenSaverTitle));
    }
    CDynamicVariables::destroyInstance();
    return 0;
  }

  // A size no window can have is the settings' fault, not the desktop's:
  // one report that names the setting, and no window is tried.
  if (badSide.key != nullptr) {
    showMessageBox(MessageBoxKind::Error, kStartupErrorCaption,
                   formatLogRow(LOG_WINDOW_SIDE_REFUSED, badSide.key, badSide.value, kLargestWindowSide, badSide.key,
                                kLargestWindowSide));
    CDynamicVariables::destroyInstance();
    return 1;
  }
  return std::nullopt;
}

// Why the game could not start in the window just made, in the order the
// boxes are shown.
std::vector<CStartFailureBox> startFailuresOf(CMainWindow& window, const std::string& program,
                                              const std::string& executablePath) {
  std::vector<CStartFailureBox> failures;
  const std::string interpreterFailure =
      window.getInterpreter() != nullptr ? window.getInterpreter()->getStartFailure() : std::string();
  if (!window.getStartFailure().empty()) {
    failures.push_back({MessageBoxKind::Information, "", window.getStartFailure()});
  }
  if (!interpreterFailure.empty()) {
    failures.push_back({MessageBoxKind::Error, kStartupErrorCaption, interpreterFailure});
  } else if (!window.getVideoFailure().empty()) {
    // A display that cannot be opened is not a small desktop.
    failures.push_back(
        {MessageBoxKind::Error, kStartupErrorCaption, formatLogRow(LOG_WINDOW_NOT_OPENED, window.getVideoFailure().c_str())});
  } else if (!window.hasWindow()) {
    failures.push_back(
        {MessageBoxKind::Error, kStartupErrorCaption,
         LOG_TEXT_OF(LOG_WINDOW_NOT_MADE)});
  } else {
    for (const CUnreadablePack& pack : findUnreadablePacks(rootPackPath())) {
      std::fprintf(stderr,
                   "%s: %s: pack version %d is scrambled and cannot be read; "
                   "the game must be repacked as version 0, 1, 2 or 6\n",
                   program.c_str(), pack.path.c_str(), pack.version);
    }
    const CDynamicVariables* store = CDynamicVariables::getInstance();
    failures.push_back({MessageBoxKind::Error, kStartupErrorCaption,
                        composeStartupFailureReport(rootPackPath(), store->getString("GameDataPath"),
                                                    store->getString("SaveDataPath"),
                                                    displayText(store->getString("ini.Boot")), executablePath)});
  }
  return failures;
}

// The planned game, started and run in its window, which is gone when this
// returns. The exit status: the game's, or 1 with `failures` saying why it
// could not start.
int runGameWindow(const CStartupPlan& plan, const CGameLocation& location, const std::string& program,
                  const std::string& executablePath, const ProgramInterpreterFactory& makeInterpreter,
                  std::vector<CStartFailureBox>& failures) {
  CMainWindow window([&](CMainWindow& owner) { return makeInterpreter(owner, plan); });
  window.setSettings({plan.settings.fixedAspectRatio, plan.settings.screenSaver});
  window.setRendererWindow(plan.renderer.window);
  window.setIcon(makeEngineIcon());
  // The window lists and title bars show the game's folder until the
  // game's [caption] names it.
  if (window.create(kCentredOnDesktop, kCentredOnDesktop, plan.settings.width, plan.settings.height,
                    "Orvenda", displayText(location.name), windowStyleFor(plan.settings), CWindow::kShowDefault,
                    nullptr)) {
    failures = startFailuresOf(window, program, executablePath);
    return 1;
  }
  return window.run();
}

}  // namespace

int runProgram(int argc, const char* const* argv, const ProgramInterpreterFactory& makeInterpreter,
               std::span<const CRendererKind> renderers, const ProgramPlannedHook& onPlanned) {
  large_pages::tuneHeap();
  // Lines on standard error name the game's folders, settings and files:
  // their control bytes are shown there, never obeyed by the terminal.
  (void)escapeStandardError();
  // Mistakes on the command line are answered on the terminal, before any
  // window or message box.
  const std::string program = programNameOf(argc > 0 ? argv[0] : nullptr);
  const CProgramOptions options = splitProgramOptions(argc, argv);
  if (const std::optional<int> answered = answerProgramOptions(program, options)) return *answered;
  CommandLineArguments arguments;
  parseCommandLine(joinCommandLine(options.gameArguments), arguments);
  const std::string executablePath = findExecutablePath(argc > 0 ? argv[0] : nullptr);
  const CGameLocation location = locateGame(executablePath, arguments);
  if (reportGameNotFound(program, location)) return kExitUsage;
  // What the game needs first (its settings; the boot script, whose parse
  // then runs on a thread of its own) is made ready before SDL is opened:
  // SDL and the fifty-odd libraries it pulls in take as long to load as
  // the rest of start-up, and no thread can start while a library loads.
  CStartupPlan plan = planStartup(arguments, executablePath);
  // Held as long as the game runs: a second engine on the same saves finds
  // it taken and saves nothing until this one has gone.
  CSaveFolderClaim saveFolderClaim;
  if (plan.gate == ScreenSaverGate::Run) (void)claimSaveFolder(plan.saveDataPath, saveFolderClaim);
  const CWindowSide badSide = unusableWindowSide(plan.settings);
  if (onPlanned && plan.gate == ScreenSaverGate::Run && badSide.key == nullptr) onPlanned(plan);
  if (const std::optional<int> ended = endWithoutWindow(program, plan, badSide)) return *ended;

  // From here on SIGINT, SIGTERM and SIGHUP close the game at its next frame, and
  // end the program within a second when no frame comes (a long load, a
  // tag that does not return).
  if (CTerminationSignals::install())
    std::fprintf(stderr, "%s: SIGINT, SIGTERM and SIGHUP could not be taken over; a long load may keep them waiting.\n",
                 program.c_str());
  // Why the game could not start, told once its window is gone: a box in
  // front of an empty game window would look like a game that hangs.
  std::vector<CStartFailureBox> failures;
  plan.renderer = chooseGameRenderer(renderers);
  const int exitStatus = runGameWindow(plan, location, program, executablePath, makeInterpreter, failures);
  for (const CStartFailureBox& box : failures) showMessageBox(box.kind, box.caption, box.text);
  freeNativeLibraries();
  CDynamicVariables::destroyInstance();
  CTimer::destroyInstance();
  return exitStatus;
}
