// [lyedit] and [lysave] as scripts use them: the modes on a layer's pixels,
// the copy a layer edits when others show the same image, drawing an image
// onto a layer, masked and 8-bit layers, and PNG files written only inside
// the save folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layer_scenario.h"
#include "support/file_bytes.h"

namespace {

// Fixture over the layer harness; it adds three small pictures whose plain colours make each
// mode's result easy to predict, for example white stays white under gray.
class PixelTagsTest : public LayerScenario {
 protected:
  void SetUp() override {
    LayerScenario::SetUp();
    writeRgb("white.png", 2, 2, {0xFF, 0xFF, 0xFF});
    writeRgb("blue.png", 2, 2, {0x00, 0x00, 0xF0});
    // 4 x 2: the left half transparent green, the right half opaque red.
    writeRgba("cut.png", 4, 2, [](int x, int) { return x < 2 ? 0x0000FF00u : 0xFFFF0000u; });
  }
  // Gives the file attribute quoted, with the path the harness resolves for the name.
  std::string image(const std::string& name) { return "file=\"" + path(name) + "\""; }
  // Masks off the top byte, so a pixel read as 0xFF102030 compares as 0x102030 and the alpha never
  // decides a result.
  uint32_t at(const std::string& id, int x, int y) { return word(*layer(id)->getSurface(), x, y) & 0xFFFFFF; }
  // Each channel within 1: a masked layer is blended, and the kernels round.
  static void expectNear(uint32_t got, uint32_t expected) {
    // Shifts 0, 8 and 16 select blue, green and red; the alpha byte is not compared.
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((expected >> shift) & 0xFF), 1)
          << std::hex << got;
  }
  static std::string read(const std::string& file) { return readFileBytes(file); }
};

TEST_F(PixelTagsTest, ModesChangeTheLayersPixels) {
  struct Case {
    const char* picture;
    std::string edit;
    uint32_t expected;
  };
  // a.png reads 0x102030 at (1,1), so negative gives 0xFFFFFF - 0x102030 = 0xEFDFCF and a second
  // negative brings 0x102030 back; add on blue 0xF0 + 0x40 stops at 0xFF, giving 0x4040FF;
  // multiply of white by FFFFFF lands one level below white; an unknown mode leaves the pixels.
  const Case cases[] = {
      {"a.png", "mode=negative", 0xEFDFCF},
      {"a.png", "mode=negative]\n[lyedit id=bg mode=negative", 0x102030},
      {"white.png", "mode=gray", 0xFFFFFF},
      {"a.png", "mode=gray", 0x1D1D1D},
      {"white.png", "mode=sepia", 0xEFC790},
      {"blue.png", "mode=add color=404040", 0x4040FF},
      {"white.png", "mode=multiply color=FFFFFF", 0xFEFEFE},
      {"a.png", "mode=unknown", 0x102030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    run("[lyc id=bg " + image(c.picture) + "]\n[lyedit id=bg " + c.edit + "]");
    EXPECT_EQ(at("bg", 1, 1), c.expected);
    // The record is checked even when the pixels are unchanged, so the unknown mode's case proves
    // the tag is kept for replay.
    EXPECT_EQ(records("bg").back(), "lyedit") << "every edit is remembered, an unknown mode too";
  }
}

TEST_F(PixelTagsTest, AnEditedLayerStopsSharingItsImage) {
  run("[lyc id=a " + image("a.png") + "]\n[lyc id=b " + image("a.png") + "]\n[lyedit id=a mode=negative]");
  EXPECT_EQ(at("a", 0, 0), 0xEFDFCFu);
  EXPECT_EQ(at("b", 0, 0), 0x102030u);
  // The edit worked on a copy: a's pixels changed while b and the cache keep the original.
  EXPECT_EQ(cacheCount("a.png"), 1) << "b still holds the cached image";
  // A layer alone with its image: after the edit the name loads afresh.
  more("[lydel id=b]\n[lyedit id=a mode=negative]\n[lyedit id=a mode=negative]\n[lyc id=c " + image("a.png") + "]");
  EXPECT_EQ(at("c", 0, 0), 0x102030u);
  EXPECT_EQ(at("a", 0, 0), 0xEFDFCFu);
}

TEST_F(PixelTagsTest, BlendDrawsTheImageClippedToTheLayer) {
  // At left=-2 and top=1 only the picture's columns from 2 on reach the layer, so layer columns 0
  // and 1, rows 1 to 4, change while column 2 and rows 0 and 5 keep a.png's colour.
  run("[lyc id=bg " + image("a.png") + "]\n[lyedit id=bg mode=blend " + image("b.png") + " left=-2 top=1]");
  EXPECT_EQ(at("bg", 0, 1), 0xA0B0C0u);
  EXPECT_EQ(at("bg", 1, 4), 0xA0B0C0u);
  EXPECT_EQ(at("bg", 2, 1), 0x102030u);
  EXPECT_EQ(at("bg", 0, 0), 0x102030u);
  EXPECT_EQ(at("bg", 0, 5), 0x102030u);
  // Wholly outside: nothing drawn, still remembered.
  more("[lyedit id=bg mode=blend " + image("b.png") + " left=-10]");
  // One lyc and two lyedit: the edit wholly outside the layer is still recorded.
  EXPECT_EQ(records("bg"), (std::vector<std::string>{"lyc", "lyedit", "lyedit"}));
  // Transparent image pixels keep the layer's.
  more("[lyedit id=bg mode=blend " + image("cut.png") + " left=4 top=0]");
  // Column 5 lies under the transparent half of cut.png, column 6 under its red half.
  EXPECT_EQ(at("bg", 5, 0), 0x102030u);
  EXPECT_NEAR(static_cast<int>(at("bg", 6, 0) >> 16), 0xFF, 1) << "opaque red, up to the kernel's rounding";
  EXPECT_LE(at("bg", 6, 0) & 0xFFFF, 0x0101u);
  // A missing image: one line, nothing remembered.
  takeLines();
  more("[lyedit id=bg mode=blend file=missing]");
  EXPECT_EQ(takeLines(),
            (std::vector<std::string>{"[lyedit file=\"missing\"] 指定されたファイルは見つからないか、非対応形式です。 (The file is not there, or is of a kind the engine cannot read: check its name and folder.)"}));
  // Still four records: the failed blend added none.
  EXPECT_EQ(records("bg").size(), 4u);
}

TEST_F(PixelTagsTest, EightBitAndMaskedLayers) {
  run("[lyc id=m " + image("mask.png") + "]");
  // An 8-bit surface: the edit below must be refused with one line and leave the pixel and the
  // records as they were.
  ASSERT_EQ(layer("m")->getSurface()->getPixelBits(), ISurface::PIXEL_BITS_8);
  const uint32_t before = word(*layer("m")->getSurface(), 5, 1);
  takeLines();
  more("[lyedit id=m mode=negative]");
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"[lyedit id=\"m\"] このレイヤーはピクセル操作できません。 (This layer's pixels cannot be edited.)"}));
  EXPECT_EQ(word(*layer("m")->getSurface(), 5, 1), before);
  EXPECT_EQ(records("m"), (std::vector<std::string>{"lyc"}));

  // A masked layer whose image another layer shows: the copy keeps the mask,
  // on screen and after the tags are replayed.
  more("[lyc id=bg " + image("a.png") + " mask=\"" + path("mask.png") + "\"]\n[lyc id=other " + image("a.png") +
       "]\n[lyprop id=other left=40]\n[lyedit id=bg mode=negative]\n[flip]");
  EXPECT_TRUE(layer("bg")->getMaskSurface());
  EXPECT_EQ(screen(1, 1), 0u) << "masked out";
  expectNear(screen(5, 1), 0xEFDFCF);
  // The tags are copied before the layer is deleted, then dispatched again one by one to rebuild
  // it.
  const std::vector<CScriptBlock> remembered = orvenda->saveData->layerTags["bg"];
  more("[lydel id=bg]");
  for (const CScriptBlock& tag : remembered) orvenda->dispatchTag(tag, true);
  more("[flip]");
  EXPECT_TRUE(layer("bg")->getMaskSurface());
  EXPECT_EQ(screen(1, 1), 0u);
  expectNear(screen(5, 1), 0xEFDFCF);
}

TEST_F(PixelTagsTest, LysaveWritesThePngInsideTheSaveFolder) {
  // The first name gets .png added; the second keeps its name but is written as PNG, as the check
  // of bytes 1 to 3 shows.
  run("[lyc id=bg " + image("a.png") + "]\n[lysave id=bg file=shots/bg1]\n[lysave id=bg file=a.bmp]");
  const std::string saved = read(path("shots/bg1.png"));
  ASSERT_FALSE(saved.empty());
  const fixtures::DecodedPng png = fixtures::decodePng(fixtures::Bytes(saved.begin(), saved.end()));
  EXPECT_EQ(png.width, 8);
  EXPECT_EQ(png.height, 6);
  ASSERT_EQ(png.rows.size(), 6u);
  // The image may be written with or without alpha; only red and blue of each pixel are checked,
  // against a.png's 0x10 and 0x30.
  const int channels = png.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  for (const fixtures::Bytes& row : png.rows)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(row[static_cast<size_t>(x * channels)], 0x10);
      EXPECT_EQ(row[static_cast<size_t>(x * channels + 2)], 0x30);
    }
  EXPECT_EQ(read(path("a.bmp")).substr(1, 3), "PNG");
  // No temporary file is left beside the saved one.
  EXPECT_FALSE(std::filesystem::exists(path("shots/bg1.png.partial")));
}

TEST_F(PixelTagsTest, LysaveRefusesNamesLeadingOutOfTheSaveFolder) {
  TempDir outside;
  std::filesystem::create_symlink(outside.path(), path("out"));
  const std::string parent = std::filesystem::path(game.path()).parent_path();
  // Climbs one level by backslashes and names the outside folder.
  const std::string escape = "..\\\\" + std::filesystem::path(outside.path()).filename().string() + "\\\\x";
  run("[lyc id=bg " + image("a.png") + "]");
  takeLines();
  // Parent, absolute, drive, backslash climbs, a link out of the folder, the climb above, and the
  // empty name: each must give exactly one line starting with the tag.
  for (const std::string& name : {std::string("../x"), std::string("/x"), std::string("C:\\\\x"),
                                  std::string("a\\\\..\\\\..\\\\x"), std::string("out\\\\x"), escape,
                                  std::string("")}) {
    SCOPED_TRACE(name);
    more("[lysave id=bg file=\"" + name + "\"]");
    const std::vector<std::string> lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[lysave file=", 0), 0u) << lines[0];
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_FALSE(std::filesystem::exists(parent + "/x.png"));
  EXPECT_FALSE(std::filesystem::exists("/x.png"));
  // The backslash climb did not create a folder named a inside the save folder.
  EXPECT_FALSE(std::filesystem::exists(path("a")));
}

}  // namespace
