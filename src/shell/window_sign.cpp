/*
 * Paints a timed notice as a window overlay. show stores the owner, text and end time and bumps
 * the version; isOverlayShown compares the timer with the end time; paintOverlay wraps the text to
 * the owner's client width, paints a bordered box with the lines and places it centred at the top
 * margin. The box is repainted only when the text's version or the window's width changed since
 * the last paint.
 */
#include "shell/window_sign.h"

#include <algorithm>

#include "foundation/timer.h"
#include "platform/message_box.h"
#include "platform/native_window.h"

namespace {

// The face of the engine's other notices (see the message box).
constexpr const char* kSignFace = "MS UI Gothic";

// Does no clipping: callers keep the rectangle inside the buffer.
void fillRect(std::vector<uint32_t>& pixels, int pitch, int x, int y, int w, int h, uint32_t colour) {
  for (int row = y; row < y + h; ++row) {
    std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(row) * pitch + x, w, colour);
  }
}

}  // namespace

void CWindowSign::show(CWindowHandle owner, const std::string& utf8, uint32_t until) {
  owner_ = owner;
  text_ = utf8;
  until_ = until;
  shown_ = true;
  ++version_;
}

bool CWindowSign::isOverlayShown() const {
  // The signed difference holds across the timer's wrap: until 5 at time 0xFFFFFFF0 gives -21, so
  // the sign is still shown.
  return shown_ && static_cast<int32_t>(CTimer::getInstance()->getTime() - until_) < 0;
}

IWindowOverlay::CPicture CWindowSign::paintOverlay() {
  if (!isOverlayShown()) return {};
  CNativeWindow* window = CNativeWindow::fromHandle(owner_);
  int windowWidth = 0;
  int windowHeight = 0;
  if (window != nullptr) window->getClientSize(windowWidth, windowHeight);
  // No window reads as size 0, so nothing is shown then either.
  if (windowWidth <= 2 * kMargin || windowHeight <= 2 * kMargin) return {};
  // The font is tried once; if it fails, the sign never shows.
  if (!fontTried_) {
    fontTried_ = true;
    (void)font_.open(kSignFace, kFontHeight);
  }
  if (!font_.isOpen()) return {};
  if (paintedVersion_ != version_ || paintedForWidth_ != windowWidth || pixels_.empty()) {
    // A window 640 wide gives widest 616 and a wrap width of 596; a longest line of 300 gives a
    // box 320 wide at x 160, and two lines give a height of 60.
    const int widest = windowWidth - 2 * kMargin;
    const std::vector<std::string> lines = wrapMessageText(font_, text_, std::max(1, widest - 2 * kPadding));
    int longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, font_.measure(line));
    const int width = std::min(widest, longest + 2 * kPadding);
    const int height = static_cast<int>(lines.size()) * kLineHeight + 2 * kPadding;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kEdge);
    fillRect(pixels_, width, 1, 1, width - 2, height - 2, kGround);
    // Centres the font's pixel height in each 20-pixel line: a 16-pixel font sits 2 pixels down.
    const int cellOffset = (kLineHeight - font_.getPixelHeight()) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
      const int y = kPadding + static_cast<int>(i) * kLineHeight + cellOffset;
      font_.draw(pixels_.data(), width, 1, 1, width - 1, height - 1, kPadding, y, lines[i], kText);
    }
    paintedVersion_ = version_;
    paintedForWidth_ = windowWidth;
    picture_.width = width;
    picture_.height = height;
    picture_.x = (windowWidth - width) / 2;
    picture_.y = kMargin;
    // Each painting is a new picture for the stage.
    ++picture_.version;
  }
  // The pointer is set again on every call, since pixels_ may have been reallocated.
  picture_.pixels = pixels_.data();
  return picture_;
}
