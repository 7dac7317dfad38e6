// A game window on SDL's dummy video driver for widgets that take its
// messages (dialog, text field, input-method line): SDL events are pushed
// and pumped through CEventPump as the message loop would, the window's own
// handler records what reaches the game, and a fake clock drives time.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/timer.h"
#include "platform/event_pump.h"
#include "platform/native_window.h"
#include "platform/sdl_video.h"

class WidgetWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    CTimer::destroyInstance();
    CTimer::getInstance()->setClock([this] { return clock; });
    ASSERT_FALSE(CSdlVideo::start()) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // SDL starts with text input on; the engine's input object stops it.
    SDL_StopTextInput();
    CNativeWindow::CreateOptions options;
    options.width = windowWidth;
    options.height = windowHeight;
    ASSERT_FALSE(window.create(options)) << SDL_GetError();
    window.setHandler([this](const CWindowMessage& m) {
      reachedGame.push_back(m.kind);
      return true;
    });
    // What the window system said about the new window is not a test's.
    pump();
    reachedGame.clear();
  }
  void TearDown() override {
    window.destroy();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CSdlVideo::release();
    CTimer::destroyInstance();
  }

  void push(SDL_Event event) { ASSERT_EQ(1, SDL_PushEvent(&event)); }
  void key(SDL_Keycode sym, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window.getId();
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    push(e);
    e.type = SDL_KEYUP;
    push(e);
    pump();
  }
  void text(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window.getId();
    SDL_strlcpy(e.text.text, utf8.c_str(), sizeof(e.text.text));
    push(e);
    pump();
  }
  void compose(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = window.getId();
    SDL_strlcpy(e.edit.text, utf8.c_str(), sizeof(e.edit.text));
    e.edit.length = static_cast<Sint32>(utf8.size());
    push(e);
    pump();
  }
  void button(bool down, int x, int y, int which = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window.getId();
    e.button.button = static_cast<Uint8>(which);
    e.button.x = x;
    e.button.y = y;
    push(e);
    pump();
  }
  void click(int x, int y) {
    button(true, x, y);
    button(false, x, y);
  }
  void wheel(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window.getId();
    e.wheel.y = notches;
    push(e);
    pump();
  }
  void pump() {
    int code = 0;
    while (CEventPump::pumpOne(code) == CEventPump::Result::Dispatched) {
    }
  }

  int windowWidth = 640;
  int windowHeight = 480;
  uint32_t clock = 100000;
  CNativeWindow window;
  std::vector<CWindowMessage::Kind> reachedGame;
};
