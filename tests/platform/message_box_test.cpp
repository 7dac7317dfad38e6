// The engine's own message box: its text is the UTF-8 message drawn with the
// engine's font, wrapped within the screen, and the window on screen shows
// that picture.
#include "platform/message_box.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdl_video.h"
#include "platform/ui_font.h"

#ifdef ORVENDA_TEST_HAS_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/private_x_server.h"
#include "support/scoped_env.h"
#endif

namespace {

// The start-up report of a game in a deep folder: its path line alone is
// wider than a 1280-pixel screen.
const std::string kDeepFolder =
    "/home/player/ゲーム/とても長い名前のフォルダー/another-folder-with-a-long-name/"
    "yet-another-level-of-folders/and-one-more-for-good-measure/ビジュアルノベル";
const std::string kReport = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + kDeepFolder +
                            "/root.pfs <NG>\nパッチファイル状況: \nホームディレクトリ: " + kDeepFolder +
                            "\nセーブディレクトリ: " + kDeepFolder + "\n起動スクリプトパス: main.iet\n";

#ifdef ORVENDA_TEST_HAS_X11
// SDL's video on the X display, whatever driver the environment asks for.
bool startX11Video() {
  std::optional<std::string> savedDriver;
  if (const char* driver = std::getenv("SDL_VIDEODRIVER")) savedDriver = driver;
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const bool videoUp = !CSdlVideo::start();
  if (savedDriver) {
    setenv("SDL_VIDEODRIVER", savedDriver->c_str(), 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
  return videoUp;
}

// The errors the X server answered, as "error/request" codes. Xlib's own
// handler would end the program at the first.
std::vector<std::string>& xErrors() {
  static std::vector<std::string> errors;
  return errors;
}
int noteXError(Display*, XErrorEvent* error) {
  xErrors().push_back(std::to_string(error->error_code) + "/" + std::to_string(error->request_code));
  return 0;
}

// A pointer event of the server's kind, sent to the window's own client as
// the window system would.
void sendPointerEvent(Display* display, Window window, int type, int x, int y) {
  // A motion's fields lie where a button's do, up to the button itself.
  XEvent event{};
  event.xbutton.type = type;
  event.xbutton.display = display;
  event.xbutton.window = window;
  event.xbutton.root = DefaultRootWindow(display);
  event.xbutton.x = x;
  event.xbutton.y = y;
  event.xbutton.same_screen = True;
  if (type != MotionNotify) event.xbutton.button = Button1;
  if (type == ButtonRelease) event.xbutton.state = Button1Mask;
  XSendEvent(display, window, False, NoEventMask, &event);
}
#endif

std::string withoutSpacesAndLineEnds(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ' && c != '\n') kept += c;
  }
  return kept;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (openMessageBoxFont(font)) GTEST_SKIP() << "no font installed";
  }
  CUiFont font;
};

}  // namespace

TEST_F(MessageBoxTest, TheStartupReportIsWrappedWithinTheScreenAndLosesNothing) {
  const CMessageBoxLayout layout = layoutMessageBox(font, kReport, 1280, 1024);
  EXPECT_LE(layout.width, 1280 - 2 * 32);
  EXPECT_LE(layout.height, 1024);
  EXPECT_LE(layout.text.x + layout.text.width, layout.width);
  ASSERT_GE(layout.lines.size(), 8u);
  EXPECT_EQ("起動スクリプトの読み込みに失敗しました。", layout.lines[0]);
  EXPECT_EQ("", layout.lines[1]);
  std::string joined;
  for (const std::string& line : layout.lines) {
    EXPECT_LE(font.measure(line), layout.text.width) << line;
    joined += line + "\n";
  }
  // Every character is there, in order; only spaces at breaks go.
  EXPECT_EQ(withoutSpacesAndLineEnds(kReport), withoutSpacesAndLineEnds(joined));
  EXPECT_EQ(static_cast<int>(layout.lines.size()), layout.visibleLines) << "the report fits without scrolling";

  // A small screen narrows the box; a short message keeps it small.
  const CMessageBoxLayout small = layoutMessageBox(font, kReport, 640, 480);
  EXPECT_LE(small.width, 640 - 2 * 32);
  EXPECT_LE(small.height, 480);
  for (const std::string& line : small.lines) EXPECT_LE(font.measure(line), small.text.width) << line;
  const CMessageBoxLayout brief = layoutMessageBox(font, "テスト", 1280, 1024);
  EXPECT_EQ(std::vector<std::string>{"テスト"}, brief.lines);
  EXPECT_LT(brief.width, 400);
}

TEST_F(MessageBoxTest, LinesBreakAtSpacesSeparatorsAndBetweenJapaneseCharacters) {
  struct Case {
    std::string text;
    std::string fits;  // the widest line allowed
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"alpha beta gamma", "alpha beta", {"alpha beta", "gamma"}},
      {"alpha    beta", "alpha", {"alpha", "beta"}},  // spaces at a break go
      {"/home/user/games/x/y", "/home/user/games/", {"/home/user/games/", "x/y"}},
      {"aaaaaaaaaa", "aaaaa", {"aaaaa", "aaaaa"}},  // a word wider than the line is cut
      {"あいうえおかきくけこ", "あいうえお", {"あいうえお", "かきくけこ"}},
      {"あいうえ。", "あいうえ", {"あいう", "え。"}},  // "。" never begins a line
      {"あいう「えお", "あいう「", {"あいう", "「えお"}},  // "「" never ends one
      {"one\r\n\r\ntwo\n", "one two three", {"one", "", "two"}},
      {"", "x", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.lines, wrapMessageText(font, c.text, font.measure(c.fits))) << c.text;
  }
}

TEST_F(MessageBoxTest, TextTallerThanTheScreenScrolls) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  const CMessageBoxLayout layout = layoutMessageBox(font, text, 1280, 1024);
  EXPECT_LE(layout.height, 1024 - 2 * 32);
  ASSERT_EQ(200u, layout.lines.size());
  EXPECT_LT(layout.visibleLines, 200);
  EXPECT_EQ(200 - layout.visibleLines, layout.lastFirstLine());
  EXPECT_GE(layout.visibleLines * layout.lineHeight, layout.text.height - layout.lineHeight);
}

TEST_F(MessageBoxTest, TheBoxShowsTheMessageInTheEnginesFont) {
  const CMessageBoxLayout layout = layoutMessageBox(font, kReport, 1280, 1024);
  const std::vector<uint32_t> box = paintMessageBox(layout, font, MessageBoxKind::Error, 0, false);
  ASSERT_EQ(static_cast<size_t>(layout.width) * layout.height, box.size());
  const int w = layout.width;
  // The first line's band holds exactly the Japanese sentence drawn on the
  // box's white at the text's left edge, level somewhere in its line.
  const std::string sentence = "起動スクリプトの読み込みに失敗しました。";
  const int top = layout.text.y;
  bool found = false;
  for (int dy = 0; dy + font.getPixelHeight() <= layout.lineHeight && !found; ++dy) {
    std::vector<uint32_t> alone(box.size(), 0xFFFFFF);
    font.draw(alone.data(), w, 0, 0, w, layout.height, layout.text.x, top + dy, sentence, 0x000000);
    bool same = true;
    for (int y = top; y < top + layout.lineHeight && same; ++y) {
      for (int x = layout.text.x; x < layout.text.x + layout.text.width; ++x) {
        if (box[static_cast<size_t>(y) * w + x] != alone[static_cast<size_t>(y) * w + x]) {
          same = false;
          break;
        }
      }
    }
    found = same;
  }
  EXPECT_TRUE(found) << "the first line is not the sentence in the engine's font";
  // Ink reaches the text's right part (the wrapped path) and never the margin.
  int inkRight = 0;
  for (int y = layout.text.y; y < layout.text.y + layout.text.height; ++y) {
    for (int x = layout.text.x; x < w; ++x) {
      if (box[static_cast<size_t>(y) * w + x] != 0xFFFFFF) inkRight = std::max(inkRight, x);
    }
  }
  EXPECT_GT(inkRight, layout.text.x + layout.text.width * 3 / 4);
  EXPECT_LT(inkRight, layout.text.x + layout.text.width);
}

// Under X, showMessageBox puts up the engine's box as a window of its own,
// showing the painted picture pixel for pixel; Return closes it, and an
// event of another window that came meanwhile is still in the queue.
TEST_F(MessageBoxTest, TheWindowOnScreenShowsThePaintedBox) {
#ifndef ORVENDA_TEST_HAS_X11
  GTEST_SKIP() << "built without Xlib";
#else
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; run under Xvfb, as scripts/test does";
  if (!startX11Video()) GTEST_SKIP() << "the X display does not answer: " << SDL_GetError();

  const Uint32 otherEvent = SDL_RegisterEvents(1);
  std::vector<uint32_t> painted;
  std::vector<uint32_t> shown;
  std::string title;
  int pictures = 0;
  setMessageBoxWindowObserver([&](uint32_t windowId, const std::vector<uint32_t>& pixels) {
    if (++pictures > 1) return;
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    ASSERT_NE(nullptr, window);
    title = SDL_GetWindowTitle(window);
    painted = pixels;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
      Display* display = info.info.x11.display;
      XSync(display, False);
      if (XImage* image = XGetImage(display, info.info.x11.window, 0, 0, width, height, AllPlanes, ZPixmap)) {
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) shown.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        }
        XDestroyImage(image);
      }
    }
    SDL_Event other{};
    other.type = otherEvent;
    SDL_PushEvent(&other);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = windowId;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_RETURN;
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&key);
  });
  ::testing::internal::CaptureStderr();
  showMessageBox(MessageBoxKind::Error, "起動エラー", kReport);
  const std::string err = ::testing::internal::GetCapturedStderr();
  setMessageBoxWindowObserver(nullptr);

  EXPECT_EQ("起動エラー: " + kReport + "\n", err) << "standard error keeps the text";
  ASSERT_GE(pictures, 1) << "no box of the engine's own was shown";
  EXPECT_EQ("起動エラー", title);
  int desktopWidth = 0, desktopHeight = 0;
  ASSERT_TRUE(getDesktopSize(desktopWidth, desktopHeight));
  const CMessageBoxLayout layout = layoutMessageBox(font, kReport, desktopWidth, desktopHeight);
  EXPECT_TRUE(paintMessageBox(layout, font, MessageBoxKind::Error, 0, false) == painted)
      << "the box is not the report laid out for the desktop";
  EXPECT_TRUE(shown == painted) << "the window does not show the painted box";
  bool otherKept = false;
  for (SDL_Event event; SDL_PollEvent(&event) != 0;) otherKept = otherKept || event.type == otherEvent;
  EXPECT_TRUE(otherKept) << "another window's event was lost";
  CSdlVideo::release();
#endif
}

// The player clicks the box's OK as soon as it shows, as at each save that
// a game's first copy keeps its second copy out of. The click reaches the
// box as the window system's own events, while the box waits for one; no
// box, however quickly closed, may leave the X server an error to answer
// when the video closes at the game's end (Xlib's handler ends the program
// there, half-way through its close). The race it takes is lost in some
// closes only: many boxes are shown.
TEST_F(MessageBoxTest, BoxesClosedByAClickLeaveTheDisplayWithoutErrors) {
#ifndef ORVENDA_TEST_HAS_X11
  GTEST_SKIP() << "built without Xlib";
#else
  // A server of its own: its clicks and the load it puts on the server must
  // not meet the boxes and windows of the tests that run beside it.
  CPrivateXServer server;
  if (!server.isUp()) GTEST_SKIP() << server.skipReason();
  ScopedEnv display("DISPLAY", server.display());
  Display* player = XOpenDisplay(nullptr);
  if (player == nullptr) GTEST_SKIP() << "the X display does not answer";
  xErrors().clear();
  // Set before SDL starts: SDL keeps it as the handler it gives the errors
  // on to, and puts it back before it closes its connections.
  XErrorHandler before = XSetErrorHandler(noteXError);
  if (!startX11Video()) {
    XSetErrorHandler(before);
    XCloseDisplay(player);
    GTEST_SKIP() << "the X display does not answer: " << SDL_GetError();
  }
  constexpr int kBoxes = 60;
  const std::string text = "セーブできませんでした。";
  int desktopWidth = 0, desktopHeight = 0;
  (void)getDesktopSize(desktopWidth, desktopHeight);
  const CMessageBoxLayout layout = layoutMessageBox(font, text, desktopWidth, desktopHeight);
  const int x = layout.button.x + layout.button.width / 2;
  const int y = layout.button.y + layout.button.height / 2;

  // The box on screen now: its X window and SDL's id; 0 when none.
  std::atomic<unsigned long> boxWindow{0};
  std::atomic<uint32_t> boxId{0};
  std::atomic<bool> finished{false};
  std::atomic<int> unanswered{0};
  setMessageBoxWindowObserver([&](uint32_t windowId, const std::vector<uint32_t>&) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    boxId = windowId;
    boxWindow = info.info.x11.window;
  });
  // Another program drawing meanwhile (the game's first copy): the server
  // is busy when the box closes, and takes the box's requests in its own
  // order.
  Display* painter = XOpenDisplay(nullptr);
  std::thread painting([&] {
    if (painter == nullptr) return;
    const int width = std::max(1, std::min(desktopWidth, 1280));
    const int height = std::max(1, std::min(desktopHeight, 1024));
    const Window canvas = XCreateSimpleWindow(painter, DefaultRootWindow(painter), 0, 0, width, height, 0, 0, 0);
    XMapWindow(painter, canvas);
    const GC gc = XCreateGC(painter, canvas, 0, nullptr);
    unsigned long colour = 0;
    while (!finished) {
      XSetForeground(painter, gc, colour += 0x010203);
      XFillRectangle(painter, canvas, gc, 0, 0, width, height);
      if ((colour & 0xFF) % 16 == 0) XSync(painter, False); else XFlush(painter);
    }
    XFreeGC(painter, gc);
    XDestroyWindow(painter, canvas);
    XSync(painter, False);
  });
  // The player, on a connection of their own.
  std::thread clicks([&] {
    unsigned long clicked = 0;
    int tries = 0;
    auto since = std::chrono::steady_clock::now();
    while (!finished) {
      const unsigned long window = boxWindow;
      if (window == 0 || (window == clicked && std::chrono::steady_clock::now() - since < std::chrono::milliseconds(500))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      tries = window == clicked ? tries + 1 : 0;
      since = std::chrono::steady_clock::now();
      clicked = window;
      if (tries >= 10) {
        // The clicks did not close it: the box ends another way, and the
        // test fails below rather than hanging.
        ++unanswered;
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = boxId;
        key.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&key);
        continue;
      }
      // A moment to settle first, as a player's hand takes (a click that
      // comes with the box's focus is not the box's); a click lost is
      // made again.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      sendPointerEvent(player, window, MotionNotify, x, y);
      sendPointerEvent(player, window, ButtonPress, x, y);
      sendPointerEvent(player, window, ButtonRelease, x, y);
      XFlush(player);
    }
  });
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < kBoxes; ++i) showMessageBox(MessageBoxKind::Information, "セーブ", text);
  (void)::testing::internal::GetCapturedStderr();
  finished = true;
  clicks.join();
  painting.join();
  if (painter != nullptr) XCloseDisplay(painter);
  setMessageBoxWindowObserver(nullptr);
  CSdlVideo::release();
  XSetErrorHandler(before);
  XCloseDisplay(player);

  EXPECT_EQ(0, unanswered.load()) << "boxes the click did not close";
  std::string errors;
  for (const std::string& error : xErrors()) errors += " " + error;
  EXPECT_TRUE(xErrors().empty()) << "X errors (error/request):" << errors;
#endif
}
