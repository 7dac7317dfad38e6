// The orvenda program: runs the game in the folder named on the command line
// (or beside the executable).
#include <memory>

#include "foundation/system_ini.h"
#include "graphics/renderer.h"
#include "interpreter/orvenda_game.h"
#include "interpreter/script_prefetch.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // Read once "system.ini" has named it, and parsed while SDL loads and the
  // window is made; waited for (when the game never took it) as main ends.
  std::unique_ptr<CScriptPrefetch> bootScript;
  return runProgram(
      argc, argv,
      [&bootScript](CMainWindow& window, const CStartupPlan& plan) {
        auto game = std::make_shared<COrvendaGame>(
            window.getHandle(),
            [&window]() -> CWindowHandle { return window.remakeWithoutOpenGl() ? CWindowHandle() : window.getHandle(); },
            plan.renderer);
        game->getOrvenda().useBootPrefetch(std::move(bootScript));
        return game;
      },
      rendererKinds(),
      [&bootScript](const CStartupPlan& plan) {
        bootScript = CScriptPrefetch::start(plan.settings.boot, gameCharsetKind());
      });
}
