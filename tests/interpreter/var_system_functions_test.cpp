// The [var] functions that read the world outside the engine: date,
// unixtime, os, file_exist, file_update_time, file_crc and get_font.
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "platform/font_families.h"
#include "support/pack_fixture.h"

namespace {

// A game folder as the current directory (as the program entry leaves it),
// a save folder beside it, the clock's zone fixed to Tokyo (no summer time)
// and an interpreter whose [var] tag the tests call directly.
class VarSystemFunctionsTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (tz) oldTz_ = tz;
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    CDynamicVariables::getInstance()->setString("GameDataPath", m_dir.path());
    CDynamicVariables::getInstance()->setString("SaveDataPath", save.path());
    orvenda = std::make_unique<COrvenda>();
    orvenda->debugMode = 2;
    orvenda->debugLevel = 3;
    orvenda->charset = kCharsetUtf8;
    orvenda->variables->setCharset(kCharsetUtf8);
    orvenda->caret.file = "main.iet";
  }
  void TearDown() override {
    orvenda.reset();
    setFontFaceSource(nullptr);
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    GameFolderTest::TearDown();
  }

  // [var system=<system> name=<name>] with the other attributes given.
  void run(const char* system, CAttributeMap attributes, const char* name = "r") {
    CScriptBlock block("var", 1);
    block.attributes = std::move(attributes);
    block.attributes.set("system", system);
    block.attributes.set("name", name);
    orvenda->handleVarTag(block, false);
  }
  COrvendaVariables& vars() { return *orvenda->variables; }
  std::string text(const std::string& name) { return vars().getString(name); }
  int32_t number(const std::string& name) { return vars().getInt(name); }
  std::vector<std::string> array(const std::string& name) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < number(name + ".size"); ++i) out.push_back(text(name + "." + std::to_string(i)));
    return out;
  }
  static void setModifiedTime(const std::string& path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
  }

  TempDir save;
  std::unique_ptr<COrvenda> orvenda;

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

// 2009-03-05 07:08:09 in Tokyo.
constexpr time_t kMarchFifth = 1236204489;

// ---- Clock and platform ----

TEST_F(VarSystemFunctionsTest, DateStoresTheLocalCalendarWithMonthsFromOne) {
  const time_t before = std::time(nullptr);
  run("date", {}, "d");
  const time_t after = std::time(nullptr);
  std::vector<int32_t> got = {number("d.year"), number("d.month"), number("d.day"),
                              number("d.hour"), number("d.minute"), number("d.second")};
  // The call may straddle a second boundary: either moment is right.
  std::set<std::vector<int32_t>> expected;
  for (time_t moment : {before, after}) {
    struct tm local {};
    localtime_r(&moment, &local);
    expected.insert({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec});
  }
  EXPECT_TRUE(expected.count(got)) << got[0] << "-" << got[1] << "-" << got[2] << " " << got[3] << ":" << got[4]
                                   << ":" << got[5];
  EXPECT_GE(got[0], 2024);
  EXPECT_FALSE(vars().find("d.month")->isString());
}

TEST_F(VarSystemFunctionsTest, UnixtimeAndOs) {
  const time_t before = std::time(nullptr);
  run("unixtime", {}, "u");
  const time_t after = std::time(nullptr);
  EXPECT_GE(number("u"), static_cast<int32_t>(before));
  EXPECT_LE(number("u"), static_cast<int32_t>(after));
  EXPECT_FALSE(vars().find("u")->isString());

  run("os", {}, "o");
  EXPECT_EQ(text("o"), "windows");
  EXPECT_TRUE(vars().find("o")->isString());
}

// ---- file_update_time ----

struct UpdateTimeCase {
  CAttributeMap attributes;
  std::string expected;
};

TEST_F(VarSystemFunctionsTest, FileUpdateTimeFormatsTheSaveFilesTime) {
  save.write("slot.dat", "x");
  setModifiedTime(save / "slot.dat", kMarchFifth);
  const std::vector<UpdateTimeCase> cases = {
      {{{"file", "slot.dat"}}, "2009/03/05 07:08:09"},
      {{{"file", "slot.dat"}, {"format", ""}}, "2009/03/05 07:08:09"},
      {{{"file", "slot.dat"}, {"format", "yy/M/d"}}, "09/3/5"},
      {{{"file", "slot.dat"}, {"format", "MM/mm"}}, "03/08"},
      {{{"file", "slot.dat"}, {"format", "M/m h:s"}}, "3/8 7:9"},
      {{{"file", "slot.dat"}, {"format", "yyyy年MM月dd日(hh時)"}}, "2009年03月05日(07時)"},
      // A long token takes every occurrence; its short form is left alone.
      {{{"file", "slot.dat"}, {"format", "dd d"}}, "05 d"},
      // Without the long token every short one goes, in words too.
      {{{"file", "slot.dat"}, {"format", "day"}}, "5ay"},
      {{{"file", "slot.dat"}, {"format", "plain"}}, "plain"},
      // Names are relative to the save folder, with either separator.
      {{{"file", "sub/deep.dat"}, {"format", "yyyy"}}, "2009"},
      {{{"file", "sub\\deep.dat"}, {"format", "yyyy"}}, "2009"},
  };
  save.write("sub/deep.dat", "x");
  setModifiedTime(save / "sub/deep.dat", kMarchFifth);
  for (const UpdateTimeCase& c : cases) {
    vars().setString("r", "old");
    run("file_update_time", c.attributes);
    EXPECT_EQ(text("r"), c.expected) << c.attributes.get("format");
  }
}

TEST_F(VarSystemFunctionsTest, FileUpdateTimeDoesNotMatchInsideShiftJisCharacters) {
  orvenda->charset = kCharsetShiftJis;
  vars().setCharset(kCharsetShiftJis);
  save.write("slot.dat", "x");
  setModifiedTime(save / "slot.dat", kMarchFifth);
  // デ is 83 64: its trail byte is a "d".
  run("file_update_time", {{"file", "slot.dat"}, {"format", "\x83\x64 d"}});
  EXPECT_EQ(text("r"), "\x83\x64 5");
}

TEST_F(VarSystemFunctionsTest, FileUpdateTimeWritesTheStoredValueDirectly) {
  save.write("slot.dat", "x");
  setModifiedTime(save / "slot.dat", kMarchFifth);
  // The same digits held as an integer become text: the value is written
  // even where the variables object would see no change.
  vars().setInt("r", 5);
  run("file_update_time", {{"file", "slot.dat"}, {"format", "d"}});
  EXPECT_EQ(text("r"), "5");
  EXPECT_TRUE(vars().find("r")->isString());
  // A "g." result does not count as a change of the global variables.
  vars().setGlobalsDirty(false);
  run("file_update_time", {{"file", "slot.dat"}}, "g.time");
  EXPECT_EQ(text("g.time"), "2009/03/05 07:08:09");
  EXPECT_FALSE(vars().isGlobalsDirty());
  // The worker itself: false after storing, true when there is no file.
  EXPECT_FALSE(vars().setFileUpdateTime("w", "slot.dat", "yy"));
  EXPECT_EQ(text("w"), "09");
  EXPECT_TRUE(vars().setFileUpdateTime("w2", "missing.dat", ""));
  EXPECT_EQ(vars().find("w2"), nullptr);
}

TEST_F(VarSystemFunctionsTest, FileUpdateTimeOfAMissingFileGivesNoexist) {
  // Neither the game folder nor the packs count, only the save folder.
  write("game.dat", "x");
  writePack("root.pfs", {{"packed.dat", "x"}});
  for (const char* file : {"missing.dat", "game.dat", "packed.dat", ""}) {
    vars().setString("r", "old");
    run("file_update_time", {{"file", file}});
    EXPECT_EQ(text("r"), "") << file;
    EXPECT_TRUE(vars().find("r")->isString());
    run("file_update_time", {{"file", file}, {"noexist", "なし"}});
    EXPECT_EQ(text("r"), "なし") << file;
  }
  // A "g." name through noexist goes the ordinary way and marks the change.
  vars().setGlobalsDirty(false);
  run("file_update_time", {{"file", "missing.dat"}, {"noexist", "-"}}, "g.time");
  EXPECT_TRUE(vars().isGlobalsDirty());
}

// ---- file_exist ----

struct ExistCase {
  CAttributeMap attributes;
  int32_t expected;
};

TEST_F(VarSystemFunctionsTest, FileExistLooksInTheGameOrSaveFolderThenThePacks) {
  write("loose.txt", "x");
  writePack("root.pfs", {{"packed.txt", "x"}, {"data\\inner.txt", "x"}});
  save.write("slot.dat", "x");
  save.write("sub/slot2.dat", "x");
  const std::vector<ExistCase> cases = {
      {{{"file", "loose.txt"}}, 1},
      {{{"file", "packed.txt"}}, 1},
      {{{"file", "data/inner.txt"}}, 1},
      {{{"file", "slot.dat"}}, 0},
      {{{"file", "missing.txt"}}, 0},
      {{{"file", ""}}, 0},
      // With save: the save folder instead of the game folder, packs still.
      {{{"file", "slot.dat"}, {"save", "1"}}, 1},
      {{{"file", "sub/slot2.dat"}, {"save", "1"}}, 1},
      {{{"file", "packed.txt"}, {"save", "1"}}, 1},
      {{{"file", "data\\inner.txt"}, {"save", "1"}}, 1},
      {{{"file", "loose.txt"}, {"save", "1"}}, 0},
      {{{"file", "missing.txt"}, {"save", "1"}}, 0},
      {{{"file", ""}, {"save", "1"}}, 0},
      // "0" clears the flag, an empty value sets it.
      {{{"file", "slot.dat"}, {"save", "0"}}, 0},
      {{{"file", "slot.dat"}, {"save", ""}}, 1},
  };
  for (const ExistCase& c : cases) {
    vars().setString("r", "old");
    run("file_exist", c.attributes);
    EXPECT_EQ(number("r"), c.expected) << c.attributes.get("file") << " save=" << c.attributes.get("save");
    EXPECT_FALSE(vars().find("r")->isString());
  }
}

TEST_F(VarSystemFunctionsTest, FileExistWithoutAUsableSaveFolderLooksInTheGameFolder) {
  write("loose.txt", "x");
  for (const std::string& folder : {std::string(), save / "no-such-folder"}) {
    CDynamicVariables::getInstance()->setString("SaveDataPath", folder);
    run("file_exist", {{"file", "loose.txt"}, {"save", "1"}});
    EXPECT_EQ(number("r"), 1) << folder;
  }
}

// ---- file_crc ----

struct CrcCase {
  CAttributeMap attributes;
  std::string expected;
};

TEST_F(VarSystemFunctionsTest, FileCrcOfPlainFilesInTheGameFolder) {
  write("empty.dat", "");
  write("digits.txt", "123456789");
  write("sub/digits.txt", "123456789");
  writePack("root.pfs", {{"packed.txt", "123456789"}});
  save.write("slot.dat", "123456789");
  const std::vector<CrcCase> cases = {
      {{{"file", "empty.dat"}}, "0"},
      {{{"file", "empty.dat"}, {"zerox", "1"}}, "0x0"},
      {{{"file", "digits.txt"}}, "cbf43926"},
      {{{"file", "digits.txt"}, {"caps", "1"}}, "CBF43926"},
      {{{"file", "digits.txt"}, {"zerox", ""}, {"caps", ""}}, "0xCBF43926"},
      {{{"file", "digits.txt"}, {"zerox", "0"}, {"caps", "0"}}, "cbf43926"},
      {{{"file", "sub\\digits.txt"}}, "cbf43926"},
      // Packs and the save folder are not searched.
      {{{"file", "packed.txt"}}, ""},
      {{{"file", "slot.dat"}}, ""},
      {{{"file", "missing.txt"}}, ""},
      {{{"file", ""}}, ""},
      {{{"file", "sub"}}, ""},
  };
  for (const CrcCase& c : cases) {
    vars().setString("r", "old");
    run("file_crc", c.attributes);
    EXPECT_EQ(text("r"), c.expected) << c.attributes.get("file");
    EXPECT_TRUE(vars().find("r")->isString());
  }
}

TEST_F(VarSystemFunctionsTest, FileCrcRunsOnAcrossReadsAndDropsLeadingZeros) {
  // Three chunks and a bit, so that the checksum runs on across reads.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 4099) & 0xFF);
  write("big.dat", big);
  const uLong whole = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(big.data()),
                            static_cast<uInt>(big.size()));
  char expected[16];
  std::snprintf(expected, sizeof expected, "%lx", whole);
  run("file_crc", {{"file", "big.dat"}});
  EXPECT_EQ(text("r"), expected);
  // Digits without leading zeros: the checksum of "62" is 0x0012D20A.
  write("short.dat", "62");
  run("file_crc", {{"file", "short.dat"}});
  EXPECT_EQ(text("r"), "12d20a");
  run("file_crc", {{"file", "short.dat"}, {"zerox", "1"}, {"caps", "1"}});
  EXPECT_EQ(text("r"), "0x12D20A");
}

// ---- get_font ----

std::vector<FontFace> sampleFaces() {
  return {
      {"Sans", true, false, false},
      {"MS Gothic", true, true, true},
      {"IPA明朝", true, false, true},
      {"Bitmap Gothic", false, true, true},
      {"Mono", true, true, false},
      {"MS Gothic", true, true, true},
      {"한글 Gothic", true, true, true},
  };
}

struct FontCase {
  int charset;
  CAttributeMap attributes;
  std::vector<std::string> expected;
};

TEST_F(VarSystemFunctionsTest, GetFontListsJapaneseOutlineFamiliesSplitByVertical) {
  setFontFaceSource(sampleFaces);
  const std::vector<FontCase> cases = {
      {kCharsetUtf8, {}, {"MS Gothic", "IPA明朝", "한글 Gothic"}},
      {kCharsetUtf8, {{"vertical", "1"}}, {"@MS Gothic", "@IPA明朝", "@한글 Gothic"}},
      {kCharsetUtf8, {{"monospace", "1"}}, {"MS Gothic", "한글 Gothic"}},
      {kCharsetUtf8, {{"monospace", ""}, {"vertical", ""}}, {"@MS Gothic", "@한글 Gothic"}},
      {kCharsetUtf8, {{"monospace", "0"}, {"vertical", "0"}}, {"MS Gothic", "IPA明朝", "한글 Gothic"}},
      // A Shift_JIS game gets CP932 names; a name CP932 cannot hold would
      // come out as question marks that name no font, so it is left out.
      {kCharsetShiftJis, {}, {"MS Gothic", "IPA\x96\xBE\x92\xA9"}},
      {kCharsetShiftJis, {{"vertical", "1"}}, {"@MS Gothic", "@IPA\x96\xBE\x92\xA9"}},
  };
  for (const FontCase& c : cases) {
    orvenda->charset = c.charset;
    run("get_font", c.attributes, "f");
    EXPECT_EQ(array("f"), c.expected) << c.charset << " monospace=" << c.attributes.get("monospace")
                                      << " vertical=" << c.attributes.get("vertical");
    EXPECT_FALSE(vars().find("f.size")->isString());
  }
}

TEST_F(VarSystemFunctionsTest, GetFontWithNoFontsGivesAnEmptyArrayAndKeepsOldElements) {
  setFontFaceSource(sampleFaces);
  run("get_font", {}, "f");
  ASSERT_EQ(number("f.size"), 3);
  setFontFaceSource([] { return std::vector<FontFace>{}; });
  run("get_font", {}, "f");
  EXPECT_EQ(number("f.size"), 0);
  EXPECT_EQ(text("f.0"), "MS Gothic");
}

TEST_F(VarSystemFunctionsTest, GetFontOnTheInstalledFontsKeepsItsFilters) {
  const std::vector<FontFace> faces = enumerateFontFaces();
  if (faces.empty()) GTEST_SKIP() << "fontconfig lists no font on this machine";
  // A family qualifies when one of its faces has every asked property.
  auto qualifies = [&faces](const std::string& family, bool fixedPitch) {
    for (const FontFace& face : faces) {
      if (face.family == family && face.trueType && face.japanese && (!fixedPitch || face.fixedPitch)) return true;
    }
    return false;
  };
  run("get_font", {}, "plain");
  run("get_font", {{"vertical", "1"}}, "vertical");
  run("get_font", {{"monospace", "1"}}, "mono");
  run("get_font", {{"monospace", "1"}, {"vertical", "1"}}, "monoVertical");
  const std::vector<std::string> plain = array("plain");
  for (const std::string& name : plain) {
    EXPECT_NE(name[0], '@') << name;
    EXPECT_TRUE(qualifies(name, false)) << name;
  }
  for (const std::string& name : array("vertical")) {
    ASSERT_EQ(name[0], '@') << name;
    EXPECT_TRUE(qualifies(name.substr(1), false)) << name;
  }
  for (const std::string& name : array("mono")) {
    EXPECT_NE(name[0], '@') << name;
    EXPECT_TRUE(qualifies(name, true)) << name;
  }
  for (const std::string& name : array("monoVertical")) {
    ASSERT_EQ(name[0], '@') << name;
    EXPECT_TRUE(qualifies(name.substr(1), true)) << name;
  }
  // Every plain family has its vertical twin, in the same order.
  std::vector<std::string> twins;
  for (const std::string& name : plain) twins.push_back("@" + name);
  EXPECT_EQ(array("vertical"), twins);
  std::set<std::string> unique(plain.begin(), plain.end());
  EXPECT_EQ(unique.size(), plain.size());
}

}  // namespace
