// The orvenda program: runs the game in the folder named on the command line
// (or beside the executable).
#include <memory>

#include "interpreter/orvenda_game.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  return runProgram(
      argc, argv,
      [](CMainWindow& window, const CStartupPlan&) {
        return std::make_shared<COrvendaGame>(window.getHandle(), [&window]() -> CWindowHandle {
          return window.remakeWithoutOpenGl() ? CWindowHandle() : window.getHandle();
        });
      },
      true);
}
