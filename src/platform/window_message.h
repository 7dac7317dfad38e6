// One message for one window, translated from the system's event (or posted
// by the engine itself). The kinds follow what the engine's window handlers
// act on, and every field is the engine's own: keys are virtual-key numbers
// (platform/virtual_keys.h), buttons and modifiers the numbers below.
#pragma once

#include <cstdint>
#include <string>

struct CWindowMessage {
  enum class Kind {
    Close,            // the user asked to close (button, window manager, Alt+F4)
    Destroy,          // the window goes away; also posted by the engine
    Size,             // client size changed; sizeKind says how
    MinimizeRequest,  // the window was minimised; refusing it restores the window
    MaximizeRequest,  // the window was maximised; refusing it restores the window
    Moved,
    KeyDown,
    KeyUp,
    SysKeyDown,  // a key pressed with Alt held, Alt itself or F10
    SysKeyUp,
    MouseMove,
    ButtonDown,
    ButtonUp,
    Wheel,
    TextInput,    // committed text (text)
    TextEditing,  // the input method's composition (text; empty clears it)
    FocusGained,
    FocusLost,
    Shown,
    Hidden,
    Exposed,
    MouseEnter,
    MouseLeave,
    DisplayChange,
  };

  // How a Size message came about.
  enum SizeKind { kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2 };

  // Mouse buttons as the button field gives them.
  enum Button { kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 3, kButtonExtra1 = 4, kButtonExtra2 = 5 };

  // Modifier keys held with a key, as bits of the modifiers field (either
  // side of the keyboard).
  enum Modifier : uint16_t { kModifierShift = 1, kModifierControl = 2, kModifierAlt = 4 };

  // One wheel notch.
  static constexpr int kWheelDelta = 120;

  Kind kind = Kind::Destroy;
  uint32_t windowId = 0;
  int x = 0;  // mouse or window position; for Size the client width
  int y = 0;  // for Size the client height
  int sizeKind = kSizeRestored;
  int key = 0;  // the virtual-key number of a key message, 0 for a key without one
  uint16_t modifiers = 0;  // Modifier bits
  bool repeat = false;
  int button = 0;      // Button
  int wheelDelta = 0;  // kWheelDelta per notch away from the user
  std::string text;    // UTF-8 of TextInput and TextEditing
  int editStart = 0;   // TextEditing: the cursor inside the composition
};
