// The seeds of the font fuzz targets come from the fixtures of these tests.
// With ORVENDA_WRITE_FUZZ_SEEDS=1 the test writes them into fuzz/corpus;
// otherwise it checks that the committed seeds are still the ones the
// fixtures make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "text/font_fixtures.h"
#include "text/rft_writer.h"

namespace {

using Seeds = std::map<std::string, std::vector<uint8_t>>;

// Copies each char of s into one byte, so text fixtures can be stored and compared like the binary
// seeds.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Builds the rft seeds, keyed by the file name each gets in the corpus. There is one per table
// version, a Shift_JIS and a UTF-8 "rft3" file with settings text, and a four-byte file holding
// only a magic that no case here writes.
Seeds rftSeeds() {
  const auto grey = fixtures::glyphPng(3, 4, false, [](int x, int y) { return 60 * x + y; });
  const auto colour = fixtures::glyphPng(2, 2, true, [](int x, int y) { return 0x80402010u * (x + y + 1); });
  Seeds seeds;
  // As in the cut-short table of the font tests, the last argument sets how many table entries are
  // written, which keeps each seed small.
  seeds["rft0_grey.rft"] = fixtures::writeRft("rft0", {{'A', grey}, {0x21, grey}}, "", 40);
  seeds["rft1_grey.rft"] = fixtures::writeRft("rft1", {{'A', grey}, {'B', colour}}, "", 40);
  seeds["rft2_colour.rft"] = fixtures::writeRft("rft2", {{'A', colour}, {'B', grey}}, "", 40);
  // The entry count is written as a sum over code ranges rather than a plain number.
  seeds["rft3_sjis.rft"] = fixtures::writeRft(
      "rft3", {{'A', grey}, {0xB1, grey}},
      "[FONT]\nCHARSET=Shift_JIS\nUNDERSCORE_SIZE=1\nUNDERSCORE_POSITION=3\nSTRIKEOUT_SIZE=1\nSTRIKEOUT_POSITION=2\n",
      0xB1 - 0xA1 + 1 + 94 + 1);
  seeds["rft3_utf8_colour.rft"] = fixtures::writeRft(
      "rft3", {{'A', colour}, {0xE9, colour}}, "[FONT]\nCHARSET=UTF-8\nCOLOR_32=1\nUNDERSCORE_SIZE=40\n",
      1 + 94 + 0xE9 - 0x80 + 1);
  seeds["not_rft.rft"] = bytes("rft4");
  return seeds;
}

Seeds fontFileSeeds() {
  Seeds seeds;
  seeds["tiny.bdf"] = bytes(fixtures::tinyBdf());
  std::string noProperties = fixtures::tinyBdf();
  // tinyBdf must contain "PIXEL_SIZE 8\n". Were find to return npos, replace would throw
  // std::out_of_range and fail the test.
  const size_t at = noProperties.find("PIXEL_SIZE 8\n");
  noProperties.replace(at, std::string("PIXEL_SIZE 8\n").size(), "PIXEL_SIZE 24\n");
  seeds["tiny_24.bdf"] = bytes(noProperties);
  return seeds;
}

// ORVENDA_SOURCE_DIR must be set; without it the assertion returns from this function before any
// file is touched. Only the presence of ORVENDA_WRITE_FUZZ_SEEDS counts, so any value, even 0,
// selects writing.
void checkOrWrite(const std::string& target, const Seeds& seeds) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path folder = std::filesystem::path(source) / "fuzz" / "corpus" / target;
  const bool write = std::getenv("ORVENDA_WRITE_FUZZ_SEEDS") != nullptr;
  for (const auto& [name, data] : seeds) {
    const auto path = folder / name;
    if (write) {
      std::filesystem::create_directories(folder);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                  static_cast<std::streamsize>(data.size()));
      continue;
    }
    // The assertion returns from checkOrWrite at the first missing seed. Files in the folder that
    // no seed names are never looked at.
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path << " is missing: run with ORVENDA_WRITE_FUZZ_SEEDS=1";
    const std::string bytes = readFileBytes(path);
    const std::vector<uint8_t> stored(bytes.begin(), bytes.end());
    EXPECT_EQ(stored, data) << path;
  }
}

TEST(FontFuzzSeeds, RftSeedsComeFromTheWriter) { checkOrWrite("rft", rftSeeds()); }

TEST(FontFuzzSeeds, FontFileSeedsComeFromTheFixtures) { checkOrWrite("font_file", fontFileSeeds()); }

}  // namespace
