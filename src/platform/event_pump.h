// The one event queue of the process: the system's events translated into
// window messages and routed to their windows, plus the messages the engine
// posts to itself (destroy a window, quit the loop). A quit request from
// SIGINT, SIGTERM or SIGHUP (termination_signals.h) becomes a Destroy for the
// earliest window: a forced close that no script can refuse.
#pragma once

#include <cstdint>

#include "platform/window_message.h"

class CEventPump {
 public:
  enum class Result {
    Empty,       // nothing was waiting
    Dispatched,  // one event was handled
    Quit,        // the quit message arrived; exitCode holds its code
  };

  // Handles at most one waiting event. Mouse motion is coalesced: a run of
  // motion events for one window is handled as its last one, so a flood of
  // them cannot keep frames from running.
  static Result pumpOne(int& exitCode);
  static bool hasPending();

  // Queues a Destroy message for the window; it is dropped when the window
  // is gone by the time it comes up.
  static void postDestroy(uint32_t windowId);
  // Queues the quit message that ends the message loop.
  static void postQuit(int exitCode);

 private:
  static uint32_t destroyEventType();
  static uint32_t quitEventType();
};
