/*
 * Turns typed UTF-8 into the game's charset and edits one line of it, moving by whole characters.
 * The typed_text helpers find a character's length from its lead byte with leadExtraBytes, so
 * stepping backward has to rescan from the start. CLineEdit uses these helpers to keep its caret
 * on a character boundary and its text within kMaxBytes. Refusal counts go to a single reporter
 * held in a function-local static: setRefusalReporter sets it, and each commit passes its count
 * on. While a composition is set, caret moves and edit keys are ignored until commit clears it.
 */
#include "shell/line_edit.h"

#include <algorithm>

#include "platform/charset_converter.h"
#include "platform/text_input.h"
#include "platform/utf8.h"
#include "platform/virtual_keys.h"

namespace typed_text {

namespace {

// A function-local static makes the reporter exist before its first use, whatever the order in
// which files are initialised.
std::function<void(int)>& reporterSlot() {
  static std::function<void(int)> reporter;
  return reporter;
}

// C0 controls below 0x20, DEL (0x7F) and the C1 range 0x80 to 0x9F, so tab (0x09) and U+0085 are
// both dropped.
bool isControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string withoutControls(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t at = 0; at < utf8.size();) {
    uint32_t cp = 0;
    const size_t n = decodeUtf8(bytes + at, utf8.size() - at, cp);
    // A return of 0 marks a byte that starts no valid sequence. It is copied alone and the walk
    // moves on one byte, so it reaches the converter instead of vanishing here.
    if (n == 0) {
      out += utf8[at++];
      continue;
    }
    // Only whole decoded sequences are copied, n bytes at a time; "a\tb" comes out as "ab".
    if (!isControl(cp)) out.append(utf8, at, n);
    at += n;
  }
  return out;
}

size_t nextCharacter(const std::string& text, size_t position, int charsetKind) {
  // At or past the end it clamps to the size, so Right or Delete at the end changes nothing.
  if (position >= text.size()) return text.size();
  const int extra = leadExtraBytes(static_cast<unsigned char>(text[position]), charsetKind);
  // If a lead byte claims more bytes than remain, the character ends at the text's size and never
  // beyond it. For example, extra 1 on the last byte gives size rather than size + 1.
  return std::min(text.size(), position + 1 + static_cast<size_t>(extra));
}

size_t previousCharacter(const std::string& text, size_t position, int charsetKind) {
  position = std::min(position, text.size());
  // Lead bytes can only be told from the start of the text.
  size_t start = 0;
  // Walks forward from 0 and keeps the last start below position, so the cost grows with position.
  // With two-byte characters at 0 and 2, position 4 returns 2, position 3 (inside the second
  // character) also returns 2, and position 0 returns 0.
  for (size_t at = 0; at < position;) {
    start = at;
    at = nextCharacter(text, at, charsetKind);
  }
  return start;
}

size_t wholeCharactersWithin(const std::string& text, size_t limit, int charsetKind) {
  size_t fits = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t next = nextCharacter(text, at, charsetKind);
    // Stops before the first character whose end passes limit, so a limit inside a character drops
    // that character. With two-byte characters and limit 3, the result is 2.
    if (next > limit) break;
    fits = at = next;
  }
  return fits;
}

void setRefusalReporter(std::function<void(int)> reporter) { reporterSlot() = std::move(reporter); }

void reportRefused(int refused) {
  // A count of zero or less, or an empty reporter, makes no call.
  if (refused > 0 && reporterSlot()) reporterSlot()(refused);
}

}  // namespace typed_text

void CLineEdit::setCaret(size_t position) {
  // While composing, the input method owns the caret, so the request is ignored.
  if (!composition_.empty()) return;
  size_t at = 0;
  while (at < text_.size()) {
    const size_t next = typed_text::nextCharacter(text_, at, charset_);
    // Stops at the last boundary at or before position, and also stops if a step does not move
    // forward.
    if (next > position || next <= at) break;
    at = next;
  }
  caret_ = at;
}

void CLineEdit::setText(const std::string& text) {
  // Cuts on a character boundary, so the kept text never ends in half a character.
  text_ = text.substr(0, typed_text::wholeCharactersWithin(text, typed_text::kMaxBytes, charset_));
  caret_ = text_.size();
  composition_.clear();
}

int CLineEdit::commit(const std::string& utf8) {
  composition_.clear();
  size_t count = 0;
  std::string piece =
      CCharsetConverter::fromUtf8(typed_text::withoutControls(utf8), charset_, CCharsetConverter::REFUSE, &count);
  const int refused = static_cast<int>(count);
  // Reported before the cut for room, so characters cut for lack of space are neither counted nor
  // reported.
  typed_text::reportRefused(refused);
  // Bytes still free; the min keeps this from wrapping when text_ is already at kMaxBytes. With
  // 1020 bytes held the room is 3, so of two two-byte characters only the first goes in.
  const size_t room = typed_text::kMaxBytes - std::min(typed_text::kMaxBytes, text_.size());
  piece.resize(typed_text::wholeCharactersWithin(piece, room, charset_));
  // The caret then moves past the inserted bytes, so typing continues after them.
  text_.insert(caret_, piece);
  caret_ += piece.size();
  return refused;
}

bool CLineEdit::isEditKey(int key, uint16_t modifiers) const {
  // Must accept exactly the keys editKey handles, or callers will route keys that editKey then
  // refuses.
  if (!composition_.empty()) return false;
  switch (key) {
    case kVkLeft:
    case kVkRight:
    case kVkHome:
    case kVkEnd:
    case kVkBack:
    case kVkDelete:
      return true;
    case kVkV:
      return (modifiers & CWindowMessage::kModifierControl) != 0;
    default:
      return false;
  }
}

bool CLineEdit::editKey(int key, uint16_t modifiers) {
  if (!composition_.empty()) return false;
  const bool ctrl = (modifiers & CWindowMessage::kModifierControl) != 0;
  switch (key) {
    case kVkLeft:
      caret_ = typed_text::previousCharacter(text_, caret_, charset_);
      return true;
    case kVkRight:
      caret_ = typed_text::nextCharacter(text_, caret_, charset_);
      return true;
    case kVkHome:
      caret_ = 0;
      return true;
    case kVkEnd:
      caret_ = text_.size();
      return true;
    case kVkBack: {
      const size_t start = typed_text::previousCharacter(text_, caret_, charset_);
      // At caret 0, start is also 0, so nothing is erased.
      text_.erase(start, caret_ - start);
      caret_ = start;
      return true;
    }
    case kVkDelete:
      // At the end, nextCharacter returns the size, so zero bytes are erased.
      text_.erase(caret_, typed_text::nextCharacter(text_, caret_, charset_) - caret_);
      return true;
    case kVkV:
      if (!ctrl) return false;
      // The clipboard line goes through commit, so it is filtered, converted, counted and cut like
      // typing. Its refusal count is not returned here.
      commit(CTextInput::clipboardFirstLine());
      return true;
    default:
      return false;
  }
}
