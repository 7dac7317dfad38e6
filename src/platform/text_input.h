// SDL's text input as one switch that several widgets share. SDL has a
// single on/off state for the whole program, while the engine may have an
// input-method line, a text field and a dialog's edit open at once: each
// widget opens its own claim, the first claim starts SDL's text input and
// the last one to go stops it. The newest claim is the active widget, and
// the input method places its candidate window by that widget's rectangle.
#pragma once

#include <string>

class CTextInput {
 public:
  // Claims text input for `owner` (a second open of the same owner only
  // moves it to the front). The first claim starts SDL's text input.
  static void open(const void* owner);
  // Gives the claim up; the last claim to go stops SDL's text input.
  static void close(const void* owner);
  // Where the owner's text is shown, in window pixels; the input method's
  // own windows go beside it while the owner is the newest claim.
  static void setRect(const void* owner, int x, int y, int width, int height);
  // Number of open claims.
  static int count();
  // SDL's own state: text and composition events are being delivered.
  static bool isActive();
  // SDL starts delivering text as soon as its video starts; the game window
  // stops that until a widget claims text input, so that key presses do not
  // also arrive as text (and the input method stays closed). Does nothing
  // while SDL video is not running.
  static void stopUnclaimed();
  // The clipboard's text up to its first line end (UTF-8); empty when the
  // clipboard holds no text.
  static std::string clipboardFirstLine();
};
