// Drives the interpreter frame by frame without a window: a game folder in a
// temporary directory, one clock behind both the frame time and the
// process-wide timer that [wait] reads, and the log captured in memory.
#pragma once

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/tween_registry.h"
#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "interpreter/orvenda.h"
#include "platform/native_path.h"
#include "support/fake_input_device.h"
#include "support/temp_dir.h"

class ScenarioHarness : public ::testing::Test {
 protected:
  // Test clocks never start at 0, which means "not started" to many timers.
  static constexpr uint32_t kStartTime = 10000;

  void SetUp() override {
    now = kStartTime;
    CTimer::getInstance()->setClock([this] { return now; });
    CTimer::getInstance()->setSleep([this](uint32_t ms) { now += ms; });
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("ini.Charset", "utf-8");
    // Debug mode 2 collects the log in memory, where the tests read it.
    settings->setInt("ini.DebugMode", 2);
    settings->setInt("ini.DebugLevel", 3);
    settings->setString("GameDataPath", game.path());
    settings->setString("SaveDataPath", game.path());
    devices = std::make_shared<FakeInputState>();
    orvenda = std::make_unique<COrvenda>(nullptr, std::make_unique<FakeInputDevice>(devices));
    orvenda->showMessageBox = [](const char*, const char*) {};
  }

  void TearDown() override {
    orvenda.reset();
    CDynamicVariables::destroyInstance();
    CTimer::destroyInstance();
    resetPackTables();
    setFileNameCharsetKind(0);
    clearNativePathCache();
  }

  // Writes a script into the game folder; returns the name scripts use.
  std::string script(const std::string& name, const std::string& text) {
    game.write(name, text);
    return game / name;
  }

  // Boots with the given script as boot script; false on success.
  bool boot(const std::string& bootName) {
    CDynamicVariables::getInstance()->setString("ini.Boot", bootName);
    return orvenda->start();
  }

  // One frame after `elapsed` milliseconds.
  void frame(uint32_t elapsed = 16) {
    now += elapsed;
    orvenda->update(static_cast<int32_t>(now));
  }

  // Keys and mouse buttons as the next frame will find them.
  void press(SDL_Scancode key) { devices->keys[key] = 1; }
  void release(SDL_Scancode key) { devices->keys[key] = 0; }
  void pressButtons(uint32_t mask) { devices->buttons |= mask; }
  void releaseButtons(uint32_t mask) { devices->buttons &= ~mask; }
  // One frame in which the key goes down; it is up again for the next one.
  void tap(SDL_Scancode key, uint32_t elapsed = 16) {
    press(key);
    frame(elapsed);
    release(key);
  }
  void click(uint32_t elapsed = 16) {
    pressButtons(SDL_BUTTON_LMASK);
    frame(elapsed);
    releaseButtons(SDL_BUTTON_LMASK);
  }

  std::vector<std::string> takeLog() {
    std::vector<std::string> lines;
    const std::string& text = orvenda->debugChannelText;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    orvenda->debugChannelText.clear();
    return lines;
  }

  // The trace lines only, each without the file name and its indentation:
  // "(3): wait time=\"100\"".
  std::vector<std::string> takeTrace() {
    std::vector<std::string> out;
    for (std::string line : takeLog()) {
      size_t first = line.find_first_not_of(' ');
      line.erase(0, first == std::string::npos ? line.size() : first);
      size_t paren = line.find("(");
      if (paren == std::string::npos || line.find("): ", paren) == std::string::npos) {
        out.push_back(line);
        continue;
      }
      // Tags of subsystems missing from the build say so; that is no trace.
      if (line.find("このタグはこのビルドでは使用できません") != std::string::npos) continue;
      out.push_back(line.substr(paren));
    }
    return out;
  }

  // Runs more lines on the booted interpreter from a script file of their
  // own, without a boot between, and expects them to reach the [stop].
  void more(const std::string& lines) {
    const std::string name = script("m" + std::to_string(scripts++) + ".iet", lines + "\n[stop]\n");
    ASSERT_FALSE(orvenda->jump(name, ""));
    orvenda->setStatus(COrvenda::RUN);
    frame();
    ASSERT_EQ(COrvenda::STOP, status());
  }

  COrvenda::STATUS status() const { return orvenda->getStatus(); }

  TempDir game;
  std::shared_ptr<FakeInputState> devices;
  uint32_t now = kStartTime;
  std::unique_ptr<COrvenda> orvenda;
  // Numbers the script files a test writes, so that each has a name of its own.
  int scripts = 0;
};

// The same with the process-wide tween registry empty at the start and at
// the end: for pages whose characters and links start tweens, which would
// otherwise outlive the engine that made them.
class TweenScenarioHarness : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    resetTweensForTesting();
  }
  void TearDown() override {
    ScenarioHarness::TearDown();
    resetTweensForTesting();
  }
  // A fresh engine for every case of a table after the first (numbered
  // from 0).
  void freshEngineFor(int caseNumber) {
    if (caseNumber == 0) return;
    TearDown();
    SetUp();
  }
};
