// The choice of renderer before the window is made: software when the
// command line, the game or the environment asks for it; the renderer the
// environment names, and those after it in the list, when it names one (a
// software rasteriser kept too); otherwise the whole list, the renderers
// that need OpenGL only where the machine may have it accelerated. The
// choice is made from a list of its own here (the engine's is tested with
// the renderers), with renderers of both windows between the ends.
#include "shell/renderer_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Arguments = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

constexpr CRendererKind kKinds[] = {
    {"opengl", RendererWindow::OpenGl},
    {"blitter", RendererWindow::Plain},
    {"gles", RendererWindow::OpenGl},
    {"software", RendererWindow::Plain},
};

TEST(RendererChoiceTest, SoftwareWhenAskedTheNamedRendererFirstOtherwiseOpenGlOnlyWhereItMayBeAccelerated) {
  constexpr const char* kNoDevice = "no graphics device";
  const Names openGlFirst = {"opengl", "blitter", "gles", "software"};
  const Names withoutOpenGl = {"blitter", "software"};
  const Names softwareOnly = {"software"};
  struct Case {
    const char* name;
    Arguments arguments;
    bool forceSoftwareSetting;
    const char* variable;      // ORVENDA_RENDERER, null when unset
    const char* softwareOnly;  // what the machine check finds
    Names tries;
    bool anyRasteriser;
    std::string reason;
    std::string unknownSetting;
    int checks;  // how often the machine is looked at
  };
  const std::vector<Case> cases = {
      {"nothing asked, a device", {}, false, nullptr, "", openGlFirst, false, "", "", 1},
      {"nothing asked, no device: only what needs OpenGL is left out", {}, false, nullptr, kNoDevice, withoutOpenGl,
       false, kNoDevice, "", 1},
      {"fsr", {{"fsr", ""}}, false, nullptr, "", softwareOnly, false, "", "", 0},
      {"switch names are case-sensitive", {{"FSR", ""}}, false, nullptr, "", openGlFirst, false, "", "", 1},
      {"the game's setting", {}, true, nullptr, "", softwareOnly, false, "", "", 0},
      {"software in the environment", {}, false, "software", kNoDevice, softwareOnly, true, "", "", 0},
      {"opengl in the environment", {}, false, "opengl", kNoDevice, openGlFirst, true, "", "", 0},
      {"the value's case does not matter", {}, false, "OpenGL", kNoDevice, openGlFirst, true, "", "", 0},
      {"fsr over opengl", {{"fsr", ""}}, false, "opengl", "", softwareOnly, false, "", "", 0},
      {"the game's setting over opengl", {}, true, "opengl", "", softwareOnly, false, "", "", 0},
      {"an empty value is no value", {}, false, "", kNoDevice, withoutOpenGl, false, kNoDevice, "", 1},
      {"an unknown value is left aside", {}, false, "gl", "", openGlFirst, false, "", "gl", 1},
      {"an unknown value is told even under fsr", {{"fsr", ""}}, false, "vulkan", "", softwareOnly, false, "", "vulkan",
       0},
      {"a renderer between named", {}, false, "Blitter", kNoDevice, {"blitter", "gles", "software"}, true, "", "", 0},
      {"an OpenGL one between named", {}, false, "gles", kNoDevice, {"gles", "software"}, true, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    const CRendererChoice choice = chooseRenderer(kKinds, c.arguments, c.forceSoftwareSetting, c.variable, [&] {
      ++checks;
      return std::string(c.softwareOnly);
    });
    EXPECT_EQ(choice.tries, c.tries);
    EXPECT_EQ(choice.window == RendererWindow::OpenGl, c.tries.front() == "opengl" || c.tries.front() == "gles");
    EXPECT_EQ(choice.anyRasteriser, c.anyRasteriser);
    EXPECT_EQ(choice.reason, c.reason);
    EXPECT_EQ(choice.unknownSetting, c.unknownSetting);
    EXPECT_EQ(checks, c.checks) << "the machine is looked at only when nothing else decided";
  }
}

// Every renderer of the list is found by its name in any case, a name not
// in it is none, and a choice from no renderers tries none on a window
// without OpenGL.
TEST(RendererChoiceTest, TheListFindsEachRendererByNameInAnyCase) {
  for (const CRendererKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(findRendererKind(kKinds, kind.name), &kind);
    std::string upper = kind.name;
    for (char& c : upper) c = static_cast<char>(c - ('a' <= c && c <= 'z' ? 32 : 0));
    EXPECT_EQ(findRendererKind(kKinds, upper), &kind);
  }
  for (const char* name : {"", "gl", "soft", "software ", "direct3d"})
    EXPECT_EQ(findRendererKind(kKinds, name), nullptr) << name;
  const CRendererChoice none = chooseRenderer({}, {}, false, "opengl", [] { return std::string(); });
  EXPECT_TRUE(none.tries.empty());
  EXPECT_EQ(none.window, RendererWindow::Plain);
}

}  // namespace
