/*
 * Runs the engine's dialog as an overlay on the game window. createDialog sizes the client area
 * from the text (message mode) or a fixed width (input mode), clamps it to the owner's client
 * area, centres it, and installs onMessage as a filter on the owner window. onMessage turns keys,
 * typed text, clicks and the wheel into edits, scrolling, focus moves and decide. Every visible
 * change goes through changed(), which bumps version_. paintOverlay repaints pixels_ only when
 * version_ differs from paintedVersion_. decide closes the dialog before it hands the answer to
 * the callback.
 */
#include "shell/dialog.h"

#include <algorithm>

#include "foundation/text_helpers.h"
#include "foundation/timer.h"
#include "platform/charset_converter.h"
#include "platform/native_window.h"
#include "platform/text_input.h"
#include "platform/virtual_keys.h"

namespace {

// Width is counted in columns of kColumnWidth pixels: 22 columns plus the 20-pixel margin give a
// client at least 240 pixels wide.
constexpr int kMinimumColumns = 22;
constexpr int kColumnWidth = 10;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
constexpr int kScrollBar = 12;
constexpr int kTextInset = 3;

constexpr uint32_t kFace = 0xF0F0F0;        // button face, the dialog's ground
constexpr uint32_t kWindowText = 0x000000;
constexpr uint32_t kEditGround = 0xFFFFFF;
constexpr uint32_t kEditBorder = 0x7A7A7A;
constexpr uint32_t kFrame = 0x646464;
constexpr uint32_t kCaption = 0x2B579A;
constexpr uint32_t kCaptionText = 0xFFFFFF;
constexpr uint32_t kButton = 0xE1E1E1;
constexpr uint32_t kButtonBorder = 0xADADAD;
constexpr uint32_t kFocus = 0x0078D7;
constexpr uint32_t kTrack = 0xE6E6E6;
constexpr uint32_t kThumb = 0xA6A6A6;

}  // namespace

CDialog::CDialog() = default;

CDialog::~CDialog() { destroy(); }

bool CDialog::createDialog(CWindowHandle owner, const std::string& title, const std::string& text, bool cancel,
                           bool inputMode, ResultCallback onResult) {
  // A second open fails instead of replacing the callback that is still waiting for its answer.
  if (open_) return true;
  CNativeWindow* window = CNativeWindow::fromHandle(owner);
  if (window == nullptr) return true;

  // Width in characters: 22, or in message mode the longest line's bytes.
  std::vector<std::string> lines;
  split(text.c_str(), lines, "\n", charset_);
  int columns = kMinimumColumns;
  if (!inputMode) {
    // A line's byte count is its column count, capped at 100000 before the int cast so that width
    // stays within int; a 30-byte line gives 30 columns and a width of 320.
    for (const std::string& line : lines) columns = std::max(columns, static_cast<int>(std::min<size_t>(line.size(), 100000)));
  }
  int width = columns * kColumnWidth + 20;
  // The height counts split lines in input mode too. The extra 60 pixels hold the margins and the
  // button row: 3 lines give 120, which leaves a 60-pixel text box.
  int height = static_cast<int>(std::min<size_t>(lines.size(), 100000)) * kLineHeight + 60;

  int ownerWidth = 0;
  int ownerHeight = 0;
  if (window->isMinimized()) {
    // The dialog is drawn inside the game window, which must be seen.
    window->restore();
  }
  window->getClientSize(ownerWidth, ownerHeight);
  // After the restore, an empty client area still means failure.
  if (ownerWidth < 1 || ownerHeight < 1) return true;

  bool hScroll = false;
  bool vScroll = false;
  // Oversized dialogs are cut to the owner's size; only message mode gets scroll bars, while the
  // input edit is simply narrower.
  if (width > ownerWidth) {
    width = ownerWidth;
    hScroll = !inputMode;
  }
  if (height > ownerHeight) {
    height = ownerHeight;
    vScroll = !inputMode;
  }

  open_ = true;
  inputMode_ = inputMode;
  cancel_ = cancel;
  onResult_ = std::move(onResult);
  openTime_ = CTimer::getInstance()->getTime();
  owner_ = owner;
  title_ = title;
  lines_ = inputMode ? std::vector<std::string>{} : lines;
  // Rebuilt with the current charset_, so a setCharset call takes effect at the next open.
  edit_ = CLineEdit(charset_);
  if (inputMode) edit_.setText(text);
  clientWidth_ = width;
  clientHeight_ = height;
  // Width and height never exceed the owner's, so the centred origin is never negative.
  clientX_ = (ownerWidth - width) / 2;
  clientY_ = (ownerHeight - height) / 2;
  hScroll_ = hScroll;
  vScroll_ = vScroll;
  focus_ = inputMode ? CONTROL_TEXT : CONTROL_OK;
  pressed_ = -1;
  scrollLine_ = 0;
  scrollX_ = 0;
  // The frame adds one kBorder on each side and the caption above the client area.
  frameWidth_ = width + 2 * kBorder;
  frameHeight_ = height + kCaptionHeight + 2 * kBorder;
  // The filter is keyed by this and removed in destroy; the destructor also calls destroy.
  window->addFilter(this, [this](const CWindowMessage& message) { return onMessage(message); });
  if (inputMode) {
    CTextInput::open(this);
    const CBox box = getControlBox(CONTROL_TEXT);
    // The input method's rectangle is in window pixels: the client origin plus the text box.
    CTextInput::setRect(this, clientX_ + box.x, clientY_ + box.y, box.width, box.height);
  }
  changed();
  return false;
}

void CDialog::destroy() {
  if (!open_) return;
  // Clearing open_ first makes onMessage pass messages through and paintOverlay return an empty
  // picture.
  open_ = false;
  if (CNativeWindow* window = CNativeWindow::fromHandle(owner_)) window->removeFilter(this);
  CTextInput::close(this);
  owner_ = CWindowHandle();
  lines_.clear();
  edit_ = CLineEdit(charset_);
  pixels_.clear();
  pressed_ = -1;
  // Bumps the version so the closed state is not mistaken for the last painted picture.
  changed();
}

std::string CDialog::getControlText() const {
  if (inputMode_) return edit_.getText();
  std::string joined;
  // The last line also gets "\r\n": lines "a" and "b" give "a\r\nb\r\n".
  for (const std::string& line : lines_) joined += line + "\r\n";
  return joined;
}

CDialog::CBox CDialog::getControlBox(CONTROL control) const {
  const int w = clientWidth_;
  const int h = clientHeight_;
  switch (control) {
    case CONTROL_TEXT:
      // The text box keeps a 10-pixel margin and leaves the bottom 60 pixels for the buttons.
      return CBox{10, 10, w - 20, h - 60};
    case CONTROL_OK:
      if (!cancel_) return CBox{(w - kButtonWidth) / 2, h - 40, kButtonWidth, kButtonHeight};
      // With Cancel, each button is centred in its own half: for w = 240, OK sits at x = 10 and
      // Cancel at x = 130; alone, OK sits at x = 70.
      return CBox{(w / 2 - kButtonWidth) / 2, h - 40, kButtonWidth, kButtonHeight};
    case CONTROL_CANCEL:
      if (!cancel_) return CBox{};
      return CBox{w / 2 + (w / 2 - kButtonWidth) / 2, h - 40, kButtonWidth, kButtonHeight};
  }
  return CBox{};
}

void CDialog::decide(bool ok) {
  if (!open_) return;
  // Unsigned subtraction of the millisecond times.
  if (CTimer::getInstance()->getTime() - openTime_ < kDecideDelay) return;
  const std::string text = getControlText();
  // The copy keeps the callback alive even if it opens another dialog, which reassigns onResult_
  // while the callback runs.
  ResultCallback callback = onResult_;
  // Closed before the answer goes out, so that the answer may open the
  // next dialog.
  destroy();
  if (callback) callback(ok, text);
}

void CDialog::moveFocus() {
  if (focus_ == CONTROL_TEXT) {
    focus_ = CONTROL_OK;
  } else if (focus_ == CONTROL_OK) {
    // Tab cycles text, OK, Cancel, and skips Cancel when there is none.
    focus_ = cancel_ ? CONTROL_CANCEL : CONTROL_TEXT;
  } else {
    focus_ = CONTROL_TEXT;
  }
  changed();
}

int CDialog::visibleLines() const {
  const CBox box = getControlBox(CONTROL_TEXT);
  const int usable = box.height - (hScroll_ ? kScrollBar : 0);
  // A 60-pixel box without a horizontal bar shows 3 lines; the floor of 1 keeps paging from
  // standing still.
  return std::max(1, usable / kLineHeight);
}

void CDialog::scrollBy(int lines) {
  // With 10 lines and 3 visible, scrollLine_ stays within 0..7.
  const int last = std::max(0, static_cast<int>(lines_.size()) - visibleLines());
  const int target = std::clamp(scrollLine_ + lines, 0, last);
  if (target != scrollLine_) {
    scrollLine_ = target;
    changed();
  }
}

bool CDialog::onMessage(const CWindowMessage& message) {
  using Kind = CWindowMessage::Kind;
  // A closed dialog lets every message through to the window.
  if (!open_) return true;
  switch (message.kind) {
    case Kind::SysKeyDown:
      // Alt+F4 closes the game window the usual way; other system keys
      // (Alt+Enter among them) do nothing while the dialog is open.
      return message.key == kVkF4;
    case Kind::KeyDown:
      switch (message.key) {
        case kVkReturn:
          // While the edit holds an uncommitted composition, Return and Escape do not decide, but
          // they are still swallowed.
          if (edit_.getComposition().empty()) decide(true);
          return false;
        case kVkEscape:
          if (edit_.getComposition().empty()) decide(false);
          return false;
        case kVkTab:
          moveFocus();
          return false;
        case kVkSpace:
          // Space never reaches editKey; a typed space arrives as TextInput.
          if (focus_ == CONTROL_OK) decide(true);
          if (focus_ == CONTROL_CANCEL) decide(false);
          return false;
        default:
          break;
      }
      // With a button focused, every other key is swallowed.
      if (focus_ != CONTROL_TEXT) return false;
      if (inputMode_) {
        if (edit_.editKey(message.key, message.modifiers)) {
          keepCaretVisible();
          changed();
        }
        return false;
      }
      switch (message.key) {
        case kVkUp:
          scrollBy(-1);
          break;
        case kVkDown:
          scrollBy(1);
          break;
        case kVkPageUp:
          scrollBy(-visibleLines());
          break;
        case kVkPageDown:
          scrollBy(visibleLines());
          break;
        case kVkHome:
          // Home also resets the horizontal offset, and changed() runs even when the vertical
          // scroll did not move.
          scrollBy(-static_cast<int>(lines_.size()));
          scrollX_ = 0;
          changed();
          break;
        case kVkEnd:
          scrollBy(static_cast<int>(lines_.size()));
          break;
        case kVkLeft:
          scrollX_ = std::max(0, scrollX_ - kColumnWidth * 4);
          changed();
          break;
        case kVkRight:
          if (hScroll_) {
            scrollX_ += kColumnWidth * 4;
            changed();
          }
          break;
        default:
          break;
      }
      return false;
    case Kind::TextInput:
      if (inputMode_ && focus_ == CONTROL_TEXT) {
        edit_.commit(message.text);
        keepCaretVisible();
        changed();
      }
      return false;
    case Kind::TextEditing:
      if (inputMode_ && focus_ == CONTROL_TEXT) {
        edit_.setComposition(message.text);
        changed();
      }
      return false;
    case Kind::ButtonDown:
    case Kind::ButtonUp:
      if (message.button != CWindowMessage::kButtonLeft) return false;
      // Coordinates become client pixels, and any left-button event bumps the version, because
      // pressing or focus may have changed.
      clickAt(message.kind == Kind::ButtonDown, message.x - clientX_, message.y - clientY_);
      changed();
      return false;
    case Kind::Wheel:
      // A positive (upward) delta scrolls up, three lines per full kWheelDelta; integer division
      // turns a partial notch into no scroll.
      if (!inputMode_) scrollBy(-message.wheelDelta / CWindowMessage::kWheelDelta * 3);
      return false;
    case Kind::KeyUp:
    case Kind::SysKeyUp:
    case Kind::MouseMove:
      // These kinds are swallowed; kinds not listed go on to the window.
      return false;
    default:
      return true;
  }
}

// A press arms the button under the pointer, or focuses the text box; a
// release decides when it comes on the armed button: a button answers a
// click that begins and ends on it.
void CDialog::clickAt(bool down, int x, int y) {
  const int pressed = pressed_;
  // Any event disarms the button, so a release away from it, or a second press, cannot decide.
  pressed_ = -1;
  if (!down) {
    // Releasing on an armed Cancel answers false.
    if (pressed >= 0 && getControlBox(static_cast<CONTROL>(pressed)).contains(x, y)) decide(pressed == CONTROL_OK);
    return;
  }
  if (getControlBox(CONTROL_OK).contains(x, y)) {
    pressed_ = CONTROL_OK;
  } else if (cancel_ && getControlBox(CONTROL_CANCEL).contains(x, y)) {
    pressed_ = CONTROL_CANCEL;
  } else if (getControlBox(CONTROL_TEXT).contains(x, y)) {
    focus_ = CONTROL_TEXT;
  }
  // Pressing a button also moves the keyboard focus to it.
  if (pressed_ >= 0) focus_ = pressed_;
}

void CDialog::keepCaretVisible() {
  if (!inputMode_ || !font_.isOpen()) return;
  // The caret is a byte offset into the game-coded text, so the prefix is converted before it is
  // measured.
  const std::string before = toScreenText(edit_.getText().substr(0, edit_.getCaret()));
  const int caretX = font_.measure(before);
  const int visible = getControlBox(CONTROL_TEXT).width - 2 * kTextInset;
  // The scroll leaves a 40-pixel margin past the caret: with 214 visible pixels, a caret at 250
  // and scrollX_ at 0 give scrollX_ = 76.
  if (caretX - scrollX_ > visible) scrollX_ = caretX - visible + kColumnWidth * 4;
  if (caretX < scrollX_) scrollX_ = std::max(0, caretX - kColumnWidth * 4);
}

std::string CDialog::toScreenText(const std::string& gameText) const {
  return CCharsetConverter::toUtf8(gameText, charset_);
}

void CDialog::fillBox(int x, int y, int width, int height, uint32_t colour) {
  const int left = std::max(0, x);
  const int top = std::max(0, y);
  const int right = std::min(frameWidth_, x + width);
  const int bottom = std::min(frameHeight_, y + height);
  // Anything outside the frame is clipped away; an empty row range skips the loop.
  if (right <= left) return;
  for (int row = top; row < bottom; ++row)
    std::fill(pixels_.begin() + static_cast<ptrdiff_t>(row) * frameWidth_ + left,
              pixels_.begin() + static_cast<ptrdiff_t>(row) * frameWidth_ + right, colour);
}

void CDialog::frameBox(int x, int y, int width, int height, uint32_t colour, int thickness) {
  // Draws four strips of the given thickness, each lying inside the box.
  fillBox(x, y, width, thickness, colour);
  fillBox(x, y + height - thickness, width, thickness, colour);
  fillBox(x, y, thickness, height, colour);
  fillBox(x + width - thickness, y, thickness, height, colour);
}

void CDialog::paintButton(CONTROL control, const char* label) {
  const CBox box = getControlBox(control);
  const int x = box.x + kBorder;
  // Control boxes are in client coordinates, while the frame buffer also holds the border and the
  // caption.
  const int y = box.y + kBorder + kCaptionHeight;
  fillBox(x, y, box.width, box.height, kButton);
  if (focus_ == control) {
    frameBox(x, y, box.width, box.height, kFocus, 2);
  } else {
    frameBox(x, y, box.width, box.height, kButtonBorder, 1);
  }
  if (!font_.isOpen()) return;
  const int textWidth = font_.measure(label);
  const int clipLeft = std::max(x, 0);
  const int clipTop = std::max(y, kBorder + kCaptionHeight);
  // The label is clipped to both the button and the frame's inner edge.
  font_.draw(pixels_.data(), frameWidth_, clipLeft, clipTop, std::min(x + box.width, frameWidth_ - kBorder),
             std::min(y + box.height, frameHeight_ - kBorder), x + (box.width - textWidth) / 2,
             y + (box.height - kLineHeight) / 2, label, kWindowText);
}

void CDialog::paint() {
  // Each paint starts again from a full buffer of the face colour.
  pixels_.assign(static_cast<size_t>(frameWidth_) * static_cast<size_t>(frameHeight_), kFace);
  // The fonts are opened once, at the first paint.
  if (!fontTried_) {
    fontTried_ = true;
    // A face that does not open leaves its font closed, and text drawn with
    // a closed font is left out: the dialog still works.
    (void)font_.open("Tahoma", kLineHeight);
    (void)captionFont_.open("Tahoma", 16);
  }
  // Frame and caption.
  frameBox(0, 0, frameWidth_, frameHeight_, kFrame, kBorder);
  fillBox(kBorder, kBorder, frameWidth_ - 2 * kBorder, kCaptionHeight, kCaption);
  if (captionFont_.isOpen()) {
    captionFont_.draw(pixels_.data(), frameWidth_, kBorder, kBorder, frameWidth_ - kBorder, kBorder + kCaptionHeight,
                      kBorder + 8, kBorder + (kCaptionHeight - 16) / 2, toScreenText(title_), kCaptionText);
  }
  const int ox = kBorder;
  const int oy = kBorder + kCaptionHeight;
  const CBox box = getControlBox(CONTROL_TEXT);
  const int bx = ox + box.x;
  const int by = oy + box.y;
  // The clip keeps text off the scroll bars and the frame border.
  const int clipRight = std::min(bx + box.width - (vScroll_ ? kScrollBar : 0), frameWidth_ - kBorder);
  const int clipBottom = std::min(by + box.height - (hScroll_ ? kScrollBar : 0), frameHeight_ - kBorder);
  const int clipLeft = std::max(bx, ox);
  const int clipTop = std::max(by, oy);
  if (inputMode_) {
    fillBox(bx, by, box.width, box.height, kEditGround);
    frameBox(bx, by, box.width, box.height, focus_ == CONTROL_TEXT ? kFocus : kEditBorder, 1);
    if (font_.isOpen()) {
      const std::string& text = edit_.getText();
      const std::string before = toScreenText(text.substr(0, edit_.getCaret()));
      const std::string after = toScreenText(text.substr(edit_.getCaret()));
      const std::string& composition = edit_.getComposition();
      const int textY = by + (box.height - kLineHeight) / 2;
      int x = bx + kTextInset - scrollX_;
      // draw returns its advance, which places the composition and then the caret.
      x += font_.draw(pixels_.data(), frameWidth_, clipLeft + 1, clipTop + 1, clipRight - 1, clipBottom - 1, x, textY,
                      before, kWindowText);
      if (!composition.empty()) {
        const int start = x;
        x += font_.draw(pixels_.data(), frameWidth_, clipLeft + 1, clipTop + 1, clipRight - 1, clipBottom - 1, x,
                        textY, composition, kWindowText);
        // The composition is underlined, as input methods show it.
        const int lineY = textY + kLineHeight - 2;
        if (lineY < clipBottom - 1) {
          fillBox(std::max(start, clipLeft + 1), lineY, std::min(x, clipRight - 1) - std::max(start, clipLeft + 1), 1,
                  kWindowText);
        }
      }
      const int caretX = x;
      font_.draw(pixels_.data(), frameWidth_, clipLeft + 1, clipTop + 1, clipRight - 1, clipBottom - 1, x, textY, after,
                 kWindowText);
      // The caret is drawn only while it lies inside the clip.
      if (focus_ == CONTROL_TEXT && caretX >= clipLeft + 1 && caretX < clipRight - 1) {
        fillBox(caretX, std::max(textY, clipTop + 1), 1, std::min(kLineHeight, clipBottom - 1 - textY), kWindowText);
      }
    }
  } else if (font_.isOpen()) {
    // One extra line fills the partly visible row at the bottom; the clip cuts it.
    const int shown = visibleLines() + 1;
    for (int i = 0; i < shown; ++i) {
      const size_t index = static_cast<size_t>(scrollLine_ + i);
      if (index >= lines_.size()) break;
      font_.draw(pixels_.data(), frameWidth_, clipLeft, clipTop, clipRight, clipBottom, bx + kTextInset - scrollX_,
                 by + i * kLineHeight, toScreenText(lines_[index]), kWindowText);
    }
    if (focus_ == CONTROL_TEXT) frameBox(bx, by, box.width, box.height, kFocus, 1);
  }
  if (vScroll_) {
    const int trackX = bx + box.width - kScrollBar;
    const int trackHeight = box.height - (hScroll_ ? kScrollBar : 0);
    fillBox(trackX, by, kScrollBar, trackHeight, kTrack);
    const int total = std::max(1, static_cast<int>(lines_.size()));
    // The thumb is proportional with an 8-pixel floor: 10 lines, 3 visible and a 60-pixel track
    // give 18 pixels, placed at by + 42 * scrollLine_ / 7.
    const int thumb = std::max(8, trackHeight * std::min(total, visibleLines()) / total);
    const int thumbY = by + (trackHeight - thumb) * scrollLine_ / std::max(1, total - visibleLines());
    fillBox(trackX + 2, thumbY, kScrollBar - 4, thumb, kThumb);
  }
  if (hScroll_) {
    const int trackY = by + box.height - kScrollBar;
    const int trackWidth = box.width - (vScroll_ ? kScrollBar : 0);
    fillBox(bx, trackY, trackWidth, kScrollBar, kTrack);
    const int thumb = std::max(8, trackWidth / 2);
    // Half-track thumb that moves one pixel per column of scrollX_ and stops at the track's end.
    const int thumbX = bx + std::min(trackWidth - thumb, scrollX_ / kColumnWidth);
    fillBox(thumbX, trackY + 2, thumb, kScrollBar - 4, kThumb);
  }
  paintButton(CONTROL_OK, "OK");
  if (cancel_) paintButton(CONTROL_CANCEL, "Cancel");
}

IWindowOverlay::CPicture CDialog::paintOverlay() {
  CPicture picture;
  if (!open_) return picture;
  // An emptied buffer also forces a repaint.
  if (paintedVersion_ != version_ || pixels_.empty()) {
    paint();
    paintedVersion_ = version_;
  }
  // The picture's origin is the frame's corner, so that the client area lands at clientX_,
  // clientY_.
  picture.x = clientX_ - kBorder;
  picture.y = clientY_ - kBorder - kCaptionHeight;
  picture.width = frameWidth_;
  picture.height = frameHeight_;
  picture.pixels = pixels_.data();
  picture.version = version_;
  return picture;
}
