// The engine's own message and input box, drawn inside the game window: a
// captioned frame centred over the game picture with a read-only text
// (message mode) or a one-line edit (input mode), "OK" and optionally
// "Cancel". It does not block: the frame loop runs on (tweens, sound,
// network) while the script waits, and the answer goes to a callback.
//
// While it is open it takes every keyboard, mouse, wheel and text message
// of the game window before the window's own handling; closing the window
// (its button, Alt+F4) keeps its usual path, where the script's window
// button handling may close the dialog. Keys and clicks that would decide
// within the first 500 ms are swallowed, so a click meant for the game
// cannot answer the question unseen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui_box.h"
#include "platform/ui_font.h"
#include "platform/window_handle.h"
#include "platform/window_message.h"
#include "shell/line_edit.h"
#include "shell/window_overlay.h"

class CDialog : public IWindowOverlay {
 public:
  using ResultCallback = std::function<void(bool ok, const std::string& text)>;

  enum CONTROL { CONTROL_TEXT = 0, CONTROL_OK = 1, CONTROL_CANCEL = 2 };

  // A rectangle in the dialog's client pixels.
  using CBox = CUiBox;

  static constexpr uint32_t kDecideDelay = 500;
  static constexpr int kCaptionHeight = 24;
  static constexpr int kBorder = 1;
  static constexpr int kLineHeight = 20;

  CDialog();
  ~CDialog() override;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Opens the dialog over the owner's client area. The text and title are
  // in the game's code (see setCharset); in message mode the text is split
  // at "\n" and shown read-only, in input mode it is the edit's first text.
  // True on failure: a dialog is open already, or the owner has no usable
  // client area even after a minimised owner was restored.
  [[nodiscard]] virtual bool createDialog(CWindowHandle owner, const std::string& title, const std::string& text, bool cancel,
                            bool inputMode, ResultCallback onResult);
  virtual bool isOpen() const { return open_; }
  // Closes the dialog without an answer.
  virtual void destroy();

  // The game's character code: the kind of the title, the text and what the
  // edit hands back (0 Shift_JIS, 1 EUC-JP, 2 UTF-8).
  void setCharset(int kind) { charset_ = kind; }

  // The dialog's window messages; false stops a message.
  bool onMessage(const CWindowMessage& message);

  bool isOverlayShown() const override { return open_; }
  CPicture paintOverlay() override;

  // What the open dialog is, for the interpreter's tests and for drawing.
  bool isInputMode() const { return inputMode_; }
  // Client area in window pixels.
  int getClientX() const { return clientX_; }
  int getClientY() const { return clientY_; }
  int getClientWidth() const { return clientWidth_; }
  int getClientHeight() const { return clientHeight_; }
  bool hasHorizontalScroll() const { return hScroll_; }
  bool hasVerticalScroll() const { return vScroll_; }
  int getFocus() const { return focus_; }
  bool hasCancel() const { return cancel_; }
  // The control's text: the edit's in input mode, the joined lines (each
  // followed by "\r\n") in message mode.
  std::string getControlText() const;
  const CLineEdit& getEdit() const { return edit_; }
  CBox getControlBox(CONTROL control) const;
  int getScrollLine() const { return scrollLine_; }

 private:
  void decide(bool ok);
  void moveFocus();
  void scrollBy(int lines);
  void clickAt(bool down, int x, int y);
  void changed() { ++version_; }
  void paint();
  void paintButton(CONTROL control, const char* label);
  void fillBox(int x, int y, int width, int height, uint32_t colour);
  void frameBox(int x, int y, int width, int height, uint32_t colour, int thickness);
  std::string toScreenText(const std::string& gameText) const;
  int visibleLines() const;
  void keepCaretVisible();

  bool open_ = false;
  bool inputMode_ = false;
  bool cancel_ = false;
  ResultCallback onResult_;
  uint32_t openTime_ = 0;
  int charset_ = kCharsetShiftJis;
  CWindowHandle owner_;
  std::string title_;
  std::vector<std::string> lines_;  // message mode
  CLineEdit edit_;                  // input mode
  int clientX_ = 0;
  int clientY_ = 0;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool hScroll_ = false;
  bool vScroll_ = false;
  int focus_ = CONTROL_TEXT;
  int pressed_ = -1;  // the button a left press began on
  int scrollLine_ = 0;
  int scrollX_ = 0;
  CUiFont font_;
  CUiFont captionFont_;
  bool fontTried_ = false;
  std::vector<uint32_t> pixels_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  uint64_t version_ = 1;
  uint64_t paintedVersion_ = 0;
};
