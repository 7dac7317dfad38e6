// The game's main window: the frame-driven application and the game window
// in one. It makes the interpreter once the window exists, runs its frame
// step and drawing from the message loop, and turns window events into
// interpreter calls (window buttons, resizing, full screen, wheel, mouse
// moves, screen-saver exits, closing).
#pragma once

#include <functional>
#include <memory>

#include "platform/sdl_video.h"
#include "shell/game_application.h"
#include "shell/game_interpreter.h"
#include "shell/game_window.h"

class CMainWindow : public CGameApplication, public CGameWindow {
 public:
  using InterpreterFactory = std::function<std::shared_ptr<IGameInterpreter>(CMainWindow&)>;

  // Settings that create takes over from "system.ini".
  struct Settings {
    bool fixedAspectRatio = false;
    bool screenSaver = false;
  };

  explicit CMainWindow(InterpreterFactory factory);
  ~CMainWindow() override;

  void setSettings(const Settings& value) { settings = value; }

  // Window, then interpreter, then boot; true on failure. A failure after
  // the window exists leaves it in place for the caller's report.
  [[nodiscard]] bool create(int x, int y, int width, int height, const std::string& className,
                            const std::string& title, uint32_t style, int showCommand, CWindow* parent) override;
  void update() override;
  void draw() override;
  bool onMessage(const CWindowMessage& message) override;

  IGameInterpreter* getInterpreter() const { return interpreter.get(); }
  // What create refused of its own accord, for the program to tell the
  // player once the window is gone ("" when nothing).
  const std::string& getStartFailure() const { return startFailure; }
  // The frame's time in milliseconds, as the pacer read it.
  uint32_t getFrameTime() const { return fps->getFrameTime(); }

 private:
  void postDestroy();
  bool onScreenSaverMouseMove(int x, int y);

  InterpreterFactory makeInterpreter;
  Settings settings;
  std::shared_ptr<IGameInterpreter> interpreter;
  bool screenSaver = false;
  int screenSaverX = 0;
  int screenSaverY = 0;
  bool savedOnClose = false;
  std::string startFailure;
};
