#include "shell/renderer_choice.h"

#include <cstdlib>

#include "foundation/dynamic_variables.h"
#include "foundation/text_helpers.h"
#include "platform/graphics_device.h"

namespace {

// The names from the given row to the end of the list, leaving out those
// that need an OpenGL window when `withoutOpenGl`.
void tryFrom(CRendererChoice& choice, std::span<const CRendererKind> kinds, const CRendererKind* first,
             bool withoutOpenGl) {
  choice.tries.clear();
  bool reached = false;
  for (const CRendererKind& kind : kinds) {
    reached = reached || &kind == first;
    if (!reached || (withoutOpenGl && kind.window == RendererWindow::OpenGl)) continue;
    if (choice.tries.empty()) choice.window = kind.window;
    choice.tries.emplace_back(kind.name);
  }
}

}  // namespace

const CRendererKind* findRendererKind(std::span<const CRendererKind> kinds, const std::string& name) {
  const std::string wanted = toLowerAscii(name, kCharsetUtf8);
  for (const CRendererKind& kind : kinds) {
    if (wanted == kind.name) return &kind;
  }
  return nullptr;
}

CRendererChoice chooseGameRenderer(std::span<const CRendererKind> kinds) {
  const CDynamicVariables* settings = CDynamicVariables::getInstance();
  return chooseRenderer(kinds, settings->getStringMap("ApplicationArguments"),
                        settings->getBool("ini.ForceSoftwareRender"), std::getenv(kRendererVariable),
                        [] { return openGlSoftwareOnlyReason(); });
}

CRendererChoice chooseRenderer(std::span<const CRendererKind> kinds, const std::map<std::string, std::string>& arguments,
                               bool forceSoftwareSetting, const char* setting,
                               const std::function<std::string()>& softwareOnlyReason) {
  CRendererChoice choice;
  const CRendererKind* named = nullptr;
  if (setting != nullptr && *setting != '\0') {
    named = findRendererKind(kinds, setting);
    if (named == nullptr) choice.unknownSetting = setting;
  }
  if (kinds.empty()) return choice;
  // The switch and the game's setting are the game's own word: they hold
  // over the environment.
  if (arguments.count("fsr") != 0 || forceSoftwareSetting) {
    tryFrom(choice, kinds, &kinds.back(), false);
    return choice;
  }
  if (named != nullptr) {
    tryFrom(choice, kinds, named, false);
    // A renderer named is kept even where it is slow.
    choice.anyRasteriser = true;
    return choice;
  }
  choice.reason = softwareOnlyReason ? softwareOnlyReason() : std::string();
  tryFrom(choice, kinds, &kinds.front(), !choice.reason.empty());
  return choice;
}
