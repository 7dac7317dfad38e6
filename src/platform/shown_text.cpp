#include "platform/shown_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

// Writes all of `bytes` to file descriptor 2; false when it cannot.
bool writeWholeToStandardError(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

ssize_t writeStandardErrorEscaped(void*, const char* buffer, size_t size) {
  // A write of the stream is one call's text (the stream has no buffer), so
  // a UTF-8 character is not cut between two.
  if (!writeWholeToStandardError(escapeControls(std::string_view(buffer, size), true, true))) return -1;
  return static_cast<ssize_t>(size);
}

// The length of the well-formed UTF-8 character at text[i], or 0 when the
// bytes there are none (a stray continuation, a lead cut short, an overlong
// form, a surrogate, a code point past U+10FFFF).
size_t utf8CharacterLength(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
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
  return false;
}
