// Key numbers as games know them. Scripts ([keyconfig], [setonpush key=]),
// Lua and save files name keys by the Windows virtual-key numbers 0 to 255,
// so SDL's scancodes and keycodes are translated into those numbers here,
// in one place.
#pragma once

#include <SDL.h>

#include <bitset>
#include <cstdint>

// Virtual-key numbers the engine itself refers to.
enum : int {
  kVkLeftButton = 1,
  kVkRightButton = 2,
  kVkMiddleButton = 4,
  kVkExtraButton1 = 5,
  kVkExtraButton2 = 6,
  kVkShift = 16,
  kVkControl = 17,
  kVkAlt = 18,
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
// modifiers this gives the sided number (160 to 165).
int virtualKeyFromSdl(SDL_Scancode scancode, SDL_Keycode keycode);

// The generic number that a sided modifier also sets (16, 17, 18), else 0.
int genericModifierKey(int virtualKey);

using VirtualKeySet = std::bitset<256>;

// Adds the virtual keys of every pressed scancode in a keyboard state array
// (indexed by scancode, as SDL_GetKeyboardState gives it). keyFromScancode
// supplies the layout; sided modifiers also set their generic number.
template <typename KeyFromScancode>
void addPressedVirtualKeys(const uint8_t* state, int count, KeyFromScancode keyFromScancode, VirtualKeySet& down) {
  if (state == nullptr) return;
  if (count > SDL_NUM_SCANCODES) count = SDL_NUM_SCANCODES;
  for (int i = 0; i < count; ++i) {
    if (state[i] == 0) continue;
    const auto scancode = static_cast<SDL_Scancode>(i);
    const int key = virtualKeyFromSdl(scancode, keyFromScancode(scancode));
    if (key <= 0) continue;
    down.set(static_cast<size_t>(key));
    if (const int generic = genericModifierKey(key)) down.set(static_cast<size_t>(generic));
  }
}

// The virtual keys of the mouse buttons in an SDL button mask: left 1,
// right 2, middle 4, extra buttons 5 and 6. SDL already reports the logical
// buttons (after any left-handed swap).
void addPressedMouseButtons(uint32_t sdlButtonMask, VirtualKeySet& down);
