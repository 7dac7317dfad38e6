// The key-driven modes: auto mode, command skip, control skip and avoid mode.
// Each switch publishes its state in an "s.status." variable and runs its
// event slots only when the state really changes.
#include "interpreter/orvenda.h"

// Any skip counts only while skipping is allowed, and a nonzero debug skip target from
// setDebugSkipTarget counts as skipping too.
bool COrvenda::isSkipping() const { return skipAllowed && (commandSkip || controlSkip || runToIndex != 0); }

void COrvenda::setAutoMode(bool on, bool force) {
  // Force turns auto mode on even when it is not allowed; turning it off is never blocked.
  if (on && !force && !autoModeAllowed) return;
  // Returning on no change keeps the event slots from firing twice.
  if (on == autoMode) return;
  autoMode = on;
  const CIconInfo& icon = autoModeIcons[messageLayer];
  std::shared_ptr<COrvendaLayer> root = stageRoot();
  // The indicator is looked up only when this message layer's icon names a layer and a stage root
  // exists.
  std::shared_ptr<COrvendaLayer> indicator = root && !icon.layer.empty() ? root->findLayer(icon.layer) : nullptr;
  if (on) {
    if (indicator && icon.enabled) indicator->setVisible(true);
    variables->setInt("s.status.automode", 1);
    fireEventHandler(eventBlocks[EVENT_AUTOMODE_IN]);
  } else {
    if (indicator) indicator->setVisible(false);
    variables->setInt("s.status.automode", 0);
    // The running auto-mode timer; a deadline of [wait] stays.
    if (!caret.isWaiting()) caret.waitUntil = 0;
    fireEventHandler(eventBlocks[EVENT_AUTOMODE_OUT]);
  }
}

void COrvenda::setAutoModeAllowed(bool allowed) {
  // Auto mode is switched off first, which fires its out-event if it was on; the flag is stored
  // last.
  if (!allowed) {
    setAutoMode(false, false);
    setLongPressDetection(false);
  }
  autoModeAllowed = allowed;
}

// `flag` refers to commandSkip or controlSkip, so one body serves both switches.
void COrvenda::setSkipMode(bool& flag, bool on, bool force, const char* variable, EVENT_SLOT in, EVENT_SLOT out) {
  if (on && !force && !skipAllowed) return;
  if (on == flag) return;
  flag = on;
  variables->setInt(variable, on ? 1 : 0);
  fireEventHandler(eventBlocks[on ? in : out]);
}

void COrvenda::setCommandSkip(bool on, bool force) {
  setSkipMode(commandSkip, on, force, "s.status.commandskip", EVENT_COMMANDSKIP_IN, EVENT_COMMANDSKIP_OUT);
}

void COrvenda::setControlSkip(bool on, bool force) {
  setSkipMode(controlSkip, on, force, "s.status.controlskip", EVENT_CONTROLSKIP_IN, EVENT_CONTROLSKIP_OUT);
}

void COrvenda::setSkipAllowed(bool allowed) {
  // Both skips are stopped, each firing its out-event, before the flag changes.
  if (!allowed) {
    setCommandSkip(false, false);
    setControlSkip(false, false);
  }
  skipAllowed = allowed;
}

// Unlike the other switches, this one has no allowed-check and fires no event slots.
void COrvenda::setAvoid(bool on) {
  if (on == avoidMode) return;
  avoidMode = on;
  if (stage) {
    if (on) {
      stage->setAvoidOverlay(avoidFile);
    } else {
      stage->dropAvoidOverlay();
    }
  }
  if (bgm) bgm->setMuted(on);
  if (se) se->setMuted(on);
  variables->setInt("s.status.avoid", on ? 1 : 0);
}
