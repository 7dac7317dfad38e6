// Conversions among the Japanese character codes that scripts can ask for:
// Shift_JIS (Windows code page 932), EUC-JP, JIS (ISO-2022-JP) and UTF-8.
//
// CP932 <-> UTF-8 goes through iconv's "CP932" table. Never "SHIFT_JIS":
// that table turns 0x5C into the yen sign and 0x7E into an overline, which
// breaks every path and escape in a script. Shift_JIS <-> EUC-JP <->
// ISO-2022-JP is plain row/cell arithmetic over the 94x94 grid, so the
// CP932 wave dash (81 60) and the NEC row 13 symbols (87 40 ...) survive;
// glibc's EUC-JP and ISO-2022-JP go through Unicode and lose both. Pairs
// with UTF-8 on one side go through CP932.
//
// This is the engine's one conversion between the codes: the program's own
// texts (UTF-8) go into a game's code through fromUtf8, game texts reach the
// system through toUtf8.
//
// What cannot be converted (a byte sequence invalid in the source code, a
// character the target code cannot hold) is one unit; conversion goes on
// with the next byte or character. The caller chooses the rule for units:
// REPLACE writes one "?" (0x3F) for each (the default, and what convert and
// the named pairs do), REFUSE leaves them out. Either way they are counted
// when the caller asks, so that a caller which must not change a text (a
// file name, a typed name) can refuse it whole. Details:
// - Shift_JIS: a lead byte with a valid trail byte is one character (also
//   when CP932 leaves it unassigned); a lead byte without one, and the lone
//   bytes 0x80, 0xA0 and 0xFD-0xFF, are one invalid byte each.
// - UTF-8: a well-formed character counts whole; an ill-formed sequence
//   gives one "?" per maximal ill-formed part (a truncated three-byte
//   character is one "?").
// - EUC-JP and JIS hold grid rows 1 to 94 (CP932 lead bytes 0x81-0x9F and
//   0xE0-0xEF, including the NEC row 13 and the NEC-selected IBM rows 89-92
//   at 0xED/0xEE). CP932's user-defined area (0xF0-0xF9) and IBM extensions
//   (0xFA-0xFC) lie beyond the grid and become "?"; the EUC-JP three-byte
//   JIS X 0212 form (0x8F ...) becomes "?".
// - Half-width katakana (CP932 0xA1-0xDF) are 0x8E-prefixed in EUC-JP and,
//   in JIS, written in the JIS X 0201 katakana set "ESC ( I" as bytes
//   0x21-0x5F, so they round-trip instead of being widened. The JIS reader
//   also accepts SO/SI shifts for them.
// - JIS output starts and ends in ASCII; an ESC, SO or SI byte of the source
//   becomes "?" so that it cannot forge an escape sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CCharsetConverter {
 public:
  enum CODE { CODE_SJIS, CODE_EUC, CODE_JIS, CODE_UTF8 };

  static constexpr char kReplacement = '?';

  // What becomes of a unit that cannot be converted (see above).
  enum UNCONVERTIBLE { REPLACE, REFUSE };

  // "sjis", "euc", "jis" and "utf8", exact and lower case.
  static std::optional<CODE> codeFromName(const std::string& name);
  // The code of a charset kind of scripts and file names: 1 EUC-JP, 2 UTF-8,
  // anything else Shift_JIS.
  static CODE codeFromCharsetKind(int kind);
  // Game text of that kind as UTF-8, for the system (window titles, the
  // terminal, file names on disk, programs started for the game). `count`,
  // when given, receives the number of units that met the rule.
  static std::string toUtf8(const std::string& text, int kind, UNCONVERTIBLE rule = REPLACE, size_t* count = nullptr) {
    return convert(text, codeFromCharsetKind(kind), CODE_UTF8, rule, count);
  }
  // A text of the program or the system (UTF-8) in the game's code of that
  // kind: messages for logs and variables, typed text, font names.
  static std::string fromUtf8(const std::string& utf8, int kind, UNCONVERTIBLE rule = REPLACE, size_t* count = nullptr) {
    return convert(utf8, CODE_UTF8, codeFromCharsetKind(kind), rule, count);
  }

  // Any of the twelve pairs. From a code to itself the text is unchanged,
  // except UTF-8, whose ill-formed parts meet the rule like in every other
  // pair with UTF-8 on one side.
  static std::string convert(const std::string& text, CODE from, CODE to, UNCONVERTIBLE rule = REPLACE,
                             size_t* count = nullptr);

  static std::string sjisToUtf8(const std::string& text);
  static std::string utf8ToSjis(const std::string& text);
  static std::string sjisToEuc(const std::string& text);
  static std::string eucToSjis(const std::string& text);
  static std::string sjisToJis(const std::string& text);
  static std::string jisToSjis(const std::string& text);

  // One UTF-16 code unit as UTF-8. Unit 0 gives the empty text (a zero byte
  // would end the engine's text); a lone surrogate (0xD800-0xDFFF) gives "?".
  static std::string utf16UnitToUtf8(uint16_t unit);
};
