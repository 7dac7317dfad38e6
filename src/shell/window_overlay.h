// A widget that the engine draws into the game window itself, above the
// game's picture (the dialog, the text field). The widget paints its own
// pixels; the stage puts them on screen last, in window pixels, without the
// game's scale.
#pragma once

#include <cstdint>
#include <vector>

class IWindowOverlay {
 public:
  struct CPicture {
    // The picture's top-left corner in window pixels (it may lie partly
    // outside the window: what lies outside is not shown).
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // width x height pixels 0x00RRGGBB, top row first; valid until the next
    // call of any of the widget's operations.
    const uint32_t* pixels = nullptr;
    // Changes whenever the pixels or the place change.
    uint64_t version = 0;
  };

  virtual ~IWindowOverlay() = default;
  // False while there is nothing to show.
  virtual bool isOverlayShown() const = 0;
  // Repaints what changed and hands out the picture.
  virtual CPicture paintOverlay() = 0;
};
