#include "shell/startup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/build_info.h"
#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "foundation/log_texts.h"
#include "foundation/pack_file.h"
#include "foundation/sha1.h"
#include "foundation/system_ini.h"
#include "foundation/timer.h"
#include "platform/charset_converter.h"
#include "platform/folder_lock.h"
#include "platform/native_file.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/sdl_library.h"
#include "platform/sdl_video.h"
#include "platform/shown_text.h"
#include "platform/termination_signals.h"
#include "platform/known_folders.h"
#include "platform/large_pages.h"
#include "platform/private_folder.h"
#include "platform/utf8.h"
#include "shell/engine_icon.h"
#include "shell/renderer_choice.h"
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

std::string withoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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

CStartupSettings CStartupSettings::fromStore() {
  const CDynamicVariables* store = CDynamicVariables::getInstance();
  CStartupSettings settings;
  settings.width = store->getInt("ini.Width");
  settings.height = store->getInt("ini.Height");
  settings.frameless = store->getBool("ini.Frameless");
  settings.resizable = store->getBool("ini.Resizable");
  settings.fixedAspectRatio = store->getBool("ini.FixedAspectRatio");
  settings.screenSaver = store->getBool("ini.ScreenSaver");
  settings.screenSaverTitle = store->getString("ini.ScreenSaverTitle");
  settings.savePath = store->getString("ini.SavePath");
  settings.savePathCsidl = store->getInt("ini.SavePathCSIDL");
  settings.boot = store->getString("ini.Boot");
  settings.charset = store->getString("ini.Charset");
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

bool folderHoldsGame(const std::string& folder, const std::string& executablePath) {
  if (chooseRootPack(executablePath, folder) != executablePath) return true;
  std::error_code error;
  for (const char* name : {"system.ini", "main.iet"}) {
    if (fs::is_regular_file(resolveNativePath(joinEngineName(folder, name)), error)) return true;
  }
  return false;
}

CGameLocation locateGame(const std::string& executablePath, const CommandLineArguments& arguments) {
  CGameLocation location;
  const auto given = arguments.find("0");
  if (given == arguments.end()) {
    const std::string own = withoutTrailingSeparator(fs::path(executablePath).parent_path().string());
    if (folderHoldsGame(own, executablePath)) {
      location.status = CGameLocation::Status::Found;
      location.folder = own;
      location.name = fs::path(own).filename().string();
      location.givenFolder = own;
    }
    return location;
  }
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

CFolderWriteCheck::CFolderWriteCheck(bool takesFiles) : error(takesFiles ? 0 : EACCES) {}

bool CFolderWriteCheck::refused() const {
  switch (error) {
    // The user may not write the folder, its file system is read-only, or
    // no folder can be there (a file stands in the way of one of its
    // levels): as it stands it never takes the saves.
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case ENOENT:
    case EEXIST:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return true;
    default:
      // A full disk, an exhausted quota, a failing disk or a process out of
      // descriptors: the moment's trouble, not the folder's. The folder
      // stays the game's.
      return false;
  }
}

CFolderWriteCheck checkFolderWrites(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return CFolderWriteCheck::because(ENOTDIR);
  // A name no file of the game has; "x" never opens a file that exists.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path probe = fs::path(folder) / (".orvenda-write-check-" + std::to_string(attempt));
    if (fs::exists(probe, error)) continue;
    errno = 0;
    std::FILE* file = std::fopen(probe.c_str(), "wbx");
    if (file == nullptr) return CFolderWriteCheck::because(errno ? errno : EACCES);
    // A full disk takes the empty file and refuses its first byte, at the
    // latest when the file is closed.
    int failure = std::fputc('0', file) == EOF ? errno : 0;
    if (std::fclose(file) != 0 && failure == 0) failure = errno ? errno : EIO;
    fs::remove(probe, error);
    return CFolderWriteCheck::because(failure);
  }
  return CFolderWriteCheck::because(EEXIST);
}

bool folderTakesFiles(const std::string& folder) { return checkFolderWrites(folder).takesFiles(); }

namespace {

// The name an earlier version gave the user's save folder: the game
// folder's own name alone, which two games of the same name shared.
std::string bareSaveFolderName(const std::string& gameFolder) {
  std::string name = fs::path(withoutTrailingSeparator(gameFolder)).filename().string();
  if (name.empty() || name == "." || name == "..") name = "game";
  return name;
}

// A folder name for the player to recognise, with room for the hash within
// the 255 bytes a folder name may have.
std::string shortenedName(std::string name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) name = "game";
  constexpr size_t kLongestName = 200;
  if (name.size() > kLongestName) name.resize(kLongestName);
  return name;
}

std::string hashText(const std::string& text) {
  const CSha1::Digest digest = CSha1::hash(text.data(), text.size());
  char hash[9];
  std::snprintf(hash, sizeof hash, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return hash;
}

// The name the folder had while it was named by the game's whole canonical
// path; a game that stays where it was finds its saves under it.
std::string pathNamedSaveFolder(const std::string& gameFolder) {
  std::error_code error;
  fs::path path = fs::absolute(withoutTrailingSeparator(gameFolder), error);
  const fs::path canonical = fs::weakly_canonical(path, error);
  if (!error) path = canonical;
  const std::string whole = withoutTrailingSeparator(path.lexically_normal().string());
  return shortenedName(bareSaveFolderName(whole)) + "-" + hashText(whole);
}

// Whether the folder `entry` in the engine's folder is named as the save
// folder of a game of that name is: the name, "-" and eight hex digits,
// and for the second and later game of one name and settings "-" and its
// number.
bool isFolderOfGameNamed(const std::string& entry, const std::string& name) {
  constexpr size_t kHashDigits = 8;
  if (entry.size() < name.size() + 1 + kHashDigits || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '-')
    return false;
  const auto hash = entry.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1;
  if (!std::all_of(hash, hash + kHashDigits,
                   [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }))
    return false;
  const std::string number = entry.substr(name.size() + 1 + kHashDigits);
  if (number.empty()) return true;
  return number.size() >= 2 && number[0] == '-' && number[1] != '0' &&
         std::all_of(number.begin() + 1, number.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The folders of other games of the same name beside `user`, for the
// player who looks for saves an earlier version of the game made.
std::vector<std::string> otherFoldersOfTheName(const fs::path& user, const std::string& name) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator it(user.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (it->path() != user && isFolderOfGameNamed(entry, name)) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

CGameIdentity gameIdentityOf(const std::string& folderName, const CStartupSettings& settings) {
  // Names as Windows compares them: case and separator do not matter.
  auto folded = [](std::string text) {
    for (char& c : text) {
      if (c == '/') c = '\\';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  CGameIdentity identity;
  identity.name = shortenedName(folderName);
  identity.settings = "SAVEPATH=" + folded(settings.savePath) + "\nSAVEPATH_CSIDL=" +
                      std::to_string(settings.savePathCsidl) + "\nWIDTH=" + std::to_string(settings.width) +
                      "\nHEIGHT=" + std::to_string(settings.height) + "\nCHARSET=" + folded(settings.charset) +
                      "\nSCREEN_SAVER_TITLE=" + settings.screenSaverTitle + "\n";
  return identity;
}

std::string userSaveFolderFor(const CGameIdentity& identity) {
  const std::string dataHome = getSpecialFolderPath(0x1A);
  if (dataHome.empty()) return "";
  return dataHome + "/orvenda/" + shortenedName(identity.name) + "-" + hashText(identity.settings);
}

namespace {

// The file in a fallback save folder that names the game folder (as the
// player gave it) whose saves it holds.
constexpr const char* kGameFolderRecord = ".orvenda-game-folder";
// Games of one folder name and settings whose folders can be told apart:
// the first folder's name, then that name with "-2" up to this.
constexpr int kMostGamesOfOneName = 64;
// How long a start waits for another one to have chosen its folder: that
// takes a few file operations, so only a start stopped in the middle (a
// debugger, a suspended job) keeps the lock this long.
constexpr int kChoosingWaitMilliseconds = 10000;

std::string numberedFolderName(const std::string& first, int number) {
  return number == 1 ? first : first + "-" + std::to_string(number);
}

enum class FolderOwner { ThisGame, Nobody, AnotherGame };

// Whose a fallback save folder is, by the game folder it records: this
// game's when that is this game's folder as given, or the same folder by
// another name; nobody's when it records none (an earlier version made
// it) or a folder that no longer exists (the game moved, its link was
// re-pointed); otherwise the game's in `other`, which still exists.
FolderOwner ownerOfSaveFolder(const fs::path& saves, const std::string& given, const std::string& gameFolder,
                              std::string& other) {
  const fs::path record = saves / kGameFolderRecord;
  std::string recorded;
  // A path is shorter than this; more is no record of ours. Anything but a
  // regular file (a FIFO would hold the start until somebody wrote to it)
  // is not read at all.
  constexpr size_t kLongestRecord = 8192;
  switch (readSmallNativeFile(record.string(), kLongestRecord, recorded)) {
    case SmallFileRead::Read:
    case SmallFileRead::Missing:
      break;
    case SmallFileRead::NotRegular:
      std::fprintf(stderr, "%s is not a regular file; the folder is taken as recording no game.\n", record.c_str());
      return FolderOwner::Nobody;
    case SmallFileRead::TooLarge:
      std::fprintf(stderr, "%s is larger than %zu bytes; the folder is taken as recording no game.\n",
                   record.c_str(), kLongestRecord);
      return FolderOwner::Nobody;
    case SmallFileRead::Failed:
      std::fprintf(stderr, "%s cannot be read; the folder is taken as recording no game.\n", record.c_str());
      return FolderOwner::Nobody;
  }
  if (recorded.empty() || recorded[0] != '/') return FolderOwner::Nobody;
  if (recorded == given) return FolderOwner::ThisGame;
  std::error_code error;
  const fs::file_status status = fs::status(recorded, error);
  if (status.type() == fs::file_type::not_found || (!error && !fs::is_directory(status)))
    return FolderOwner::Nobody;
  // A folder that cannot be looked at may well be there: its saves stay its own.
  if (!error && fs::equivalent(recorded, gameFolder, error) && !error) return FolderOwner::ThisGame;
  other = recorded;
  return FolderOwner::AnotherGame;
}

// Writes the record whole or not at all: a record cut short could name a
// folder that exists and is another game's.
void recordGameFolder(const fs::path& saves, const std::string& given) {
  // Whatever stands under the name (a link included) gives way to the file.
  CFileReplacement record((saves / kGameFolderRecord).string(), CFileReplacement::Links::Replace);
  if (record.open() || record.write(given.data(), given.size()) || record.commit())
    std::fprintf(stderr, "%s could not be written: %s\n", record.target().c_str(), std::strerror(errno));
}

// What makePrivateFolder chose.
struct CUserFolder {
  std::string path;
  bool made = false;  // the folder is new
  // When the first folder of the game's name and settings is another
  // game's: that game's folder.
  std::string firstIsOf;
};

// Every missing level of the user's save folder, each made for the user
// alone, none of them through a link, none another user's or writable by
// others; "" or why not. Of the folders of the game's name and settings
// (`user`, then `user` with "-2", "-3"...), the one that records this
// game's folder serves, else the first that records none or a folder gone
// (which then records this game's), else the first free name. A new folder
// takes the place of one an earlier version kept for this game: the one
// named by the game's whole path (the same game where it was), else the
// one under the game folder's bare name, which becomes the first such
// game's. Which of two games of that name the latter came from cannot be
// told, so it is moved, never copied (a later game of the same name does
// not get it again), and nothing is removed.
std::string makePrivateFolder(const std::string& user, const std::string& gameFolder,
                              const std::string& given, CUserFolder& chosen) {
  const fs::path first(user);
  const fs::path engineFolder = first.parent_path();
  const std::string base = engineFolder.parent_path().string();
  const std::string problem = preparePrivateFolder(base, {engineFolder.filename().string()});
  if (!problem.empty()) return problem;
  // Two games of one name started at once must not both take the folder
  // that was free, or unclaimed, when each looked: the look and the claim
  // (the folder made, its record written) are one step under the lock of
  // the engine's folder, which every start of this user takes for them.
  CFolderLock choosing;
  if (choosing.acquire(engineFolder.string(), kChoosingWaitMilliseconds) == CFolderLock::Result::Busy) {
    std::fprintf(stderr, "%s stayed locked by another start for %d ms; choosing the save folder regardless.\n",
                 engineFolder.c_str(), kChoosingWaitMilliseconds);
  }
  std::string own;
  std::string unclaimed;
  std::string unused;
  std::string firstIsOf;
  for (int number = 1; number <= kMostGamesOfOneName && own.empty(); ++number) {
    const std::string name = numberedFolderName(first.filename().string(), number);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(engineFolder / name, error))) {
      if (unused.empty()) unused = name;
      continue;
    }
    std::string other;
    switch (ownerOfSaveFolder(engineFolder / name, given, gameFolder, other)) {
      case FolderOwner::ThisGame:
        own = name;
        break;
      case FolderOwner::Nobody:
        if (unclaimed.empty()) unclaimed = name;
        break;
      case FolderOwner::AnotherGame:
        if (number == 1) firstIsOf = other;
        break;
    }
  }
  const std::string name = !own.empty() ? own : !unclaimed.empty() ? unclaimed : unused;
  if (name.empty()) return user + " and the folders numbered after it hold the saves of other games";
  const fs::path folder = engineFolder / name;
  bool adopted = false;
  if (name == unused) {
    for (const std::string& earlier : {pathNamedSaveFolder(gameFolder), bareSaveFolderName(gameFolder)}) {
      if (adoptPrivateFolder(engineFolder.string(), earlier, name)) continue;
      std::fprintf(stderr, "The saves in %s are this game's now and have moved to %s.\n",
                   (engineFolder / earlier).c_str(), folder.c_str());
      adopted = true;
      break;
    }
  }
  const std::string refused = preparePrivateFolder(base, {engineFolder.filename().string(), name});
  if (!refused.empty()) return refused;
  if (name != own) recordGameFolder(folder, given);
  chosen.path = folder.string();
  chosen.made = name == unused && !adopted;
  chosen.firstIsOf = name == unused ? firstIsOf : "";
  return "";
}

// The chosen folder, or the user's data folder when the chosen one cannot
// be written: every save, saveg.dat and system.dat would fail there.
std::string writableSaveFolder(const std::string& folder, int makingError, const std::string& gameFolder,
                               const CGameIdentity& identity, const FolderWriteCheck& canWrite) {
  if (!canWrite) return folder;
  CFolderWriteCheck check = canWrite(folder);
  if (check.takesFiles()) return folder;
  // A folder that could not be made is judged by why it could not.
  if (makingError != 0 && !fs::exists(folder)) check = CFolderWriteCheck::because(makingError);
  if (!check.refused()) {
    // A full disk is the moment's, not the game's: its saves and settings
    // stay where they are, and saves made meanwhile fail (each says so)
    // rather than land where the player would never look for them.
    std::fprintf(stderr, "The save folder %s cannot take files now (%s); saves there will fail until it can.\n",
                 folder.c_str(), std::strerror(check.error));
    return folder;
  }
  const std::string first = userSaveFolderFor(identity);
  CUserFolder user;
  const std::string refused =
      first.empty() ? ""
                    : makePrivateFolder(first, gameFolder,
                                        identity.folder.empty() ? gameFolder : identity.folder, user);
  if (first.empty() || !refused.empty() || !canWrite(user.path).takesFiles()) {
    const std::string& named = user.path.empty() ? first : user.path;
    std::fprintf(stderr, "The save folder %s cannot be written, nor can the user's data folder%s%s%s%s.\n",
                 folder.c_str(), named.empty() ? "" : " ", named.c_str(), refused.empty() ? "" : ": ",
                 refused.c_str());
    return folder;
  }
  std::string news;
  if (user.made) {
    // A player who finds no saves learns where they would be and where
    // saves of another game (or version) of this name are.
    const std::vector<std::string> others = otherFoldersOfTheName(user.path, shortenedName(identity.name));
    news = " (a new folder";
    if (!user.firstIsOf.empty()) news += ", since the game in " + user.firstIsOf + " saves in " + first;
    news += "; ";
    if (others.empty()) {
      news += "no other folder holds saves of a game named \"" + identity.name + "\")";
    } else {
      news += "saves of other games named \"" + identity.name + "\" are in";
      for (const std::string& other : others) news += " " + other;
      news += ")";
    }
  }
  std::fprintf(stderr, "The save folder %s cannot be written; saving in %s instead%s.\n", folder.c_str(),
               user.path.c_str(), news.c_str());
  return user.path;
}

// The save folder, and the error that kept it from being made (0: none).
std::pair<std::string, int> chooseSaveFolder(const std::string& gameFolder, const std::string& savePath, int csidl) {
  if (savePath.empty()) return {gameFolder, 0};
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
  const std::string folder = withoutTrailingSeparator(resolveNativePath(joinEngineName(base, savePath)));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    std::fprintf(stderr, "The save folder %s could not be made: %s\n", folder.c_str(),
                 error.message().c_str());
  return {folder, error ? error.value() : 0};
}

}  // namespace

std::string prepareSaveFolder(const std::string& gameFolder, const std::string& savePath, int csidl,
                              const CGameIdentity& identity, const FolderWriteCheck& canWrite) {
  const auto [chosen, makingError] = chooseSaveFolder(gameFolder, savePath, csidl);
  const std::string folder = writableSaveFolder(chosen, makingError, gameFolder, identity, canWrite);
  // What was made here (the save folder's levels, the user's fallback
  // folder, one adopted from an earlier version, its record) was made by
  // std::filesystem and the private-folder checks, which unlike the file
  // layer's writers tell the cache of names nothing: it starts afresh.
  clearNativePathCache();
  return folder;
}

bool claimSaveFolder(const std::string& folder, CFolderLock& claim) {
  CDynamicVariables* store = CDynamicVariables::getInstance();
  store->setBool(kSaveFolderInUse, false);
  if (claim.acquire(folder, 0) != CFolderLock::Result::Busy) return false;
  std::fprintf(stderr,
               "The save folder %s is in use by another engine; this one saves nothing, so that the other's "
               "saves are not overwritten.\n",
               folder.c_str());
  store->setBool(kSaveFolderInUse, true);
  return true;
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

std::string programUsageLine(const std::string& programName) {
  return "Usage: " + programName + " [--help] [--version] [GAMEFOLDER] [game switches...]\n";
}

std::string programHelpText(const std::string& programName) {
  return programUsageLine(programName) +
         "\n"
         "Runs the visual-novel game in GAMEFOLDER.\n"
         "\n"
         "GAMEFOLDER is one of:\n"
         "  - a folder holding the game: \"system.ini\" and its root pack (\"root.pfs\")\n"
         "    or its loose scripts (\"main.iet\" and the rest);\n"
         "  - a folder holding the game's Windows executable with its pack appended;\n"
         "  - the root pack or that executable itself.\n"
         "GAMEFOLDER may be left out only where a copy of the program lies in the\n"
         "game's own folder, as in a game shipped with its engine: that game is then\n"
         "run. An installed " +
         programName +
         " has no game beside it, and without GAMEFOLDER it says\n"
         "\"no game folder given\" and exits with status 2.\n"
         "\n"
         "Options:\n"
         "  --help      show this text and exit\n"
         "  --version   show the version and build date and exit\n"
         "  --          hand every argument after it to the game\n"
         "Every other argument goes to the game unchanged; switches begin with \"-\":\n"
         "  -fsr        draw in software, even where OpenGL is accelerated\n"
         "  -s          run a screen-saver game (-p ends it at once)\n"
         "  -unattended  play with nobody at the keys: auto mode stays on, a dialog\n"
         "              or a typed line is answered as it stands, a [stop] takes its\n"
         "              first link (with none, the game ends), no wait lasts over ten\n"
         "              seconds, and the log says how each wait was answered\n"
         "  -savewaits NAME  with -unattended: save at every click wait into the\n"
         "              save folder, as the slot NAMEn.dat with its picture NAMEn.png\n"
         "              (n counts the click waits from 1)\n"
         "  -load NAME  with -unattended: load the slot NAME of the save folder in\n"
         "              the first frame, before the boot script has run (NAME may\n"
         "              leave out \".dat\")\n"
         "\n"
         "Default keys:\n"
         "A game may bind them otherwise with [keyconfig], and each works where the\n"
         "game's script allows it.\n"
         "  Enter, left click  go on at a click wait (so does the wheel turned back)\n"
         "  Ctrl        skip while held\n"
         "  Shift       skip text already read, until almost any key stops it\n"
         "  Esc, right click  the game's right-click menu; leave the backlog\n"
         "  Space       hide the message windows (almost any key shows them again)\n"
         "  Up, wheel forward  open the backlog and go back in it (Down goes forward)\n"
         "  A           auto mode on (almost any key stops it)\n"
         "  Alt+Enter   full screen and back\n"
         "  Alt+F4      close the game (the game may ask first)\n"
         "\n"
         "Saves:\n"
         "Saves are written to the game folder, unless the game's \"system.ini\" names\n"
         "a SAVEPATH: that folder then lies in the game folder, or with\n"
         "SAVEPATH_CSIDL under the matching user folder (Documents, Desktop,\n"
         "$XDG_DATA_HOME for application data, ...). Where that folder cannot be\n"
         "written (a game installed read-only), saves go to\n"
         "$XDG_DATA_HOME/orvenda/NAME-HASH instead (~/.local/share/orvenda/...):\n"
         "NAME is the game folder's name, HASH eight hex digits of what\n"
         "\"system.ini\" says the game is. One line on standard error names it.\n"
         "A full disk keeps the saves where they are; saves that then fail say so.\n"
         "One engine at a time saves in a folder: a second one started on a save\n"
         "folder in use says so in one line and saves nothing.\n"
         "\n"
         "Game scripts:\n"
         "The game's scripts are read as Shift_JIS, or as UTF-8 where its\n"
         "\"system.ini\" says CHARSET=utf-8. To see a trace of every tag on standard\n"
         "output, put DEBUG_MODE=1 and DEBUG_LEVEL=3 in the [WINDOWS] section of\n"
         "the game's \"system.ini\".\n"
         "\n"
         "Environment:\n" +
         CSdlVideo::environmentHelp() +
         "  DISPLAY, WAYLAND_DISPLAY  where the window opens\n"
         "  SDL_VIDEO_X11_WMCLASS   the window's class on X11 (\"Orvenda\" without it)\n"
         "  ORVENDA_RENDERER=opengl  draw with OpenGL even where it rasterises in\n"
         "                          software; =software draws in software (without it\n"
         "                          OpenGL draws only where it is accelerated)\n"
         "  LIBGL_ALWAYS_SOFTWARE=1  OpenGL would rasterise in software: the engine\n"
         "                          draws with its own software renderer instead\n"
         "  SDL_FRAMEBUFFER_ACCELERATION  how SDL puts software frames on screen;\n"
         "                          set, it wins over the engine's choice (0: plain\n"
         "                          shared memory, without OpenGL)\n"
         "  ORVENDA_PICTURE_MB=N    the memory all pictures held at once may take, in\n"
         "                          MiB (1 to 1048576; 2048 without it)\n"
         "  ORVENDA_FRAME_TIMES=1   print each frame step's time on standard error\n"
         "  ORVENDA_FIRST_FRAME_CLOCK=NS  the monotonic clock in nanoseconds at the\n"
         "                          command's start: the first frame shown prints\n"
         "                          \"first frame: MS ms\" on standard error and ends\n"
         "                          the program\n"
         "  XDG_DATA_HOME, XDG_CONFIG_HOME  where the user folders for saves are\n"
         "\n"
         "Signals:\n"
         "SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal the game was started from\n"
         "closed) close the game at its next frame as closing its window does,\n"
         "writing what a close writes (the autosave, saveg.dat, system.dat), with\n"
         "exit status 0. A game that does not come to a frame within 750 ms ends\n"
         "without writing, ended by the signal itself (a shell shows 128 + its\n"
         "number: 130, 143, 129). A second signal ends the program at once.\n"
         "\n"
         "Exit status: 0 when the game ended (by its script, by closing its window or\n"
         "by a signal at a frame) and after --help, --version and a screen saver's\n"
         "start for configuration or preview; 1 when the game was found but could not\n"
         "start (the start-up report says why) or SDL cannot be loaded; 2 when the\n"
         "command line is wrong: no game folder given, a game folder that is not\n"
         "found or cannot be looked at, a file that is neither a folder nor a pack,\n"
         "or an unknown option; ended by the signal (128 + its number) when a game\n"
         "did not come to a frame in time after SIGINT, SIGTERM or SIGHUP.\n";
}

std::string programVersionText() {
  return "Orvenda " + engineReleaseVersion() + "\nBuilt " + engineBuildDate() + "\n";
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
  CommandLineArguments arguments;
  parseCommandLine(joinCommandLine(options.gameArguments), arguments);
  const std::string executablePath = findExecutablePath(argc > 0 ? argv[0] : nullptr);
  const CGameLocation location = locateGame(executablePath, arguments);
  switch (location.status) {
    case CGameLocation::Status::Found: break;
    case CGameLocation::Status::NoneGiven:
      std::fprintf(stderr, "%s: no game folder given\n%sRun '%s --help' for more.\n", program.c_str(),
                   programUsageLine(program).c_str(), program.c_str());
      return kExitUsage;
    case CGameLocation::Status::NotFound:
      std::fprintf(stderr, "%s: game folder not found: %s\n", program.c_str(), location.argument.c_str());
      return kExitUsage;
    case CGameLocation::Status::NotAFolder:
      std::fprintf(stderr, "%s: %s is not a folder, a pack or an executable carrying one\n",
                   program.c_str(), location.argument.c_str());
      return kExitUsage;
    case CGameLocation::Status::Unreadable:
      std::fprintf(stderr, "%s: cannot look at %s: %s\n", program.c_str(), location.argument.c_str(),
                   location.reason.c_str());
      return kExitUsage;
  }
  // What the game needs first (its settings; the boot script, whose parse
  // then runs on a thread of its own) is made ready before SDL is opened:
  // SDL and the fifty-odd libraries it pulls in take as long to load as
  // the rest of start-up, and no thread can start while a library loads.
  const CStartupPlan plan = planStartup(arguments, executablePath);
  // Held as long as the game runs: a second engine on the same saves finds
  // it taken and saves nothing.
  CFolderLock saveFolderClaim;
  if (plan.gate == ScreenSaverGate::Run) (void)claimSaveFolder(plan.saveDataPath, saveFolderClaim);
  const CWindowSide badSide = unusableWindowSide(plan.settings);
  if (onPlanned && plan.gate == ScreenSaverGate::Run && badSide.key == nullptr) onPlanned(plan);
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

  // From here on SIGINT, SIGTERM and SIGHUP close the game at its next frame, and
  // end the program within a second when no frame comes (a long load, a
  // tag that does not return).
  if (CTerminationSignals::install())
    std::fprintf(stderr, "%s: SIGINT, SIGTERM and SIGHUP could not be taken over; a long load may keep them waiting.\n",
                 program.c_str());
  int exitStatus = 0;
  // Why the game could not start, told once its window is gone: a box in
  // front of an empty game window would look like a game that hangs.
  std::vector<CStartFailureBox> failures;
  {
    CMainWindow window([&](CMainWindow& owner) { return makeInterpreter(owner, plan); });
    window.setSettings({plan.settings.fixedAspectRatio, plan.settings.screenSaver});
    window.setOpenGl(chooseGameRenderer(renderers).openGlWindow);
    window.setIcon(makeEngineIcon());
    // The window lists and title bars show the game's folder until the
    // game's [caption] names it.
    if (window.create(kCentredOnDesktop, kCentredOnDesktop, plan.settings.width, plan.settings.height,
                      "Orvenda", displayText(location.name), windowStyleFor(plan.settings), CWindow::kShowDefault,
                      nullptr)) {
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
            {MessageBoxKind::Error, kStartupErrorCaption,
             formatLogRow(LOG_WINDOW_NOT_OPENED, window.getVideoFailure().c_str())});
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
      exitStatus = 1;
    } else {
      exitStatus = window.run();
    }
  }
  for (const CStartFailureBox& box : failures) showMessageBox(box.kind, box.caption, box.text);
  freeNativeLibraries();
  CDynamicVariables::destroyInstance();
  CTimer::destroyInstance();
  return exitStatus;
}
