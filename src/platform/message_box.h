// The engine's own message box: a window of its own whose text the engine
// draws with its widget font (FreeType, fontconfig), so that Japanese text
// reads the same in every locale and on every desktop. The boxes SDL draws
// on X11 use the X server's core fonts, which a usual Linux desktop has no
// Japanese in: the text came out as mojibake there. Long lines are wrapped
// to the screen, and text taller than the screen scrolls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui_box.h"
#include "platform/window_handle.h"

class CUiFont;

enum class MessageBoxKind { Information, Error };

// Shows a modal message box, the engine's own (below), and always writes
// the text to stderr too, since a box cannot appear without a display.
// Without a window system (no display, or the dummy driver) only stderr is
// used: nobody could press the button.
void showMessageBox(MessageBoxKind kind, const std::string& caption, const std::string& text,
                    CWindowHandle owner = {});

// The same box where a window system can show one, and nothing on stderr:
// for a notice whose place is a window (a debug notice), not a failure
// that must reach someone. True when no box was shown.
bool showMessageBoxOnScreen(MessageBoxKind kind, const std::string& caption, const std::string& text,
                            CWindowHandle owner = {});

// Tests see every message box here instead of on screen and stderr; an empty
// function restores the normal behaviour.
using MessageBoxSink = std::function<void(MessageBoxKind, const std::string&, const std::string&)>;
void setMessageBoxSink(MessageBoxSink sink);

struct CMessageBoxLayout {
  using CBox = CUiBox;
  int width = 0;  // the box's client size in pixels
  int height = 0;
  CBox icon;
  CBox text;    // where the lines are drawn, visibleLines of them
  CBox button;  // "OK"
  int lineHeight = 0;
  std::vector<std::string> lines;  // UTF-8, each no wider than text.width
  int visibleLines = 0;            // fewer than lines.size() when the text scrolls

  int lastFirstLine() const {
    return lines.size() > static_cast<size_t>(visibleLines) ? static_cast<int>(lines.size()) - visibleLines : 0;
  }
};

// Opens the font the boxes are drawn with. True on failure (no font
// installed at all).
[[nodiscard]] bool openMessageBoxFont(CUiFont& font);

// Splits UTF-8 text into lines no wider than `width` pixels: at its own
// line ends ("\n", "\r\n"), after spaces and path separators, and between
// Japanese characters, never before a closing mark ("。", "」", ...) nor
// after an opening one; a word wider than the line is cut where it must be.
// Spaces at a break are dropped.
std::vector<std::string> wrapMessageText(CUiFont& font, const std::string& utf8Text, int width);

// The box for UTF-8 text on a screen of the given size (0 x 0 when it is not
// known): as wide as its longest line, within the screen less a margin and
// at most 960 pixels, and within the screen's height.
CMessageBoxLayout layoutMessageBox(CUiFont& font, const std::string& utf8Text, int screenWidth, int screenHeight);

// The box's picture, layout.width x layout.height pixels of 0x00RRGGBB, top
// row first, with the text scrolled to `firstLine`.
std::vector<uint32_t> paintMessageBox(const CMessageBoxLayout& layout, CUiFont& font, MessageBoxKind kind,
                                      int firstLine, bool buttonPressed);

// Shows the box in a window of its own, centred on the desktop, and waits
// until the player presses "OK", Enter, Escape or Space or closes it. Events
// of the program's other windows that arrive meanwhile are kept for them; a
// quit request closes the box and is kept too. A box with an owner window
// stays above it. SDL video must be started. True when no box could be
// shown (no font, no window).
[[nodiscard]] bool runMessageBoxWindow(MessageBoxKind kind, const std::string& caption, const std::string& utf8Text,
                                       CWindowHandle owner = {});

// Tests see each picture the box puts on screen here, with the SDL window
// id of the box; an empty function stops it.
void setMessageBoxWindowObserver(std::function<void(uint32_t windowId, const std::vector<uint32_t>& pixels)> observer);
