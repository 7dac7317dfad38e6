// Touch gestures played as input: one finger is the left mouse button at
// the finger, two and three fingers are the key codes 139 and 140, a long
// press is a click of 143, and flicks are clicks of 151 to 154 (up, right,
// down, left). The states go through the input object's emulation queues.
#pragma once

#include "shell/multi_touch.h"

class CInputBase;

class COrvendaTouch : public CMultiTouch {
public:
  // Drives the process-wide input object of the moment of construction.
  explicit COrvendaTouch(CWindowHandle window);

  void onPress(int fingers) override;
  void onLongPress() override;
  void onMove() override;
  void onRelease(int fingers) override;
  void onFlick(int direction) override;

private:
  CInputBase* input;
};
