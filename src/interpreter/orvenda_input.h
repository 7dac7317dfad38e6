// The interpreter's input object: the system input plus per-key overrides
// with which a script (Lua's overrideKey) forces the answers of the five
// queries for the rest of the frame.
#pragma once

#include <cstdint>

#include "interpreter/orvenda.h"
#include "shell/input.h"

class COrvenda::COrvendaInput : public CInput {
public:
  // Bits of an override pattern. kOverrideActive makes the other five the
  // answers of isPush, isDown, isDownEdge, isUpEdge and isDecide.
  enum : int {
    kOverrideActive = 1 << 0,
    kOverridePush = 1 << 1,
    kOverrideDown = 1 << 2,
    kOverrideDownEdge = 1 << 3,
    kOverrideUpEdge = 1 << 4,
    kOverrideDecide = 1 << 5,
  };

  using CInput::CInput;

  // Polls the system, then lifts every override.
  void update(uint32_t time) override;
  bool isPush(int code) override;
  bool isDown(int code) override;
  bool isDownEdge(int code) override;
  bool isUpEdge(int code) override;
  bool isDecide(int code) override;

  // Pattern -1 lifts the code's override; any other value sets it to its
  // low six bits with kOverrideActive on. Codes outside 0-319 are ignored.
  void overrideKey(int code, int pattern);
  // The same for every code 0-319.
  void overrideAllKeys(int pattern);

private:
  // The forced answer's bit when the code is overridden, else -1.
  int forced(int code, int bit) const;

  uint8_t overrides[kCodeCount] = {};
};
