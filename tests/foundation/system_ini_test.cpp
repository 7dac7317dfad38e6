/*
 * Tests loading system.ini from a loose file or a pack in the test game folder, and applying one
 * section of a parsed CIni, into the dynamic variable store under "ini." names. Only the [WINDOWS]
 * section is applied. Keys elsewhere, unknown keys and lines without "=" change nothing, and empty
 * or unusable values keep their defaults. The store is a singleton, so tests that load more than
 * once destroy it, and clear the pack cache, between loads. The UTF-8 detector and the messages
 * about settings the engine does not read are also tested.
 */
#include "foundation/system_ini.h"

#include <gtest/gtest.h>

#include "foundation/dynamic_variables.h"
#include "foundation/ini.h"
#include "platform/lead_bytes.h"
#include "support/pack_fixture.h"

namespace {

CDynamicVariables* store() { return CDynamicVariables::getInstance(); }

using SystemIniTest = GameFolderTest;

TEST_F(SystemIniTest, DefaultsWithoutAnyFile) {
  loadSystemIni();
  // With no file, every setting takes its built-in value, and FontCacheSize is stored as 0 rather
  // than left out.
  EXPECT_EQ(800, store()->getInt("ini.Width"));
  EXPECT_EQ(600, store()->getInt("ini.Height"));
  EXPECT_EQ("main.iet", store()->getString("ini.Boot"));
  EXPECT_EQ("Shift_JIS", store()->getString("ini.Charset"));
  EXPECT_EQ(-1, store()->getInt("ini.SavePathCSIDL"));
  EXPECT_EQ(0, store()->getInt("ini.FontCacheSize"));
  EXPECT_TRUE(store()->has("ini.FontCacheSize"));
  EXPECT_FALSE(store()->getBool("ini.ForceSoftwareRender"));
}

// 表示 in Shift_JIS (95 5C 8E A6) and UTF-8.
const std::string kTitleSjis = "\x95\x5C\x8E\xA6";
const std::string kTitleUtf8 = "\xE8\xA1\xA8\xE7\xA4\xBA";

std::string iniText(const std::string& title) {
  // The WIDTH before any section and the one under [OTHER] must be ignored. The lines before
  // [WINDOWS] end in LF, while [WINDOWS] and its keys end in CRLF.
  return "WIDTH=1\n"
         "[OTHER]\nWIDTH=2\n"
         "[WINDOWS]\r\n"
         "HEIGHT=\r\n"
         "SIDECUT=true\r\n"
         "FRAMELESS=1\r\n"
         "SAVEPATH=\r\n"
         "BOOT = start.iet \r\n"
         "SCREEN_SAVER_TITLE=" + title + "\r\n"
         "DEBUG_LEVEL=99999999999\r\n"
         "FONT_CACHE_SIZE=12\r\n"
         "UNKNOWN=5\r\n";
}

void expectApplied(const std::string& title) {
  EXPECT_EQ(800, store()->getInt("ini.Width"));  // only [WINDOWS] counts
  EXPECT_EQ(600, store()->getInt("ini.Height"));  // empty int keeps the default
  EXPECT_FALSE(store()->getBool("ini.SideCut"));  // "true" has no digits
  EXPECT_TRUE(store()->getBool("ini.Frameless"));
  EXPECT_EQ("", store()->getString("ini.SavePath"));
  // Spaces around the key and the value are trimmed.
  EXPECT_EQ("start.iet", store()->getString("ini.Boot"));
  EXPECT_EQ(title, store()->getString("ini.ScreenSaverTitle"));
  // 99999999999 does not fit an int, so it is clamped to the largest int.
  EXPECT_EQ(2147483647, store()->getInt("ini.DebugLevel"));
  EXPECT_EQ(12, store()->getInt("ini.FontCacheSize"));
  // Unknown keys are not copied into the store.
  EXPECT_FALSE(store()->has("ini.UNKNOWN"));
}

TEST_F(SystemIniTest, LooseShiftJisFile) {
  write("system.ini", iniText(kTitleSjis));
  loadSystemIni();
  // The Shift_JIS title bytes are stored as written, with no conversion.
  expectApplied(kTitleSjis);
}

TEST_F(SystemIniTest, Utf8WithAndWithoutByteOrderMark) {
  // The file is tried without and then with a UTF-8 byte-order mark. The store and pack cache are
  // reset so that each pass loads afresh.
  for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
    CDynamicVariables::destroyInstance();
    clearPackCache();
    // The header on the very first line must be seen behind the mark.
    write("system.ini", mark + "[WINDOWS]\nWIDTH=1024\nSCREEN_SAVER_TITLE=" + kTitleUtf8 + "\n");
    loadSystemIni();
    EXPECT_EQ(1024, store()->getInt("ini.Width")) << mark.size();
    EXPECT_EQ(kTitleUtf8, store()->getString("ini.ScreenSaverTitle")) << mark.size();
  }
}

// A line that lost its "=" sets nothing, and the keys after it are still
// read, whichever line ends the file uses.
TEST_F(SystemIniTest, LineWithoutEqualsLeavesTheNextKeysRead) {
  for (const std::string end : {"\n", "\r\n"}) {
    CDynamicVariables::destroyInstance();
    clearPackCache();
    write("system.ini", "[WINDOWS]" + end + "WIDTH 320" + end + "HEIGHT=200" + end + "BOOT=start.iet" + end);
    loadSystemIni();
    EXPECT_EQ(800, store()->getInt("ini.Width")) << end.size();
    EXPECT_EQ(200, store()->getInt("ini.Height")) << end.size();
    EXPECT_EQ("start.iet", store()->getString("ini.Boot")) << end.size();
  }
}

TEST_F(SystemIniTest, PackedFileAndLooseFileOverIt) {
  writePack("root.pfs", {{"system.ini", "[WINDOWS]\nWIDTH=640\n"}});
  loadSystemIni();
  EXPECT_EQ(640, store()->getInt("ini.Width"));
  // A loose file takes priority over the packed one. The store is destroyed so that the second
  // load starts from defaults.
  write("system.ini", "[WINDOWS]\nWIDTH=320\n");
  CDynamicVariables::destroyInstance();
  loadSystemIni();
  EXPECT_EQ(320, store()->getInt("ini.Width"));
}

TEST_F(SystemIniTest, DamagedEntrySizeReadsWhatIsThere) {
  std::string pack = pack_writer::buildPack({{"system.ini", "[WINDOWS]\nWIDTH=700\n"}});
  // With the entry's size word damaged, the loader still reads the text that is there and gets
  // 700.
  pack_writer::setU32(pack, 3 + 4 + 260 + 4, 0xFFFFFFF0u);  // size far past the end
  write("root.pfs", pack);
  loadSystemIni();
  EXPECT_EQ(700, store()->getInt("ini.Width"));
}

TEST_F(SystemIniTest, TextStopsAtTheFirstZeroByte) {
  // The length 29 keeps the zero byte, and the HEIGHT=5 after it, in the file. Reading stops at
  // the zero, so HEIGHT keeps 600.
  write("system.ini", std::string("[WINDOWS]\nWIDTH=100\n\0HEIGHT=5\n", 29));
  loadSystemIni();
  EXPECT_EQ(100, store()->getInt("ini.Width"));
  EXPECT_EQ(600, store()->getInt("ini.Height"));
}

TEST(SystemIniApply, UsesTheStoreValuesAsDefaults) {
  CDynamicVariables::destroyInstance();
  CIni ini;
  // The store was just destroyed, so ini.Width exists only through setInt. The section has no
  // WIDTH, so 77 stays. Boot was never set and reads as empty, not main.iet.
  ini.parse("[S]\nHEIGHT=5\n");
  store()->setInt("ini.Width", 77);
  applyIniSection(store(), ini, "S");
  EXPECT_EQ(77, store()->getInt("ini.Width"));
  EXPECT_EQ(5, store()->getInt("ini.Height"));
  EXPECT_EQ("", store()->getString("ini.Boot"));
  // Destroyed again so that the next test starts from an empty store.
  CDynamicVariables::destroyInstance();
}

TEST(Utf8Detector, Table) {
  // Text counts as UTF-8 only with a leading byte-order mark or at least one valid multi-byte
  // sequence, so empty and plain ASCII text do not. A cut-short, overlong, surrogate or
  // out-of-range sequence rejects the whole text, and an escape sequence rejects even valid UTF-8
  // after it. A check of only the opening bytes would miss the cases after 300 ASCII bytes.
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", false},
      {"plain ascii", false},
      {"\xEF\xBB\xBF", true},
      {"\xEF\xBB\xBFplain", true},
      {kTitleUtf8, true},
      {kTitleSjis, false},
      {"a\xC3\xA9", true},
      {"\xC3", false},                  // cut short at the end
      {"\xC0\xAF", false},              // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xF0\x9F\x98\x80", true},
      {"\x1B$B$\"\x1B(B", false},       // ISO-2022-JP
      {"\x1B$B" + kTitleUtf8, false},
      // A long ASCII start does not hide a Shift_JIS byte far behind it.
      {std::string(300, 'a') + kTitleSjis, false},
      {std::string(300, 'a') + kTitleUtf8, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.utf8, isUtf8Text(c.text.data(), c.text.size())) << c.text;
}

}  // namespace

// What the engine does not read is said, one line for each place: a
// misspelt key with the key it is nearest to, a key of another section
// only through its section, a key outside any section.
TEST(UnusedSystemSettings, Table) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> said;
  };
  // Messages carry 1-based line numbers, with CRLF counted as one line end. Comments, blank lines
  // and a byte-order mark produce nothing, and DEBUG_MODE counts as known. Keys match
  // case-sensitively. A line without "=" is reported even outside a section, and a header with no
  // "]" is reported as an unread section. The X line under [OTHER] gets no message of its own,
  // since that section is already reported.
  const std::vector<Case> cases = {
      {"all known", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\n; WIDHT=1 in a comment\n\nDEBUG_MODE=1\n", {}},
      {"a misspelt key", "[WINDOWS]\nWIDTH=640\r\nWIDHT=3\r\n",
       {"system.ini(3): WIDHT は未知のキーです。WIDTH のことですか? (Unknown key: did you mean WIDTH?)"}},
      {"a key like none", "[WINDOWS]\n  FULLSCREEN = 1\n",
       {"system.ini(2): FULLSCREEN は未知のキーです。読まれません。 (Unknown key: it is not read.)"}},
      {"keys are written in capitals", "[WINDOWS]\nwidth=640\n",
       {"system.ini(2): width は未知のキーです。読まれません。 (Unknown key: it is not read.)"}},
      {"another section, its keys not named one by one", "[WINDOW]\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n[WINDOWS]\nWIDTH=1\n",
       {"system.ini(1): [WINDOW] この節は読まれません。設定は [WINDOWS] に書いてください。 (This section is not read: "
        "the engine reads only [WINDOWS], so write the settings there.)"}},
      {"a key before any section", "WIDTH=640\n[WINDOWS]\n",
       {"system.ini(1): WIDTH は節の外にあるため読まれません。[WINDOWS] の行の下に書いてください。 (This key is "
        "outside any section and is not read: write it below a [WINDOWS] line.)"}},
      {"a byte-order mark before the section", "\xEF\xBB\xBF[WINDOWS]\nWIDTH=640\n", {}},
      {"a line without =", "WIDTH 1\n[WINDOWS]\nWIDTH 320\nHEIGHT=200\n[OTHER]\nX\n",
       {"system.ini(1): WIDTH 1 この行には \"=\" がないため読まれません。 (This line has no \"=\" and is not read: "
        "write KEY=value.)",
        "system.ini(3): WIDTH 320 この行には \"=\" がないため読まれません。 (This line has no \"=\" and is not read: "
        "write KEY=value.)",
        "system.ini(5): [OTHER] この節は読まれません。設定は [WINDOWS] に書いてください。 (This section is not read: "
        "the engine reads only [WINDOWS], so write the settings there.)"}},
      {"a section never closed", "[WINDOWS\nWIDTH=640\n", {"system.ini(1): [WINDOWS この節は読まれません。設定は [WINDOWS] "
                                                          "に書いてください。 (This section is not read: the engine reads "
                                                          "only [WINDOWS], so write the settings there.)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.said, unusedSystemSettings(c.text.c_str(), kCharsetUtf8)) << c.label;
}
