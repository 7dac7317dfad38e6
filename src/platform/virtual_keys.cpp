/*
 * Turns SDL's key and mouse numbers into Windows virtual-key numbers. virtualKeyFromSdl decides
 * each key: letters and digits come from the layout's keycode when it is a Latin letter or a
 * digit, and from the scancode otherwise. Letter positions whose layout types punctuation go
 * through punctuationKey, and every other key is looked up in kPositional, an array indexed by
 * scancode that is built at compile time from kPositionalKeys. addPressedVirtualKeys runs this
 * over SDL's keyboard state and also adds the generic Shift, Control or Alt number for each sided
 * modifier. addPressedMouseButtons maps SDL's button mask.
 */
#include "platform/virtual_keys.h"

#include <SDL.h>

#include <array>

namespace {

// One row of the positional table. key fits a byte because every virtual-key number lies in 0 to
// 255.
struct ScancodeKey {
  SDL_Scancode scancode;
  uint8_t key;
};

// Keys taken by position. Punctuation follows the US layout's numbers, the
// numbers a Windows US keyboard gives for the same physical keys.
constexpr ScancodeKey kPositionalKeys[] = {
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_CLEAR, 12},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_RETURN2, 13},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_LANG1, 0x15},  // kana / hangul
    {SDL_SCANCODE_LANG2, 0x19},  // kanji / hanja
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C},  // henkan (convert)
    {SDL_SCANCODE_INTERNATIONAL5, 0x1D},  // muhenkan (non-convert)
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_SELECT, 41},
    {SDL_SCANCODE_EXECUTE, 43},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_HELP, 47},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_SLEEP, 95},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_1, 97},
    {SDL_SCANCODE_KP_2, 98},
    {SDL_SCANCODE_KP_3, 99},
    {SDL_SCANCODE_KP_4, 100},
    {SDL_SCANCODE_KP_5, 101},
    {SDL_SCANCODE_KP_6, 102},
    {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104},
    {SDL_SCANCODE_KP_9, 105},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_COMMA, 108},
    {SDL_SCANCODE_SEPARATOR, 108},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DECIMAL, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_F1, 112},
    {SDL_SCANCODE_F2, 113},
    {SDL_SCANCODE_F3, 114},
    {SDL_SCANCODE_F4, 115},
    {SDL_SCANCODE_F5, 116},
    {SDL_SCANCODE_F6, 117},
    {SDL_SCANCODE_F7, 118},
    {SDL_SCANCODE_F8, 119},
    {SDL_SCANCODE_F9, 120},
    {SDL_SCANCODE_F10, 121},
    {SDL_SCANCODE_F11, 122},
    {SDL_SCANCODE_F12, 123},
    {SDL_SCANCODE_F13, 124},
    {SDL_SCANCODE_F14, 125},
    {SDL_SCANCODE_F15, 126},
    {SDL_SCANCODE_F16, 127},
    {SDL_SCANCODE_F17, 128},
    {SDL_SCANCODE_F18, 129},
    {SDL_SCANCODE_F19, 130},
    {SDL_SCANCODE_F20, 131},
    {SDL_SCANCODE_F21, 132},
    {SDL_SCANCODE_F22, 133},
    {SDL_SCANCODE_F23, 134},
    {SDL_SCANCODE_F24, 135},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_LSHIFT, kVkLeftShift},
    {SDL_SCANCODE_RSHIFT, kVkRightShift},
    {SDL_SCANCODE_LCTRL, kVkLeftControl},
    {SDL_SCANCODE_RCTRL, kVkRightControl},
    {SDL_SCANCODE_LALT, kVkLeftAlt},
    {SDL_SCANCODE_RALT, kVkRightAlt},
    {SDL_SCANCODE_AC_BACK, 166},
    {SDL_SCANCODE_AC_FORWARD, 167},
    {SDL_SCANCODE_AC_REFRESH, 168},
    {SDL_SCANCODE_AC_STOP, 169},
    {SDL_SCANCODE_AC_SEARCH, 170},
    {SDL_SCANCODE_AC_BOOKMARKS, 171},
    {SDL_SCANCODE_AC_HOME, 172},
    {SDL_SCANCODE_MUTE, 173},
    {SDL_SCANCODE_AUDIOMUTE, 173},
    {SDL_SCANCODE_VOLUMEDOWN, 174},
    {SDL_SCANCODE_VOLUMEUP, 175},
    {SDL_SCANCODE_AUDIONEXT, 176},
    {SDL_SCANCODE_AUDIOPREV, 177},
    {SDL_SCANCODE_AUDIOSTOP, 178},
    {SDL_SCANCODE_AUDIOPLAY, 179},
    {SDL_SCANCODE_MAIL, 180},
    {SDL_SCANCODE_MEDIASELECT, 181},
    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_NONUSHASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2},  // ro: backslash and underscore on Japanese keyboards
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC},  // yen
    {SDL_SCANCODE_INTERNATIONAL2, 0xF2},  // katakana / hiragana
    {SDL_SCANCODE_LANG5, 0xF3},           // zenkaku / hankaku
};

using PositionalTable = std::array<uint8_t, SDL_NUM_SCANCODES>;

// Every scancode absent from kPositionalKeys stays 0, which virtualKeyFromSdl passes on as "no
// key". Several scancodes may share one number; for example, the three Enter scancodes all give
// 13.
constexpr PositionalTable makePositionalTable() {
  PositionalTable table{};
  // The scancode is the index. If a scancode were listed twice, the later entry would win.
  for (const ScancodeKey& entry : kPositionalKeys) table[entry.scancode] = entry.key;
  return table;
}

constexpr PositionalTable kPositional = makePositionalTable();

// A letter key whose layout puts punctuation on it (the comma of AZERTY's M
// key) is that punctuation key, so that two keys never share one number.
int punctuationKey(SDL_Keycode keycode) {
  // Returns the same numbers kPositionalKeys gives the US punctuation keys, so the key that types
  // ',' is 0xBC wherever it sits. Returns 0 for a keycode outside this list.
  switch (keycode) {
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
  }
}

}  // namespace

// The keycode tests come first so that the layout wins. For example, on AZERTY the key in the Q
// position types a and gives 'A'.
int virtualKeyFromSdl(int scancode, int32_t keycode) {
  if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + (keycode - SDLK_a);
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return '0' + (keycode - SDLK_0);
  // Reached only when the keycode is no Latin letter or digit. A Cyrillic layout's key in the Z
  // position gives 'Z' by position, while AZERTY's key in the M position, whose keycode is
  // SDLK_COMMA, gives 0xBC.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    if (const int punctuation = punctuationKey(keycode)) return punctuation;
    return 'A' + (scancode - SDL_SCANCODE_A);
  }
  // SDL numbers the digit row 1 to 9 and then 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
  // 0 comes after 9 in SDL's order, so it is tested alone. As with 1 to 9, the position decides
  // whenever the layout types something other than a digit there.
  if (scancode == SDL_SCANCODE_0) return '0';
  // Guards the table index; a negative or too large scancode gives 0.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return kPositional[scancode];
}

// For example, 161 (right Shift) gives 16. Callers set both numbers, so code asking for either one
// sees the key down.
int genericModifierKey(int virtualKey) {
  switch (virtualKey) {
    case kVkLeftShift:
    case kVkRightShift:
      return kVkShift;
    case kVkLeftControl:
    case kVkRightControl:
      return kVkControl;
    case kVkLeftAlt:
    case kVkRightAlt:
      return kVkAlt;
    default:
      return 0;
  }
}

void addPressedVirtualKeys(const uint8_t* state, int count, const KeyFromScancode& keyFromScancode,
                           VirtualKeySet& down) {
  if (state == nullptr) return;
  // The count is capped at SDL's scancode range; a smaller count reads only that many entries.
  if (count > SDL_NUM_SCANCODES) count = SDL_NUM_SCANCODES;
  for (int scancode = 0; scancode < count; ++scancode) {
    if (state[scancode] == 0) continue;
    const int key = virtualKeyFromSdl(scancode, keyFromScancode(scancode));
    // Keys without a number (0) are skipped. Bits already set in down are never cleared, so this
    // only adds to what down holds.
    if (key <= 0) continue;
    down.set(static_cast<size_t>(key));
    if (const int generic = genericModifierKey(key)) down.set(static_cast<size_t>(generic));
  }
}

// Each mask bit adds one number and leaves the rest of down alone. For example, left and right
// held together set 1 and 2.
void addPressedMouseButtons(uint32_t sdlButtonMask, VirtualKeySet& down) {
  if (sdlButtonMask & SDL_BUTTON_LMASK) down.set(kVkLeftButton);
  if (sdlButtonMask & SDL_BUTTON_RMASK) down.set(kVkRightButton);
  if (sdlButtonMask & SDL_BUTTON_MMASK) down.set(kVkMiddleButton);
  if (sdlButtonMask & SDL_BUTTON_X1MASK) down.set(kVkExtraButton1);
  if (sdlButtonMask & SDL_BUTTON_X2MASK) down.set(kVkExtraButton2);
}
