// Numbered actions (decide, open the backlog, control skip while held, ...)
// bound to sets of input codes. The interpreter never asks for a physical
// key, only for an action, so that scripts can rebind every action.
//
// The wheel notches (136 forward, 137 backward) are kept apart from the other
// codes: a notch is a single event that the input object hands to the first
// query that sees it, so it is asked for only when the action wants it.
#pragma once

#include <cstdint>
#include <map>
#include <set>

class CInputBase;

class CKeyConfig {
 public:
  // Takes the process-wide input object, which may not exist (no window):
  // then every action answers false.
  CKeyConfig();
  virtual ~CKeyConfig() = default;

  // Binds a code to the action; the wheel codes set the action's wheel flag.
  void addKey(int32_t action, int32_t code);
  // The action keeps no binding, wheel included.
  void clearKeys(int32_t action);
  // Any bound code pressed, held or repeating.
  bool isDown(int32_t action);
  // Any bound code deciding (a click on press, a tap on release).
  bool isDecide(int32_t action);

  CInputBase* input;
  std::map<int32_t, std::set<int32_t>> keys;
  std::map<int32_t, bool> wheelUp;
  std::map<int32_t, bool> wheelDown;

 private:
  // The action's answer to one of the input object's questions.
  bool ask(int32_t action, bool (CInputBase::*question)(int));
};
