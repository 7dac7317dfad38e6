/*
 * Runs a one-line text field drawn over the game window. The first successful update shows it,
 * installs a message filter on the native window and opens text input; later calls only move it.
 * onMessage turns key, input-method and click messages into edits on the CLineEdit, reporting the
 * earlier text through onChange and Enter through onEnter. Each edit bumps version_, and
 * paintOverlay repaints the pixel buffer only when that version moved since the last paint.
 */
#include "shell/text_field.h"

#include <algorithm>

#include "foundation/timer.h"
#include "platform/charset_converter.h"
#include "platform/native_window.h"
#include "platform/text_input.h"
#include "platform/virtual_keys.h"

namespace {

// Colours are 0x00RRGGBB, the overlay picture's pixel format.
constexpr uint32_t kGround = 0xFFFFFF;
constexpr uint32_t kBorder = 0x7A7A7A;
constexpr uint32_t kText = 0x000000;
// "ＭＳ ゴシック": the face the field's text was always drawn in.
const char* const kFace = "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";

}  // namespace

CTextField::CTextField(CWindowHandle window, int charsetKind) : window_(window), edit_(charsetKind) {}

// Removes the filter, whose lambda captures this, and closes text input, undoing what the first
// update set up.
CTextField::~CTextField() {
  if (CNativeWindow* native = CNativeWindow::fromHandle(window_)) native->removeFilter(this);
  CTextInput::close(this);
}

bool CTextField::update(int x, int y, int width, int height, const std::string& text) {
  // Bad sizes are rejected before any member changes, so a failed call leaves the field as it was.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return true;
  CNativeWindow* native = CNativeWindow::fromHandle(window_);
  if (native == nullptr) return true;
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
  // Only the first successful call records the open time that kEnterDelay counts from, installs
  // the filter and opens text input.
  if (!shown_) {
    shown_ = true;
    openTime_ = CTimer::getInstance()->getTime();
    native->addFilter(this, [this](const CWindowMessage& message) { return onMessage(message); });
    CTextInput::open(this);
  }
  CTextInput::setRect(this, x, y, width, height);
  // An empty text keeps the field's text, so update cannot clear the field.
  if (!text.empty()) edit_.setText(text);
  // Even a pure move counts as a change, so the stage gets a new picture version at the new place.
  changed();
  return false;
}

std::string CTextField::getText() const { return shown_ ? edit_.getText() : std::string(); }

void CTextField::reportChange() {
  if (onChange_) onChange_(edit_.getText());
}

bool CTextField::onMessage(const CWindowMessage& message) {
  using Kind = CWindowMessage::Kind;
  // Once Enter was answered, or before the field is shown, every message passes untouched.
  if (!shown_ || entered_) return true;
  switch (message.kind) {
    case Kind::SysKeyDown:
      // Only Alt+F4 goes on, so the window still closes; every other system key is stopped.
      return message.key == kVkF4;
    case Kind::KeyDown:
      if (message.key == kVkReturn) {
        // While composing, Enter is stopped without reporting or finishing the input.
        if (!edit_.getComposition().empty()) return false;
        reportChange();
        // Enter within kEnterDelay of opening reports the text but does not finish: opened at 5000
        // ms, Enter at 5800 ms gives 800, not above 1000, so onEnter is not called. entered_ is
        // set before the callback runs.
        if (CTimer::getInstance()->getTime() - openTime_ > kEnterDelay && onEnter_) {
          entered_ = true;
          onEnter_();
        }
        return false;
      }
      {
        // The callback sees the text as it was before the key.
        const std::string before = edit_.getText();
        // Keys that are not edit keys are stopped as well, by the return below.
        if (edit_.isEditKey(message.key, message.modifiers)) {
          if (onChange_) onChange_(before);
          edit_.editKey(message.key, message.modifiers);
          changed();
        }
      }
      return false;
    case Kind::KeyUp:
    case Kind::SysKeyUp:
      return false;
    case Kind::TextInput:
      // The report comes before the commit, so onChange sees the text as it was before the typed
      // text.
      reportChange();
      edit_.commit(message.text);
      changed();
      return false;
    case Kind::TextEditing:
      // Composition updates only redraw; they are not reported.
      edit_.setComposition(message.text);
      changed();
      return false;
    case Kind::ButtonDown:
      // A click in the field puts the caret where it points, as in any
      // text box. The click goes on: the game hears the button as it hears
      // it anywhere in the window.
      if (message.button == CWindowMessage::kButtonLeft && message.x >= x_ && message.y >= y_ &&
          message.x - x_ < width_ && message.y - y_ < height_) {
        placeCaretAt(message.x - x_);
      }
      return true;
    default:
      return true;
  }
}

// Measures the prefix up to each character boundary, keeps the boundary whose left edge is nearest
// x and stops at the first boundary right of x. With boundaries at 2, 10 and 18 and a click at 13,
// the distances are 11, 3 and 5, so the caret goes to the second boundary and the loop ends at 18.
void CTextField::placeCaretAt(int x) {
  // The font's height follows the field's height, opened again only when it changes; paint does
  // the same.
  if (fontHeight_ != height_) {
    fontHeight_ = height_;
    (void)font_.open(kFace, height_);
  }
  if (!font_.isOpen()) return;
  // Text starts 2 pixels in, moved by the sideways scroll (see paint).
  const std::string& text = edit_.getText();
  const int kind = edit_.getCharset();
  size_t best = 0;
  int bestDistance = -1;
  for (size_t at = 0;;) {
    const int left = 2 - scrollX_ + font_.measure(CCharsetConverter::toUtf8(text.substr(0, at), kind));
    const int distance = left > x ? left - x : x - left;
    if (bestDistance < 0 || distance < bestDistance) {
      best = at;
      bestDistance = distance;
    }
    if (at >= text.size() || left > x) break;
    const size_t next = typed_text::nextCharacter(text, at, kind);
    // A boundary that does not advance ends the walk instead of looping forever.
    if (next <= at) break;
    at = next;
  }
  // An unchanged caret leaves the version alone, so nothing is repainted.
  if (best == edit_.getCaret()) return;
  edit_.setCaret(best);
  changed();
}

void CTextField::paint() {
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), kGround);
  // Clips each rectangle to the buffer, so callers may pass parts lying outside it.
  const auto fill = [this](int x, int y, int w, int h, uint32_t colour) {
    const int left = std::max(0, x);
    const int right = std::min(width_, x + w);
    for (int row = std::max(0, y); row < std::min(height_, y + h); ++row)
      if (right > left)
        std::fill(pixels_.begin() + static_cast<ptrdiff_t>(row) * width_ + left,
                  pixels_.begin() + static_cast<ptrdiff_t>(row) * width_ + right, colour);
  };
  fill(0, 0, width_, 1, kBorder);
  fill(0, height_ - 1, width_, 1, kBorder);
  fill(0, 0, 1, height_, kBorder);
  fill(width_ - 1, 0, 1, height_, kBorder);
  if (fontHeight_ != height_) {
    fontHeight_ = height_;
    (void)font_.open(kFace, height_);  // a closed font is checked next
  }
  if (!font_.isOpen()) return;
  const int kind = edit_.getCharset();
  // The text before and after the caret is converted separately, so the composition can be drawn
  // between them at the caret.
  const std::string before = CCharsetConverter::toUtf8(edit_.getText().substr(0, edit_.getCaret()), kind);
  const std::string after = CCharsetConverter::toUtf8(edit_.getText().substr(edit_.getCaret()), kind);
  const std::string& composition = edit_.getComposition();
  // The caret stays in view: the text scrolls sideways under it.
  const int caretX = font_.measure(before) + font_.measure(composition);
  // scrollX_ keeps caretX - scrollX_ within 0..inner: width 100 gives inner 96; caretX 120 with
  // scrollX_ 0 sets scrollX_ to 24, drawing the caret at 2 - 24 + 120 = 98.
  const int inner = std::max(1, width_ - 4);
  if (caretX - scrollX_ > inner) scrollX_ = caretX - inner;
  if (caretX < scrollX_) scrollX_ = caretX;
  int x = 2 - scrollX_;
  // Drawing is clipped to the inside of the 1-pixel border; draw returns the advance, which moves
  // x on.
  x += font_.draw(pixels_.data(), width_, 1, 1, width_ - 1, height_ - 1, x, 0, before, kText);
  if (!composition.empty()) {
    const int start = x;
    x += font_.draw(pixels_.data(), width_, 1, 1, width_ - 1, height_ - 1, x, 0, composition, kText);
    // Underlines the composition three rows above the bottom, clipped to the inside of the border.
    fill(std::max(start, 1), height_ - 3, std::min(x, width_ - 1) - std::max(start, 1), 1, kText);
  }
  // The caret is a 1-pixel column from the top border to the bottom border.
  fill(x, 1, 1, height_ - 2, kText);
  font_.draw(pixels_.data(), width_, 1, 1, width_ - 1, height_ - 1, x, 0, after, kText);
}

IWindowOverlay::CPicture CTextField::paintOverlay() {
  CPicture picture;
  if (!shown_) return picture;
  // An empty buffer forces a paint even when the versions agree.
  if (paintedVersion_ != version_ || pixels_.empty()) {
    paint();
    paintedVersion_ = version_;
  }
  picture.x = x_;
  picture.y = y_;
  picture.width = width_;
  picture.height = height_;
  picture.pixels = pixels_.data();
  picture.version = version_;
  return picture;
}
