#include "interpreter/key_config.h"

#include "shell/input.h"

CKeyConfig::CKeyConfig() : input(CInputBase::getInstance()) {}

void CKeyConfig::addKey(int32_t action, int32_t code) {
  if (code == CInputBase::kKeyWheelForward)
    wheelUp[action] = true;
  else if (code == CInputBase::kKeyWheelBackward)
    wheelDown[action] = true;
  else
    keys[action].insert(code);
}

void CKeyConfig::clearKeys(int32_t action) {
  keys[action].clear();
  wheelUp[action] = false;
  wheelDown[action] = false;
}

bool CKeyConfig::ask(int32_t action, bool (CInputBase::*question)(int)) {
  // The entries are made whether or not there is an input object, so that
  // what a saved game holds does not depend on a window being open.
  const bool up = wheelUp[action];
  const bool down = wheelDown[action];
  const std::set<int32_t>& codes = keys[action];
  if (input == nullptr) return false;
  // A wheel notch is asked for only when bound: asking consumes it.
  if (up && (input->*question)(CInputBase::kKeyWheelForward)) return true;
  if (down && (input->*question)(CInputBase::kKeyWheelBackward)) return true;
  for (int32_t code : codes) {
    if ((input->*question)(code)) return true;
  }
  return false;
}

bool CKeyConfig::isDown(int32_t action) { return ask(action, &CInputBase::isDown); }

bool CKeyConfig::isDecide(int32_t action) { return ask(action, &CInputBase::isDecide); }
