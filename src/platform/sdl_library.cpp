// SDL opened on first use (see sdl_library.h).
//
// The engine is not linked against SDL: this file defines every SDL
// function the engine calls, under SDL's own name and with its exact
// signature (the compiler checks each against SDL's headers), as a
// forwarder to the real function, looked up with dlsym when SDL is first
// opened. Window, input and sound code therefore reads as plain SDL code.
//
// Calling another SDL function takes one line in ORVENDA_SDL_FUNCTIONS:
//   X(result type, name, (parameters as declared), (arguments), answer)
// where the answer is what the forwarder gives without SDL: what the
// function itself answers on failure (null, -1, 0, SDL_FALSE), after
// clearing its output parameters; empty for void functions. e.g.
//   X(int, SDL_PollEvent, (SDL_Event* event), (event), 0)
// A function missing from the table is an undefined reference at link
// time, so none can be forgotten. Macros of the headers name the functions
// they expand to (SDL_BlitSurface is SDL_UpperBlit). Variadic functions
// cannot be forwarded: they are written out below over their va_list forms
// (SDL_LogError over SDL_LogMessageV).
#include "platform/sdl_library.h"

// SDL's headers mark every function as exported; declared plainly, the
// forwarders below take the hidden visibility they are defined under.
#define DECLSPEC
#include <SDL.h>

#include <cstdarg>
#include <string>

#include "platform/large_pages.h"
#include "platform/lazy_library.h"

namespace {

using lazy_answers::clearOutputs;

// SDL_GetError without SDL: the reason it could not be opened. SDL keeps
// its error text per thread, valid until the next call; so does this.
const char* missingSdlError();

}  // namespace

// clang-format off
#define ORVENDA_SDL_FUNCTIONS(X) \
  /* Start, hints, errors, memory, time */ \
  X(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1) \
  X(void, SDL_QuitSubSystem, (Uint32 flags), (flags), ) \
  X(Uint32, SDL_WasInit, (Uint32 flags), (flags), 0) \
  X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE) \
  X(SDL_bool, SDL_SetHintWithPriority, (const char* name, const char* value, SDL_HintPriority priority), (name, value, priority), SDL_FALSE) \
  X(SDL_bool, SDL_ResetHint, (const char* name), (name), SDL_FALSE) \
  X(const char*, SDL_GetHint, (const char* name), (name), nullptr) \
  X(const char*, SDL_GetError, (void), (), missingSdlError()) \
  X(void, SDL_LogMessageV, (int category, SDL_LogPriority priority, const char* fmt, va_list ap), (category, priority, fmt, ap), ) \
  X(char*, SDL_getenv, (const char* name), (name), nullptr) \
  X(void, SDL_free, (void* mem), (mem), ) \
  X(int, SDL_SetMemoryFunctions, (SDL_malloc_func malloc_func, SDL_calloc_func calloc_func, SDL_realloc_func realloc_func, SDL_free_func free_func), (malloc_func, calloc_func, realloc_func, free_func), -1) \
  X(Uint32, SDL_GetTicks, (void), (), 0) \
  X(SDL_Thread*, SDL_CreateThread, (SDL_ThreadFunction fn, const char* name, void* data), (fn, name, data), nullptr) \
  X(void, SDL_DetachThread, (SDL_Thread* thread), (thread), ) \
  /* Events */ \
  X(int, SDL_PollEvent, (SDL_Event* event), (event), 0) \
  X(int, SDL_PeepEvents, (SDL_Event* events, int numevents, SDL_eventaction action, Uint32 minType, Uint32 maxType), (events, numevents, action, minType, maxType), -1) \
  X(int, SDL_PushEvent, (SDL_Event* event), (event), -1) \
  X(int, SDL_WaitEventTimeout, (SDL_Event* event, int timeout), (event, timeout), 0) \
  X(Uint32, SDL_RegisterEvents, (int numevents), (numevents), static_cast<Uint32>(-1)) \
  X(void, SDL_AddEventWatch, (SDL_EventFilter filter, void* userdata), (filter, userdata), ) \
  X(void, SDL_DelEventWatch, (SDL_EventFilter filter, void* userdata), (filter, userdata), ) \
  /* Video and windows */ \
  X(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr) \
  X(int, SDL_GetDesktopDisplayMode, (int displayIndex, SDL_DisplayMode* mode), (displayIndex, mode), -1) \
  X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags), (title, x, y, w, h, flags), nullptr) \
  X(void, SDL_DestroyWindow, (SDL_Window* window), (window), ) \
  X(Uint32, SDL_GetWindowID, (SDL_Window* window), (window), 0) \
  X(SDL_Window*, SDL_GetWindowFromID, (Uint32 id), (id), nullptr) \
  X(Uint32, SDL_GetWindowFlags, (SDL_Window* window), (window), 0) \
  X(void, SDL_SetWindowTitle, (SDL_Window* window, const char* title), (window, title), ) \
  X(const char*, SDL_GetWindowTitle, (SDL_Window* window), (window), "") \
  X(void, SDL_SetWindowIcon, (SDL_Window* window, SDL_Surface* icon), (window, icon), ) \
  X(void, SDL_SetWindowPosition, (SDL_Window* window, int x, int y), (window, x, y), ) \
  X(void, SDL_GetWindowPosition, (SDL_Window* window, int* x, int* y), (window, x, y), clearOutputs(x, y)) \
  X(void, SDL_SetWindowSize, (SDL_Window* window, int w, int h), (window, w, h), ) \
  X(void, SDL_GetWindowSize, (SDL_Window* window, int* w, int* h), (window, w, h), clearOutputs(w, h)) \
  X(void, SDL_GetWindowSizeInPixels, (SDL_Window* window, int* w, int* h), (window, w, h), clearOutputs(w, h)) \
  X(int, SDL_GetWindowBordersSize, (SDL_Window* window, int* top, int* left, int* bottom, int* right), (window, top, left, bottom, right), (clearOutputs(top, left, bottom, right), -1)) \
  X(void, SDL_SetWindowBordered, (SDL_Window* window, SDL_bool bordered), (window, bordered), ) \
  X(void, SDL_SetWindowResizable, (SDL_Window* window, SDL_bool resizable), (window, resizable), ) \
  X(int, SDL_SetWindowFullscreen, (SDL_Window* window, Uint32 flags), (window, flags), -1) \
  X(void, SDL_ShowWindow, (SDL_Window* window), (window), ) \
  X(void, SDL_HideWindow, (SDL_Window* window), (window), ) \
  X(void, SDL_MinimizeWindow, (SDL_Window* window), (window), ) \
  X(void, SDL_RestoreWindow, (SDL_Window* window), (window), ) \
  X(void, SDL_RaiseWindow, (SDL_Window* window), (window), ) \
  X(int, SDL_SetWindowModalFor, (SDL_Window* modal_window, SDL_Window* parent_window), (modal_window, parent_window), -1) \
  X(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window* window), (window), nullptr) \
  X(int, SDL_UpdateWindowSurface, (SDL_Window* window), (window), -1) \
  X(int, SDL_UpdateWindowSurfaceRects, (SDL_Window* window, const SDL_Rect* rects, int numrects), (window, rects, numrects), -1) \
  X(int, SDL_ShowSimpleMessageBox, (Uint32 flags, const char* title, const char* message, SDL_Window* window), (flags, title, message, window), -1) \
  /* Surfaces */ \
  X(SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom, (void* pixels, int width, int height, int depth, int pitch, Uint32 format), (pixels, width, height, depth, pitch, format), nullptr) \
  X(void, SDL_FreeSurface, (SDL_Surface* surface), (surface), ) \
  X(int, SDL_SetSurfaceBlendMode, (SDL_Surface* surface, SDL_BlendMode blendMode), (surface, blendMode), -1) \
  X(int, SDL_UpperBlit, (SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect), (src, srcrect, dst, dstrect), -1) \
  X(int, SDL_LockSurface, (SDL_Surface* surface), (surface), -1) \
  X(void, SDL_UnlockSurface, (SDL_Surface* surface), (surface), ) \
  X(int, SDL_FillRect, (SDL_Surface* dst, const SDL_Rect* rect, Uint32 color), (dst, rect, color), -1) \
  X(Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b), (format, r, g, b), 0) \
  /* OpenGL */ \
  X(int, SDL_GL_SetAttribute, (SDL_GLattr attr, int value), (attr, value), -1) \
  X(int, SDL_GL_GetAttribute, (SDL_GLattr attr, int* value), (attr, value), (clearOutputs(value), -1)) \
  X(void*, SDL_GL_GetProcAddress, (const char* proc), (proc), nullptr) \
  X(SDL_GLContext, SDL_GL_CreateContext, (SDL_Window* window), (window), nullptr) \
  X(void, SDL_GL_DeleteContext, (SDL_GLContext context), (context), ) \
  X(SDL_GLContext, SDL_GL_GetCurrentContext, (void), (), nullptr) \
  X(int, SDL_GL_MakeCurrent, (SDL_Window* window, SDL_GLContext context), (window, context), -1) \
  X(int, SDL_GL_SetSwapInterval, (int interval), (interval), -1) \
  X(void, SDL_GL_GetDrawableSize, (SDL_Window* window, int* w, int* h), (window, w, h), clearOutputs(w, h)) \
  X(void, SDL_GL_SwapWindow, (SDL_Window* window), (window), ) \
  /* Keyboard, mouse, text input, clipboard */ \
  X(const Uint8*, SDL_GetKeyboardState, (int* numkeys), (numkeys), (clearOutputs(numkeys), nullptr)) \
  X(SDL_Keycode, SDL_GetKeyFromScancode, (SDL_Scancode scancode), (scancode), SDLK_UNKNOWN) \
  X(SDL_Scancode, SDL_GetScancodeFromKey, (SDL_Keycode key), (key), SDL_SCANCODE_UNKNOWN) \
  X(SDL_Window*, SDL_GetKeyboardFocus, (void), (), nullptr) \
  X(SDL_Window*, SDL_GetMouseFocus, (void), (), nullptr) \
  X(Uint32, SDL_GetMouseState, (int* x, int* y), (x, y), (clearOutputs(x, y), 0)) \
  X(Uint32, SDL_GetGlobalMouseState, (int* x, int* y), (x, y), (clearOutputs(x, y), 0)) \
  X(void, SDL_WarpMouseInWindow, (SDL_Window* window, int x, int y), (window, x, y), ) \
  X(int, SDL_ShowCursor, (int toggle), (toggle), -1) \
  X(void, SDL_StartTextInput, (void), (), ) \
  X(void, SDL_StopTextInput, (void), (), ) \
  X(SDL_bool, SDL_IsTextInputActive, (void), (), SDL_FALSE) \
  X(void, SDL_SetTextInputRect, (const SDL_Rect* rect), (rect), ) \
  X(SDL_bool, SDL_HasClipboardText, (void), (), SDL_FALSE) \
  X(char*, SDL_GetClipboardText, (void), (), nullptr) \
  /* Touch */ \
  X(int, SDL_GetNumTouchDevices, (void), (), 0) \
  /* Joysticks */ \
  X(int, SDL_NumJoysticks, (void), (), -1) \
  X(SDL_Joystick*, SDL_JoystickOpen, (int device_index), (device_index), nullptr) \
  X(void, SDL_JoystickClose, (SDL_Joystick* joystick), (joystick), ) \
  X(SDL_bool, SDL_JoystickGetAttached, (SDL_Joystick* joystick), (joystick), SDL_FALSE) \
  X(void, SDL_JoystickUpdate, (void), (), ) \
  X(int, SDL_JoystickNumAxes, (SDL_Joystick* joystick), (joystick), -1) \
  X(int, SDL_JoystickNumButtons, (SDL_Joystick* joystick), (joystick), -1) \
  X(int, SDL_JoystickNumHats, (SDL_Joystick* joystick), (joystick), -1) \
  X(Sint16, SDL_JoystickGetAxis, (SDL_Joystick* joystick, int axis), (joystick, axis), 0) \
  X(SDL_bool, SDL_JoystickGetAxisInitialState, (SDL_Joystick* joystick, int axis, Sint16* state), (joystick, axis, state), (clearOutputs(state), SDL_FALSE)) \
  X(Uint8, SDL_JoystickGetButton, (SDL_Joystick* joystick, int button), (joystick, button), 0) \
  X(Uint8, SDL_JoystickGetHat, (SDL_Joystick* joystick, int hat), (joystick, hat), SDL_HAT_CENTERED) \
  /* Sound */ \
  X(const char*, SDL_GetCurrentAudioDriver, (void), (), nullptr) \
  X(SDL_AudioDeviceID, SDL_OpenAudioDevice, (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int allowed_changes), (device, iscapture, desired, obtained, allowed_changes), 0) \
  X(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on), ) \
  X(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev), )
// clang-format on

namespace {

enum Function {
#define ORVENDA_SDL_ENUM(result, name, parameters, arguments, answer) kFunction_##name,
  ORVENDA_SDL_FUNCTIONS(ORVENDA_SDL_ENUM)
#undef ORVENDA_SDL_ENUM
      kFunctionCount
};

constexpr CLazyLibraries::Function kFunctions[kFunctionCount] = {
#define ORVENDA_SDL_ENTRY(result, name, parameters, arguments, answer) {0, #name},
    ORVENDA_SDL_FUNCTIONS(ORVENDA_SDL_ENTRY)
#undef ORVENDA_SDL_ENTRY
};

// SDL 2's soname since its first release; the functions above are those of
// the SDL whose headers this file was compiled with, or older.
constexpr const char* kSoname = "libSDL2-2.0.so.0";

// SDL's big blocks (a window surface of a megabyte or more under the dummy
// and offscreen drivers) go on large pages; a window's worth of fresh 4 KiB
// pages cost the first frame milliseconds. SDL takes its allocator before
// its first allocation, which is at the earliest in the first call after
// it was opened: here, before any caller can reach it. The functions hand
// blocks of the C heap to the C heap, so a block SDL made before (in a
// program that also calls SDL directly) is freed as it should be, and
// setting them again when SDL is opened anew changes nothing.
void prepareSdl(void* const* functions) {
  const auto setMemoryFunctions =
      reinterpret_cast<decltype(&SDL_SetMemoryFunctions)>(functions[kFunction_SDL_SetMemoryFunctions]);
  (void)setMemoryFunctions(large_pages::heapMalloc, large_pages::heapCalloc, large_pages::heapRealloc,
                           large_pages::heapFree);
}

CLazyLibraries& sdl() {
  // Never destroyed: static objects may call the library from their
  // destructors, after this one's would have run.
  static CLazyLibraries* const libraries = [] {
    auto* made = new CLazyLibraries("SDL", "the game cannot run", {kSoname}, kFunctions, kFunctionCount);
    made->prepareWith(prepareSdl);
    return made;
  }();
  return *libraries;
}

const char* missingSdlError() {
  thread_local std::string text;
  text = sdl().failure();
  return text.c_str();
}

}  // namespace

// The forwarders stay inside the program (no library binds to them, even
// in programs that also link SDL directly).
#pragma GCC visibility push(hidden)
#define ORVENDA_SDL_FORWARDER(result, name, parameters, arguments, answer)                     \
  extern "C" result SDLCALL name parameters {                                                  \
    auto* const function = reinterpret_cast<decltype(&name)>(sdl().resolve(kFunction_##name)); \
    if (function == nullptr) return answer;                                                    \
    return function arguments;                                                                 \
  }
ORVENDA_SDL_FUNCTIONS(ORVENDA_SDL_FORWARDER)
#undef ORVENDA_SDL_FORWARDER

extern "C" void SDLCALL SDL_LogInfo(int category, SDL_PRINTF_FORMAT_STRING const char* fmt, ...) {
  va_list arguments;
  va_start(arguments, fmt);
  SDL_LogMessageV(category, SDL_LOG_PRIORITY_INFO, fmt, arguments);
  va_end(arguments);
}

extern "C" void SDLCALL SDL_LogWarn(int category, SDL_PRINTF_FORMAT_STRING const char* fmt, ...) {
  va_list arguments;
  va_start(arguments, fmt);
  SDL_LogMessageV(category, SDL_LOG_PRIORITY_WARN, fmt, arguments);
  va_end(arguments);
}

extern "C" void SDLCALL SDL_LogError(int category, SDL_PRINTF_FORMAT_STRING const char* fmt, ...) {
  va_list arguments;
  va_start(arguments, fmt);
  SDL_LogMessageV(category, SDL_LOG_PRIORITY_ERROR, fmt, arguments);
  va_end(arguments);
}
#pragma GCC visibility pop

bool isSdlAvailable() { return sdl().isAvailable(); }

std::string sdlLoadFailure() { return sdl().failure(); }

std::vector<std::string> getSdlLibraryNames() { return sdl().names(); }

void setSdlLibraryNames(const std::vector<std::string>& names) { sdl().setNames(names); }
