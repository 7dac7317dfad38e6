// The "BOW" container: what the writer puts down, which files the reader
// accepts, the writers' size hints and where the files go.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <set>
#include <unordered_set>

#include "save_file_support.h"

namespace {

using namespace save_file_test;

// "system.dat" holding s.a = "7": field 1, a map of one name to its text,
// then the root's tag table and the payload length.
const std::vector<uint8_t> kSystemPayload =
    concat({le({1, 3}), text("s.a"), le({1}), text("7"), le({1, 0, 1, 1, 0, 16})});

// The same map in the legacy layout of version 1000: the root's tag table
// first (field 1 at byte 12), then the values.
const std::vector<uint8_t> kLegacySystemPayload = concat({le({1, 1, 12}), le({1, 3}), text("s.a"), le({1}), text("7")});

std::vector<uint8_t> header(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin(), file.begin() + std::min<size_t>(12, file.size()));
}

std::vector<uint8_t> afterHeader(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin() + std::min<size_t>(12, file.size()), file.end());
}

using SaveFileTest = SaveFolderTest;

TEST_F(SaveFileTest, SystemFileIsTheHeaderThenTheDeflatedVariables) {
  variables().setString("s.a", "7");
  variables().setString("g.other", "not here");
  variables().setString("plain", "not here");
  data().save("", false, true);

  const auto file = readSaved("system.dat");
  ASSERT_GT(file.size(), 14u);
  EXPECT_EQ(concat({text("BOWX"), le({1002, 40})}), header(file));
  // zlib's wrapper announces the best compression level.
  EXPECT_EQ(0x78, file[12]);
  EXPECT_EQ(0xDA, file[13]);
  EXPECT_EQ(kSystemPayload, inflated(afterHeader(file)));

  auto other = std::make_unique<COrvenda>();
  EXPECT_EQ(0, other->saveData->load("system.dat", false));
  EXPECT_EQ("7", other->variables->getString("s.a"));
  EXPECT_EQ(nullptr, other->variables->find("g.other"));
}

TEST_F(SaveFileTest, GlobalFileHoldsReadBlocksInAscendingOrderAndGlobalVariables) {
  orvenda->readBlocks["b.iet"] = {9};
  auto& a = orvenda->readBlocks["a.iet"];
  for (int32_t index : {3, 1, 2}) a.insert(index);
  variables().setString("g.x", "5");
  variables().setString("plain", "game only");
  ASSERT_TRUE(variables().isGlobalsDirty());
  data().save("", false, false);
  EXPECT_FALSE(variables().isGlobalsDirty());

  // Field 1 at 0: two files with their sorted indices; field 2 at 46.
  const auto payload = concat({le({2, 5}), text("a.iet"), le({3, 1, 2, 3, 5}), text("b.iet"), le({1, 9}),
                               le({1, 3}), text("g.x"), le({1}), text("5"), le({1, 0, 2, 1, 0, 2, 46, 62})});
  const auto file = readSaved("saveg.dat");
  EXPECT_EQ(concat({text("BOWG"), le({1002, static_cast<uint32_t>(payload.size())})}), header(file));
  EXPECT_EQ(payload, inflated(afterHeader(file)));

  // Loading replaces the sets and sets the named variables, keeping others.
  auto other = std::make_unique<COrvenda>();
  other->readBlocks["old.iet"] = {4};
  other->variables->setString("g.x", "0");
  other->variables->setString("g.keep", "k");
  EXPECT_EQ(0, other->saveData->load("saveg.dat", false));
  const std::map<std::string, std::unordered_set<int32_t>> expected{{"a.iet", {1, 2, 3}}, {"b.iet", {9}}};
  EXPECT_EQ(expected, other->readBlocks);
  EXPECT_EQ("5", other->variables->getString("g.x"));
  EXPECT_EQ("k", other->variables->getString("g.keep"));
  EXPECT_EQ(nullptr, other->variables->find("plain"));
}

TEST_F(SaveFileTest, EveryVersionFrom1000To1099ReadsInItsLayout) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"1000: uncompressed, legacy layout", bowFile('X', 1000, kLegacySystemPayload)},
      {"1001: uncompressed, current layout", bowFile('X', 1001, kSystemPayload)},
      {"1002: compressed", compressedFile('X', kSystemPayload)},
      {"1099: read like 1002", compressedFile('X', kSystemPayload, 1099)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeSaved("v.dat", c.file);
    variables().setString("s.a", "0");
    EXPECT_EQ(0, data().load("v.dat", false));
    EXPECT_EQ("7", variables().getString("s.a"));
  }
}

TEST_F(SaveFileTest, FilesThatAreNotSaveFilesFailAndChangeNothing) {
  const auto good = compressedFile('X', kSystemPayload);
  const auto stream = deflated(kSystemPayload);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;  // empty: no file at all
  };
  const Case cases[] = {
      {"missing", {}},
      {"other magic", concat({text("BOX"), std::vector<uint8_t>(good.begin() + 3, good.end())})},
      {"7 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
      {"11 bytes of version 1002", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
      {"version 999", bowFile('X', 999, kSystemPayload)},
      {"version 1100", compressedFile('X', kSystemPayload, 1100)},
      {"payload not deflated", bowFile('X', 1002, concat({le({40}), kSystemPayload}))},
      {"stream cut short", bowFile('X', 1002, concat({le({40}), std::vector<uint8_t>(stream.begin(), stream.end() - 6)}))},
      {"declared longer than the stream", bowFile('X', 1002, concat({le({41}), stream}))},
      {"declared shorter than the stream", bowFile('X', 1002, concat({le({39}), stream}))},
  };
  recordLuaCalls(COrvenda::LUA_ON_LOAD, "loaded");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeSaved("bad.dat");
    if (!c.file.empty()) writeSaved("bad.dat", c.file);
    variables().setString("s.a", "0");
    EXPECT_EQ(1, data().load("bad.dat", false));
    EXPECT_EQ("0", variables().getString("s.a"));
  }
  EXPECT_EQ("", luaText("loaded"));
}

TEST_F(SaveFileTest, HugeDeclaredLengthFailsWithoutBeingAllocated) {
  // Address space for what the process holds now and a little more, so that
  // an allocation of the declared length cannot succeed. The sanitizers
  // reserve terabytes of shadow memory and cannot run under such a limit.
#if !defined(__SANITIZE_ADDRESS__)
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  rlimit old{};
  ASSERT_EQ(0, getrlimit(RLIMIT_AS, &old));
  rlimit tight = old;
  tight.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + (512u << 20);
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &tight));
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_AS, &limit); }
  } restore{old};
#endif
  for (uint32_t declared : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(declared);
    writeSaved("huge.dat", bowFile('X', 1002, concat({le({declared}), deflated(kSystemPayload)})));
    variables().setString("s.a", "0");
    EXPECT_EQ(1, data().load("huge.dat", false));
    EXPECT_EQ("0", variables().getString("s.a"));
  }
}

TEST_F(SaveFileTest, TypesWithoutAReaderReadNothing) {
  recordLuaCalls(COrvenda::LUA_ON_LOAD, "loaded");
  // An unknown type reads nothing and loads; a slot cannot be restored yet
  // and says so.
  for (auto [type, result] : {std::pair{'Q', 0}, std::pair{'S', 1}}) {
    writeSaved("other.dat", compressedFile(type, kSystemPayload));
    variables().setString("s.a", "0");
    EXPECT_EQ(result, data().load("other.dat", false)) << type;
    EXPECT_EQ("0", variables().getString("s.a")) << type;
  }
  EXPECT_EQ("other.dat;", luaText("loaded"));
}

// A tagged writer whose finished stream is exactly `size` bytes: one string
// under field 1 (4 + n bytes) and a trailer of 24 bytes.
void fillTo(CSerializer& writer, size_t size) { writer.writeString(std::string(size - 28, 'a'), 1); }

TEST_F(SaveFileTest, HintDoublesWhileSmallerThanThePayload) {
  struct Case {
    int32_t hint;
    size_t payload;
    int32_t after;
  };
  const Case cases[] = {
      {20480, 30000, 40960},
      {20480, 20480, 20480},
      {20480, 20481, 40960},
      {2048, 30000, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    CSerializer writer(c.hint);
    fillTo(writer, c.payload);
    int32_t hint = c.hint;
    data().writeFile("slot.dat", writer, 'S', hint);
    const auto file = readSaved("slot.dat");
    ASSERT_EQ(concat({text("BOWS"), le({1002, static_cast<uint32_t>(c.payload)})}), header(file));
    EXPECT_EQ(c.after, hint);
  }
  EXPECT_EQ(20480, data().slotSizeHint);
  EXPECT_EQ(2048, data().globalSizeHint);
  EXPECT_EQ(10240, data().systemSizeHint);
}

TEST_F(SaveFileTest, FileThatCannotBeMadeIsSkippedAndKeepsTheHint) {
  // The save folder's place is taken by a plain file.
  game.write("occupied", "x");
  CDynamicVariables::getInstance()->setString("SaveDataPath", game / "occupied");
  CSerializer writer;
  fillTo(writer, 30000);
  int32_t hint = 20480;
  data().writeFile("slot.dat", writer, 'S', hint);
  EXPECT_EQ(20480, hint);
  EXPECT_FALSE(std::filesystem::exists(game / "occupied/slot.dat"));
}

TEST_F(SaveFileTest, NamesWithFoldersMakeTheFolders) {
  for (const char* name : {"slots/one/a.dat", "slots\\b.dat"}) {
    SCOPED_TRACE(name);
    CSerializer writer;
    writer.writeInt(42, 1);
    int32_t hint = 16;
    data().writeFile(name, writer, 'S', hint);
    CSerializer reader;
    char type = 0;
    ASSERT_FALSE(data().readFile(name, reader, type));
    EXPECT_EQ('S', type);
    int32_t value = 0;
    EXPECT_FALSE(reader.readInt(value, 1));
    EXPECT_EQ(42, value);
  }
  EXPECT_TRUE(exists("slots/one/a.dat"));
  EXPECT_TRUE(exists("slots/b.dat"));
}

TEST_F(SaveFileTest, SavingAndLoadingNeverChangeTheCurrentDirectory) {
  const auto before = std::filesystem::current_path();
  ASSERT_NE(before, std::filesystem::path(game.path()));
  variables().setString("g.a", "1");
  data().save("", false, true);
  EXPECT_EQ(0, data().load("saveg.dat", true));
  EXPECT_EQ(0, data().load("system.dat", false));
  EXPECT_EQ(before, std::filesystem::current_path());
  EXPECT_TRUE(exists("saveg.dat"));
  EXPECT_TRUE(exists("system.dat"));
}

// What the player did to the save folder survives a save: a save file
// linked into a synced folder stays a link and the file it names gets the
// save, a private save stays private, and a folder left under the name of
// the writer's temporary does not keep the file from being saved.
TEST_F(SaveFileTest, ASaveKeepsALinkedFileItsModeAndGoesPastAStrayFolder) {
  namespace fs = std::filesystem;
  TempDir synced;
  variables().setString("s.a", "old");
  data().save("", false, true);
  fs::rename(save / "system.dat", synced / "system.dat");
  fs::create_symlink(synced / "system.dat", save / "system.dat");
  fs::permissions(save / "saveg.dat", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(fs::path(save / "saveg.dat.partial") / "left");

  variables().setString("s.a", "new");
  variables().setString("g.a", "new");
  ::testing::internal::CaptureStderr();
  data().save("", false, true);
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());

  EXPECT_TRUE(fs::is_symlink(save / "system.dat"));
  auto other = std::make_unique<COrvenda>();
  EXPECT_EQ(0, other->saveData->load("system.dat", false));
  EXPECT_EQ("new", other->variables->getString("s.a"));
  EXPECT_EQ(0, other->saveData->load("saveg.dat", false));
  EXPECT_EQ("new", other->variables->getString("g.a"));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(save / "saveg.dat").permissions() & fs::perms::all);
  EXPECT_TRUE(fs::is_directory(fs::path(save / "saveg.dat.partial") / "left"));
}

TEST_F(SaveFileTest, WriteFailingHalfWayKeepsTheOldFile) {
  variables().setString("s.a", "7");
  data().save("", false, true);
  const auto old = readSaved("system.dat");
  // Text that does not compress, so that the new file is far larger than
  // the limit below.
  std::string noise;
  uint32_t seed = 12345;
  for (int i = 0; i < 8000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise += static_cast<char>('!' + (seed >> 16) % 90);
  }
  variables().setString("s.noise", noise);
  {
    // Writes past 64 bytes fail as on a full disk.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &previous));
    rlimit limit{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &limit));
    rlimit small = limit;
    small.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    data().save("", false, true);
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);
  }
  EXPECT_EQ(old, readSaved("system.dat"));
  for (const auto& entry : std::filesystem::directory_iterator(save.path()))
    EXPECT_TRUE(entry.path().filename() == "system.dat" || entry.path().filename() == "saveg.dat")
        << entry.path();
  // Without the limit the same save goes through.
  data().save("", false, true);
  auto other = std::make_unique<COrvenda>();
  EXPECT_EQ(0, other->saveData->load("system.dat", false));
  EXPECT_EQ(noise, other->variables->getString("s.noise"));
}

}  // namespace

namespace {

using namespace save_file_test;

// Runs `body` with writes past `bytes` failing as on a full disk.
template <typename Body>
void withFileSizeLimit(rlim_t bytes, Body body) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &previous));
  rlimit limit{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &limit));
  rlimit small = limit;
  small.rlim_cur = bytes;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  body();
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &previous, nullptr);
}

TEST_F(SaveFolderTest, FailedSavesAreReportedWithTheSystemsReasonAndKeepTheOldFiles) {
  variables().setString("g.a", "1");
  variables().setString("s.a", "7");
  data().save("", false, true);
  const auto oldGlobal = readSaved("saveg.dat"), oldSystem = readSaved("system.dat");
  std::string noise;
  for (uint32_t i = 0, seed = 99; i < 8000; ++i) noise += static_cast<char>('!' + ((seed = seed * 1103515245u + 12345u) >> 16) % 90);
  variables().setString("g.noise", noise);
  variables().setString("s.noise", noise);

  game.write("occupied", "x");
  struct Case {
    const char* what;
    std::string saveFolder;  // empty: the usual one
    bool fullDisk;
    std::string reason;
  } cases[] = {
      {"full disk", "", true, std::strerror(EFBIG)},
      {"folder's place taken by a file", game / "occupied", false, std::strerror(ENOTDIR)},
      {"folder name too long", game / std::string(5000, 'd'), false, std::strerror(ENAMETOOLONG)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.saveFolder.empty()) CDynamicVariables::getInstance()->setString("SaveDataPath", c.saveFolder);
    ::testing::internal::CaptureStderr();
    if (c.fullDisk) {
      // Room for the captured report, not for the saves.
      withFileSizeLimit(4096, [&] { data().save("", false, true); });
    } else {
      data().save("", false, true);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    CDynamicVariables::getInstance()->setString("SaveDataPath", save.path());
    for (const char* name : {"saveg.dat", "system.dat"}) {
      EXPECT_NE(std::string::npos, err.find(std::string(name) + " を書き込めませんでした: " + c.reason)) << err;
    }
    EXPECT_EQ(oldGlobal, readSaved("saveg.dat"));
    EXPECT_EQ(oldSystem, readSaved("system.dat"));
    EXPECT_FALSE(exists("saveg.dat.partial"));
    EXPECT_FALSE(exists("system.dat.partial"));
  }
}

TEST_F(SaveFolderTest, DamagedGlobalFilesAreMovedAsideAtStartAndStaleHalvesGoAtTheNextSave) {
  const std::vector<uint8_t> damaged = {'B', 'O', 'W', 'G', 0xEA, 0x03, 0, 0, 0x10, 0, 0, 0, 1, 2, 3};
  writeSaved("saveg.dat", damaged);
  writeSaved("saveg.dat.partial", {1, 2, 3});  // left by a save that was killed
  ::testing::internal::CaptureStderr();
  data().loadAtStart("saveg.dat");
  data().loadAtStart("system.dat");  // missing: a first start, nothing to say
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("saveg.dat は壊れているため ")) << err;
  EXPECT_EQ(std::string::npos, err.find("system.dat")) << err;
  std::vector<std::string> asides;
  for (const auto& entry : std::filesystem::directory_iterator(save.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("saveg.dat.damaged-", 0) == 0) asides.push_back(name);
  }
  ASSERT_EQ(1u, asides.size());
  EXPECT_EQ(damaged, readSaved(asides[0]));
  EXPECT_NE(std::string::npos, err.find(asides[0]));
  EXPECT_FALSE(exists("saveg.dat"));

  variables().setString("g.a", "1");
  data().save("", false, true);
  EXPECT_FALSE(exists("saveg.dat.partial"));
  EXPECT_EQ(damaged, readSaved(asides[0]));
  EXPECT_EQ(0, data().load("saveg.dat", false));
}

}  // namespace
