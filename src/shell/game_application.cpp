#include "shell/game_application.h"

#include "platform/event_pump.h"

CGameApplication::CGameApplication(unsigned framesPerSecond) : fps(std::make_shared<CFps>(framesPerSecond)) {}

int CGameApplication::run() {
  while (true) {
    int exitCode = 0;
    switch (CEventPump::pumpOne(exitCode)) {
      case CEventPump::Result::Quit:
        return exitCode;
      case CEventPump::Result::Dispatched:
        continue;  // one message per pass: frames run only on an empty queue
      case CEventPump::Result::Empty:
        break;
    }
    fps->wait();
    update();
    if (!fps->isLate()) draw();
  }
}
