// A short notice the engine draws into the game window by itself, over the
// game's picture, for a few seconds: what the player must learn of
// something they asked for that the game's own screens cannot tell (a save
// kept out of the save folder). It takes no input and asks for no click, so
// the game plays on under it; the window's caption stays the game's, which
// many games rewrite every frame and a full screen does not show at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui_font.h"
#include "platform/window_handle.h"
#include "shell/window_overlay.h"

class CWindowSign : public IWindowOverlay {
 public:
  static constexpr int kMargin = 12;
  static constexpr int kPadding = 10;
  static constexpr int kFontHeight = 16;
  static constexpr int kLineHeight = 20;
  static constexpr uint32_t kGround = 0x202020;
  static constexpr uint32_t kEdge = 0x808080;
  static constexpr uint32_t kText = 0xFFFFFF;

  // Shows the UTF-8 text at the top of the owner's client area, centred,
  // until the timer (CTimer, ms) reaches `until`; a sign still shown gives
  // way to the new one.
  void show(CWindowHandle owner, const std::string& utf8, uint32_t until);
  void hide() { shown_ = false; }

  // Shown, and its time not yet over.
  bool isOverlayShown() const override;
  CPicture paintOverlay() override;

 private:
  CWindowHandle owner_;
  std::string text_;
  uint32_t until_ = 0;
  bool shown_ = false;
  CUiFont font_;
  bool fontTried_ = false;
  std::vector<uint32_t> pixels_;
  // What the pixels were painted for: the text's version and the window's
  // width (a narrower window wraps the text anew).
  uint64_t version_ = 0;
  uint64_t paintedVersion_ = 0;
  int paintedForWidth_ = 0;
  CPicture picture_;
};
