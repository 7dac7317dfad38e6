// Drives the one-line edit of the dialog, the text field and the input
// method line with random commits, compositions, editing keys and start
// texts in the three character codes. Whatever is typed, the text stays
// valid text of the game's code, whole characters only, at most 1023 bytes,
// with the caret on a character boundary.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/charset_converter.h"
#include "platform/utf8.h"
#include "platform/virtual_keys.h"
#include "shell/line_edit.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkText(const CLineEdit& edit) {
  const std::string& text = edit.getText();
  const int kind = edit.getCharset();
  check(text.size() <= typed_text::kMaxBytes);
  bool caretOnBoundary = edit.getCaret() == 0;
  for (size_t at = 0; at < text.size();) {
    const int extra = leadExtraBytes(static_cast<unsigned char>(text[at]), kind);
    check(at + 1 + static_cast<size_t>(extra) <= text.size());  // no character cut short
    at += 1 + static_cast<size_t>(extra);
    caretOnBoundary |= at == edit.getCaret();
  }
  check(caretOnBoundary);
  if (kind == kCharsetUtf8) {
    check(isValidUtf8(text.data(), text.size()));
  } else {
    // Every character is one the code holds: it survives the way to UTF-8
    // and back unchanged, and no control character slipped in.
    const CCharsetConverter::CODE code = CCharsetConverter::codeFromCharsetKind(kind);
    check(CCharsetConverter::convert(CCharsetConverter::convert(text, code, CCharsetConverter::CODE_UTF8),
                                     CCharsetConverter::CODE_UTF8, code) == text);
  }
  for (const char c : text) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

const int kKeys[] = {kVkLeft, kVkRight, kVkHome, kVkEnd, kVkBack, kVkDelete, kVkV, kVkReturn, 'A'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 3;
  CLineEdit edit(kind);
  size_t at = 1;
  const auto takeText = [&](std::string& out) {
    const size_t length = at < size ? data[at++] : 0;
    const size_t n = std::min(length, size - at);
    out.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
  };
  std::string piece;
  while (at < size) {
    const uint8_t op = data[at++];
    switch (op % 5) {
      case 0:
        takeText(piece);
        edit.commit(piece);
        break;
      case 1:
        takeText(piece);
        edit.setComposition(piece);
        break;
      case 2:
        edit.editKey(kKeys[(op / 5) % (sizeof(kKeys) / sizeof(kKeys[0]))],
                     (op & 0x80) != 0 ? CWindowMessage::kModifierControl : 0);
        break;
      case 3:
        // A script's start text, made of typed characters.
        takeText(piece);
        edit.setText(CCharsetConverter::fromUtf8(typed_text::withoutControls(piece + piece + piece + piece), kind,
                                                 CCharsetConverter::REFUSE));
        break;
      default:
        // A long burst of typing at once.
        takeText(piece);
        for (int i = 0; i < 64; ++i) edit.commit(piece);
        break;
    }
    checkText(edit);
  }
  return 0;
}
