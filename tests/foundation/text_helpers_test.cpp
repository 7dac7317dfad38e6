#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/sha1.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// The number of trail bytes of each lead byte 0x80-0xFF, one digit per byte,
// 16 bytes per row. Bytes below 0x80 never begin a multibyte character.
const char* const kShiftJisHigh[8] = {"0111111111111111", "1111111111111111", "0000000000000000",
                                      "0000000000000000", "0000000000000000", "0000000000000000",
                                      "1111111111111111", "1111111111111000"};
const char* const kEucJpHigh[8] = {"0000000000000010", "0000000000000000", "0111111111111111",
                                   "1111111111111111", "1111111111111111", "1111111111111111",
                                   "1111111111111111", "1111100000000000"};
const char* const kUtf8High[8] = {"0000000000000000", "0000000000000000", "0000000000000000",
                                  "0000000000000000", "1111111111111111", "1111111111111111",
                                  "2222222222222222", "3333333344445567"};

void expectLeadTable(int kind, const char* const (&high)[8]) {
  for (int b = 0; b < 256; ++b) {
    const int expected = b < 0x80 ? 0 : high[(b - 0x80) / 16][b % 16] - '0';
    int extra = -1;
    const bool lead = isLeadByte(static_cast<unsigned char>(b), &extra, kind);
    EXPECT_EQ(expected != 0, lead) << "kind " << kind << " byte " << b;
    // extraBytes is left alone for single bytes.
    EXPECT_EQ(expected != 0 ? expected : -1, extra) << "kind " << kind << " byte " << b;
  }
}

}  // namespace

TEST(LeadBytes, FullTablesForEveryKind) {
  expectLeadTable(kCharsetShiftJis, kShiftJisHigh);
  expectLeadTable(kCharsetEucJp, kEucJpHigh);
  expectLeadTable(kCharsetUtf8, kUtf8High);
  for (int kind : {-1, 3, 100})
    for (int b = 0; b < 256; ++b) EXPECT_FALSE(isLeadByte(static_cast<unsigned char>(b), nullptr, kind));
}

TEST(CharBytePosition, PositionsInsideCharacters) {
  const std::string sjis = bytes({0x82, 0xA0, 0x41});
  EXPECT_EQ(1, charBytePosition(sjis.c_str(), 0));
  EXPECT_EQ(2, charBytePosition(sjis.c_str(), 1));
  EXPECT_EQ(0, charBytePosition(sjis.c_str(), 2));
  EXPECT_EQ(-1, charBytePosition(sjis.c_str(), 3));
  EXPECT_EQ(-1, charBytePosition(sjis.c_str(), -1));

  const std::string utf8 = bytes({0xC3, 0xA9, 0x61, 0xE3, 0x81, 0x82});
  EXPECT_EQ(1, charBytePosition(utf8.c_str(), 0, kCharsetUtf8));
  EXPECT_EQ(2, charBytePosition(utf8.c_str(), 1, kCharsetUtf8));
  EXPECT_EQ(0, charBytePosition(utf8.c_str(), 2, kCharsetUtf8));
  EXPECT_EQ(3, charBytePosition(utf8.c_str(), 5, kCharsetUtf8));
  // Any other kind: every byte stands alone.
  EXPECT_EQ(0, charBytePosition(utf8.c_str(), 1, 7));
}

TEST(CharBytePosition, TerminatorIsNeverATrailByte) {
  // 0xFF claims seven trail bytes in UTF-8, 0x82 one in Shift_JIS.
  const std::string text = bytes({0x41, 0xFF, 0x80});
  EXPECT_EQ(2, charBytePosition(text.c_str(), 2, kCharsetUtf8));
  EXPECT_EQ(-1, charBytePosition(text.c_str(), 3, kCharsetUtf8));
  EXPECT_EQ(-1, charBytePosition(text.c_str(), 4, kCharsetUtf8));
  EXPECT_EQ(-1, charBytePosition("\x82", 1));
}

TEST(Numbers, DecimalAndHexadecimal) {
  EXPECT_EQ("0", intToString(0));
  EXPECT_EQ("-2147483648", intToString(-2147483647 - 1));
  EXPECT_EQ("0xFF", intToHexString(255, true, true));
  EXPECT_EQ("0xff", intToHexString(255, true, false));
  EXPECT_EQ("ffffffff", intToHexString(-1, false, false));
  EXPECT_EQ("0", intToHexString(0, false, true));
  EXPECT_EQ("80000000", intToHexString(-2147483647 - 1, false, true));
}

TEST(CaseMapping, LettersOnlyAndMultibyteCharactersUntouched) {
  EXPECT_EQ("abc-xyz1", toLowerAscii("AbC-XyZ1"));
  EXPECT_EQ("ABC-XYZ1", toUpperAscii("AbC-XyZ1"));
  // Shift_JIS 0x82 0x61 is a full-width character whose trail byte is "a".
  EXPECT_EQ(bytes({0x82, 0x61, 'A'}), toUpperAscii(bytes({0x82, 0x61, 'a'})));
  EXPECT_EQ(bytes({0x82, 0x41, 'a'}), toLowerAscii(bytes({0x82, 0x41, 'A'})));
  // In UTF-8 the same bytes are a stray continuation byte and letters.
  EXPECT_EQ(bytes({0x82, 'A', 'A'}), toUpperAscii(bytes({0x82, 0x61, 'a'}), kCharsetUtf8));
  // The walk ends at the zero byte, also right after a lead byte.
  EXPECT_EQ(bytes({'A', 0x82}), toUpperAscii(bytes({'a', 0x82, 0, 'b'})));
}

TEST(ReplaceAll, SkipsOccurrencesStartingOnATrailByte) {
  EXPECT_EQ(bytes({0x95, 0x5C, '/'}), replaceAll(bytes({0x95, 0x5C, 0x5C}), "\\", "/"));
  EXPECT_EQ("a/b/c", replaceAll("a\\b\\c", "\\", "/"));
  // Inserted text is never searched again.
  EXPECT_EQ("aaaa", replaceAll("aa", "a", "aa"));
  EXPECT_EQ("xcbx", replaceAll("abcbab", "ab", "x"));
  EXPECT_EQ("", replaceAll("abab", "ab", ""));
  // An empty search text leaves the text as it is.
  EXPECT_EQ("abc", replaceAll("abc", "", "x"));
  // UTF-8: 0xE3 0x81 0x5C is one character when the kind says so.
  const std::string utf8 = bytes({0xE3, 0x81, 0x5C, 0x5C});
  EXPECT_EQ(bytes({0xE3, 0x81, 0x5C, '/'}), replaceAll(utf8, "\\", "/", kCharsetUtf8));
}

TEST(SubstrByChars, CountsMultibyteCharactersAsOne) {
  const std::string sjis = bytes({'a', 0x82, 0xA0, 'b', 0x82, 0xA2});
  EXPECT_EQ(bytes({0x82, 0xA0, 'b'}), substrByChars(sjis.c_str(), 1, 2));
  EXPECT_EQ(bytes({0x82, 0xA2}), substrByChars(sjis.c_str(), 3, 10));
  EXPECT_EQ("", substrByChars(sjis.c_str(), 9, 1));
  EXPECT_EQ("", substrByChars(sjis.c_str(), 0, 0));
  const std::string utf8 = bytes({0xE3, 0x81, 0x82, 'x', 0xE3, 0x81, 0x84});
  EXPECT_EQ(bytes({'x', 0xE3, 0x81, 0x84}), substrByChars(utf8.c_str(), 1, 2, kCharsetUtf8));
  // A character cut short by the end of the text ends the walk there.
  EXPECT_EQ(bytes({'a', 0xF0, 0x9F}), substrByChars(bytes({'a', 0xF0, 0x9F}).c_str(), 0, 5, kCharsetUtf8));
}

namespace {

struct SplitCase {
  std::string text;
  std::string separator;
  std::string escapes;
  int kind;
  std::vector<std::string> pieces;
};

}  // namespace

TEST(Split, PiecesInShiftJisAndUtf8) {
  const std::string sjisCommaTrail = bytes({0x81, ','});  // trail byte equals the separator
  const std::string utf8A = bytes({0xE3, 0x81, 0x82});    // あ
  const std::string utf8I = bytes({0xE3, 0x81, 0x84});    // い
  const std::vector<SplitCase> cases = {
      {"", ",", "", kCharsetShiftJis, {""}},
      {"a,,b", ",", "", kCharsetShiftJis, {"a", "", "b"}},
      {"a,", ",", "", kCharsetShiftJis, {"a", ""}},
      {",", ",", "", kCharsetShiftJis, {"", ""}},
      {"a<>b<>", "<>", "", kCharsetShiftJis, {"a", "b", ""}},
      {"a<", "<>", "", kCharsetShiftJis, {"a<"}},
      {"a\\,b,c", ",", "\\", kCharsetShiftJis, {"a,b", "c"}},
      {"a\\\\,b", ",", "\\", kCharsetShiftJis, {"a\\", "b"}},
      {"a\\", ",", "\\", kCharsetShiftJis, {"a"}},
      // An escaped newline: the escape goes, the newline still separates.
      {"a\\\nb", "\n", "\\", kCharsetShiftJis, {"a", "b"}},
      {"a\\\nb", ",", "\\", kCharsetShiftJis, {"a\nb"}},
      {sjisCommaTrail + ",b", ",", "", kCharsetShiftJis, {sjisCommaTrail, "b"}},
      // A lead byte at the very end is kept.
      {bytes({'a', ',', 0x82}), ",", "", kCharsetShiftJis, {"a", bytes({0x82})}},
      // An empty separator never splits.
      {"a,b", "", "", kCharsetShiftJis, {"a,b"}},
      {utf8A + "," + utf8I, ",", "", kCharsetUtf8, {utf8A, utf8I}},
      {utf8A + utf8I + "," + ",", ",", "", kCharsetUtf8, {utf8A + utf8I, "", ""}},
      // UTF-8 lead 0xFF claims seven trail bytes but stops at the terminator.
      {bytes({'x', ',', 0xFF, 'y'}), ",", "", kCharsetUtf8, {"x", bytes({0xFF, 'y'})}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    splitWithEscapes(c.text.c_str(), out, c.separator, c.escapes, c.kind);
    EXPECT_EQ(c.pieces, out) << "text \"" << c.text << "\" separator \"" << c.separator << "\"";
    if (c.escapes.empty()) {
      std::vector<std::string> plain;
      split(c.text.c_str(), plain, c.separator, c.kind);
      EXPECT_EQ(c.pieces, plain);
    }
  }
}

TEST(Split, ShiftJisDefaultSwallowsUtf8SeparatorsButAppendsToList) {
  // Without the UTF-8 kind, あ's last byte 0x82 is taken as a Shift_JIS lead
  // byte with "," as its trail: one piece, as Shift_JIS games expect.
  const std::string text = bytes({0xE3, 0x81, 0x82, ',', 'b'});
  std::vector<std::string> out = {"kept"};
  split(text.c_str(), out, ",");
  EXPECT_EQ((std::vector<std::string>{"kept", text}), out);
}

TEST(JoinStrings, AppendsWithSeparatorsBetween) {
  std::string out = ">";
  joinStrings({"a", "", "b"}, out, ", ");
  EXPECT_EQ(">a, , b", out);
  out.clear();
  joinStrings({}, out, ",");
  EXPECT_EQ("", out);
}

TEST(ScanToChar, SkipsMultibyteCharacters) {
  std::string before;
  const std::string sjis = bytes({'a', 0x95, '\\', '\\', 'b'});
  EXPECT_EQ(3u, scanToChar(sjis.c_str(), '\\', kCharsetShiftJis, &before));
  EXPECT_EQ(bytes({'a', 0x95, '\\'}), before);
  EXPECT_EQ(5u, scanToChar(sjis.c_str(), 'z', kCharsetShiftJis, &before));
  EXPECT_EQ(sjis, before);
  EXPECT_EQ(1u, scanToChar(sjis.c_str(), 0x95 - 256, 3));
  // A lead byte whose trail bytes would pass the end stops at the terminator.
  EXPECT_EQ(2u, scanToChar(bytes({'a', 0xF8}).c_str(), 'q', kCharsetUtf8));
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
  };
  for (const auto& [in, out] : vectors) EXPECT_EQ(out, base64Encode(in.data(), in.size())) << in;
  const std::string high = bytes({0xFB, 0xFF, 0x00});
  EXPECT_EQ("+/8A", base64Encode(high.data(), high.size()));
}

TEST(Sha1, StandardDigests) {
  const auto hex = [](const CSha1::Digest& d) {
    std::string s;
    for (uint8_t b : d) s += intToHexString(b | 0x100, false, false).substr(1);
    return s;
  };
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", hex(CSha1::hash("", 0)));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hex(CSha1::hash("abc", 3)));
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1", hex(CSha1::hash(two.data(), two.size())));
  // Fed in odd-sized pieces across block boundaries.
  const std::string million(1000000, 'a');
  CSha1 sha;
  for (size_t i = 0; i < million.size(); i += 997)
    sha.update(million.data() + i, std::min<size_t>(997, million.size() - i));
  EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", hex(sha.finish()));
}

TEST(HmacSha1, Rfc2202VectorsAsBase64) {
  const std::string longKey(80, '\xaa');
  std::string countingKey;
  for (int i = 1; i <= 25; ++i) countingKey += static_cast<char>(i);
  const std::pair<std::string, std::string> inputs[] = {
      {std::string(20, '\x0b'), "Hi There"},
      {std::string(20, '\xaa'), std::string(50, '\xdd')},
      {countingKey, std::string(50, '\xcd')},
      {std::string(20, '\x0c'), "Test With Truncation"},
      {longKey, "Test Using Larger Than Block-Size Key - Hash Key First"},
      {longKey, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"},
  };
  const char* const expected[] = {
      "thcxhlUFcmTii8C2+zeMjvFGvgA=", "El1zQrmsEc2Ro5r0iqF7T2PxddM=", "TJAH9AJiUMa8hBT5v1DIbC1yNdo=",
      "TBoDQktV4H/n8nvh1Yu5MkqaWgQ=", "qkrl4VJy0A6VcFY3zoo7Ve1AIRI=", "6OmdD0UjfXhta7qnllx4CLv/GpE=",
  };
  for (size_t i = 0; i < std::size(inputs); ++i)
    EXPECT_EQ(expected[i], hmacSha1Base64(inputs[i].first, inputs[i].second)) << "vector " << i + 1;
}

TEST(HmacSha1, KeysShorterThanTwentyBytesGiveEmptyText) {
  EXPECT_EQ("", hmacSha1Base64("Jefe", "what do ya want for nothing?"));
  EXPECT_EQ("", hmacSha1Base64(std::string(19, 'k'), "m"));
  const std::string r = hmacSha1Base64(std::string(20, 'k'), "m");
  EXPECT_EQ(28u, r.size());
  EXPECT_EQ('=', r.back());
}

TEST(UrlCoding, EncodeUnreservedOnly) {
  EXPECT_EQ("a%20b%2F~", urlEncode("a b/~"));
  EXPECT_EQ("AZaz09-._~%2B%25%82%A0", urlEncode("AZaz09-._~+%" + bytes({0x82, 0xA0})));
  EXPECT_EQ("a", urlEncode(bytes({'a', 0, 'b'})));
}

TEST(UrlCoding, DecodeLikeStrtol) {
  const std::pair<std::string, std::string> cases[] = {
      {"a+b%2f", "a b/"},
      {"%41", "A"},
      {"%4G", bytes({0x04})},
      {"%G1x", bytes({0x00, 'x'})},
      {"%ff%FF", bytes({0xFF, 0xFF})},
      // Escapes cut short by the end are kept as they stand.
      {"a%", "a%"},
      {"a%4", "a%4"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, urlDecode(in)) << in;
  EXPECT_EQ(bytes({'x', 0x82, 0xA0, ' '}), urlDecode(urlEncode(bytes({'x', 0x82, 0xA0, ' '}))));
}
