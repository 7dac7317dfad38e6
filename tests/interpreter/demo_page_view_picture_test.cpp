// The demo's all-pages backlog view shows the pages alone. The demo is played
// unattended by the built program, which saves the picture at every click
// wait; at the page view's wait nothing that the game keeps above the layer
// tree may show: the colours of its spinning square and of its click-wait
// glyph are read from the [lyc] lines that make them, the slider's knob from
// its own picture, and none of them may be found in the page view's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../graphics/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The colour (0xRRGGBB) that the [lyc] line making layer `id` gives it; -1
// when the script makes no such layer.
long colourOfLayer(const std::string& script, const std::string& id) {
  std::smatch found;
  const std::regex line("\\[lyc id=" + id + " [^\\]]*color=([0-9a-fA-F]{6})");
  if (!std::regex_search(script, found, line)) return -1;
  return std::stol(found[1].str(), nullptr, 16);
}

// Pixels of a decoded 8-bit picture as 0xRRGGBB, with its alpha (255 where it
// has none).
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  std::vector<uint8_t> alpha;
};

Pixels pixelsOf(const fs::path& path) {
  Pixels p;
  const std::string bytes = readText(path);
  if (bytes.empty()) return p;
  const fixtures::DecodedPng png = fixtures::decodePng(fixtures::Bytes(bytes.begin(), bytes.end()));
  const int channels = fixtures::pngChannels(png.colorType);
  if (png.bitDepth != 8 || channels < 3) return p;
  p.width = png.width;
  p.height = png.height;
  for (int row = 0; row < png.height; ++row)
    for (int col = 0; col < png.width; ++col) {
      const uint8_t* at = png.rows[row].data() + static_cast<size_t>(col * channels);
      p.rgb.push_back(static_cast<uint32_t>(at[0]) << 16 | static_cast<uint32_t>(at[1]) << 8 | at[2]);
      p.alpha.push_back(channels == 4 ? at[3] : 255);
    }
  return p;
}

// Pixels of the colour give or take 3 in each channel: a layer drawn turned
// or faded by a step is blended at its edges and rounded inside.
int countColour(const Pixels& picture, uint32_t colour) {
  const auto near = [colour](uint32_t c) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>(c >> shift & 0xFF) - static_cast<int>(colour >> shift & 0xFF)) > 3) return false;
    return true;
  };
  return static_cast<int>(std::count_if(picture.rgb.begin(), picture.rgb.end(), near));
}

TEST(DemoPageViewPictureTest, ThePageViewShowsThePagesWithoutTheGamesSquareSliderOrGlyph) {
  const char* demo = std::getenv("ORVENDA_DEMO_DIR");
  ASSERT_NE(demo, nullptr);
  if (*demo == '\0') GTEST_SKIP() << "this build makes no demo game and ORVENDA_DEMO_DIR names none";
  TempDir scratch;
  const fs::path game = scratch / "game";
  fs::copy(demo, game, fs::copy_options::recursive);
  // In sanitizer builds the program's own leak check must ignore what libdbus
  // keeps for the life of the process, as the program's other tests do.
  {
    std::ofstream leaks(scratch / "leaks.supp");
    leaks << "leak:libdbus-1.so\n";
  }
  const std::string command = "cd '" + game.string() + "' && LSAN_OPTIONS='print_suppressions=0:suppressions=" +
                              (scratch / "leaks.supp") +
                              "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 '" ORVENDA_PROGRAM
                              "' . -unattended -fsr -savewaits wait >trace.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readText(game / "trace.txt");
  const std::string trace = readText(game / "trace.txt");

  // The page view's wait: the first click wait of the backlog scene after
  // its handler for the wheel turned back is set.
  const size_t handler = trace.find("setonpush call=\"1\" key=\"137\"");
  ASSERT_NE(handler, std::string::npos) << trace;
  std::smatch saved;
  const std::string after = trace.substr(handler);
  ASSERT_TRUE(std::regex_search(after, saved, std::regex("クリック待ち ([0-9]+) を wait[0-9]+\\.dat")));
  const std::string before = after.substr(0, static_cast<size_t>(saved.position(0)));
  ASSERT_NE(before.find("scene_backlog.iet("), std::string::npos) << before;
  const Pixels picture = pixelsOf(game / ("wait" + saved[1].str() + ".png"));
  ASSERT_GT(picture.width, 0) << "the page view's picture was saved";

  // What the game keeps above the tree, read from the layers that make it.
  const std::string main = readText(game / "main.iet");
  const std::string message = readText(game / "scene_message.iet");
  struct Kept {
    const char* what;
    long colour;
  };
  const std::vector<Kept> kept = {
      {"the spinning square", colourOfLayer(main, "f_sprite")},
      {"the message window's click-wait glyph", colourOfLayer(message, "m_glyph")},
  };
  for (const Kept& k : kept) {
    ASSERT_GE(k.colour, 0) << k.what << " is made by an [lyc] with a colour";
    EXPECT_EQ(countColour(picture, static_cast<uint32_t>(k.colour)), 0) << k.what << " shows over the pages";
  }
  // The slider's knob: its commonest opaque colour, nowhere in the picture.
  const Pixels knob = pixelsOf(game / "pic" / "knob.png");
  ASSERT_GT(knob.width, 0);
  std::map<uint32_t, int> colours;
  for (size_t i = 0; i < knob.rgb.size(); ++i)
    if (knob.alpha[i] == 255) ++colours[knob.rgb[i]];
  ASSERT_FALSE(colours.empty());
  const auto commonest =
      std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(countColour(picture, commonest->first), 0) << "the volume slider's knob shows over the pages";
  // The same picture still shows the pages: the scene's last page, in the
  // page view, is there in white ink.
  const auto light = std::count_if(picture.rgb.begin(), picture.rgb.end(), [](uint32_t c) {
    return (c >> 16 & 0xFF) >= 0xF0 && (c >> 8 & 0xFF) >= 0xF0 && (c & 0xFF) >= 0xF0;
  });
  EXPECT_GT(light, 2000) << "the pages are drawn";
}

}  // namespace
