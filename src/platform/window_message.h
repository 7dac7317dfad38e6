// One message for one window, translated from an SDL event (or posted by the
// engine itself). The kinds follow what the engine's window handlers act on;
// the SDL event they came from travels along for handlers that need more.
#pragma once

#include <SDL.h>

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

  // One wheel notch.
  static constexpr int kWheelDelta = 120;

  Kind kind = Kind::Destroy;
  uint32_t windowId = 0;
  int x = 0;  // mouse or window position; for Size the client width
  int y = 0;  // for Size the client height
  int sizeKind = kSizeRestored;
  SDL_Keycode key = SDLK_UNKNOWN;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  uint16_t modifiers = 0;
  bool repeat = false;
  int button = 0;      // SDL_BUTTON_LEFT, ...
  int wheelDelta = 0;  // kWheelDelta per notch away from the user
  std::string text;    // UTF-8 of TextInput and TextEditing
  int editStart = 0;   // TextEditing: the cursor inside the composition
  SDL_Event event{};   // the source event; type 0 for engine-made messages
};
