/*
 * Keeps a one-line text field in a message layer in step with the window's text and key messages.
 * open clears any earlier state through close, registers onMessage as a filter on the native
 * window and starts text input; close clears the text, composition and decided flag, stops text
 * input and removes the filter. Committed text is converted from UTF-8 to the game's charset and
 * clipped to whole characters within typed_text::kMaxBytes. The composition stays UTF-8 until
 * refreshText converts it for display. After Enter, every message passes and refreshText draws
 * nothing until the next open.
 */
#include "shell/ime.h"

#include <algorithm>

#include "platform/charset_converter.h"
#include "platform/native_window.h"
#include "platform/text_input.h"
#include "platform/virtual_keys.h"

CIme::CIme(CWindowHandle window, int charsetKind) : window_(window), charset_(charsetKind) {}

// Closing here removes the filter whose lambda captures this before the object goes.
CIme::~CIme() { close(); }

void CIme::open(std::shared_ptr<IImeTextLayer> layer, const std::string& text) {
  close();
  if (CNativeWindow* native = CNativeWindow::fromHandle(window_)) {
    native->addFilter(this, [this](const CWindowMessage& message) { return onMessage(message); });
  }
  layer_ = std::move(layer);
  // Cut at a whole-character boundary so a multibyte character is never split in half.
  text_ = text.substr(0, typed_text::wholeCharactersWithin(text, typed_text::kMaxBytes, charset_));
  CTextInput::open(this);
  refreshText();
}

void CIme::close() {
  decided_ = false;
  text_.clear();
  composition_.clear();
  CTextInput::close(this);
  if (CNativeWindow* native = CNativeWindow::fromHandle(window_)) native->removeFilter(this);
}

void CIme::setInputRect(int x, int y, int width, int height) { CTextInput::setRect(this, x, y, width, height); }

bool CIme::onMessage(const CWindowMessage& message) {
  using Kind = CWindowMessage::Kind;
  // Returning true lets the message through to the game untouched.
  if (!layer_ || decided_) return true;
  switch (message.kind) {
    case Kind::TextInput: {
      size_t refused = 0;
      std::string piece = CCharsetConverter::fromUtf8(typed_text::withoutControls(message.text), charset_,
                                                      CCharsetConverter::REFUSE, &refused);
      typed_text::reportRefused(static_cast<int>(refused));
      // The min keeps the unsigned subtraction from wrapping if text_ were ever longer than the
      // limit. With 1020 of 1023 bytes held, room is 3, so of two 2-byte characters only the first
      // is kept.
      const size_t room = typed_text::kMaxBytes - std::min(typed_text::kMaxBytes, text_.size());
      piece.resize(typed_text::wholeCharactersWithin(piece, room, charset_));
      text_ += piece;
      // A commit ends the composition, so it must not be drawn again.
      composition_.clear();
      refreshText();
      return false;
    }
    case Kind::TextEditing:
      composition_ = message.text;
      refreshText();
      return false;
    case Kind::KeyDown:
      // While a composition is open its keys belong to the input method.
      if (!composition_.empty()) return true;
      if (message.key == kVkBack) {
        // Backspace removes one whole character in the game's charset, not one byte.
        text_.resize(typed_text::previousCharacter(text_, text_.size(), charset_));
        refreshText();
        return false;
      }
      if (message.key == kVkReturn) {
        // Decided first: from here on every message passes, whatever the
        // callbacks do.
        decided_ = true;
        if (onChange_) onChange_(text_);
        if (onDecide_) onDecide_();
        return false;
      }
      return true;
    default:
      return true;
  }
}

void CIme::refreshText() {
  if (!layer_ || decided_) return;
  if (onChange_) onChange_(text_);
  layer_->clearPage();
  layer_->appendText(text_.c_str());
  const int style = layer_->getStyle();
  // Only the composition is underlined; the saved style is restored afterwards so the caret is
  // drawn plainly.
  layer_->setStyle(style | IImeTextLayer::kStyleUnderline);
  // Shown in the layer's code; what it cannot hold is left out of the view
  // (the commit reports it).
  layer_->appendText(
      CCharsetConverter::fromUtf8(typed_text::withoutControls(composition_), charset_, CCharsetConverter::REFUSE)
          .c_str());
  layer_->setStyle(style);
  layer_->appendText("_");
}
