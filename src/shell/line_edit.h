// What typed text becomes in the game, and the one-line edit that the
// dialog, the text field and the input-method line share.
//
// Typing arrives as UTF-8 (SDL's text events); the game keeps its text in
// its own code (Shift_JIS as CP932, EUC-JP or UTF-8), into which the
// charset converter's fromUtf8 brings it with the REFUSE rule: a character
// the game's code cannot hold is left out and counted, never turned into
// "?", since a name must not gain characters nobody typed. Controls and DEL
// are never inserted. The text holds at most
// kMaxBytes bytes of the game's code, and a commit goes in up to its last
// whole character that fits, so no character is ever split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/lead_bytes.h"
#include "platform/window_message.h"  // key codes and modifiers

namespace typed_text {

// The most bytes of the game's code an edit holds (its 1024-byte buffer
// with the terminating zero).
inline constexpr size_t kMaxBytes = 1023;

// Typed UTF-8 without its controls (C0, DEL, C1), which are dropped without
// counting. Bytes that are no UTF-8 stay, for the conversion to refuse.
std::string withoutControls(const std::string& utf8);
// Where the character that ends at `position` begins (0 at the start).
size_t previousCharacter(const std::string& text, size_t position, int charsetKind);
// Where the character that begins at `position` ends (the size at the end).
size_t nextCharacter(const std::string& text, size_t position, int charsetKind);
// The longest run of whole characters from the start that is at most
// `limit` bytes long.
size_t wholeCharactersWithin(const std::string& text, size_t limit, int charsetKind);

// Where refusals are reported: one call per typing event that refused
// characters, with their number. The interpreter logs it; empty (the
// default) drops the reports.
void setRefusalReporter(std::function<void(int refused)> reporter);
void reportRefused(int refused);

}  // namespace typed_text

class CLineEdit {
 public:
  explicit CLineEdit(int charsetKind = kCharsetShiftJis) : charset_(charsetKind) {}

  void setCharset(int kind) { charset_ = kind; }
  int getCharset() const { return charset_; }

  // Replaces the text (the game's code), cut after its last whole character
  // within kMaxBytes; the caret goes to the end.
  void setText(const std::string& text);
  const std::string& getText() const { return text_; }
  // Byte offset of the caret in the text.
  size_t getCaret() const { return caret_; }
  // Puts the caret at the character boundary at or before `position` (the
  // end when past it). Nothing while a composition is open: the input
  // method owns the caret then.
  void setCaret(size_t position);
  // The input method's composition, UTF-8 as typed; shown at the caret.
  const std::string& getComposition() const { return composition_; }
  void setComposition(const std::string& utf8) { composition_ = utf8; }

  // Inserts typed UTF-8 at the caret and clears the composition. Returns
  // the number of characters refused (also reported).
  int commit(const std::string& utf8);
  // Left, Right, Home, End, Backspace and Delete (whole characters), and
  // Ctrl+V (the clipboard's first line, as if typed). True when the key is
  // one of them, whether or not it changed anything. While a composition is
  // open the input method owns the keys: nothing is done and false returned.
  bool editKey(int key, uint16_t modifiers);
  // Whether editKey would take the key, without doing anything.
  bool isEditKey(int key, uint16_t modifiers) const;

 private:
  int charset_;
  std::string text_;
  size_t caret_ = 0;
  std::string composition_;
};
