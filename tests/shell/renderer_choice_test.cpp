// The choice of renderer before the window is made: software when the
// command line, the game or the environment asks for it; OpenGL when forced
// (a software rasteriser kept too); otherwise OpenGL only where the machine
// may have it accelerated.
#include "shell/renderer_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Arguments = std::map<std::string, std::string>;

TEST(RendererChoiceTest, SoftwareWhenAskedOpenGlWhenForcedOtherwiseOnlyWhereItMayBeAccelerated) {
  constexpr const char* kNoDevice = "no graphics device";
  struct Case {
    const char* name;
    Arguments arguments;
    bool forceSoftwareSetting;
    const char* variable;      // ORVENDA_RENDERER, null when unset
    const char* softwareOnly;  // what the machine check finds
    bool openGl;
    bool anyRasteriser;
    std::string reason;
    std::string unknownSetting;
  };
  const std::vector<Case> cases = {
      {"nothing asked, a device", {}, false, nullptr, "", true, false, "", ""},
      {"nothing asked, no device", {}, false, nullptr, kNoDevice, false, false, kNoDevice, ""},
      {"fsr", {{"fsr", ""}}, false, nullptr, "", false, false, "", ""},
      {"switch names are case-sensitive", {{"FSR", ""}}, false, nullptr, "", true, false, "", ""},
      {"the game's setting", {}, true, nullptr, "", false, false, "", ""},
      {"software in the environment", {}, false, "software", "", false, false, "", ""},
      {"opengl in the environment", {}, false, "opengl", kNoDevice, true, true, "", ""},
      {"the value's case does not matter", {}, false, "OpenGL", kNoDevice, true, true, "", ""},
      {"fsr over opengl", {{"fsr", ""}}, false, "opengl", "", false, false, "", ""},
      {"the game's setting over opengl", {}, true, "opengl", "", false, false, "", ""},
      {"an empty value is no value", {}, false, "", kNoDevice, false, false, kNoDevice, ""},
      {"an unknown value is left aside", {}, false, "gl", "", true, false, "", "gl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    const CRendererChoice choice = chooseRenderer(c.arguments, c.forceSoftwareSetting, c.variable, [&] {
      ++checks;
      return std::string(c.softwareOnly);
    });
    EXPECT_EQ(choice.openGl, c.openGl);
    EXPECT_EQ(choice.anyRasteriser, c.anyRasteriser);
    EXPECT_EQ(choice.reason, c.reason);
    EXPECT_EQ(choice.unknownSetting, c.unknownSetting);
    EXPECT_EQ(checks, !c.openGl && c.reason.empty() ? 0 : (c.anyRasteriser ? 0 : 1))
        << "the machine is looked at only when nothing else decided";
  }
}

}  // namespace
