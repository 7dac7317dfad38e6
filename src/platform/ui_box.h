// A rectangle in a widget's client pixels, shared by the engine's own
// widgets (the message box window, the dialog drawn over the game).
#pragma once

struct CUiBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};
