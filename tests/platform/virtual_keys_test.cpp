/*
 * Tests how an SDL scancode and the current layout's keycode become the game's key numbers, and
 * the helpers that fill a key set from a keyboard state array and a mouse button mask. Letters and
 * digits take the layout's character when it is one and otherwise fall back to the key's position.
 * A letter position that types punctuation maps to that punctuation key. Other keys get fixed
 * numbers, and unknown or out-of-range scancodes give 0.
 */
#include "platform/virtual_keys.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row: the physical key, what the layout types on it, and the number virtualKeyFromSdl must
// return for the pair.
struct KeyCase {
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  int expected;
};

TEST(VirtualKeys, ScancodesAndLayoutKeycodesGiveTheGamesKeyNumbers) {
  const KeyCase cases[] = {
      // Letters follow the layout: AZERTY types a on the Q key.
      {SDL_SCANCODE_Q, SDLK_a, 'A'},
      {SDL_SCANCODE_Z, SDLK_z, 'Z'},
      // A layout without Latin letters keeps the letter of the position.
      {SDL_SCANCODE_F, 0x0430, 'F'},
      {SDL_SCANCODE_F, SDLK_UNKNOWN, 'F'},
      // A letter position that types punctuation is that punctuation key.
      {SDL_SCANCODE_M, SDLK_COMMA, 0xBC},
      // Digits: by layout, else by position (AZERTY's top row types symbols).
      {SDL_SCANCODE_1, SDLK_AMPERSAND, '1'},
      {SDL_SCANCODE_9, SDLK_9, '9'},
      {SDL_SCANCODE_0, SDLK_UNKNOWN, '0'},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 13},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 32},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 8},
      {SDL_SCANCODE_TAB, SDLK_TAB, 9},
      {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 33},
      {SDL_SCANCODE_HOME, SDLK_HOME, 36},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 37},
      {SDL_SCANCODE_UP, SDLK_UP, 38},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 39},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 40},
      {SDL_SCANCODE_INSERT, SDLK_INSERT, 45},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 46},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, 96},
      {SDL_SCANCODE_KP_9, SDLK_KP_9, 105},
      {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, 106},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 107},
      {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 109},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 110},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 111},
      {SDL_SCANCODE_F1, SDLK_F1, 112},
      {SDL_SCANCODE_F5, SDLK_F5, 116},
      {SDL_SCANCODE_F12, SDLK_F12, 123},
      {SDL_SCANCODE_F13, SDLK_F13, 124},
      {SDL_SCANCODE_F24, SDLK_F24, 135},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 160},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 161},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 162},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 163},
      {SDL_SCANCODE_LALT, SDLK_LALT, 164},
      {SDL_SCANCODE_RALT, SDLK_RALT, 165},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0xBA},
      {SDL_SCANCODE_SLASH, SDLK_SLASH, 0xBF},
      {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0xC0},
      {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, 0xDB},
      {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, 0xDE},
      {SDL_SCANCODE_INTERNATIONAL1, SDLK_UNKNOWN, 0xE2},
      {SDL_SCANCODE_INTERNATIONAL3, SDLK_UNKNOWN, 0xDC},
      {SDL_SCANCODE_INTERNATIONAL4, SDLK_UNKNOWN, 0x1C},
      {SDL_SCANCODE_INTERNATIONAL5, SDLK_UNKNOWN, 0x1D},
      {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0},
      {SDL_SCANCODE_KP_EQUALSAS400, SDLK_UNKNOWN, 0},
      {static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5), SDLK_UNKNOWN, 0},
  };
  for (const KeyCase& c : cases) {
    // Rows are checked independently, and the scancode in the message identifies a failing row.
    EXPECT_EQ(c.expected, virtualKeyFromSdl(c.scancode, c.keycode)) << "scancode " << c.scancode;
  }
}

TEST(VirtualKeys, PressedKeysAddSidedAndGenericModifiersAndMouseButtons) {
  // The array is indexed by scancode, with nonzero meaning pressed; it covers every scancode so no
  // pressed index falls outside it.
  std::vector<uint8_t> state(SDL_NUM_SCANCODES, 0);
  state[SDL_SCANCODE_LSHIFT] = 1;
  state[SDL_SCANCODE_RCTRL] = 1;
  state[SDL_SCANCODE_RALT] = 1;
  state[SDL_SCANCODE_A] = 1;
  VirtualKeySet down;
  addPressedVirtualKeys(state.data(), static_cast<int>(state.size()),
                        [](int) { return SDL_Keycode(SDLK_UNKNOWN); }, down);
  addPressedMouseButtons(SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_X2MASK, down);
  std::vector<int> keys;
  for (int i = 0; i < 256; ++i) {
    if (down[static_cast<size_t>(i)]) keys.push_back(i);
  }
  // Sorted key numbers: the three mouse buttons give 1, 4 and 6; the three pressed modifiers add
  // generic numbers 16 to 18 besides their sided numbers 160, 163 and 165; and A is 'A'.
  EXPECT_EQ((std::vector<int>{1, 4, 6, 16, 17, 18, 'A', 160, 163, 165}), keys);
}

TEST(VirtualKeys, ANullOrShortStateArrayIsSafe) {
  VirtualKeySet down;
  // A null array with a nonzero length adds nothing.
  addPressedVirtualKeys(nullptr, 512, [](int) { return SDL_Keycode(0); }, down);
  const uint8_t one[] = {0, 0, 0, 0, 1};  // scancode 4 is A
  // Length 5 reaches scancodes 0 to 4; only index 4 is set, so A is the one key in the set.
  addPressedVirtualKeys(one, 5, [](int) { return SDL_Keycode(0); }, down);
  EXPECT_EQ(1u, down.count());
  EXPECT_TRUE(down['A']);
}

}  // namespace
