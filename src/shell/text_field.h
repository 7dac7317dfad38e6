// A one-line text field over the game picture, drawn by the engine inside
// the game window at the rectangle the script asks for. It reports the text
// as it was before each typed commit or editing key (onChange) and Enter
// (onEnter; not within the first second, and Enter never inserts anything).
// While it exists it takes the window's keys; Alt+F4 still closes the
// window the usual way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui_font.h"
#include "platform/window_handle.h"
#include "platform/window_message.h"
#include "shell/line_edit.h"
#include "shell/window_overlay.h"

class CTextField : public IWindowOverlay {
 public:
  static constexpr uint32_t kEnterDelay = 1000;
  // The largest side a picture of the renderers may have.
  static constexpr int kMaxSide = 16384;

  // The field lives in `window` and keeps text in the game's code `charsetKind`.
  CTextField(CWindowHandle window, int charsetKind);
  ~CTextField() override;
  CTextField(const CTextField&) = delete;
  CTextField& operator=(const CTextField&) = delete;

  // Shows the field the first time, moves and resizes it afterwards (window
  // pixels); a non-empty text replaces the field's text. True on failure: no
  // window, or a width or height below 1 or above kMaxSide (the field then
  // stays as it was, or unshown).
  [[nodiscard]] virtual bool update(int x, int y, int width, int height, const std::string& text);
  virtual int getX() const { return x_; }
  virtual int getY() const { return y_; }
  virtual int getWidth() const { return width_; }
  virtual int getHeight() const { return height_; }
  // The field's text in the game's code (at most 1023 bytes, whole
  // characters); "" before the field is shown.
  virtual std::string getText() const;
  virtual void setOnChange(std::function<void(const std::string&)> callback) { onChange_ = std::move(callback); }
  virtual void setOnEnter(std::function<void()> callback) { onEnter_ = std::move(callback); }

  bool isShown() const { return shown_; }
  const CLineEdit& getEdit() const { return edit_; }
  // The field's window messages; false stops a message.
  bool onMessage(const CWindowMessage& message);

  bool isOverlayShown() const override { return shown_; }
  CPicture paintOverlay() override;

 private:
  void changed() { ++version_; }
  void reportChange();
  void paint();
  // The caret to the character boundary nearest a click at field pixel x.
  void placeCaretAt(int x);

  CWindowHandle window_;
  int x_ = 0;
  int y_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::function<void(const std::string&)> onChange_;
  std::function<void()> onEnter_;
  uint32_t openTime_ = 0;
  bool shown_ = false;
  // After Enter was answered the field lets everything pass: a second Enter
  // before the field goes must not finish the input twice.
  bool entered_ = false;
  CLineEdit edit_;
  CUiFont font_;
  int fontHeight_ = 0;
  int scrollX_ = 0;
  std::vector<uint32_t> pixels_;
  uint64_t version_ = 1;
  uint64_t paintedVersion_ = 0;
};
