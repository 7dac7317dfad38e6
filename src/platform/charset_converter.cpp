#include "platform/charset_converter.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/utf8.h"

namespace {

using Byte = unsigned char;

bool isSjisLead(Byte b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isSjisTrail(Byte b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool isHalfWidthKana(Byte b) { return b >= 0xA1 && b <= 0xDF; }
bool isGridByte(Byte b) { return b >= 0xA1 && b <= 0xFE; }  // EUC-JP row or cell
bool isJisByte(Byte b) { return b >= 0x21 && b <= 0x7E; }   // ISO-2022-JP row or cell

// Bytes of one Shift_JIS unit: a lead byte with its trail byte, else one.
size_t sjisUnitLength(const Byte* p, const Byte* end) {
  return (isSjisLead(p[0]) && p + 1 < end && isSjisTrail(p[1])) ? 2 : 1;
}

// Bytes of one UTF-8 unit, so that a truncated character costs one
// replacement.
size_t utf8UnitUpTo(const Byte* p, const Byte* end) { return utf8UnitLength(p, static_cast<size_t>(end - p)); }

using UnitLength = size_t (*)(const Byte*, const Byte*);

// Where the units that cannot be converted go: counted, and replaced or
// left out by the caller's rule.
struct Unconvertible {
  CCharsetConverter::UNCONVERTIBLE rule = CCharsetConverter::REPLACE;
  size_t count = 0;
  // Counts one unit; true when it is to be replaced.
  bool take() {
    ++count;
    return rule == CCharsetConverter::REPLACE;
  }
  void put(std::string& out) {
    if (take()) out += CCharsetConverter::kReplacement;
  }
};

// The engine's only use of iconv. Runs it over the whole text; where it
// stops on a unit it cannot convert (invalid in the source, or absent from
// the target), that unit meets the caller's rule and conversion resumes
// behind it. Both codes used here are stateless and keep ASCII, so the
// replacement byte is the same in either.
std::string iconvConvert(const std::string& in, const char* to, const char* from, UnitLength unitLength,
                         Unconvertible& misses) {
  std::string out;
  if (in.empty()) return out;
  const Byte* begin = reinterpret_cast<const Byte*>(in.data());
  const Byte* end = begin + in.size();
  // ASCII is the same in both: most file names and many texts are nothing
  // else, and need neither iconv's tables (whose first use loads a library,
  // waiting for any other load in progress) nor a pass through them.
  if (std::all_of(begin, end, [](Byte b) { return b < 0x80; })) return in;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without the tables only ASCII can be carried over.
    for (const Byte* p = begin; p < end;) {
      size_t n = unitLength(p, end);
      if (*p < 0x80) {
        out += static_cast<char>(*p);
      } else {
        misses.put(out);
      }
      p += n;
    }
    return out;
  }
  out.resize(in.size() * 3 + 16);
  size_t used = 0;
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  while (inLeft > 0) {
    if (out.size() - used < 16) out.resize(out.size() * 2);
    char* outPtr = out.data() + used;
    size_t outLeft = out.size() - used;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    int err = errno;
    used = static_cast<size_t>(outPtr - out.data());
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    const Byte* p = reinterpret_cast<const Byte*>(inPtr);
    size_t n = unitLength(p, end);
    if (n > inLeft) n = inLeft;
    if (misses.take()) out[used++] = CCharsetConverter::kReplacement;  // room kept above
    inPtr += n;
    inLeft -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out.resize(used);
  return out;
}

// Grid position (row and cell 1..94) of a Shift_JIS pair.
void sjisToRowCell(Byte s1, Byte s2, int& row, int& cell) {
  row = (s1 <= 0x9F ? s1 - 0x80 : s1 - 0xC0) * 2 - 1;
  if (s2 >= 0x9F) {
    ++row;
    cell = s2 - 0x9E;
  } else {
    cell = s2 < 0x7F ? s2 - 0x3F : s2 - 0x40;
  }
}

void appendRowCellAsSjis(std::string& out, int row, int cell) {
  int s1 = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
  int s2 = (row & 1) ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E;
  out += static_cast<char>(s1);
  out += static_cast<char>(s2);
}

// Walks Shift_JIS text and hands each unit to the sink: ascii(byte),
// kana(byte), grid(row, cell), or bad() for what has no place in the grid.
template <typename Sink>
void walkSjis(const std::string& text, Sink&& sink) {
  const Byte* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* end = p + text.size();
  while (p < end) {
    Byte b = *p;
    if (b < 0x80) {
      sink.ascii(b);
      ++p;
    } else if (isHalfWidthKana(b)) {
      sink.kana(b);
      ++p;
    } else {
      size_t n = sjisUnitLength(p, end);
      if (n == 2 && b <= 0xEF) {
        int row, cell;
        sjisToRowCell(b, p[1], row, cell);
        sink.grid(row, cell);
      } else {
        sink.bad();
      }
      p += n;
    }
  }
}

// One step of a conversion each; callers go through convert.
namespace pair {

std::string sjisToUtf8(const std::string& text, Unconvertible& misses) {
  return iconvConvert(text, "UTF-8", "CP932", sjisUnitLength, misses);
}

std::string utf8ToSjis(const std::string& text, Unconvertible& misses) {
  return iconvConvert(text, "CP932", "UTF-8", utf8UnitUpTo, misses);
}

std::string sjisToEuc(const std::string& text, Unconvertible& misses) {
  struct Sink {
    Unconvertible& misses;
    std::string out;
    void ascii(Byte b) { out += static_cast<char>(b); }
    void kana(Byte b) {
      out += '\x8E';
      out += static_cast<char>(b);
    }
    void grid(int row, int cell) {
      out += static_cast<char>(row + 0xA0);
      out += static_cast<char>(cell + 0xA0);
    }
    void bad() { misses.put(out); }
  } sink{misses, {}};
  sink.out.reserve(text.size() * 2);
  walkSjis(text, sink);
  return std::move(sink.out);
}

std::string eucToSjis(const std::string& text, Unconvertible& misses) {
  std::string out;
  out.reserve(text.size());
  const Byte* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* end = p + text.size();
  while (p < end) {
    Byte b = *p;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++p;
    } else if (b == 0x8E && p + 1 < end && isHalfWidthKana(p[1])) {
      out += static_cast<char>(p[1]);
      p += 2;
    } else if (b == 0x8F && p + 2 < end && isGridByte(p[1]) && isGridByte(p[2])) {
      misses.put(out);  // JIS X 0212 has no CP932 form
      p += 3;
    } else if (isGridByte(b) && p + 1 < end && isGridByte(p[1])) {
      appendRowCellAsSjis(out, b - 0xA0, p[1] - 0xA0);
      p += 2;
    } else {
      misses.put(out);
      ++p;
    }
  }
  return out;
}

std::string sjisToJis(const std::string& text, Unconvertible& misses) {
  struct Sink {
    Unconvertible& misses;
    enum Mode { ASCII, KANJI, KANA } mode = ASCII;
    std::string out;
    void to(Mode m) {
      if (mode == m) return;
      mode = m;
      out += m == ASCII ? "\x1B(B" : m == KANJI ? "\x1B$B" : "\x1B(I";
    }
    void ascii(Byte b) {
      to(ASCII);
      if (b == 0x1B || b == 0x0E || b == 0x0F) {
        misses.put(out);
      } else {
        out += static_cast<char>(b);
      }
    }
    void kana(Byte b) {
      to(KANA);
      out += static_cast<char>(b - 0x80);
    }
    void grid(int row, int cell) {
      to(KANJI);
      out += static_cast<char>(row + 0x20);
      out += static_cast<char>(cell + 0x20);
    }
    void bad() {
      to(ASCII);
      misses.put(out);
    }
  } sink{misses, Sink::ASCII, {}};
  sink.out.reserve(text.size() * 2);
  walkSjis(text, sink);
  sink.to(Sink::ASCII);
  return std::move(sink.out);
}

std::string jisToSjis(const std::string& text, Unconvertible& misses) {
  enum Mode { ASCII, KANJI, KANA, OTHER_KANJI } mode = ASCII;
  std::string out;
  out.reserve(text.size());
  const Byte* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* end = p + text.size();
  auto startsWith = [&](const char* seq, size_t n) {
    return static_cast<size_t>(end - p) >= n && std::char_traits<char>::compare(reinterpret_cast<const char*>(p), seq, n) == 0;
  };
  while (p < end) {
    Byte b = *p;
    if (b == 0x1B) {
      if (startsWith("\x1B(B", 3) || startsWith("\x1B(J", 3)) {
        mode = ASCII;
        p += 3;
      } else if (startsWith("\x1B(I", 3)) {
        mode = KANA;
        p += 3;
      } else if (startsWith("\x1B$B", 3) || startsWith("\x1B$@", 3)) {
        mode = KANJI;
        p += 3;
      } else if (startsWith("\x1B$(D", 4)) {
        mode = OTHER_KANJI;
        p += 4;
      } else if (startsWith("\x1B&@", 3)) {
        p += 3;  // revision announcement before ESC $ B
      } else {
        misses.put(out);
        ++p;
      }
    } else if (b == 0x0E) {
      mode = KANA;
      ++p;
    } else if (b == 0x0F) {
      mode = ASCII;
      ++p;
    } else if (b < 0x21) {
      out += static_cast<char>(b);  // controls and space pass in any set
      ++p;
    } else if (b >= 0x80) {
      misses.put(out);
      ++p;
    } else if (mode == ASCII) {
      out += static_cast<char>(b);
      ++p;
    } else if (mode == KANA) {
      if (b <= 0x5F) {
        out += static_cast<char>(b + 0x80);
      } else {
        misses.put(out);
      }
      ++p;
    } else if (p + 1 < end && isJisByte(b) && isJisByte(p[1])) {
      if (mode == KANJI) {
        appendRowCellAsSjis(out, b - 0x20, p[1] - 0x20);
      } else {
        misses.put(out);
      }
      p += 2;
    } else {
      misses.put(out);
      ++p;
    }
  }
  return out;
}

}  // namespace pair

// A well-formed UTF-8 text stays as it is; an ill-formed part meets the
// rule, one unit per maximal ill-formed part.
std::string checkedUtf8(const std::string& text, Unconvertible& misses) {
  if (isValidUtf8(text.data(), text.size())) return text;
  std::string out;
  out.reserve(text.size());
  const Byte* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* end = p + text.size();
  while (p < end) {
    uint32_t codePoint = 0;
    const size_t whole = decodeUtf8(p, static_cast<size_t>(end - p), codePoint);
    if (whole > 0) {
      out.append(reinterpret_cast<const char*>(p), whole);
      p += whole;
    } else {
      misses.put(out);
      p += utf8UnitUpTo(p, end);
    }
  }
  return out;
}

}  // namespace

std::optional<CCharsetConverter::CODE> CCharsetConverter::codeFromName(const std::string& name) {
  if (name == "sjis") return CODE_SJIS;
  if (name == "euc") return CODE_EUC;
  if (name == "jis") return CODE_JIS;
  if (name == "utf8") return CODE_UTF8;
  return std::nullopt;
}

CCharsetConverter::CODE CCharsetConverter::codeFromCharsetKind(int kind) {
  return kind == 2 ? CODE_UTF8 : kind == 1 ? CODE_EUC : CODE_SJIS;
}

std::string CCharsetConverter::sjisToUtf8(const std::string& text) { return convert(text, CODE_SJIS, CODE_UTF8); }
std::string CCharsetConverter::utf8ToSjis(const std::string& text) { return convert(text, CODE_UTF8, CODE_SJIS); }
std::string CCharsetConverter::sjisToEuc(const std::string& text) { return convert(text, CODE_SJIS, CODE_EUC); }
std::string CCharsetConverter::eucToSjis(const std::string& text) { return convert(text, CODE_EUC, CODE_SJIS); }
std::string CCharsetConverter::sjisToJis(const std::string& text) { return convert(text, CODE_SJIS, CODE_JIS); }
std::string CCharsetConverter::jisToSjis(const std::string& text) { return convert(text, CODE_JIS, CODE_SJIS); }

std::string CCharsetConverter::convert(const std::string& text, CODE from, CODE to, UNCONVERTIBLE rule, size_t* count) {
  Unconvertible misses{rule, 0};
  std::string out;
  if (from == to) {
    out = from == CODE_UTF8 ? checkedUtf8(text, misses) : text;
  } else {
    // Every pair goes through Shift_JIS (CP932), the code that holds what
    // the others share.
    switch (from) {
      case CODE_SJIS: out = text; break;
      case CODE_EUC: out = pair::eucToSjis(text, misses); break;
      case CODE_JIS: out = pair::jisToSjis(text, misses); break;
      case CODE_UTF8: out = pair::utf8ToSjis(text, misses); break;
    }
    switch (to) {
      case CODE_SJIS: break;
      case CODE_EUC: out = pair::sjisToEuc(out, misses); break;
      case CODE_JIS: out = pair::sjisToJis(out, misses); break;
      case CODE_UTF8: out = pair::sjisToUtf8(out, misses); break;
    }
  }
  if (count != nullptr) *count = misses.count;
  return out;
}

std::string CCharsetConverter::utf16UnitToUtf8(uint16_t unit) {
  std::string out;
  if (unit == 0) return out;
  if (unit >= 0xD800 && unit <= 0xDFFF) return std::string(1, kReplacement);
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
  return out;
}
