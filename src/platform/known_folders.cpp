/*
 * Maps Windows folder numbers to the user's Linux folders. Application data and the profile come
 * from environment variables. The named user folders come from parsing the user-dirs file, with a
 * fallback when that file or its entry is missing.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both come back as "".
  return value != nullptr ? value : "";
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string trim(const std::string& text) {
  // Only spaces, tabs and carriage returns count as blanks, and an all-blank line becomes "".
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// The user-dirs key for a CSIDL value; "" when the value is not a user folder.
const char* userDirKey(int csidl) {
  switch (csidl) {
    case 0x00:  // desktop
    case 0x10:  // desktop directory
    case 0x19:  // common desktop directory
      return "XDG_DESKTOP_DIR";
    case 0x05:  // personal (documents)
    case 0x0C:  // my documents
    case 0x2E:  // common documents
      return "XDG_DOCUMENTS_DIR";
    case 0x0D:  // my music
    case 0x35:  // common music
      return "XDG_MUSIC_DIR";
    case 0x0E:  // my video
    case 0x37:  // common video
      return "XDG_VIDEOS_DIR";
    case 0x27:  // my pictures
    case 0x36:  // common pictures
      return "XDG_PICTURES_DIR";
    case 0x15:  // templates
    case 0x2D:  // common templates
      return "XDG_TEMPLATES_DIR";
    default:
      return "";
  }
}

}  // namespace

std::map<std::string, std::string> parseUserDirs(const std::string& text, const std::string& home) {
  std::map<std::string, std::string> dirs;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(line.substr(0, equals));
    std::string raw = trim(line.substr(equals + 1));
    // Quotes are removed only when they open and close the value.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    if (value.rfind("${HOME}", 0) == 0) {
      value = home + value.substr(7);
    } else if (value.rfind("$HOME", 0) == 0) {
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      // Values that are empty or not absolute, after expansion, are skipped.
      continue;
    }
    // If a key appears twice, the later line wins.
    dirs[key] = withoutTrailingSlash(value);
  }
  return dirs;
}

std::string getSpecialFolderPath(int csidl) {
  const std::string home = withoutTrailingSlash(environment("HOME"));
  if (home.empty()) return "";
  // Example: 0x8005 is read as 0x05, the documents folder.
  const int folder = csidl & 0xFF;
  switch (folder) {
    case 0x1A:    // application data
    case 0x1C:    // local application data
    case 0x23: {  // common application data
      const std::string dataHome = environment("XDG_DATA_HOME");
      // A relative XDG_DATA_HOME is ignored, as is an empty one.
      if (!dataHome.empty() && dataHome[0] == '/') return withoutTrailingSlash(dataHome);
      return home + "/.local/share";
    }
    case 0x28:  // profile
      return home;
    default:
      break;
  }
  const std::string key = userDirKey(folder);
  // Numbers with no user-dirs key give "" without reading any file.
  if (key.empty()) return "";
  std::string configHome = environment("XDG_CONFIG_HOME");
  if (configHome.empty() || configHome[0] != '/') configHome = home + "/.config";
  // A missing or unreadable file, like a key the file lacks, falls through to the default below.
  std::ifstream file(withoutTrailingSlash(configHome) + "/user-dirs.dirs");
  if (file) {
    std::stringstream text;
    text << file.rdbuf();
    const auto dirs = parseUserDirs(text.str(), home);
    if (auto it = dirs.find(key); it != dirs.end()) return it->second;
  }
  // What xdg-user-dir answers when the file does not name the folder.
  return key == "XDG_DESKTOP_DIR" ? home + "/Desktop" : home;
}
