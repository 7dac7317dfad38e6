// [var] functions that read the world outside the engine: the local clock,
// the platform's name, files of the game and save folders, and the installed
// font families.
#include <zlib.h>

#include <ctime>
#include <memory>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "foundation/pack_file.h"
#include "foundation/text_helpers.h"
#include "interpreter/var_functions.h"
#include "platform/charset_converter.h"
#include "platform/font_families.h"
#include "platform/native_clock.h"

namespace {

// file_crc reads through one buffer of this size, so that videos and packs
// are checksummed without loading them whole.
constexpr size_t kCrcChunkSize = 1024 * 1024;

}  // namespace

void CVarFunctions::date(CCall& call) {
  const time_t now = std::time(nullptr);
  struct tm local {};
  (void)nativeLocalTime(now, local);
  call.variables.setInt(call.name + ".year", local.tm_year + 1900);
  call.variables.setInt(call.name + ".month", local.tm_mon + 1);
  call.variables.setInt(call.name + ".day", local.tm_mday);
  call.variables.setInt(call.name + ".hour", local.tm_hour);
  call.variables.setInt(call.name + ".minute", local.tm_min);
  call.variables.setInt(call.name + ".second", local.tm_sec);
}

void CVarFunctions::unixtime(CCall& call) {
  // Script integers have 32 bits; the count wraps as the scripts' own
  // arithmetic would.
  call.variables.setInt(call.name, static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr))));
}

// Scripts branch on this name to choose paths and fonts written for the
// original platform; any other answer would send them down untested paths.
void CVarFunctions::os(CCall& call) { call.variables.setString(call.name, "windows"); }

void CVarFunctions::fileExist(CCall& call) {
  const std::string& file = call.value("file");
  bool found = false;
  {
    COrvendaPackFile packed;
    if (call.flag("save")) {
      // Save files by their bare names: the loose file in the save folder
      // first, then the packs, the way the game's own data is found.
      CFile loose;
      const std::string saveFolder = CDynamicVariables::getInstance()->getString("SaveDataPath");
      found = !loose.open(nameInFolder(saveFolder, file)) || !packed.openInArchives(file);
    } else {
      found = !packed.open(file);
    }
  }
  call.variables.setInt(call.name, found ? 1 : 0);
}

void CVarFunctions::fileUpdateTime(CCall& call) {
  // A format written empty is the same as none: the default pattern.
  if (call.variables.setFileUpdateTime(call.name, call.value("file"), call.value("format"))) {
    call.variables.setString(call.name, call.value("noexist"));
  }
}

void CVarFunctions::fileCrc(CCall& call) {
  CFile file;
  if (file.open(call.value("file"))) {
    call.variables.setString(call.name, std::string());
    return;
  }
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kCrcChunkSize);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t n; (n = file.read(buffer.get(), kCrcChunkSize)) > 0;) {
    crc = crc32(crc, buffer.get(), static_cast<uInt>(n));
  }
  call.variables.setString(
      call.name, intToHexString(static_cast<int>(static_cast<uint32_t>(crc)), call.flag("zerox"), call.flag("caps")));
}

void CVarFunctions::getFont(CCall& call) {
  std::vector<std::string> families;
  listFontFamilies(families, false, true, call.flag("monospace"), true);
  const bool vertical = call.flag("vertical");
  int32_t count = 0;
  std::string text;
  for (const std::string& family : families) {
    // The vertical ("@") names and the plain ones are two separate lists.
    if ((family[0] == '@') != vertical) continue;
    // A name that the game's code cannot hold whole, or that does not come
    // back from it the same (a character mapped to a look-alike), is left
    // out: a script handing it back would name no font.
    size_t refused = 0;
    text = CCharsetConverter::fromUtf8(family, call.orvenda.charset, CCharsetConverter::REFUSE, &refused);
    if (refused != 0 || CCharsetConverter::toUtf8(text, call.orvenda.charset) != family) continue;
    call.variables.setString(call.name + "." + std::to_string(count), text);
    ++count;
  }
  call.variables.setInt(call.name + ".size", count);
}
