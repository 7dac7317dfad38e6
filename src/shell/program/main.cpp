// The orvenda program: runs the game in the folder named on the command line
// (or beside the executable).
#include <memory>

#include "shell/placeholder_interpreter.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  return runProgram(
      argc, argv,
      [](CMainWindow& window, const CStartupPlan& plan) {
        return std::make_shared<CPlaceholderInterpreter>(window, placeholderFrameLimit(plan.arguments));
      },
      false);
}
