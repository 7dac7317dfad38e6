#include "platform/shown_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/standard_error.h"
#include "platform/utf8.h"

namespace {

bool isC0ControlOrDel(unsigned char b, bool keepLineFeeds) {
  return (b < 0x20 && !(keepLineFeeds && b == '\n')) || b == 0x7F;
}

void appendControlEscape(std::string& out, unsigned char b) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

// The stream writes a long text in pieces (the C library formats into a
// buffer of its own and hands it on whenever it fills), so a C1 control's
// two bytes may come in two writes, and so may the bytes of any other
// character: the start of a character that ends a write waits for the next
// one, or each half would be shown as bytes of no character. Touched under
// the stream's lock only.
std::string g_heldTail;

// Where the character cut short at the end of `text` begins; text.size()
// when the last character is whole (or no character at all).
size_t cutCharacterStart(std::string_view text) {
  size_t i = text.size();
  size_t following = 0;
  while (i > 0 && following < 3 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++following;
  }
  if (i == 0) return text.size();
  const auto lead = static_cast<unsigned char>(text[i - 1]);
  const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  return length > following + 1 ? i - 1 : text.size();
}

// The function the stream calls to write. Every byte is taken: a line the
// reader has no room for is dropped and counted by the writer below, not
// handed back as an error (the C library would mend its buffer from a
// count that no write ever returned). The count taken, never -1.
ssize_t writeStandardErrorEscaped(void*, const char* buffer, size_t size) {
  std::string text = std::move(g_heldTail);
  g_heldTail.clear();
  text.append(buffer, size);
  const size_t cut = cutCharacterStart(text);
  g_heldTail.assign(text, cut);
  text.resize(cut);
  writeStandardError(escapeControls(text, true, true));
  return static_cast<ssize_t>(size);
}

// A character start that no write followed is written as it is, at the end;
// then what still waits for a slow reader goes out while it takes it.
void finishStandardError() {
  flockfile(stderr);
  if (!g_heldTail.empty()) {
    writeStandardError(g_heldTail);
    g_heldTail.clear();
  }
  funlockfile(stderr);
  finishStandardStreams(true);
}

// The length of the well-formed UTF-8 character at text[i], or 0 when the
// bytes there are none (decodeUtf8's refusals).
size_t utf8CharacterLength(std::string_view text, size_t i) {
  uint32_t codePoint = 0;
  return decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, codePoint);
}

}  // namespace

std::string escapeControls(std::string_view text, bool utf8, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (isC0ControlOrDel(b, keepLineFeeds)) {
      appendControlEscape(out, b);
    } else if (utf8 && b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      appendControlEscape(out, b);
      appendControlEscape(out, static_cast<unsigned char>(text[++i]));
    } else if (utf8 && b >= 0x80) {
      // Bytes of another code (a script or a folder name in Shift_JIS) are
      // shown by their values, never written raw into UTF-8 text.
      const size_t length = utf8CharacterLength(text, i);
      if (length == 0) {
        appendControlEscape(out, b);
      } else {
        out.append(text.substr(i, length));
        i += length - 1;
      }
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

bool escapeStandardError() {
  static bool replaced = false;
  if (replaced) return false;
  prepareStandardError();
  cookie_io_functions_t functions{};
  functions.write = writeStandardErrorEscaped;
  FILE* stream = ::fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return true;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  std::fflush(stderr);
  // The C library lets a program point stderr at another stream; the old
  // one stays open (file descriptor 2 is still written, by this stream).
  stderr = stream;
  replaced = true;
  std::atexit(finishStandardError);
  return false;
}
