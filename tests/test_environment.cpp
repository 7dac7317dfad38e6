// Headless defaults built into every test program, so that they hold however
// the program is started (ctest, a debugger, by hand): SDL opens no real
// display or sound device unless the caller or a test asks for one.
#include <cstdlib>

namespace {

struct HeadlessDefaults {
  HeadlessDefaults() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ORVENDA_SOURCE_DIR", ORVENDA_SOURCE_DIR, 0);
    setenv("ORVENDA_DEMO_DIR", ORVENDA_DEMO_DIR, 0);
  }
};

const HeadlessDefaults headlessDefaults;

}  // namespace
