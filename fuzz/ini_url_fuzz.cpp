// Game text parsed by the settings layer: ini text in every charset kind,
// URLs and path names, and those names below a folder of the system as
// the native-path boundary splits and converts them. None may read past
// its input.
#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/file_name.h"
#include "foundation/ini.h"
#include "foundation/system_ini.h"
#include "foundation/url.h"
#include "platform/native_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy that ends exactly at the terminator.
  std::string text(reinterpret_cast<const char*>(data), size);
  for (int kind = 0; kind <= 2; ++kind) {
    CIni ini;
    ini.setCharsetKind(kind);
    ini.parse(text.c_str());
    // What of it the engine does not read, said line by line.
    unusedSystemSettings(text.c_str(), kind);
    for (const auto& [section, keys] : ini.getSections()) {
      for (const auto& [key, value] : keys) {
        ini.getInt(section.c_str(), key.c_str(), 1);
        ini.getBool(section.c_str(), key.c_str());
      }
    }
    CFileName name(text, '\\', kind);
    name.getPathWithoutExtension();
    name.getExtension();
    CUrl url(text, kind);
    url.getPort();
    url.getRequestUri();
    url.getFileName();
    // A folder that does not exist: nothing on disk is touched but look-ups.
    setFileNameCharsetKind(kind);
    const std::string joined = joinEngineName("/nonexistent-orvenda-fuzz/\x83\x5C", text);
    toNativeName(joined);
    toNativeName(joinEngineName(joined, text));
  }
  setFileNameCharsetKind(0);
  return 0;
}
