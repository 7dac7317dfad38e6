// Clicks land where they are drawn, in a real window on an X server of the
// test's own with a window manager, on both renderers: a game of 640 x 480
// with a clickable layer (and one that reaches past the screen under the
// bars), a link, a slider and a text field is played with the X server's
// own pointer, as a player's hand would, in windows of 1280 x 960, 1000 x
// 450 (bars left and right), full screen (bars above and below) and back,
// and 1:1. Where each target lies in the window is worked out here from
// the window's size alone: the game scaled by the smaller ratio and
// centred. A click on each target takes it, a click beside it or on a bar
// takes none, a slider drag moves its value by the distance in the game,
// and the link brightens under the pointer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "interpreter/orvenda_game.h"
#include "interpreter/orvenda_input.h"
#include "platform/event_pump.h"
#include "platform/native_path.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/text_field.h"
#include "shell/window_sizing.h"
#include "support/private_x_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/x_display.h"
#include "text/linkable_text_layer.h"

// Last: Xlib's macros must not meet the engine's headers.
#include "support/x_window_tools.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGameW = 640;
constexpr int kGameH = 480;
constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;

// Targets in game pixels. The edge layer reaches 200 pixels past the
// screen's left, right and top, where bars hide it.
constexpr int kButtonX = 400, kButtonY = 100, kButtonSide = 200;
constexpr int kTrackX = 100, kTrackY = 420, kTrackW = 220, kKnobSide = 20;
constexpr int kLinkX = 40, kLinkY = 200, kLinkSize = 32;
constexpr int kFieldX = 40, kFieldY = 300, kFieldW = 240, kFieldH = 32;

const char* const kScript =
    "[var name=hits data=0]\n"
    "[var name=edges data=0]\n"
    "[var name=links data=0]\n"
    "[var name=vol data=50]\n"
    "[lyc id=a_edge width=1040 height=140 color=203040]\n"
    "[lyprop id=a_edge left=-200 top=-100]\n"
    "[setonclick id=a_edge label=edge call=1]\n"
    "[lyc id=b_button width=200 height=200 color=c04040]\n"
    "[lyprop id=b_button left=400 top=100]\n"
    "[setonclick id=b_button label=hit call=1]\n"
    "[flip]\n"
    "[slider id=vol x=100 y=420 width=1 background_path=track.png controller_path=knob.png var_min=0 var_max=200 "
    "var_name=vol]\n"
    "[font left=40 top=200 width=400 height=48 size=32 color=ffffff]\n"
    "[link label=linked call=1]MMMMMM[/link]\n"
    "[ime type=field left=40 top=300 width=240 height=32 varname=typed default=abcdefgh]\n"
    "[stop]\n"
    "*edge\n"
    "[var name=edges data=\"$edges + 1\"]\n"
    "[return]\n"
    "*hit\n"
    "[var name=hits data=\"$hits + 1\"]\n"
    "[return]\n"
    "*linked\n"
    "[var name=links data=\"$links + 1\"]\n"
    "[linkreset]\n"
    "[return]\n";

std::string pngOf(int width, int height, uint32_t colour) {
  auto surface = std::make_shared<CSurface>();
  if (surface->create(width, height, ISurface::PIXEL_BITS_24, 0)) return {};
  surface->lock();
  surface->fill(static_cast<int>(colour));
  surface->unlock();
  PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
  if (CPng().save(surface, png, 6)) return {};
  return std::string(reinterpret_cast<const char*>(png.bytes), static_cast<size_t>(png.position));
}

// Where the window shows the game, worked out from its size: scaled by the
// smaller ratio, centred.
struct Shown {
  int width;
  int height;
  double scale;
  double offsetX;
  double offsetY;

  static Shown in(int width, int height) {
    const double scale = std::min(static_cast<double>(width) / kGameW, static_cast<double>(height) / kGameH);
    return {width, height, scale, (width - kGameW * scale) / 2, (height - kGameH * scale) / 2};
  }
  // The window pixel under the middle of game pixel (x, y).
  int windowX(int x) const { return static_cast<int>(std::floor(offsetX + (x + 0.5) * scale)); }
  int windowY(int y) const { return static_cast<int>(std::floor(offsetY + (y + 0.5) * scale)); }
  bool hasBars() const { return offsetX >= 4 || offsetY >= 4; }
};

class PointerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDirectory_ = fs::current_path();
    if (!server_.isUp()) GTEST_SKIP() << server_.skipReason();
    if (!server_.startClient("openbox") || !x_window_tools::windowManagerRuns(server_.display()))
      GTEST_SKIP() << "no window manager (openbox: run scripts/setup)";
    displayName_.emplace("DISPLAY", server_.display());
    softwareGl_.emplace("LIBGL_ALWAYS_SOFTWARE", "1");
    pointer_.emplace(server_.display());
    if (!pointer_->isUp()) GTEST_SKIP() << "no XTest on the X server (libXtst6)";
    CDynamicVariables::destroyInstance();
    resetPackTables();
    clearNativePathCache();
    game_.write("system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nRESIZABLE=1\nBOOT=main.iet\n");
    game_.write("main.iet", kScript);
    game_.write("track.png", pngOf(kTrackW, kKnobSide, 0x404040));
    game_.write("knob.png", pngOf(kKnobSide, kKnobSide, 0xE0E0E0));
  }
  void TearDown() override {
    window_.reset();
    interpreter_.reset();
    display_.reset();
    fs::current_path(previousDirectory_);
    CDynamicVariables::destroyInstance();
    CTimer::destroyInstance();
    resetPackTables();
    clearNativePathCache();
  }

  // The program's start-up, up to its message loop, which the test runs a
  // frame at a time.
  void start(bool openGl) {
    display_.emplace();
    if (!display_->isUp()) GTEST_SKIP() << display_->skipReason();
    renderer_.emplace("ORVENDA_RENDERER", openGl ? "opengl" : "software");
    std::vector<std::string> arguments{game_.path()};
    if (!openGl) arguments.push_back("-fsr");
    CommandLineArguments parsed;
    parseCommandLine(joinCommandLine(arguments), parsed);
    const CStartupPlan plan = planStartup(parsed, "");
    window_ = std::make_unique<CMainWindow>([this](CMainWindow& owner) {
      auto made = std::make_shared<COrvendaGame>(owner.getHandle(), [&owner]() -> CWindowHandle {
        return owner.remakeWithoutOpenGl() ? CWindowHandle() : owner.getHandle();
      });
      interpreter_ = made;
      return made;
    });
    window_->setRendererWindow(openGl ? RendererWindow::OpenGl : RendererWindow::Plain);
    ASSERT_FALSE(window_->create(kCentredOnDesktop, kCentredOnDesktop, kGameW, kGameH, "Orvenda", "",
                                 windowStyleFor(plan.settings), CWindow::kShowDefault, nullptr));
    ASSERT_TRUE(interpreter_);
    ASSERT_EQ(interpreter_->isSoftwareRendering(), !openGl);
    sdlWindow_ = static_cast<SDL_Window*>(window_->getHandle().getNative());
    ASSERT_NE(sdlWindow_, nullptr);
    ASSERT_TRUE(until([this] { return orvenda().textField != nullptr; })) << "the script did not reach its field";
    // The window takes the keyboard and the pointer once clicked.
    ASSERT_TRUE(reaches(kGameW, kGameH));
    clickAt(Shown::in(kGameW, kGameH), 620, 470);
    ASSERT_TRUE(until([this] { return (SDL_GetWindowFlags(sdlWindow_) & SDL_WINDOW_INPUT_FOCUS) != 0; }))
        << "the window never had the focus";
  }

  COrvenda& orvenda() { return interpreter_->getOrvenda(); }
  int variable(const char* name) { return orvenda().variables->getInt(name); }

  // One pass of the program's message loop: the waiting messages, then a
  // paced frame.
  void frame() {
    int exitCode = 0;
    while (CEventPump::pumpOne(exitCode) == CEventPump::Result::Dispatched) {
    }
    window_->getFps().wait();
    window_->update();
    window_->draw();
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // Frames until the condition holds; a loaded machine may take seconds.
  bool until(const std::function<bool()>& condition, int most = 900) {
    for (int i = 0; i < most; ++i) {
      if (condition()) return true;
      frame();
    }
    return condition();
  }

  bool reaches(int width, int height) {
    return until([&] {
      int w = 0, h = 0;
      SDL_GetWindowSizeInPixels(sdlWindow_, &w, &h);
      return w == width && h == height;
    });
  }
  // The window has this size and the game is laid out for it.
  Shown resized(int width, int height) {
    EXPECT_TRUE(reaches(width, height)) << "the window did not reach " << width << "x" << height;
    const Shown shown = Shown::in(width, height);
    const float inputScale = static_cast<float>(1.0 / shown.scale);
    EXPECT_TRUE(until([&] { return std::fabs(orvenda().input->getScale() - inputScale) < 1e-4f; }))
        << "the game was not laid out for " << width << "x" << height;
    frames(3);
    return shown;
  }

  void moveTo(const Shown& shown, int gameX, int gameY) { moveToWindow(shown.windowX(gameX), shown.windowY(gameY)); }
  // The pointer to client pixel (x, y), once the window hears it there. A
  // window the window manager is still moving may take it elsewhere: the
  // move is made again until it lands.
  void moveToWindow(int x, int y) {
    const auto landed = [&] {
      int atX = -1, atY = -1;
      SDL_GetMouseState(&atX, &atY);
      return SDL_GetMouseFocus() == sdlWindow_ && atX == x && atY == y;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
      ASSERT_TRUE(pointer_->moveTo(sdlWindow_, x, y));
      if (until(landed, 60)) break;
    }
    ASSERT_TRUE(landed()) << "the pointer did not reach " << x << "," << y;
    frames(2);
  }
  // The left button down or up, once the game hears it so: the window
  // manager sees a press first and may hand it on frames later.
  void press(bool down) {
    pointer_->press(down);
    EXPECT_TRUE(until([&] { return orvenda().input->getState(1) != 0 ? down : !down; }, 120))
        << "the game did not hear the button " << (down ? "down" : "up");
    frames(2);
  }
  void click() {
    press(true);
    press(false);
  }
  void clickAt(const Shown& shown, int gameX, int gameY) {
    moveTo(shown, gameX, gameY);
    click();
  }

  // The counters of the three click handlers.
  struct Counts {
    int hits, edges, links;
    bool operator==(const Counts& o) const { return hits == o.hits && edges == o.edges && links == o.links; }
  };
  Counts counts() { return {variable("hits"), variable("edges"), variable("links")}; }

  std::shared_ptr<CLinkableTextLayer::COneLink> link() {
    std::shared_ptr<CLinkableTextLayer> layer = orvenda().getCurrentMessageLayer();
    if (!layer || layer->getLinks().empty()) return nullptr;
    return layer->getLinks().front();
  }

  // The mean brightness of the window over the link's first character.
  double linkBrightness(const Shown& shown) {
    const int left = shown.windowX(kLinkX + 1);
    const int top = shown.windowY(kLinkY + 2);
    const int width = shown.windowX(kLinkX + 14) - left + 1;
    const int height = shown.windowY(kLinkY + kLinkSize - 4) - top + 1;
    const std::vector<uint32_t> pixels = x_window_tools::windowRegionPixels(sdlWindow_, left, top, width, height);
    if (pixels.empty()) return -1;
    double sum = 0;
    for (const uint32_t p : pixels) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return sum / (3.0 * static_cast<double>(pixels.size()));
  }

  // Every target at the window's present size.
  void playAt(int width, int height) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Shown shown = resized(width, height);
    // A step of one window pixel is worth more than a game pixel in a
    // window smaller than the game.
    const int slack = shown.scale < 1 ? 1 : 0;

    // The clickable layer, and beside it.
    Counts before = counts();
    clickAt(shown, kButtonX + kButtonSide / 2, kButtonY + kButtonSide / 2);
    EXPECT_EQ(variable("hits"), before.hits + 1) << "a click on the layer";
    before = counts();
    clickAt(shown, kButtonX - 20, kButtonY + kButtonSide / 2);
    EXPECT_TRUE(counts() == before) << "a click beside the layer";
    clickAt(shown, kButtonX + kButtonSide + 20, kButtonY + kButtonSide / 2);
    EXPECT_TRUE(counts() == before) << "a click beside the layer";

    // The layer that reaches past the screen: taken on the screen, never
    // through a bar.
    before = counts();
    clickAt(shown, 320, 20);
    EXPECT_EQ(variable("edges"), before.edges + 1) << "a click on the edge layer";
    if (shown.hasBars()) {
      before = counts();
      if (shown.offsetX >= 4)
        moveToWindow(static_cast<int>(shown.offsetX / 2), shown.windowY(20));
      else
        moveToWindow(shown.windowX(320), static_cast<int>(shown.offsetY / 2));
      click();
      EXPECT_TRUE(counts() == before) << "a click on a bar";
    }

    // The link: brighter under the pointer, taken by a click on it, not
    // beside it.
    moveTo(shown, 600, 470);
    ASSERT_TRUE(link());
    EXPECT_TRUE(until([this] { return !link()->hovered; }, 120)) << "the link was lit with the pointer away";
    frames(40);  // the pulse runs down
    const double dark = linkBrightness(shown);
    ASSERT_GE(dark, 0) << "the window cannot be read";
    moveTo(shown, kLinkX + 8, kLinkY + kLinkSize / 2);
    EXPECT_TRUE(until([this] { return link()->hovered; }, 120)) << "the link was not lit under the pointer";
    double lit = dark;
    for (int i = 0; i < 20; ++i) {
      frames(2);
      lit = std::max(lit, linkBrightness(shown));
    }
    EXPECT_GT(lit, dark + 20) << "the link did not brighten under the pointer";
    before = counts();
    click();
    EXPECT_EQ(variable("links"), before.links + 1) << "a click on the link";
    before = counts();
    clickAt(shown, kLinkX - 20, kLinkY + kLinkSize / 2);
    EXPECT_TRUE(until([this] { return link() && !link()->hovered; }, 120)) << "the link stayed lit beside it";
    EXPECT_TRUE(counts() == before) << "a click beside the link";

    // The slider: a drag from the knob moves the value by the game's
    // distance, there and back; a press beside the track moves nothing.
    const int knobX = kTrackX + variable("vol");
    const int start = variable("vol");
    for (const int distance : {40, 0}) {
      moveTo(shown, knobX + kKnobSide / 2 + (distance == 0 ? 40 : 0), kTrackY + kKnobSide / 2);
      press(true);
      const int from = knobX + kKnobSide / 2 + (distance == 0 ? 40 : 0);
      const int to = knobX + kKnobSide / 2 + distance;
      for (int step = 1; step <= 4; ++step) moveTo(shown, from + (to - from) * step / 4, kTrackY + kKnobSide / 2);
      press(false);
      EXPECT_NEAR(variable("vol"), start + distance, slack) << "a drag to " << distance;
    }
    const int kept = variable("vol");
    moveTo(shown, kTrackX + kTrackW + 20, kTrackY + kKnobSide / 2);
    press(true);
    moveTo(shown, kTrackX + kTrackW - 60, kTrackY + kKnobSide / 2);
    press(false);
    EXPECT_EQ(variable("vol"), kept) << "a drag from beside the track";

    // The text field: a click on it puts the caret where it points, a
    // click beside it leaves the caret.
    ASSERT_TRUE(orvenda().textField);
    const CLineEdit& edit = orvenda().textField->getEdit();
    clickAt(shown, kFieldX + 1, kFieldY + kFieldH / 2);
    EXPECT_EQ(edit.getCaret(), 0u) << "a click at the field's start";
    clickAt(shown, kFieldX + kFieldW + 20, kFieldY + kFieldH / 2);
    EXPECT_EQ(edit.getCaret(), 0u) << "a click beside the field";
    clickAt(shown, kFieldX + kFieldW - 4, kFieldY + kFieldH / 2);
    EXPECT_EQ(edit.getCaret(), edit.getText().size()) << "a click past the field's text";
    EXPECT_EQ(edit.getText(), "abcdefgh");
  }

  // The sizes of the issue in turn: doubled, bars left and right, full
  // screen (bars above and below) and back, and 1:1.
  void playThroughSizes() {
    playAt(kGameW, kGameH);
    SDL_SetWindowSize(sdlWindow_, 1280, 960);
    playAt(1280, 960);
    SDL_SetWindowSize(sdlWindow_, 1000, 450);
    playAt(1000, 450);
    interpreter_->toggleFullscreen();
    playAt(kScreenW, kScreenH);
    interpreter_->toggleFullscreen();
    playAt(1000, 450);
    SDL_SetWindowSize(sdlWindow_, kGameW, kGameH);
    playAt(kGameW, kGameH);
  }

  CPrivateXServer server_;
  std::optional<ScopedEnv> displayName_;
  std::optional<ScopedEnv> softwareGl_;
  std::optional<ScopedEnv> renderer_;
  std::optional<x_window_tools::CXPointer> pointer_;
  std::optional<CXDisplay> display_;
  TempDir game_;
  fs::path previousDirectory_;
  std::shared_ptr<COrvendaGame> interpreter_;
  std::unique_ptr<CMainWindow> window_;
  SDL_Window* sdlWindow_ = nullptr;
};

TEST_F(PointerWindowTest, SoftwareClicksLandWhereTheGameIsDrawnAtEveryWindowSize) {
  start(false);
  playThroughSizes();
}

TEST_F(PointerWindowTest, OpenGlClicksLandWhereTheGameIsDrawnAtEveryWindowSize) {
  start(true);
  playThroughSizes();
}

}  // namespace
