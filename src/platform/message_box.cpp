#include "platform/message_box.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/sdl_video.h"
#include "platform/shown_text.h"
#include "platform/ui_font.h"
#include "platform/utf8.h"

namespace {

MessageBoxSink messageBoxSink;

bool isDisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = SDL_getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The Windows face of Japanese message boxes; the alias table gives its
// stand-in (IPAPGothic), and a face that lacks a character borrows it.
constexpr const char* kBoxFace = "MS UI Gothic";
constexpr int kBoxFontHeight = 16;
constexpr int kBoxLineHeight = 22;
constexpr int kBoxPadding = 16;
constexpr int kBoxIconSize = 32;
constexpr int kBoxIconGap = 12;
constexpr int kBoxButtonWidth = 88;
constexpr int kBoxButtonHeight = 28;
constexpr int kBoxFooterHeight = kBoxButtonHeight + 2 * 12;
constexpr int kBoxScreenMargin = 32;
constexpr int kBoxWidest = 960;
constexpr int kBoxNarrowest = 280;
constexpr int kBoxScrollBar = 6;
constexpr size_t kKeptEvents = 10000;
// How long the box sleeps when no event is waiting: quicker than a click.
constexpr int kBoxPollMilliseconds = 10;

constexpr uint32_t kBoxGround = 0xFFFFFF;
constexpr uint32_t kBoxFooter = 0xF0F0F0;
constexpr uint32_t kBoxFooterLine = 0xDFDFDF;
constexpr uint32_t kBoxText = 0x000000;
constexpr uint32_t kBoxButton = 0xE1E1E1;
constexpr uint32_t kBoxButtonPressed = 0xCCE4F7;
constexpr uint32_t kBoxFocus = 0x0078D7;
constexpr uint32_t kBoxThumb = 0xA6A6A6;
constexpr uint32_t kBoxErrorIcon = 0xC42B1C;
constexpr uint32_t kBoxInformationIcon = 0x0063B1;
constexpr uint32_t kBoxIconMark = 0xFFFFFF;

struct CBoxCharacter {
  uint32_t codePoint = 0;
  size_t at = 0;  // byte offset
  size_t size = 0;
  int advance = 0;
};

bool isBoxSpace(uint32_t cp) { return cp == ' ' || cp == 0x3000; }

// Japanese text has no spaces: a line may end between any two of its
// characters.
bool isWideCharacter(uint32_t cp) { return cp >= 0x2E80 && !(cp >= 0xFE00 && cp <= 0xFE0F); }

bool isIn(uint32_t cp, const char32_t* set) {
  for (; *set != 0; ++set) {
    if (*set == cp) return true;
  }
  return false;
}

// Marks that must not begin a line, and those that must not end one.
bool mayNotBeginLine(uint32_t cp) {
  return isIn(cp, U",.;:!?)]}、。，．・：；？！゛゜ヽヾゝゞ々ー’”）〕］｝〉》」』】ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ");
}
bool mayNotEndLine(uint32_t cp) { return isIn(cp, U"([{（〔［｛〈《「『【‘“"); }

bool mayBreakBetween(uint32_t before, uint32_t after) {
  if (mayNotBeginLine(after) || mayNotEndLine(before) || isBoxSpace(after)) return false;
  if (isBoxSpace(before) || before == '/' || before == '\\') return true;
  return isWideCharacter(before) || isWideCharacter(after);
}

std::vector<CBoxCharacter> charactersOf(CUiFont& font, const std::string& text) {
  std::vector<CBoxCharacter> characters;
  for (size_t at = 0; at < text.size();) {
    CBoxCharacter c;
    c.at = at;
    uint32_t cp = 0;
    const size_t n = decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at, cp);
    c.size = n == 0 ? 1 : n;
    c.codePoint = n == 0 ? static_cast<unsigned char>(text[at]) : cp;
    c.advance = font.measure(text.substr(at, c.size));
    characters.push_back(c);
    at += c.size;
  }
  return characters;
}

void wrapParagraph(CUiFont& font, const std::string& text, int width, std::vector<std::string>& lines) {
  const std::vector<CBoxCharacter> characters = charactersOf(font, text);
  if (characters.empty()) {
    lines.emplace_back();
    return;
  }
  auto emit = [&](size_t from, size_t to) {
    while (to > from && isBoxSpace(characters[to - 1].codePoint)) --to;
    const size_t begin = characters[from].at;
    const size_t end = to > from ? characters[to - 1].at + characters[to - 1].size : begin;
    lines.push_back(text.substr(begin, end - begin));
  };
  size_t lineStart = 0;
  size_t lastBreak = 0;  // a break may come before this character; 0: none yet
  int lineWidth = 0;
  for (size_t k = 0; k < characters.size(); ++k) {
    const CBoxCharacter& c = characters[k];
    if (k > lineStart && mayBreakBetween(characters[k - 1].codePoint, c.codePoint)) lastBreak = k;
    // Spaces may hang past the edge: they are dropped at the break.
    while (k > lineStart && !isBoxSpace(c.codePoint) && lineWidth + c.advance > width) {
      const size_t at = lastBreak > lineStart ? lastBreak : k;
      emit(lineStart, at);
      lineStart = at;
      while (lineStart < k && isBoxSpace(characters[lineStart].codePoint)) ++lineStart;
      lastBreak = 0;
      lineWidth = 0;
      for (size_t i = lineStart; i < k; ++i) lineWidth += characters[i].advance;
    }
    lineWidth += c.advance;
  }
  if (lineStart < characters.size()) emit(lineStart, characters.size());
}

void fillBoxRect(std::vector<uint32_t>& pixels, int pitch, int height, int x, int y, int w, int h, uint32_t colour) {
  const int left = std::max(0, x);
  const int top = std::max(0, y);
  const int right = std::min(pitch, x + w);
  const int bottom = std::min(height, y + h);
  for (int row = top; row < bottom; ++row) {
    for (int column = left; column < right; ++column) pixels[static_cast<size_t>(row) * pitch + column] = colour;
  }
}

uint32_t mixColour(uint32_t from, uint32_t to, int coverage) {
  auto channel = [&](int shift) {
    const int a = static_cast<int>((from >> shift) & 0xFF);
    const int b = static_cast<int>((to >> shift) & 0xFF);
    return static_cast<uint32_t>(a + (b - a) * coverage / 255) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The icon at the box's left: a red disc with a white cross for an error, a
// blue one with an "i" for information; edges smoothed by 4 x 4 samples.
void paintBoxIcon(std::vector<uint32_t>& pixels, int pitch, const CMessageBoxLayout::CBox& box, MessageBoxKind kind) {
  const double size = box.width;
  const double centre = size / 2;
  const bool error = kind == MessageBoxKind::Error;
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      int disc = 0;
      int mark = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double px = x + (sx + 0.5) / 4;
          const double py = y + (sy + 0.5) / 4;
          if (std::hypot(px - centre, py - centre) > centre) continue;
          ++disc;
          bool inMark = false;
          if (error) {
            const double a = size * 0.31;
            const double b = size * 0.69;
            inMark = distanceToSegment(px, py, a, a, b, b) < size * 0.07 ||
                     distanceToSegment(px, py, a, b, b, a) < size * 0.07;
          } else {
            inMark = std::hypot(px - centre, py - size * 0.27) < size * 0.08 ||
                     (std::abs(px - centre) < size * 0.07 && py > size * 0.41 && py < size * 0.78);
          }
          if (inMark) ++mark;
        }
      }
      if (disc == 0) continue;
      uint32_t& d = pixels[static_cast<size_t>(box.y + y) * pitch + box.x + x];
      const uint32_t colour = mixColour(error ? kBoxErrorIcon : kBoxInformationIcon, kBoxIconMark, mark * 255 / 16);
      d = mixColour(d, colour, disc * 255 / 16);
    }
  }
}

// Tests look at the window through this (see setMessageBoxWindowObserver).
std::function<void(uint32_t, const std::vector<uint32_t>&)>& windowObserver() {
  static std::function<void(uint32_t, const std::vector<uint32_t>&)> observer;
  return observer;
}

// Which window an event is for; 0 for events of no window.
uint32_t windowOfEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    default: return 0;
  }
}

bool presentBox(SDL_Window* window, std::vector<uint32_t>& pixels, int width, int height) {
  SDL_Surface* screen = SDL_GetWindowSurface(window);
  if (screen == nullptr) return true;
  SDL_Surface* view =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_XRGB8888);
  if (view == nullptr) return true;
  SDL_SetSurfaceBlendMode(view, SDL_BLENDMODE_NONE);
  const bool failed = SDL_UpperBlit(view, nullptr, screen, nullptr) != 0 || SDL_UpdateWindowSurface(window) != 0;
  SDL_FreeSurface(view);
  return failed;
}

}  // namespace

void setMessageBoxWindowObserver(std::function<void(uint32_t windowId, const std::vector<uint32_t>& pixels)> observer) {
  windowObserver() = std::move(observer);
}

bool openMessageBoxFont(CUiFont& font) { return font.open(kBoxFace, kBoxFontHeight); }

std::vector<std::string> wrapMessageText(CUiFont& font, const std::string& utf8Text, int width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = utf8Text.find('\n', start);
    std::string paragraph = utf8Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    std::replace(paragraph.begin(), paragraph.end(), '\t', ' ');
    // A text's last line end ends its last line; it starts no new one.
    if (end == std::string::npos && paragraph.empty() && start > 0) break;
    wrapParagraph(font, paragraph, std::max(1, width), lines);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

CMessageBoxLayout layoutMessageBox(CUiFont& font, const std::string& utf8Text, int screenWidth, int screenHeight) {
  CMessageBoxLayout layout;
  layout.lineHeight = kBoxLineHeight;
  const int textX = kBoxPadding + kBoxIconSize + kBoxIconGap;
  int widest = kBoxWidest;
  if (screenWidth > 0) widest = std::max(std::min(screenWidth - 2 * kBoxScreenMargin, kBoxWidest), std::min(screenWidth, 200));
  const int narrowest = std::min(kBoxNarrowest, widest);
  layout.lines = wrapMessageText(font, utf8Text, widest - textX - kBoxPadding);
  int longest = 0;
  for (const std::string& line : layout.lines) longest = std::max(longest, font.measure(line));
  layout.width = std::clamp(textX + longest + kBoxPadding, narrowest, widest);

  const int lines = static_cast<int>(layout.lines.size());
  const int tallest = screenHeight > 0 ? std::max(screenHeight - 2 * kBoxScreenMargin, 120) : 700;
  const int room = tallest - 2 * kBoxPadding - kBoxFooterHeight;
  layout.visibleLines = std::clamp(room / kBoxLineHeight, 1, std::max(1, lines));
  const int textHeight = layout.visibleLines * kBoxLineHeight;
  const int content = std::max(kBoxIconSize, textHeight);
  layout.height = kBoxPadding + content + kBoxPadding + kBoxFooterHeight;
  layout.icon = {kBoxPadding, kBoxPadding, kBoxIconSize, kBoxIconSize};
  // A short text sits level with the icon's middle.
  layout.text = {textX, kBoxPadding + (content - textHeight) / 2, layout.width - textX - kBoxPadding, textHeight};
  layout.button = {layout.width - kBoxPadding - kBoxButtonWidth, layout.height - kBoxFooterHeight + 12, kBoxButtonWidth,
                   kBoxButtonHeight};
  return layout;
}

std::vector<uint32_t> paintMessageBox(const CMessageBoxLayout& layout, CUiFont& font, MessageBoxKind kind,
                                      int firstLine, bool buttonPressed) {
  const int w = layout.width;
  const int h = layout.height;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), kBoxGround);
  const int footerTop = h - kBoxFooterHeight;
  fillBoxRect(pixels, w, h, 0, footerTop, w, kBoxFooterHeight, kBoxFooter);
  fillBoxRect(pixels, w, h, 0, footerTop, w, 1, kBoxFooterLine);
  paintBoxIcon(pixels, w, layout.icon, kind);

  const CMessageBoxLayout::CBox& text = layout.text;
  firstLine = std::clamp(firstLine, 0, layout.lastFirstLine());
  const int cellOffset = (layout.lineHeight - font.getPixelHeight()) / 2;
  for (int i = 0; i < layout.visibleLines; ++i) {
    const size_t index = static_cast<size_t>(firstLine + i);
    if (index >= layout.lines.size()) break;
    const int y = text.y + i * layout.lineHeight;
    font.draw(pixels.data(), w, text.x, text.y, text.x + text.width, text.y + text.height, text.x, y + cellOffset,
              layout.lines[index], kBoxText);
  }
  if (layout.lastFirstLine() > 0) {
    // Where the shown lines lie in the whole text.
    const int track = text.height;
    const int total = static_cast<int>(layout.lines.size());
    const int thumb = std::max(12, track * layout.visibleLines / total);
    const int top = text.y + (track - thumb) * firstLine / layout.lastFirstLine();
    fillBoxRect(pixels, w, h, w - kBoxPadding + (kBoxPadding - kBoxScrollBar) / 2, top, kBoxScrollBar, thumb,
                kBoxThumb);
  }

  const CMessageBoxLayout::CBox& button = layout.button;
  fillBoxRect(pixels, w, h, button.x, button.y, button.width, button.height,
              buttonPressed ? kBoxButtonPressed : kBoxButton);
  // The one button has the focus: Enter or Space presses it.
  for (int ring = 0; ring < 2; ++ring) {
    fillBoxRect(pixels, w, h, button.x + ring, button.y + ring, button.width - 2 * ring, 1, kBoxFocus);
    fillBoxRect(pixels, w, h, button.x + ring, button.y + button.height - 1 - ring, button.width - 2 * ring, 1,
                kBoxFocus);
    fillBoxRect(pixels, w, h, button.x + ring, button.y + ring, 1, button.height - 2 * ring, kBoxFocus);
    fillBoxRect(pixels, w, h, button.x + button.width - 1 - ring, button.y + ring, 1, button.height - 2 * ring,
                kBoxFocus);
  }
  const int labelWidth = font.measure("OK");
  font.draw(pixels.data(), w, button.x + 2, button.y + 2, button.x + button.width - 2, button.y + button.height - 2,
            button.x + (button.width - labelWidth) / 2, button.y + (button.height - font.getPixelHeight()) / 2, "OK",
            kBoxText);
  return pixels;
}

bool runMessageBoxWindow(MessageBoxKind kind, const std::string& caption, const std::string& utf8Text,
                         CWindowHandle owner) {
  CUiFont font;
  if (openMessageBoxFont(font)) return true;
  int screenWidth = 0;
  int screenHeight = 0;
  (void)getDesktopSize(screenWidth, screenHeight);
  const CMessageBoxLayout layout = layoutMessageBox(font, utf8Text, screenWidth, screenHeight);
  // A plain window surface: SDL's default on X11 would load the whole
  // OpenGL driver for it (see the software renderer).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow(escapeControls(caption, true).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, layout.width,
                                        layout.height, SDL_WINDOW_SHOWN);
  if (window == nullptr) return true;
  const uint32_t id = SDL_GetWindowID(window);
  if (owner) (void)SDL_SetWindowModalFor(window, static_cast<SDL_Window*>(owner.getNative()));
  SDL_RaiseWindow(window);

  int firstLine = 0;
  bool pressed = false;   // the button is held down
  bool armed = false;     // a press began on the button
  bool changed = true;
  bool done = false;
  std::vector<SDL_Event> kept;  // the other windows' events, and a quit
  std::vector<uint32_t> pixels;
  auto scroll = [&](int lines) {
    const int target = std::clamp(firstLine + lines, 0, layout.lastFirstLine());
    changed = changed || target != firstLine;
    firstLine = target;
  };
  bool shownOnce = false;
  while (!done) {
    if (changed) {
      pixels = paintMessageBox(layout, font, kind, firstLine, pressed);
      changed = false;
      if (!presentBox(window, pixels, layout.width, layout.height)) {
        shownOnce = true;
        if (windowObserver()) windowObserver()(id, pixels);
      } else if (!shownOnce) {
        // A window that cannot show the picture would be an empty box:
        // the caller's stand-in says it instead.
        SDL_DestroyWindow(window);
        if (!kept.empty()) SDL_PeepEvents(kept.data(), static_cast<int>(kept.size()), SDL_ADDEVENT, 0, 0);
        return true;
      }
    }
    SDL_Event event;
    // Polled, never waited for: SDL's wait on X11 is woken by an event sent
    // to the box's window over a second connection of its own, once for
    // each event the wait takes in, the last one being the click or key
    // that closes the box. The server may take the box's destruction,
    // asked for on the first connection, before that wake-up, and answer
    // it with an error that SDL reads only when it closes the display at
    // the program's end, where Xlib's handler ends the program half-way
    // through its close.
    if (SDL_PollEvent(&event) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kBoxPollMilliseconds));
      continue;
    }
    if (event.type == SDL_QUIT) {
      kept.push_back(event);
      break;
    }
    if (windowOfEvent(event) != id) {
      // A flood of pointer moves is cut short; the rest is kept whole.
      if (event.type != SDL_MOUSEMOTION || kept.size() < kKeptEvents) kept.push_back(event);
      continue;
    }
    switch (event.type) {
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) done = true;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          changed = true;
        }
        break;
      case SDL_KEYDOWN:
        switch (event.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
          case SDLK_ESCAPE:
          case SDLK_SPACE: done = true; break;
          case SDLK_UP: scroll(-1); break;
          case SDLK_DOWN: scroll(1); break;
          case SDLK_PAGEUP: scroll(-layout.visibleLines); break;
          case SDLK_PAGEDOWN: scroll(layout.visibleLines); break;
          case SDLK_HOME: scroll(-static_cast<int>(layout.lines.size())); break;
          case SDLK_END: scroll(static_cast<int>(layout.lines.size())); break;
          default: break;
        }
        break;
      case SDL_MOUSEWHEEL: scroll(-event.wheel.y * 3); break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && layout.button.contains(event.button.x, event.button.y)) {
          armed = pressed = changed = true;
        }
        break;
      case SDL_MOUSEMOTION:
        if (armed && pressed != layout.button.contains(event.motion.x, event.motion.y)) {
          pressed = !pressed;
          changed = true;
        }
        break;
      case SDL_MOUSEBUTTONUP:
        // A button answers a click that begins and ends on it.
        if (event.button.button == SDL_BUTTON_LEFT && armed) {
          done = layout.button.contains(event.button.x, event.button.y);
          armed = pressed = false;
          changed = true;
        }
        break;
      default: break;
    }
  }
  SDL_DestroyWindow(window);
  // Back in the queue, in their order, for the loop that owns them.
  if (!kept.empty()) SDL_PeepEvents(kept.data(), static_cast<int>(kept.size()), SDL_ADDEVENT, 0, 0);
  return false;
}

void showMessageBox(MessageBoxKind kind, const std::string& caption, const std::string& text,
                    CWindowHandle owner) {
  if (messageBoxSink) {
    messageBoxSink(kind, caption, text);
    return;
  }
  std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
  std::fflush(stderr);
  (void)showMessageBoxOnScreen(kind, caption, text, owner);
}

bool showMessageBoxOnScreen(MessageBoxKind kind, const std::string& caption, const std::string& text,
                            CWindowHandle owner) {
  if (messageBoxSink) {
    messageBoxSink(kind, caption, text);
    return false;
  }
  // A box before any window (the screen saver's title) needs the window
  // system opened for it. Only a window system (X11, Wayland) can show one;
  // without one there is no display, and asking SDL for a box anyway runs
  // its helper programs (zenity), which only add their own complaints to
  // stderr. Without a display named in the environment, not even an
  // attempt is made: opening SDL's video would have the Wayland library
  // complain too.
  const bool opened = !CSdlVideo::isActive();
  if (opened && !isDisplayNamed()) return true;
  if (opened && CSdlVideo::start()) return true;
  const std::string driver = CSdlVideo::driverName();
  bool shown = false;
  // The engine draws the box itself; SDL's own box, whose X11 text has no
  // Japanese, only stands in when the engine's cannot be shown.
  if (driver == "x11" || driver == "wayland") {
    shown = !runMessageBoxWindow(kind, caption, text, owner);
    if (!shown) {
      const Uint32 flags = kind == MessageBoxKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
      shown = SDL_ShowSimpleMessageBox(flags, escapeControls(caption, true).c_str(), text.c_str(),
                                       static_cast<SDL_Window*>(owner.getNative())) == 0;
    }
  }
  if (opened) CSdlVideo::release();
  return !shown;
}

void setMessageBoxSink(MessageBoxSink sink) { messageBoxSink = std::move(sink); }
