#include "shell/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "foundation/pack_file.h"
#include "foundation/system_ini.h"
#include "foundation/timer.h"
#include "platform/charset_converter.h"
#include "platform/native_path.h"
#include "platform/sdl_video.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"
#include "shell/windows_helpers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStartupErrorCaption = "起動エラー";

bool opensAsFile(const std::string& path) {
  CFile file;
  if (file.open(path)) return false;
  file.close();
  return true;
}

std::string withoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Texts from "system.ini" are in the game's charset; message boxes and the
// terminal want UTF-8.
std::string displayText(const std::string& gameText) {
  return isValidUtf8(gameText.data(), gameText.size()) ? gameText : CCharsetConverter::sjisToUtf8(gameText);
}

uint32_t readLittleEndian32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool endsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".exe";
}

}  // namespace

CStartupSettings CStartupSettings::fromStore() {
  const CDynamicVariables* store = CDynamicVariables::getInstance();
  CStartupSettings settings;
  settings.width = store->getInt("ini.Width");
  settings.height = store->getInt("ini.Height");
  settings.frameless = store->getBool("ini.Frameless");
  settings.resizable = store->getBool("ini.Resizable");
  settings.fixedAspectRatio = store->getBool("ini.FixedAspectRatio");
  settings.forceSoftwareRender = store->getBool("ini.ForceSoftwareRender");
  settings.screenSaver = store->getBool("ini.ScreenSaver");
  settings.screenSaverTitle = store->getString("ini.ScreenSaverTitle");
  settings.savePath = store->getString("ini.SavePath");
  settings.savePathCsidl = store->getInt("ini.SavePathCSIDL");
  settings.boot = store->getString("ini.Boot");
  return settings;
}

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

std::string chooseGameFolder(const std::string& executablePath, const CommandLineArguments& arguments) {
  if (auto it = arguments.find("0"); it != arguments.end() && !it->second.empty()) {
    std::error_code error;
    if (fs::is_directory(it->second, error)) {
      const fs::path folder = fs::weakly_canonical(fs::absolute(it->second, error), error);
      if (!error) return withoutTrailingSeparator(folder.string());
    }
  }
  return withoutTrailingSeparator(fs::path(executablePath).parent_path().string());
}

bool holdsAppendedPack(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  unsigned char head[3] = {};
  if (!file.read(reinterpret_cast<char*>(head), 3) || head[0] != 'M' || head[1] != 'Z') return false;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  unsigned char word[4] = {};
  file.seekg(28);
  if (!file.read(reinterpret_cast<char*>(word), 4)) return false;
  uint32_t start = readLittleEndian32(word);
  if (start == 0) {
    if (size < 4) return false;
    file.seekg(size - 4);
    if (!file.read(reinterpret_cast<char*>(word), 4)) return false;
    start = readLittleEndian32(word);
  }
  if (static_cast<std::streamoff>(start) + 3 > size) return false;
  file.seekg(start);
  unsigned char magic[3] = {};
  if (!file.read(reinterpret_cast<char*>(magic), 3)) return false;
  return magic[0] == 'p' && magic[1] == 'f' && magic[2] >= '0' && magic[2] <= '9';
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

std::string prepareSaveFolder(const std::string& gameFolder, const std::string& savePath, int csidl) {
  if (savePath.empty()) return gameFolder;
  std::string base = gameFolder;
  if (csidl >= 0) {
    base = getSpecialFolderPath(csidl);
    if (base.empty()) {
      std::fprintf(stderr, "Special folder %d has no Linux counterpart; saving under the game folder.\n",
                   csidl);
      base = gameFolder;
    }
  }
  // The save path is an engine name ("\" separators, game charset); the
  // base is a native folder and is kept as it is.
  const std::string folder = withoutTrailingSeparator(resolveNativePath(base + "\\" + savePath));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    std::fprintf(stderr, "The save folder %s could not be made: %s\n", folder.c_str(),
                 error.message().c_str());
  clearNativePathCache();
  return folder;
}

std::string composeStartupFailureReport(const std::string& rootPack, const std::string& gameDataPath,
                                        const std::string& saveDataPath, const std::string& boot) {
  std::string text = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: ";
  text += rootPack;
  text += opensAsFile(rootPack) ? " <OK>" : " <NG>";
  text += "\nパッチファイル状況: ";
  for (int n = 0; n <= 999; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    if (opensAsFile(rootPack + suffix)) text += std::to_string(n) + " ";
  }
  text += "\nホームディレクトリ: " + gameDataPath;
  text += "\nセーブディレクトリ: " + saveDataPath;
  text += "\n起動スクリプトパス: " + boot;
  text += "\n";
  return text;
}

uint32_t windowStyleFor(const CStartupSettings& settings) {
  if (settings.frameless) return CWindow::kStylePopup;
  if (settings.resizable) return CWindow::kStyleOverlappedWindow;
  return CWindow::kStyleFixedFrame;
}

bool wantsOpenGl(const CommandLineArguments& arguments, const CStartupSettings& settings) {
  return arguments.count("fsr") == 0 && !settings.forceSoftwareRender;
}

CStartupPlan planStartup(const CommandLineArguments& arguments, const std::string& executablePath) {
  CStartupPlan plan;
  plan.arguments = arguments;
  CDynamicVariables* store = CDynamicVariables::getInstance();
  store->setStringMap("ApplicationArguments", arguments);
  plan.applicationPath = executablePath;
  store->setString("ApplicationPath", executablePath);
  plan.gameDataPath = chooseGameFolder(executablePath, arguments);
  // The one change of directory: loose game files are named relative to it.
  setCurrentDirectory(plan.gameDataPath);
  store->setString("GameDataPath", plan.gameDataPath);
  plan.rootPackPath = chooseRootPack(executablePath, plan.gameDataPath);
  rootPackPath() = plan.rootPackPath;
  loadSystemIni();
  plan.settings = CStartupSettings::fromStore();
  plan.gate = decideScreenSaver(plan.settings.screenSaver, arguments);
  if (plan.gate == ScreenSaverGate::Run) {
    plan.saveDataPath =
        prepareSaveFolder(plan.gameDataPath, plan.settings.savePath, plan.settings.savePathCsidl);
    store->setString("SaveDataPath", plan.saveDataPath);
  }
  return plan;
}

int runProgram(int argc, const char* const* argv, const ProgramInterpreterFactory& makeInterpreter,
               bool interpreterDrawsWithOpenGl) {
  CommandLineArguments arguments;
  parseCommandLine(joinCommandLine(argc, argv), arguments);
  const CStartupPlan plan = planStartup(arguments, findExecutablePath(argc > 0 ? argv[0] : nullptr));
  if (plan.gate != ScreenSaverGate::Run) {
    if (plan.gate == ScreenSaverGate::ShowTitleAndEnd) {
      showMessageBox(MessageBoxKind::Information, "", displayText(plan.settings.screenSaverTitle));
    }
    CDynamicVariables::destroyInstance();
    return 0;
  }

  int exitStatus = 0;
  {
    CMainWindow window([&](CMainWindow& owner) { return makeInterpreter(owner, plan); });
    window.setSettings({plan.settings.fixedAspectRatio, plan.settings.screenSaver});
    window.setOpenGl(interpreterDrawsWithOpenGl && wantsOpenGl(arguments, plan.settings));
    if (window.create(kCentredOnDesktop, kCentredOnDesktop, plan.settings.width, plan.settings.height,
                      "Orvenda", "", windowStyleFor(plan.settings), CWindow::kShowDefault, nullptr)) {
      if (!window.hasWindow()) {
        showMessageBox(
            MessageBoxKind::Error, kStartupErrorCaption,
            "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。");
      } else {
        const CDynamicVariables* store = CDynamicVariables::getInstance();
        showMessageBox(MessageBoxKind::Error, kStartupErrorCaption,
                       composeStartupFailureReport(rootPackPath(), store->getString("GameDataPath"),
                                                   store->getString("SaveDataPath"),
                                                   displayText(store->getString("ini.Boot"))),
                       window.getHandle());
      }
      exitStatus = 1;
    } else {
      exitStatus = window.run();
    }
  }
  freeNativeLibraries();
  CDynamicVariables::destroyInstance();
  CTimer::destroyInstance();
  return exitStatus;
}
