#include "foundation/pack_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "support/pack_fixture.h"
#include "support/temp_dir.h"

namespace {

using pack_writer::Entry;
using pack_writer::Wrap;

std::string bytePattern(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// ---------------------------------------------------------------------------
// Name resolution: loose file, root archive, patches, nested archives.

class PackResolution : public GameFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(PackResolution, Matrix) {
  const int version = GetParam();
  setPackUnscramblers(test_scramble::hooks());
  writePack("root.pfs",
            {{"a.png", "root-a"}, {"bg\\a.png", "root-bg"}, {"c.txt", "root-c"}, {"only-root.txt", "root-only"}},
            test_scramble::options(version));
  writePack("root.pfs.003", {{"a.png", "p3-a"}, {"c.txt", "p3-c"}}, test_scramble::options(0));
  writePack("root.pfs.010", {{"a.png", "p10-a"}}, test_scramble::options(version));
  write("c.txt", "loose-c");
  writePack("se.pfs", {{"b.ogg", "se-b"}, {"deep\\d.ogg", "se-deep"}}, test_scramble::options(version));
  writePack("voice", {{"x.ogg", "voice-x"}}, test_scramble::options(0));

  std::string archive;
  // Patch 10 wins over patch 3 and the root; patches in between are absent.
  EXPECT_EQ("p10-a", readNamed("a.png", &archive));
  EXPECT_EQ("root.pfs.010", archive);
  EXPECT_EQ("root-only", readNamed("only-root.txt", &archive));
  EXPECT_EQ("root.pfs", archive);
  // "/" and "\" name the same entry.
  EXPECT_EQ("root-bg", readNamed("bg/a.png"));
  EXPECT_EQ("root-bg", readNamed("bg\\a.png"));
  // A loose file beats a patched entry.
  EXPECT_EQ("loose-c", readNamed("c.txt", &archive));
  EXPECT_EQ("", archive);
  // Nested archives named after the folder, with or without ".pfs".
  EXPECT_EQ("se-b", readNamed("se\\b.ogg", &archive));
  EXPECT_EQ("se.pfs", archive);
  EXPECT_EQ("se-deep", readNamed("se/deep/d.ogg"));
  EXPECT_EQ("voice-x", readNamed("voice\\x.ogg"));
  // Names stay case-sensitive inside archives.
  EXPECT_EQ("<missing>", readNamed("A.png"));

  // A missing name with a folder is remembered; one without is not.
  EXPECT_EQ("<missing>", readNamed("se\\new.ogg"));
  EXPECT_EQ("<missing>", readNamed("new.txt"));
  EXPECT_EQ(1u, notFoundNames().count("se\\new.ogg"));
  EXPECT_EQ(0u, notFoundNames().count("new.txt"));
  writePack("se.pfs", {{"new.ogg", "se-new"}}, test_scramble::options(version));
  write("new.txt", "loose-new");
  EXPECT_EQ("<missing>", readNamed("se\\new.ogg"));
  EXPECT_EQ("loose-new", readNamed("new.txt"));
  clearPackCache();
  EXPECT_TRUE(mountedArchives().empty());
  EXPECT_EQ("se-new", readNamed("se\\new.ogg"));
}

INSTANTIATE_TEST_SUITE_P(RootVersions, PackResolution, ::testing::Values(0, 6));

TEST_F(GameFolderTest, ShiftJisNamesFindUtf8FilesOnDisk) {
  // 表 (95 5C) is stored on disk under its UTF-8 name, in a folder whose
  // case differs from the script's.
  write("Image/\xE8\xA1\xA8.png", "hyou");
  EXPECT_EQ("hyou", readNamed("image\\\x95\x5C.png"));
  EXPECT_EQ("hyou", readNamed("IMAGE/\x95\x5C.PNG"));
}

TEST_F(GameFolderTest, PatchesAreListedOncePerMount) {
  writePack("Root.PFS", {{"a", "1"}});
  writePack("ROOT.pfs.007", {{"a", "7"}});
  rootPackPath() = "root.pfs";
  clearNativePathCache();
  EXPECT_EQ("7", readNamed("a"));
  // The game folder, read once for 1000 probes.
  EXPECT_LE(getNativeDirectoryListingCount(), 2u);
}

TEST_F(GameFolderTest, NestedNamesSplitWithTheGameCharset) {
  // あ in UTF-8 is E3 81 82; read as Shift_JIS, 82 would swallow the "\".
  setFileNameCharsetKind(2);
  writePack("\xE3\x81\x82.pfs", {{"b.ogg", "utf8-b"}});
  EXPECT_EQ("utf8-b", readNamed("\xE3\x81\x82\\b.ogg"));
}

TEST_F(GameFolderTest, OpeningInArchivesPassesOverLooseFiles) {
  write("a.txt", "loose");
  write("only-loose.txt", "loose");
  writePack("root.pfs", {{"a.txt", "root"}});
  writePack("se.pfs", {{"b.ogg", "nested"}});
  COrvendaPackFile f;
  ASSERT_FALSE(f.openInArchives("a.txt"));
  EXPECT_EQ("root", readAll(f));
  EXPECT_EQ("root.pfs", f.getArchivePath());
  ASSERT_FALSE(f.openInArchives("se/b.ogg"));
  EXPECT_EQ("nested", readAll(f));
  EXPECT_EQ("se\\b.ogg", f.getName());
  EXPECT_TRUE(f.openInArchives("only-loose.txt"));
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ("loose", readNamed("a.txt"));
}

TEST_F(GameFolderTest, NamesInAFolderFallBackToTheGameFolder) {
  write("saves/slot.dat", "x");
  const std::string saves = m_dir / "saves";
  EXPECT_EQ(saves + "\\slot.dat", nameInFolder(saves, "slot.dat"));
  EXPECT_EQ(saves + "/slot.dat", nameInFolder(saves + "/", "slot.dat"));
  // No folder, or one that is not there (or is a file): the bare name.
  EXPECT_EQ("slot.dat", nameInFolder("", "slot.dat"));
  EXPECT_EQ("slot.dat", nameInFolder(m_dir / "missing", "slot.dat"));
  EXPECT_EQ("slot.dat", nameInFolder(saves + "/slot.dat", "slot.dat"));
}

TEST_F(GameFolderTest, EntryWithoutItsArchiveRecordFailsToOpen) {
  writePack("root.pfs", {{"a", "root"}});
  writePack("root.pfs.001", {{"a", "patched"}});
  EXPECT_EQ("patched", readNamed("a"));
  mountedArchives().erase("root.pfs.001");
  COrvendaPackFile f;
  EXPECT_TRUE(f.open("a"));
  EXPECT_FALSE(f.isOpen());
}

TEST_F(GameFolderTest, StoredArchivePathNeverRedirectsReads) {
  // The legacy records name "elsewhere.pfs"; a file by that name must not
  // be read.
  writePack("elsewhere.pfs", {{"a", "wrong"}});
  writePack("root.pfs", {{"a", "right"}}, test_scramble::options(2));
  std::string archive;
  EXPECT_EQ("right", readNamed("a", &archive));
  EXPECT_EQ("root.pfs", archive);
}

// ---------------------------------------------------------------------------
// Archives assembled byte by byte, independent of the test writer.

std::string packBytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST_F(GameFolderTest, GoldenArchivesOfEachIndexForm) {
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"version 0",
       "pf0" + packBytes({1, 0, 0, 0}) + "a" + std::string(259, '\0') + packBytes({0x13, 1, 0, 0, 3, 0, 0, 0}) + "abc"},
      {"version 1: legacy root table, then name, offset, size",
       "pf1" + packBytes({21, 0, 0, 0}) + packBytes({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) + "a" +
           packBytes({28, 0, 0, 0, 3, 0, 0, 0}) + "abc"},
      {"version 2: legacy nested record with its length and table",
       "pf2" + packBytes({34, 0, 0, 0}) + packBytes({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) + "a" +
           packBytes({17, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}) + "x" + packBytes({41, 0, 0, 0, 3, 0, 0, 0}) + "abc"},
      {"version 6: payload, contexts (record at 9, root at 0), payload length",
       "pf6" + packBytes({46, 0, 0, 0}) + packBytes({1, 0, 0, 0, 1, 0, 0, 0}) + "a" + packBytes({1, 0, 0, 0}) + "x" +
           packBytes({53, 0, 0, 0, 3, 0, 0, 0}) + packBytes({2, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
           packBytes({22, 0, 0, 0}) + "abc"},
  };
  for (const Case& c : cases) {
    clearPackCache();
    write("g.pfs", c.file);
    EXPECT_EQ("abc", readNamed("g\\a")) << c.what;
  }
  // The test writer produces the same current-form bytes.
  pack_writer::Options v6;
  v6.version = 6;
  std::string written = pack_writer::buildPack({{"a", "abc"}}, v6);
  std::string golden = cases[3].file;
  // Only the stored archive path differs ("elsewhere.pfs" against "x").
  EXPECT_EQ(golden.size() + 12, written.size());
  EXPECT_EQ(golden.substr(0, 3), written.substr(0, 3));
}

// ---------------------------------------------------------------------------
// Every version, wrapped or not, reads the same bytes.

TEST_F(GameFolderTest, AllVersionsReadTheSameBytes) {
  setPackUnscramblers(test_scramble::hooks());
  const std::vector<Entry> entries = {
      {"small.txt", "hello"}, {"empty", ""}, {"dir\\big.bin", bytePattern(5000, 1)}, {"\x95\x5C.txt", "hyou"}};
  for (Wrap wrap : {Wrap::kNone, Wrap::kMzHeader, Wrap::kMzTrailer}) {
    for (int version = 0; version <= 9; ++version) {
      SCOPED_TRACE("version " + std::to_string(version) + " wrap " + std::to_string(static_cast<int>(wrap)));
      clearPackCache();
      writePack("v.pfs", entries, test_scramble::options(version, wrap));
      CPackFile probe;
      auto archive = probe.getArchive("v.pfs");
      ASSERT_TRUE(archive);
      EXPECT_EQ(version, archive->version);
      for (const Entry& e : entries) {
        COrvendaPackFile f;
        ASSERT_FALSE(f.open("v\\" + e.name)) << e.name;
        EXPECT_EQ(static_cast<int64_t>(e.data.size()), f.getSize());
        EXPECT_EQ(e.data, readAll(f));
        // A read that starts in the middle is unscrambled from there.
        if (e.data.size() > 100) {
          ASSERT_FALSE(f.seek(1234, 0));
          std::string part(100, '\0');
          EXPECT_EQ(100u, f.read(part.data(), 100));
          EXPECT_EQ(e.data.substr(1234, 100), part);
        }
      }
    }
  }
}

TEST_F(GameFolderTest, ScrambledVersionsNeedTheirUnscramblers) {
  for (int version : {3, 4, 5, 7, 8, 9}) {
    clearPackCache();
    writePack("s.pfs", {{"a", "x"}}, test_scramble::options(version));
    CPackFile probe;
    EXPECT_FALSE(probe.getArchive("s.pfs")) << version;
  }
}

TEST_F(GameFolderTest, VersionIsToldWithoutMountingAndScrambledOnesAreNamedUnreadable) {
  // What start-up uses to say why a game's pack does not open.
  for (auto wrap : {pack_writer::Wrap::kNone, pack_writer::Wrap::kMzHeader, pack_writer::Wrap::kMzTrailer}) {
    for (int version = 0; version <= 9; ++version) {
      writePack("v.pfs", {{"a", "x"}}, test_scramble::options(version, wrap));
      EXPECT_EQ(version, readPackVersion("v.pfs")) << version << " wrap " << static_cast<int>(wrap);
    }
  }
  write("plain.txt", "pfx and more");
  write("short", "pf");
  write("image.exe", std::string("MZ") + std::string(26, '\0') + "\xff\xff\xff\x7f");
  for (const char* name : {"plain.txt", "short", "image.exe", "missing.pfs"}) EXPECT_EQ(-1, readPackVersion(name)) << name;

  for (int version : {-1, 10}) EXPECT_FALSE(isPackVersionReadable(version)) << version;
  for (int version : {0, 1, 2, 6}) EXPECT_TRUE(isPackVersionReadable(version)) << version;
  for (int version : {3, 4, 5, 7, 8, 9}) EXPECT_FALSE(isPackVersionReadable(version)) << version;
  setPackUnscramblers(test_scramble::hooks());
  for (int version : {3, 4, 5, 7, 8, 9}) EXPECT_TRUE(isPackVersionReadable(version)) << version;
  PackUnscramblers indexOnly;
  indexOnly.index = test_scramble::hooks().index;
  setPackUnscramblers(indexOnly);
  for (int version : {3, 7}) EXPECT_TRUE(isPackVersionReadable(version)) << version;
  for (int version : {4, 5, 8, 9}) EXPECT_FALSE(isPackVersionReadable(version)) << version;
}

TEST_F(GameFolderTest, LooseFileAfterScrambledEntryReadsPlainBytes) {
  setPackUnscramblers(test_scramble::hooks());
  writePack("root.pfs", {{"a", "secret"}}, test_scramble::options(0));
  writePack("s.pfs", {{"a", "scrambled"}}, test_scramble::options(4));
  write("plain.txt", "plain bytes");
  COrvendaPackFile f;
  ASSERT_FALSE(f.open("s\\a"));
  EXPECT_EQ("scrambled", readAll(f));
  ASSERT_FALSE(f.open("plain.txt"));
  EXPECT_EQ("plain bytes", readAll(f));
}

// ---------------------------------------------------------------------------
// An open entry behaves like a file of its own.

TEST_F(GameFolderTest, PositionsStayInsideTheEntry) {
  writePack("root.pfs", {{"before", "XXXX"}, {"e", "0123456789"}, {"after", "YYYY"}});
  COrvendaPackFile f;
  ASSERT_FALSE(f.open("e"));
  EXPECT_EQ(10, f.getSize());
  EXPECT_EQ(0, f.tell());
  struct Step {
    int64_t offset;
    int origin;
    bool failed;
    int64_t position;
  } steps[] = {
      {4, 0, false, 4},    {2, 1, false, 6},   {-6, 1, false, 0},  {-1, 1, true, 0}, {0, 2, false, 10},
      {1, 1, true, 10},    {-10, 2, false, 0}, {-11, 2, true, 0},  {11, 0, true, 0}, {-1, 0, true, 0},
      {3, 3, true, 0},     {10, 0, false, 10}, {INT64_MAX, 1, true, 10}, {INT64_MIN, 1, true, 10},
      {INT64_MIN, 2, true, 10},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.failed, f.seek(s.offset, s.origin)) << s.offset << " from " << s.origin;
    EXPECT_EQ(s.position, f.tell()) << s.offset << " from " << s.origin;
  }
  char b[4];
  EXPECT_EQ(0u, f.read(b, 4));  // at the end
  ASSERT_FALSE(f.seek(8, 0));
  EXPECT_EQ("89", readAll(f));
  EXPECT_EQ(0, f.close());
  EXPECT_EQ(-1, f.close());
  EXPECT_EQ("", f.getArchivePath());
}

TEST_F(GameFolderTest, CopiesOfAnOpenEntryReadOnTheirOwn) {
  writePack("root.pfs", {{"e", "abcdefgh"}});
  auto f = std::make_shared<COrvendaPackFile>();
  ASSERT_FALSE(f->open("e"));
  ASSERT_FALSE(f->seek(3, 0));
  std::shared_ptr<CFile> copy = f->clone(true);
  ASSERT_TRUE(std::dynamic_pointer_cast<COrvendaPackFile>(copy));
  EXPECT_EQ(3, copy->tell());
  EXPECT_EQ("e", copy->getName());
  f.reset();
  EXPECT_EQ("defgh", readAll(*copy));
  EXPECT_FALSE(COrvendaPackFileFactory().create()->isOpen());
}

TEST_F(GameFolderTest, MountingDoesNotDisturbAnOpenEntry) {
  writePack("root.pfs", {{"e", "abcdef"}});
  writePack("other.pfs", {{"x", "1"}, {"y", "2"}});
  COrvendaPackFile f;
  ASSERT_FALSE(f.open("e"));
  ASSERT_FALSE(f.seek(2, 0));
  std::vector<std::string> names = {"stale"};
  EXPECT_FALSE(f.listFiles("other.pfs", names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), names);
  EXPECT_TRUE(f.listFiles("missing.pfs", names));
  EXPECT_EQ("cdef", readAll(f));
  EXPECT_EQ("root.pfs", f.getArchivePath());
}

TEST_F(GameFolderTest, DuplicateNamesFollowEachFormat) {
  // The fixed table keeps the later record, the serializer map the first.
  writePack("v0.pfs", {{"a", "first"}, {"a", "second"}});
  writePack("v2.pfs", {{"a", "first"}, {"a", "second"}}, test_scramble::options(2));
  EXPECT_EQ("second", readNamed("v0\\a"));
  EXPECT_EQ("first", readNamed("v2\\a"));
}

// The entry table outgrows its slots many times over while a big index is
// read; every name must still be found once, with its own bounds, and a
// replaced entry must take the replacing archive's path.
TEST(PackEntryTable, ManyNamesSurviveGrowthAndReplacement) {
  CPackFile::CEntryTable table;
  const int count = 5000;
  for (int i = 0; i < count; ++i) {
    // Names that differ only at the end, one empty, one with a NUL inside.
    std::string name = i == 0 ? std::string() : i == 1 ? std::string("a\0b", 3) : "image\\cg" + std::to_string(i);
    EXPECT_TRUE(table.insert(name, CPackFile::CFileInfo("root.pfs", i * 10, i)));
  }
  EXPECT_FALSE(table.insert("image\\cg7", CPackFile::CFileInfo("root.pfs", 1, 1)));  // the first stays
  table.assign("image\\cg42", CPackFile::CFileInfo("root.pfs.003", 7, 8));
  table.assign("only\\in\\patch", CPackFile::CFileInfo("root.pfs.003", 9, 10));
  ASSERT_EQ(static_cast<size_t>(count + 1), table.size());
  for (int i = 0; i < count; ++i) {
    std::string name = i == 0 ? std::string() : i == 1 ? std::string("a\0b", 3) : "image\\cg" + std::to_string(i);
    const auto* entry = table.find(name);
    ASSERT_NE(nullptr, entry) << i;
    const CPackFile::CFileInfo info = table.info(*entry);
    EXPECT_EQ(name, table.name(*entry));
    if (i == 42) {
      EXPECT_EQ("root.pfs.003", info.archivePath);
      EXPECT_EQ(7, info.offset);
      EXPECT_EQ(8, info.size);
    } else {
      EXPECT_EQ("root.pfs", info.archivePath) << i;
      EXPECT_EQ(i * 10, info.offset) << i;
      EXPECT_EQ(i, info.size) << i;
    }
  }
  EXPECT_EQ(nullptr, table.find("image\\cg5000"));
  EXPECT_EQ(nullptr, table.find(std::string("a\0c", 3)));
  ASSERT_NE(nullptr, table.find("only\\in\\patch"));
  EXPECT_EQ("root.pfs.003", table.info(*table.find("only\\in\\patch")).archivePath);
  // Iteration visits every entry once, in the order they came.
  size_t visited = 0;
  for (const auto& [name, info] : table) {
    if (visited == 2) {
      EXPECT_EQ("image\\cg2", name);
    }
    ++visited;
  }
  EXPECT_EQ(table.size(), visited);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(nullptr, table.find("image\\cg2"));
}

// ---------------------------------------------------------------------------
// Damaged archives fail to mount or read nothing, without crashing.

TEST_F(GameFolderTest, DamagedArchivesDoNotMount) {
  std::string v0 = pack_writer::buildPack({{"a", "abc"}});
  std::string v6 = pack_writer::buildPack({{"a", "abc"}}, test_scramble::options(6));
  std::string mz = pack_writer::buildPack({{"a", "abc"}}, test_scramble::options(0, Wrap::kMzHeader));
  std::string v2 = pack_writer::buildPack({{"a", "abc"}}, test_scramble::options(2));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"shorter than the magic", "pf"},
      {"pf and a non-digit", "pfx" + v0.substr(3)},
      {"not a pack", "PK\x03\x04"},
      {"truncated v0 table", v0.substr(0, 3 + 4 + 200)},
      {"huge v0 count", "pf0\xFF\xFF\xFF\x0F" + std::string(300, 'x')},
      {"index size 0xFFFFFFFF", "pf6\xFF\xFF\xFF\xFF" + v6.substr(7)},
      {"index size past the end", "pf6\x00\x01\x00\x00" + v6.substr(7)},
      {"huge map count, current form", v6.substr(0, 11) + "\xFF\xFF\xFF\xFF" + v6.substr(15)},
      {"huge map count, legacy form", v2.substr(0, 11) + "\xFF\xFF\xFF\x7F" + v2.substr(15)},
      {"empty index", std::string("pf6\0\0\0\0", 7)},
      {"MZ too short for its header", "MZ" + std::string(10, '\0')},
      {"MZ pack start past the end", mz.substr(0, 28) + "\xFF\xFF\x00\x00" + mz.substr(32)},
      {"MZ trailer start past the end", "MZ" + std::string(60, '\0') + "\x00\x00\x00\x7F"},
  };
  for (const Case& c : cases) {
    clearPackCache();
    write("bad.pfs", c.bytes);
    CPackFile probe;
    EXPECT_FALSE(probe.getArchive("bad.pfs")) << c.what;
  }
}

TEST_F(GameFolderTest, EntriesPointingOutsideTheFileAreCutAtMount) {
  std::string pack = pack_writer::buildPack({{"far", "abc"}, {"long", "xyz"}, {"neg", "q"}});
  // Offsets relative to the pack start, stored right after each 260-byte name.
  auto record = [](int i) { return 3 + 4 + 268 * i + 260; };
  pack_writer::setU32(pack, record(0), 0xFFFFFF00u);  // far past the end
  pack_writer::setU32(pack, record(1) + 4, 0xFFFFFFF0u);  // size past the end
  pack_writer::setU32(pack, record(2), 0x80000000u);  // negative as signed 32-bit
  write("root.pfs", pack);
  std::vector<std::string> reports;
  setPackDamageReporter([&](const std::string& archive, const std::string& first, size_t count) {
    reports.push_back(archive + "|" + first + "|" + std::to_string(count));
  });
  COrvendaPackFile f;
  char b[16];
  ASSERT_FALSE(f.open("far"));
  EXPECT_EQ(0, f.getSize());
  EXPECT_EQ(0u, f.read(b, sizeof b));
  ASSERT_FALSE(f.open("long"));
  EXPECT_EQ(4, f.getSize());  // what lies between its offset and the end of the file
  EXPECT_EQ("xyzq", readAll(f));
  ASSERT_FALSE(f.open("neg"));
  EXPECT_EQ(0, f.getSize());
  // One report for the archive, naming its first damaged entry by name.
  EXPECT_EQ(std::vector<std::string>{"root.pfs|far|3"}, reports);
  setPackDamageReporter(nullptr);
}

TEST_F(GameFolderTest, DamageFoundBeforeAnyReporterIsToldToTheNextOneOnce) {
  // Start-up reads "system.ini" and the boot script before the interpreter
  // that reports damage exists.
  std::string pack = pack_writer::buildPack({{"main.iet", "[exit]"}});
  pack_writer::setU32(pack, 3 + 4 + 260 + 4, 0xFFFFFFF0u);  // its size, past the end
  write("root.pfs", pack);
  std::vector<std::string> reports;
  const PackDamageReporter reporter = [&](const std::string& archive, const std::string& first, size_t count) {
    reports.push_back(archive + "|" + first + "|" + std::to_string(count));
  };
  setPackDamageReporter(nullptr);
  COrvendaPackFile f;
  ASSERT_FALSE(f.open("main.iet"));
  setPackDamageReporter(reporter);
  EXPECT_EQ(std::vector<std::string>{"root.pfs|main.iet|1"}, reports);
  setPackDamageReporter(reporter);
  EXPECT_EQ(1u, reports.size()) << "told twice";
  // Damage not yet told goes with the archives it was found in: mounted
  // again, an archive is told again, once.
  setPackDamageReporter(nullptr);
  clearPackCache();
  ASSERT_FALSE(f.open("main.iet"));
  clearPackCache();
  ASSERT_FALSE(f.open("main.iet"));
  setPackDamageReporter(reporter);
  EXPECT_EQ((std::vector<std::string>{"root.pfs|main.iet|1", "root.pfs|main.iet|1"}), reports);
  setPackDamageReporter(nullptr);
}

TEST_F(GameFolderTest, TruncatedArchivesOfEachFormKeepOnlyTheBytesThere) {
  setPackUnscramblers(test_scramble::hooks());
  const std::string big = bytePattern(1000, 7);
  for (int version : {0, 1, 2, 6, 9}) {
    clearPackCache();
    std::string pack = pack_writer::buildPack({{"a", "abc"}, {"big", big}}, test_scramble::options(version));
    pack.resize(pack.size() - 990);
    write("cut.pfs", pack);
    size_t reported = 0;
    setPackDamageReporter([&](const std::string&, const std::string& first, size_t count) {
      EXPECT_EQ("big", first);
      reported += count;
    });
    EXPECT_EQ("abc", readNamed("cut\\a")) << version;
    COrvendaPackFile f;
    ASSERT_FALSE(f.open("cut\\big")) << version;
    EXPECT_EQ(10, f.getSize()) << version;
    EXPECT_EQ(big.substr(0, 10), readAll(f)) << version;
    EXPECT_EQ(1u, reported) << version;
  }
  setPackDamageReporter(nullptr);
}

TEST_F(GameFolderTest, MissingNamesAreRememberedUpToABoundOldestForgottenFirst) {
  const size_t limit = CBoundedNameSet::kLimit;
  COrvendaPackFile f;
  // Every look-up of a missing name with a folder part is remembered...
  for (size_t i = 0; i < limit + 1000; ++i) EXPECT_TRUE(f.open("se\\missing" + std::to_string(i) + ".ogg"));
  // ...but no more than the bound, the oldest gone first.
  EXPECT_EQ(limit, notFoundNames().size());
  EXPECT_EQ(0u, notFoundNames().count("se\\missing0.ogg"));
  EXPECT_EQ(0u, notFoundNames().count("se\\missing999.ogg"));
  EXPECT_EQ(1u, notFoundNames().count("se\\missing1000.ogg"));
  EXPECT_EQ(1u, notFoundNames().count("se\\missing" + std::to_string(limit + 999) + ".ogg"));
  // A name asked for again is not counted twice.
  EXPECT_TRUE(f.open("se\\missing" + std::to_string(limit + 999) + ".ogg"));
  EXPECT_EQ(limit, notFoundNames().size());
}

// Read system calls of this process so far.
long readCallsSoFar() {
  const std::string io = readFileBytes("/proc/self/io");
  const size_t at = io.find("syscr: ");
  return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
}

// A game whose pack is a file of its own leaves the executable as the root
// archive, which holds none: every name that is not a loose file asks for
// it, and it is read once while it stays as it is, not once per name. A
// pack written into its place is found at the next name.
TEST_F(GameFolderTest, ARootThatHoldsNoArchiveIsReadOncePerState) {
  write("game.exe", std::string(64 * 1024, 'x'));
  rootPackPath() = "game.exe";
  COrvendaPackFile f;
  EXPECT_TRUE(f.open("missing0.png"));
  const long before = readCallsSoFar();
  ASSERT_GE(before, 0) << "no read counts in /proc/self/io";
  for (int i = 1; i <= 1000; ++i) EXPECT_TRUE(f.open("missing" + std::to_string(i) + ".png"));
  // Reading the counts itself takes a few.
  EXPECT_LT(readCallsSoFar() - before, 20);

  writePack("game.exe", {{"bg.png", "found"}});
  EXPECT_EQ("found", readNamed("bg.png"));
}

// A file whose size claims more or less than it holds (as one that shrank
// or grew since it was measured would), or nothing (a source that cannot
// say), and that may give its bytes a few at a time.
struct ClaimingFile : CFile {
  int64_t claimed = 0;
  size_t mostPerRead = SIZE_MAX;
  int64_t getSize() override { return claimed; }
  size_t read(void* buffer, size_t count) override { return CFile::read(buffer, std::min(count, mostPerRead)); }
};

// Reads the rest of f into each kind of buffer; the results and contents
// must agree. Returns the failure flag.
struct ReadAllKinds {
  bool failed = false;
  std::string text;
  size_t textCapacity = 0, vectorCapacity = 0, bytesCapacity = 0;
};
ReadAllKinds readAllKinds(CFile& f) {
  ReadAllKinds r;
  std::string text = "stale";
  r.failed = readRemaining(f, text);
  r.text = text;
  r.textCapacity = text.capacity();
  (void)f.seek(0, 0);  // nothing to seek when nothing is open
  std::vector<uint8_t> vector(3, 7);
  EXPECT_EQ(r.failed, readRemaining(f, vector));
  EXPECT_EQ(r.text, std::string(vector.begin(), vector.end()));
  r.vectorCapacity = vector.capacity();
  (void)f.seek(0, 0);  // nothing to seek when nothing is open
  CFileBytes bytes(5, 'x');
  EXPECT_EQ(r.failed, readRemaining(f, bytes));
  EXPECT_EQ(r.text, std::string(bytes.data(), bytes.size()));
  r.bytesCapacity = bytes.capacity();
  return r;
}

TEST(ReadRemaining, ReadsTheSizeTheFileGivesInOneBufferAndFailsWhenTheBytesFallShort) {
  const size_t kAll = SIZE_MAX;
  struct Case {
    size_t real;
    int64_t claimed;
    size_t mostPerRead;
    bool fails;
    size_t expected;
  } cases[] = {
      {0, 0, kAll, false, 0},
      {5, 5, kAll, false, 5},
      // Sizes that growth by doubling would overshoot: the buffer is
      // exactly as large as the file, however its bytes arrive.
      {1000003, 1000003, kAll, false, 1000003},
      {1000003, 1000003, 4097, false, 1000003},
      {300000, 1000, kAll, false, 1000},
      // Fewer bytes than the size: the read fails and keeps nothing.
      {5, 6, kAll, true, 0},
      {300000, 300001, 4097, true, 0},
      {5, 0xFFFFFFFFll, kAll, true, 0},
      {300000, 0xFFFFFFFFll, kAll, true, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.real << " bytes, " << c.claimed << " claimed, at most " << c.mostPerRead);
    dir.write("f.bin", bytePattern(c.real, 3));
    ClaimingFile f;
    f.claimed = c.claimed;
    f.mostPerRead = c.mostPerRead;
    ASSERT_FALSE(f.open(dir / "f.bin"));
    const ReadAllKinds r = readAllKinds(f);
    EXPECT_EQ(c.fails, r.failed);
    EXPECT_EQ(bytePattern(c.real, 3).substr(0, c.expected), r.text);
    if (c.fails) {
      // Nothing is held on to.
      EXPECT_EQ(0u, r.vectorCapacity);
      EXPECT_EQ(0u, r.bytesCapacity);
    } else if (c.expected > 15) {  // a shorter string lives inside itself
      EXPECT_EQ(c.expected, r.textCapacity);
      EXPECT_EQ(c.expected, r.vectorCapacity);
      EXPECT_EQ(c.expected, r.bytesCapacity);
    }
  }
}

TEST(ReadRemaining, ASourceWithoutASizeIsReadToItsEndAndNothingOpenFails) {
  TempDir dir;
  dir.write("f.bin", bytePattern(300000, 4));
  ClaimingFile unknown;
  unknown.claimed = -1;
  unknown.mostPerRead = 70000;
  ASSERT_FALSE(unknown.open(dir / "f.bin"));
  ASSERT_FALSE(unknown.seek(1000, 0));
  std::string text;
  ASSERT_FALSE(readRemaining(unknown, text));
  EXPECT_EQ(bytePattern(300000, 4).substr(1000), text);

  CFile closed;
  const ReadAllKinds r = readAllKinds(closed);
  EXPECT_TRUE(r.failed);
  EXPECT_TRUE(r.text.empty());
}

TEST_F(GameFolderTest, RandomMutationsNeverCrash) {
  setPackUnscramblers(test_scramble::hooks());
  std::mt19937 rng(12345);
  std::vector<std::string> seeds;
  for (int version : {0, 1, 2, 5, 6, 9}) {
    seeds.push_back(pack_writer::buildPack({{"a", "abc"}, {"dir\\b", bytePattern(300, 2)}, {"c", ""}},
                                           test_scramble::options(version, version == 6 ? Wrap::kMzTrailer : Wrap::kNone)));
  }
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = seeds[round % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0: bytes[at] = static_cast<char>(rng()); break;
        case 1: bytes[at] = static_cast<char>(0xFF); break;
        case 2: bytes.resize(at); break;
        case 3: bytes.insert(at, 1, static_cast<char>(rng())); break;
      }
    }
    clearPackCache();
    write("m.pfs", bytes);
    CPackFile probe;
    auto archive = probe.getArchive("m.pfs");
    if (!archive) continue;
    for (const auto& entry : archive->entries) {
      COrvendaPackFile f;
      if (f.open("m\\" + entry.first)) continue;
      char buffer[512];
      size_t total = 0, n;
      while ((n = f.read(buffer, sizeof buffer)) > 0 && total < (1u << 20)) total += n;
    }
  }
}

}  // namespace
