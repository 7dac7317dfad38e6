/*
 * Decides, before any OpenGL library is loaded, whether only a software rasteriser is possible. It
 * first reads Mesa's override variable, then looks for a hardware device node under the given
 * folder. It returns the reason as a phrase, or "" when a device may be there.
 */
#include "platform/graphics_device.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Mesa's reading of a yes/no variable.
bool isTrue(const char* value) {
  // Matching is case-insensitive, so "TRUE" or "Yes" count; unset, "0" or any other word is false.
  if (value == nullptr) return false;
  for (const char* word : {"1", "true", "yes", "y"}) {
    if (strcasecmp(value, word) == 0) return true;
  }
  return false;
}

bool hasDeviceNode(const fs::path& folder) {
  std::error_code error;
  // A missing or unreadable "dri" folder sets the error, which ends this loop, and the vendor
  // nodes are checked next.
  for (fs::directory_iterator it(folder / "dri", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Prefix match, so "card0" and "renderD128" both count.
    if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return true;
  }
  for (const char* name : {"nvidiactl", "nvidia0", "dxg"}) {
    if (fs::exists(folder / name, error)) return true;
  }
  return false;
}

}  // namespace

std::string openGlSoftwareOnlyReason(const std::string& deviceFolder) {
  if (isTrue(std::getenv("LIBGL_ALWAYS_SOFTWARE"))) return "LIBGL_ALWAYS_SOFTWARE asks Mesa for its software rasteriser";
  if (!hasDeviceNode(deviceFolder)) {
    return "no graphics device (" + deviceFolder + "/dri, " + deviceFolder + "/nvidia0 and " + deviceFolder +
           "/dxg are missing), so OpenGL could only rasterise in software";
  }
  return "";
}
