// The interpreter as the main window sees it. The window's interface speaks
// in plain integers (frame times, statuses, button codes); this object
// passes each call on to the one COrvenda of the game.
#pragma once

#include <memory>
#include <string_view>

#include "graphics/renderer.h"
#include "interpreter/orvenda.h"
#include "shell/game_interpreter.h"

class COrvendaGame : public IGameInterpreter {
 public:
  // The interpreter reads input and touch of this window; null for none.
  // remakeWindow makes the window again without OpenGL, and `renderer` is
  // start-up's choice of how to draw (see COrvenda).
  explicit COrvendaGame(CWindowHandle window = {}, std::function<CWindowHandle()> remakeWindow = {},
                        std::optional<CRendererChoice> renderer = std::nullopt)
      : orvenda(std::make_unique<COrvenda>(window, nullptr, std::move(remakeWindow), std::move(renderer))) {}

  [[nodiscard]] bool start() override { return orvenda->start(); }
  void update(uint32_t frameTime) override { orvenda->update(static_cast<int32_t>(frameTime)); }
  void updateWithoutScript(uint32_t frameTime) override {
    orvenda->updateWithoutScript(static_cast<int32_t>(frameTime));
  }
  void draw() override { orvenda->draw(); }
  int getStatus() const override { return orvenda->getStatus(); }
  bool isSkipping() const override;
  bool onWindowButton(int button) override { return orvenda->onWindowButton(button); }
  void onResize() override { orvenda->onResize(); }
  void toggleFullscreen() override { orvenda->toggleFullscreen(); }
  void onMouseMove(int, int) override { orvenda->onMouseMove(); }
  void onWheel(int keyCode) override;
  void saveOnClose() override { orvenda->saveOnClose(); }
  bool isSoftwareRendering() const override {
    return !orvenda->stage || std::string_view(orvenda->stage->getRenderer()->getKind()) == kSoftwareRenderer;
  }
  std::string getStartFailure() const override { return orvenda->startFailure; }

  COrvenda& getOrvenda() { return *orvenda; }

 private:
  std::unique_ptr<COrvenda> orvenda;
};
