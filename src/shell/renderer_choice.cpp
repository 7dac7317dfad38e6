#include "shell/renderer_choice.h"

#include <cstdlib>

#include "foundation/text_helpers.h"
#include "platform/graphics_device.h"

namespace {

// The names from the given row to the end of the list.
std::vector<std::string> triesFrom(const CRendererKind* first) {
  std::vector<std::string> names;
  bool reached = false;
  for (const CRendererKind& kind : kRendererKinds) {
    reached = reached || &kind == first;
    if (reached) names.emplace_back(kind.name);
  }
  return names;
}

}  // namespace

const CRendererKind* findRendererKind(const std::string& name) {
  const std::string wanted = toLowerAscii(name, kCharsetUtf8);
  for (const CRendererKind& kind : kRendererKinds) {
    if (wanted == kind.name) return &kind;
  }
  return nullptr;
}

bool CRendererChoice::wantsOpenGlWindow() const {
  const CRendererKind* first = tries.empty() ? nullptr : findRendererKind(tries.front());
  return first != nullptr && first->openGlWindow;
}

CRendererChoice chooseRenderer(const std::map<std::string, std::string>& arguments, bool forceSoftwareSetting) {
  return chooseRenderer(arguments, forceSoftwareSetting, std::getenv(kRendererVariable),
                        [] { return openGlSoftwareOnlyReason(); });
}

CRendererChoice chooseRenderer(const std::map<std::string, std::string>& arguments, bool forceSoftwareSetting,
                               const char* setting, const std::function<std::string()>& softwareOnlyReason) {
  CRendererChoice choice;
  const CRendererKind* named = nullptr;
  if (setting != nullptr && *setting != '\0') {
    named = findRendererKind(setting);
    if (named == nullptr) choice.unknownSetting = setting;
  }
  // The switch and the game's setting are the game's own word: they hold
  // over the environment.
  if (arguments.count("fsr") != 0 || forceSoftwareSetting) return choice;
  if (named != nullptr) {
    choice.tries = triesFrom(named);
    // A renderer named is kept even where it is slow.
    choice.anyRasteriser = true;
    return choice;
  }
  choice.reason = softwareOnlyReason ? softwareOnlyReason() : std::string();
  choice.tries = triesFrom(choice.reason.empty() ? &kRendererKinds[0] : findRendererKind(kSoftwareRenderer));
  return choice;
}
