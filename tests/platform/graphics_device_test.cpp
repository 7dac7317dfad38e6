// Whether OpenGL can only rasterise in software, told without loading it:
// by Mesa's LIBGL_ALWAYS_SOFTWARE and by the device nodes a graphics driver
// needs.
#include "platform/graphics_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Sets or clears LIBGL_ALWAYS_SOFTWARE for one scope.
class SoftwareVariable {
 public:
  // Saves the current value, if any, before changing it, so the destructor can put back the exact
  // earlier state. A null value unsets the variable.
  explicit SoftwareVariable(const char* value) {
    if (const char* previous = std::getenv("LIBGL_ALWAYS_SOFTWARE")) saved_ = previous;
    if (value != nullptr) {
      setenv("LIBGL_ALWAYS_SOFTWARE", value, 1);
    } else {
      unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }
  }
  ~SoftwareVariable() {
    if (saved_) {
      setenv("LIBGL_ALWAYS_SOFTWARE", saved_->c_str(), 1);
    } else {
      unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }
  }

 private:
  // Empty when the variable was unset at construction, so the destructor unsets it rather than
  // setting an empty string.
  std::optional<std::string> saved_;
};

TEST(GraphicsDeviceTest, OpenGlIsSoftwareOnlyWithoutTheDeviceNodeOfAGraphicsDriver) {
  struct Case {
    const char* name;
    std::vector<std::string> nodes;  // files made under the device folder
    bool softwareOnly;
  };
  // Only card and render nodes under dri, and the NVIDIA and WSL nodes named here, count as a
  // driver's node. A dri tree without them, framebuffers and nvidia-uvm do not.
  const std::vector<Case> cases = {
      {"nothing", {}, true},
      {"dri without cards", {"dri/by-path/platform-simple"}, true},
      {"other devices only", {"null", "fb0", "nvidia-uvm"}, true},
      {"a card", {"dri/card0"}, false},
      {"a render node", {"dri/renderD128"}, false},
      {"NVIDIA's control node", {"nvidiactl"}, false},
      {"NVIDIA's first card", {"nvidia0"}, false},
      {"WSL's GPU", {"dxg"}, false},
  };
  // The variable is unset for the whole test so a value in the environment cannot make every case
  // software-only.
  const SoftwareVariable unset(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dev;
    for (const std::string& node : c.nodes) dev.write(node, "");
    const std::string reason = openGlSoftwareOnlyReason(dev.path());
    EXPECT_EQ(!reason.empty(), c.softwareOnly) << reason;
    if (c.softwareOnly) {
      // When no node is found, the reason names the dri folder under the given device path.
      EXPECT_NE(reason.find(dev.path() + "/dri"), std::string::npos) << reason;
    }
  }
}

TEST(GraphicsDeviceTest, LibGlAlwaysSoftwareMakesOpenGlSoftwareOnlyWhenTrue) {
  struct Case {
    const char* value;
    bool softwareOnly;
  };
  TempDir dev;
  // A render node is present, so only the variable decides the result.
  dev.write("dri/renderD128", "");
  // 1, true, yes and y count as true, and uppercase TRUE does too. An empty value, 0, false, no
  // and unknown words like maybe count as false.
  for (const Case& c : {Case{"1", true}, Case{"true", true}, Case{"TRUE", true}, Case{"yes", true}, Case{"y", true},
                        Case{"0", false}, Case{"false", false}, Case{"no", false}, Case{"", false},
                        Case{"maybe", false}}) {
    SCOPED_TRACE(c.value);
    const SoftwareVariable set(c.value);
    const std::string reason = openGlSoftwareOnlyReason(dev.path());
    EXPECT_EQ(!reason.empty(), c.softwareOnly) << reason;
    if (c.softwareOnly) {
      EXPECT_NE(reason.find("LIBGL_ALWAYS_SOFTWARE"), std::string::npos) << reason;
    }
  }
}

}  // namespace
