// Character codes as the font sources need them: Shift_JIS (code page 932)
// codes to UTF-16 and back, one code at a time, and which characters are
// full-width.
#pragma once

#include <cstdint>

// The UTF-16 unit of a code-page-932 code (a single byte, or lead x 256 +
// trail); ASCII maps to itself. 0 when the code page has no such character.
uint16_t cp932ToUtf16(uint16_t code);
// The code-page-932 code of a UTF-16 unit (a single byte, or lead x 256 +
// trail); ASCII maps to itself. 0 when the code page cannot hold it.
uint16_t utf16ToCp932(uint16_t unit);
// East Asian wide and full-width characters: the ones a vertical line stands
// upright.
bool isFullWidthUnicode(uint32_t codePoint);
