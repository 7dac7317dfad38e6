// A fixture that runs each test inside a fresh temporary game folder with
// empty pack tables, and the test scramblers for the scrambled pack versions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "platform/native_path.h"
#include "support/pack_writer.h"
#include "support/temp_dir.h"

class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    m_oldCwd = cwd;
    ASSERT_EQ(0, ::chdir(m_dir.path().c_str()));
    resetPackTables();
    clearNativePathCache();
    setFileNameCharsetKind(0);
    CDynamicVariables::destroyInstance();
  }
  void TearDown() override {
    resetPackTables();
    setFileNameCharsetKind(0);
    CDynamicVariables::destroyInstance();
    clearNativePathCache();
    (void)::chdir(m_oldCwd.c_str());
  }

  void write(const std::string& name, const std::string& bytes) { m_dir.write(name, bytes); }
  void writePack(const std::string& name, const std::vector<pack_writer::Entry>& entries,
                 const pack_writer::Options& options = pack_writer::Options()) {
    m_dir.write(name, pack_writer::buildPack(entries, options));
  }

  TempDir m_dir;
  std::string m_oldCwd;
};

// The test scramblers: the index XORed with 0x5A; entry data XORed with the
// archive's data key, indexed by the absolute file position, so a read that
// begins anywhere in an entry must be unscrambled from the right point.
namespace test_scramble {

inline const std::vector<uint8_t>& key() {
  static const std::vector<uint8_t> k = {0x13, 0x57, 0x9B, 0xDF, 0x24};
  return k;
}

inline void xorIndex(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) data[i] ^= 0x5A;
}

inline void xorData(int64_t absolute, uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) data[i] ^= key()[static_cast<size_t>(absolute + static_cast<int64_t>(i)) % key().size()];
}

inline PackUnscramblers hooks() {
  PackUnscramblers u;
  u.index = [](int, uint8_t* data, size_t size) { xorIndex(data, size); };
  u.dataKey = [](const CPackFile::CPackFileInfo&) { return key(); };
  u.data = [](const CPackFile::CPackFileInfo& archive, int64_t entryOffset, int64_t position, uint8_t* data,
              size_t size) {
    EXPECT_EQ(key(), archive.dataKey);
    xorData(entryOffset + position, data, size);
  };
  return u;
}

inline pack_writer::Options options(int version, pack_writer::Wrap wrap = pack_writer::Wrap::kNone) {
  pack_writer::Options o;
  o.version = version;
  o.wrap = wrap;
  if (version == 3 || version == 5 || version == 7 || version == 9) {
    o.scrambleIndex = [](std::string& index) { xorIndex(reinterpret_cast<uint8_t*>(index.data()), index.size()); };
  }
  if (version == 4 || version == 5 || version == 8 || version == 9) {
    o.scrambleData = [](int64_t offset, std::string& data) {
      xorData(offset, reinterpret_cast<uint8_t*>(data.data()), data.size());
    };
  }
  return o;
}

}  // namespace test_scramble

inline std::string readAll(CFile& f) {
  std::string out;
  char buffer[13];
  size_t n;
  while ((n = f.read(buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

// Opens a name and reads it whole; "<missing>" when it does not open.
inline std::string readNamed(const std::string& name, std::string* archivePath = nullptr) {
  COrvendaPackFile f;
  if (f.open(name)) return "<missing>";
  if (archivePath) *archivePath = f.getArchivePath();
  return readAll(f);
}
