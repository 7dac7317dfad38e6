#include "shell/save_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/file.h"
#include "foundation/log_texts.h"
#include "foundation/save_folder_gate.h"
#include "foundation/sha1.h"
#include "platform/known_folders.h"
#include "platform/native_file.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "shell/startup_settings.h"

namespace fs = std::filesystem;

std::string withoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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

std::string bareSaveFolderName(const std::string& gameFolder) {
  std::string name = fs::path(withoutTrailingSeparator(gameFolder)).filename().string();
  if (name.empty() || name == "." || name == "..") name = "game";
  return name;
}

namespace {

// What start-up did with the save folder, said before there is a log: one
// line of the message table, as the player sees it in a terminal.
void sayOnStandardError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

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
      sayOnStandardError(formatLogRow(LOG_SAVE_RECORD_NOT_REGULAR, record.c_str(), record.c_str()));
      return FolderOwner::Nobody;
    case SmallFileRead::TooLarge:
      sayOnStandardError(formatLogRow(LOG_SAVE_RECORD_TOO_LARGE, record.c_str(), kLongestRecord, record.c_str(),
                                      kLongestRecord));
      return FolderOwner::Nobody;
    case SmallFileRead::Failed:
      sayOnStandardError(formatLogRow(LOG_SAVE_RECORD_UNREADABLE, record.c_str(), record.c_str()));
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
  if (record.open() || record.write(given.data(), given.size()) || record.commit()) {
    const std::string reason = std::strerror(errno);
    sayOnStandardError(formatLogRow(LOG_SAVE_RECORD_NOT_WRITTEN, record.target().c_str(), reason.c_str(),
                                    record.target().c_str(), reason.c_str()));
  }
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
    sayOnStandardError(formatLogRow(LOG_SAVE_CHOICE_LOCKED, engineFolder.c_str(), kChoosingWaitMilliseconds,
                                    engineFolder.c_str(), kChoosingWaitMilliseconds));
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
      const fs::path from = engineFolder / earlier;
      sayOnStandardError(formatLogRow(LOG_SAVES_ADOPTED, from.c_str(), folder.c_str(), from.c_str(), folder.c_str()));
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
    const std::string reason = std::strerror(check.error);
    sayOnStandardError(
        formatLogRow(LOG_SAVE_FOLDER_FULL, folder.c_str(), reason.c_str(), folder.c_str(), reason.c_str()));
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
    const char* space = named.empty() ? "" : " ";
    const char* colon = refused.empty() ? "" : ": ";
    sayOnStandardError(formatLogRow(LOG_SAVE_FOLDER_NOWHERE, folder.c_str(), space, named.c_str(), colon,
                                    refused.c_str(), folder.c_str(), space, named.c_str(), colon, refused.c_str()));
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
  sayOnStandardError(formatLogRow(LOG_SAVE_FOLDER_ELSEWHERE, folder.c_str(), user.path.c_str(), news.c_str(),
                                  folder.c_str(), user.path.c_str(), news.c_str()));
  return user.path;
}

// The save folder, and the error that kept it from being made (0: none).
std::pair<std::string, int> chooseSaveFolder(const std::string& gameFolder, const std::string& savePath, int csidl) {
  if (savePath.empty()) return {gameFolder, 0};
  std::string base = gameFolder;
  if (csidl >= 0) {
    base = getSpecialFolderPath(csidl);
    if (base.empty()) {
      sayOnStandardError(formatLogRow(LOG_SPECIAL_FOLDER_MISSING, csidl, csidl));
      base = gameFolder;
    }
  }
  // The save path is an engine name ("\" separators, game charset); the
  // base is a native folder and is kept as it is.
  const std::string folder = withoutTrailingSeparator(resolveNativePath(joinEngineName(base, savePath)));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    const std::string reason = error.message();
    sayOnStandardError(
        formatLogRow(LOG_SAVE_FOLDER_NOT_MADE, folder.c_str(), reason.c_str(), folder.c_str(), reason.c_str()));
  }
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

CSaveFolderClaim::~CSaveFolderClaim() {
  if (claimed_) CSaveFolderGate::get().release();
}

bool claimSaveFolder(const std::string& folder, CSaveFolderClaim& claim) {
  claim.claimed_ = true;
  if (CSaveFolderGate::get().claim(folder) != CFolderLock::Result::Busy) return false;
  sayOnStandardError(formatLogRow(LOG_SAVE_FOLDER_HELD, folder.c_str(), folder.c_str()));
  return true;
}
