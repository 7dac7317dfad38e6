/*
 * Loads system.ini into the dynamic variable store under "ini." names. loadSystemIni reads the
 * file, chooses UTF-8 or Shift_JIS from its content, parses it and prints every line that sets
 * nothing to standard error. It then writes defaults and overlays the WINDOWS section. kSettings
 * pairs each ini key with its store name and kind. unusedSystemSettings rescans the raw text
 * itself rather than asking CIni, and gameCharsetKind reads the chosen charset back from the
 * store.
 */
#include "foundation/system_ini.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/dynamic_variables.h"
#include "foundation/ini.h"
#include "foundation/log_texts.h"
#include "foundation/pack_file.h"
#include "foundation/text_helpers.h"
#include "platform/charset_converter.h"
#include "platform/utf8.h"

namespace {

enum Kind { kInt, kBool, kString };

struct Setting {
  const char* key;
  const char* name;
  Kind kind;
};

// In the order in which the keys are applied.
const Setting kSettings[] = {
    {"WIDTH", "ini.Width", kInt},
    {"HEIGHT", "ini.Height", kInt},
    {"SIDECUT", "ini.SideCut", kBool},
    {"SIDE_PICTURE", "ini.SidePicture", kString},
    {"SURFACE_CACHE_SIZE", "ini.SurfaceCacheSize", kInt},
    {"FONT_CACHE_SIZE", "ini.FontCacheSize", kInt},
    {"BOOT", "ini.Boot", kString},
    {"CHARSET", "ini.Charset", kString},
    {"DEBUG_MODE", "ini.DebugMode", kInt},
    {"DEBUG_LEVEL", "ini.DebugLevel", kInt},
    {"SCREEN_SAVER", "ini.ScreenSaver", kBool},
    {"SCREEN_SAVER_TITLE", "ini.ScreenSaverTitle", kString},
    {"SAVEPATH", "ini.SavePath", kString},
    {"SAVEPATH_CSIDL", "ini.SavePathCSIDL", kInt},
    {"FRAMELESS", "ini.Frameless", kBool},
    {"RESIZABLE", "ini.Resizable", kBool},
    {"FIXED_ASPECT_RATIO", "ini.FixedAspectRatio", kBool},
    {"FORCE_SOFTWARE_RENDER", "ini.ForceSoftwareRender", kBool},
};

// These are the values the store holds before applyIniSection, which uses them as fallbacks.
void writeDefaults(CDynamicVariables* store) {
  store->setBool("ini.SideCut", false);
  store->setString("ini.SidePicture", "");
  store->setInt("ini.SurfaceCacheSize", 0);
  store->setString("ini.Boot", "main.iet");
  store->setString("ini.Charset", "Shift_JIS");
  store->setInt("ini.DebugMode", 0);
  store->setInt("ini.DebugLevel", 0);
  store->setInt("ini.Width", 800);
  store->setInt("ini.Height", 600);
  store->setBool("ini.ScreenSaver", false);
  store->setString("ini.ScreenSaverTitle", "");
  store->setString("ini.SavePath", "");
  store->setInt("ini.SavePathCSIDL", -1);
  store->setBool("ini.Frameless", false);
  store->setBool("ini.Resizable", false);
  store->setBool("ini.FixedAspectRatio", false);
  store->setBool("ini.ForceSoftwareRender", false);
}

bool hasUtf8Mark(const char* text, size_t length) {
  return length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

}  // namespace

// A mark decides UTF-8, and an escape sequence decides against it. Otherwise the text must pass
// isValidUtf8 with its multibyte flag set, so text that leaves the flag false is not taken as
// UTF-8.
bool isUtf8Text(const char* text, size_t length) {
  if (hasUtf8Mark(text, length)) return true;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  // ESC followed by "$" or "(" opens a JIS character set: ISO-2022-JP.
  for (size_t i = 0; i + 1 < length; ++i) {
    if (p[i] == 0x1B && (p[i + 1] == '$' || p[i + 1] == '(')) return false;
  }
  bool multibyte = false;
  return isValidUtf8(text, length, &multibyte) && multibyte;
}

// A key present in the section wins; a missing key falls back to the store's current value, so
// this must run after writeDefaults.
void applyIniSection(CDynamicVariables* store, const CIni& ini, const char* section) {
  for (const Setting& s : kSettings) {
    switch (s.kind) {
      case kInt: store->setInt(s.name, ini.getInt(section, s.key, store->getInt(s.name))); break;
      case kBool: store->setBool(s.name, ini.getBool(section, s.key, store->getBool(s.name))); break;
      case kString: store->setString(s.name, ini.getString(section, s.key, store->getString(s.name))); break;
    }
  }
}

namespace {

// Strips spaces, tabs and carriage returns at both ends, so " WIDTH \r" gives "WIDTH" and an
// all-blank line gives "".
std::string trimmedBlanks(std::string text) {
  const char* kBlanks = " \t\r";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Numbers every line, blank and comment lines included, so the reported places match the file.
std::vector<std::string> unusedSystemSettings(const char* text, int charsetKind) {
  std::vector<std::string> said;
  if (hasUtf8Mark(text, std::strlen(text))) text += 3;
  std::string section;
  bool sectionSaid = false;
  int line = 0;
  for (const char* p = text; *p;) {
    const char* end = std::strchr(p, '\n');
    if (end == nullptr) end = p + std::strlen(p);
    const std::string content = trimmedBlanks(std::string(p, end));
    // Moves past the newline, or stays on the terminator at the end of the text.
    p = *end ? end + 1 : end;
    ++line;
    if (content.empty() || content[0] == ';') continue;
    const std::string where = filePlace("system.ini", line);
    if (content[0] == '[') {
      // A header without its "]" takes the lines after it into its name.
      const size_t close = content.find(']');
      section = close == std::string::npos ? content : content.substr(1, close - 1);
      // Only WINDOWS is read. Any other section, or a header without "]", is reported once at its
      // header, and its lines are then passed over silently.
      sectionSaid = close == std::string::npos || section != "WINDOWS";
      if (sectionSaid) {
        const std::string shown = close == std::string::npos ? content : "[" + section + "]";
        said.push_back(where + formatLogRow(LOG_SECTION_NOT_READ, CCharsetConverter::toUtf8(shown, charsetKind).c_str()));
      }
      continue;
    }
    const size_t equals = content.find('=');
    if (equals == std::string::npos) {
      // "WIDTH 320": a key without its "=" sets nothing.
      if (!sectionSaid) {
        said.push_back(where + formatLogRow(LOG_LINE_WITHOUT_EQUALS, CCharsetConverter::toUtf8(content, charsetKind).c_str()));
      }
      continue;
    }
    const std::string key = trimmedBlanks(content.substr(0, equals));
    const std::string shown = CCharsetConverter::toUtf8(key, charsetKind);
    // A key before any header belongs to no section.
    if (section.empty()) {
      said.push_back(where + formatLogRow(LOG_KEY_OUTSIDE_SECTION, shown.c_str()));
      continue;
    }
    if (sectionSaid) continue;
    // Asks nearestName for a kSettings key near this one, passing 3 as its limit.
    const Setting* closest = nearestName(key, kSettings, [](const Setting& setting) { return setting.key; }, 3);
    // An exact match is a key the engine reads.
    if (closest && key == closest->key) continue;
    if (closest) {
      said.push_back(where + formatLogRow(LOG_KEY_MISSPELT, shown.c_str(), closest->key, closest->key));
    } else {
      said.push_back(where + formatLogRow(LOG_KEY_UNKNOWN, shown.c_str()));
    }
  }
  return said;
}

void loadSystemIni() {
  CIni ini;
  // The buffer grows with the bytes actually read: a damaged entry size
  // never decides an allocation by itself.
  if (std::string text; !readGameFile("system.ini", text)) {
    // Cuts the string at its first NUL, so the size-based and terminator-based scans see the same
    // text; for example, "A=1\0junk" shrinks from 8 bytes to 3.
    text.resize(std::strlen(text.c_str()));
    const char* start = text.c_str();
    // Text not taken as UTF-8 keeps CIni's own charset kind.
    if (isUtf8Text(text.data(), text.size())) {
      ini.setCharsetKind(kCharsetUtf8);
      // The mark is no part of the first line.
      if (hasUtf8Mark(start, text.size())) start += 3;
    }
    ini.parse(start);
    // Settings the engine does not read change nothing, silently: a
    // misspelt key or section is told on standard error, log or no log.
    for (const std::string& line : unusedSystemSettings(start, isUtf8Text(text.data(), text.size())
                                                                  ? kCharsetUtf8
                                                                  : kCharsetShiftJis)) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  CDynamicVariables* store = CDynamicVariables::getInstance();
  // Defaults are written after parsing and before the overlay, so every value the file lacks keeps
  // its default.
  writeDefaults(store);
  applyIniSection(store, ini, "WINDOWS");
}

int gameCharsetKind() {
  const std::string charset = CDynamicVariables::getInstance()->getString("ini.Charset");
  // A value that lowercases to "utf-8" selects UTF-8; any other value, the default Shift_JIS
  // included, selects Shift_JIS.
  return toLowerAscii(charset, kCharsetUtf8) == "utf-8" ? kCharsetUtf8 : kCharsetShiftJis;
}
