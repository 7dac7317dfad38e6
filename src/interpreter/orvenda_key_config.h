// The interpreter's key configuration: the default bindings of the actions
// the frame step asks for, Alt+Enter kept for the window, and the form in
// which a saved game carries the bindings.
#pragma once

#include <cstdint>

#include "foundation/serializer.h"
#include "interpreter/key_config.h"
#include "interpreter/orvenda.h"

class COrvenda::COrvendaKeyConfig : public CKeyConfig, public ISerializable {
 public:
  // The default bindings.
  COrvendaKeyConfig();

  // Never true while Alt is down and Enter decides, for an action bound to
  // Enter: Alt+Enter switches the window to full screen and back. Not an
  // override (the base has no virtual queries): ask through this class.
  bool isDecide(int32_t action);

  // Field 1: the code sets by action. The wheel flags are not stored, so a
  // loaded game keeps the wheel bindings of the running program.
  void serialize(CSerializer& serializer) const override;
  void deserialize(CSerializer& serializer) override;
};
