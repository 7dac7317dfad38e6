// Stands in for the scenario interpreter until it exists, so that the
// program already opens its window, runs the paced loop and reacts to the
// window: it draws a plain screen, lets every window button take its
// default action and ends after a frame limit when one is given.
#pragma once

#include "shell/command_line.h"
#include "shell/game_interpreter.h"

class CMainWindow;

class CPlaceholderInterpreter : public IGameInterpreter {
 public:
  // frameLimit 0 runs until the window is closed.
  CPlaceholderInterpreter(CMainWindow& window, int frameLimit);

  bool start() override { return false; }
  void update(uint32_t frameTime) override;
  void updateWithoutScript(uint32_t) override {}
  void draw() override;
  int getStatus() const override { return status; }
  bool isSkipping() const override { return false; }
  bool onWindowButton(int) override { return false; }
  void onResize() override {}
  void toggleFullscreen() override;
  void onMouseMove(int, int) override {}
  void onWheel(int) override {}
  void saveOnClose() override {}
  bool isSoftwareRendering() const override { return true; }

  int getFrameCount() const { return frames; }

 private:
  CMainWindow& window;
  int frameLimit;
  int frames = 0;
  int status = 0;
};

// The frame limit for a run: the "frames" switch ("-frames 300"; "--frames"
// works too) when given, else 120 frames (two seconds) under SDL's dummy
// video driver, where nobody could close the window, else none.
int placeholderFrameLimit(const CommandLineArguments& arguments);
