#include "shell/renderer_choice.h"

#include <cstdlib>

#include "foundation/text_helpers.h"
#include "platform/graphics_device.h"

CRendererChoice chooseRenderer(const std::map<std::string, std::string>& arguments, bool forceSoftwareSetting) {
  return chooseRenderer(arguments, forceSoftwareSetting, std::getenv(kRendererVariable),
                        [] { return openGlSoftwareOnlyReason(); });
}

CRendererChoice chooseRenderer(const std::map<std::string, std::string>& arguments, bool forceSoftwareSetting,
                               const char* setting, const std::function<std::string()>& softwareOnlyReason) {
  CRendererChoice choice;
  bool openGlForced = false;
  bool softwareForced = arguments.count("fsr") != 0 || forceSoftwareSetting;
  if (setting != nullptr && *setting != '\0') {
    const std::string value = toLowerAscii(setting, kCharsetUtf8);
    if (value == "opengl") {
      openGlForced = true;
    } else if (value == "software") {
      softwareForced = true;
    } else {
      choice.unknownSetting = setting;
    }
  }
  if (softwareForced) return choice;
  if (openGlForced) {
    choice.openGl = true;
    choice.anyRasteriser = true;
    return choice;
  }
  choice.reason = softwareOnlyReason ? softwareOnlyReason() : std::string();
  choice.openGl = choice.reason.empty();
  return choice;
}
