// Typed text straight into one of the game's message layers: the committed
// text, then the input method's composition underlined, then "_" as the
// caret. It listens to the game window's text and key messages itself.
//
// SDL delivers committed text once (its text events) and the composition
// as editing events; it can neither read the input method's candidate list
// nor switch the input method on or off, so the input method shows its own
// candidate window beside the message layer, and typing starts in whatever
// mode the input method is in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window_handle.h"
#include "platform/window_message.h"
#include "shell/line_edit.h"

// The text layer operations the line needs: what a message layer of the
// text library offers, reached through this interface because the shell
// lies below that library. Text is in the layer's character code.
class IImeTextLayer {
 public:
  static constexpr int kStyleUnderline = 0x20;

  virtual ~IImeTextLayer() = default;
  // The layer's content becomes an empty page.
  virtual void clearPage() = 0;
  // Appends text with the layer's current properties.
  virtual void appendText(const char* text) = 0;
  // Ends the current line.
  virtual void newLine() = 0;
  // The style bits of the layer's current properties.
  virtual int getStyle() = 0;
  virtual void setStyle(int style) = 0;
};

class CIme {
 public:
  // The line listens to `window`; its text is in the game's code
  // `charsetKind`, which is the message layer's code too.
  CIme(CWindowHandle window, int charsetKind);
  virtual ~CIme();
  CIme(const CIme&) = delete;
  CIme& operator=(const CIme&) = delete;

  // Starts over on `layer` with `text` (the game's code; cut after its last
  // whole character within 1023 bytes) and shows it.
  virtual void open(std::shared_ptr<IImeTextLayer> layer, const std::string& text);
  virtual void close();
  virtual std::string getText() const { return text_; }
  virtual void setOnChange(std::function<void(const std::string&)> callback) { onChange_ = std::move(callback); }
  virtual void setOnDecide(std::function<void()> callback) { onDecide_ = std::move(callback); }
  // Where the input method puts its candidate window: the message layer's
  // place in window pixels.
  void setInputRect(int x, int y, int width, int height);

  // The window's messages; false stops a message.
  virtual bool onMessage(const CWindowMessage& message);
  // Calls onChange with the text and shows text, composition and caret.
  virtual void refreshText();

  bool isDecided() const { return decided_; }
  bool isOpen() const { return layer_ != nullptr; }
  const std::string& getComposition() const { return composition_; }
  std::shared_ptr<IImeTextLayer> getLayer() const { return layer_; }

 private:
  CWindowHandle window_;
  int charset_;
  std::shared_ptr<IImeTextLayer> layer_;
  std::string text_;
  std::function<void(const std::string&)> onChange_;
  std::function<void()> onDecide_;
  bool decided_ = false;
  std::string composition_;  // UTF-8 as the input method gave it
};
