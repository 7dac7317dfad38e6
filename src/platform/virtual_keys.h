// Key numbers as games know them. Scripts ([keyconfig], [setonpush key=]),
// Lua and save files name keys by the Windows virtual-key numbers 0 to 255,
// so the system's key numbers are translated into those numbers here, in one
// place, and nothing above the platform layer sees any other key numbering.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>

// Virtual-key numbers the engine itself refers to.
enum : int {
  kVkLeftButton = 1,
  kVkRightButton = 2,
  kVkMiddleButton = 4,
  kVkExtraButton1 = 5,
  kVkExtraButton2 = 6,
  kVkBack = 8,
  kVkTab = 9,
  kVkReturn = 13,
  kVkShift = 16,
  kVkControl = 17,
  kVkAlt = 18,
  kVkEscape = 27,
  kVkSpace = 32,
  kVkPageUp = 33,
  kVkPageDown = 34,
  kVkEnd = 35,
  kVkHome = 36,
  kVkLeft = 37,
  kVkUp = 38,
  kVkRight = 39,
  kVkDown = 40,
  kVkDelete = 46,
  kVkV = 'V',
  kVkF4 = 115,
  kVkF10 = 121,
  kVkLeftShift = 160,
  kVkRightShift = 161,
  kVkLeftControl = 162,
  kVkRightControl = 163,
  kVkLeftAlt = 164,
  kVkRightAlt = 165,
};

// The virtual-key number of one key, 0 when it has none. Letters and digits
// follow the keyboard layout (the keycode) where the layout puts a Latin
// letter or a digit on the key, and the key's position otherwise, so that
// "Z" is the key that types z and non-Latin layouts still have letter keys
// (a letter position that types punctuation is that punctuation key).
// Every other key, punctuation included, is taken by position. For the
// modifiers this gives the sided number (160 to 165). scancode and keycode
// are SDL's numbers for the key.
int virtualKeyFromSdl(int scancode, int32_t keycode);

// The generic number that a sided modifier also sets (16, 17, 18), else 0.
int genericModifierKey(int virtualKey);

using VirtualKeySet = std::bitset<256>;

// The keycode the layout puts on a scancode (both SDL's numbers).
using KeyFromScancode = std::function<int32_t(int scancode)>;

// Adds the virtual keys of every pressed scancode in a keyboard state array
// (indexed by SDL's scancode, as SDL reports the keyboard). keyFromScancode
// supplies the layout; sided modifiers also set their generic number.
void addPressedVirtualKeys(const uint8_t* state, int count, const KeyFromScancode& keyFromScancode,
                           VirtualKeySet& down);

// The virtual keys of the mouse buttons in SDL's button mask: left 1,
// right 2, middle 4, extra buttons 5 and 6. SDL already reports the logical
// buttons (after any left-handed swap).
void addPressedMouseButtons(uint32_t sdlButtonMask, VirtualKeySet& down);
