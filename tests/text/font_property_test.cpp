/*
 * Tests the font property in three forms: the percent and 16.16 fixed-point conversions, the
 * attribute maps that applyAttributes parses, and the comma-separated text form written by
 * toString. They also cover the binary form that serialize writes and deserialize reads back. Each
 * test starts from a fresh CFontProperty and checks both the fields returned by get() and the
 * text. GoldenWriter rebuilds the expected stream byte by byte without using the serializer, so
 * the stream's layout is pinned exactly. The last test pushes extreme values in through tags and
 * through a save, then lays out a page with ruby under them.
 */
#include "text/font_property.h"
#include "text/text_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "text_layer_fixtures.h"

namespace {

using Attributes = std::map<std::string, std::string>;

// The default face and rubyface, compared as raw bytes in both the text form and the stream.
const std::string kGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

// Here 100 percent is 0x10000, so percentToFixed(p) is p * 65536 / 100. For example, 1 gives
// 655.36, truncated to 655, and 150 gives 0x18000.
TEST(PercentConversion, FixedPointBothWays) {
  struct Case {
    int32_t percent;
    int32_t fixed;
  };
  const Case cases[] = {{100, 0x10000}, {150, 0x18000}, {-50, -0x8000}, {0, 0}, {1, 655}, {-150, -0x18000}};
  for (const Case& c : cases) {
    EXPECT_EQ(percentToFixed(c.percent), c.fixed) << c.percent;
  }
  EXPECT_EQ(fixedToPercent(0x10000), 100);
  EXPECT_EQ(fixedToPercent(0x18000), 150);
  EXPECT_EQ(fixedToPercent(-0x8000), -50);
  EXPECT_EQ(fixedToPercent(-0x18000), -150);
  EXPECT_EQ(fixedToPercent(655), 0);  // 0.99 % truncates toward zero
  // INT32_MIN * 100 does not fit in 32 bits, yet the exact quotient -3276800 comes out, so the
  // product is formed in a wider type.
  EXPECT_EQ(fixedToPercent(INT32_MIN), -3276800);
  // Large percentages wrap to 32 bits instead of overflowing.
  EXPECT_EQ(percentToFixed(3300000), static_cast<int32_t>(static_cast<uint32_t>(int64_t{33000} * 65536)));
  // INT32_MIN is -21474836 * 100 - 48, so the exact product splits into -21474836 * 65536 and -48
  // * 65536 / 100, which truncates to 31457. Only the low 32 bits of the sum are kept.
  EXPECT_EQ(percentToFixed(INT32_MIN), static_cast<int32_t>(static_cast<uint32_t>(
                                           static_cast<uint64_t>(int64_t{-21474836} * 65536 - 48 * 65536 / 100))));
}

// Every field is written as a name,value pair in a fixed order. Scales are shown in percent and
// colors in uppercase hex with 0x, and the text ends with an empty style value.
TEST(FontPropertyText, DefaultTextForm) {
  const std::string expected =
      "font,left,0,top,0,width,640,height,480,entirealpha,255,entireanchorx,0,entireanchory,0,entirerotate,0,"
      "alpha,255,rotate,0,size,24,rubysize,8,spacetop,0,spacemiddle,0,spacebottom,0,kerning,0,rubykerning,0,"
      "entirexscale,100,entireyscale,100,xscale,100,yscale,100,color,0xFFFFFF,shadowcolor,0x0,outlinecolor,0x0,"
      "face," + kGothic + ",rubyface," + kGothic +
      ",anchorcenter,1,visible,1,vertical,0,hung,1,layermode,normal,align,left,style,";
  EXPECT_EQ(CFontProperty().toString(), expected);
}

// One attribute map applied to a default property: the field it sets and the
// tail of the text form that shows it.
TEST(FontPropertyText, AttributesAndTheirTextForm) {
  struct Case {
    Attributes attributes;
    std::string expectedPiece;  // must occur in the text form
    std::function<bool(const CTextLayer::CProperty&)> check;
  };
  // Style bits are bold 8 and italic 16 (24), shadow 2 and outline 4 (6), and single 1, underline
  // 32 and strikeout 64 (97). "bold, italic" keeps only bold, so a token with a leading space is
  // not matched. Commas inside style are escaped with a backslash, but the face "a,b" is not.
  // "Center" and "foo" fall back to left and normal, so names are case-sensitive. "12abc" reads as
  // 12, and too large a number saturates to INT32_MAX.
  const std::vector<Case> cases = {
      {{{"size", "300"}}, ",size,44,", [](auto& p) { return p.size == 44; }},
      {{{"rubysize", "256"}}, ",rubysize,0,", [](auto& p) { return p.rubysize == 0; }},
      {{{"xscale", "150"}}, ",xscale,150,", [](auto& p) { return p.xscale == 0x18000; }},
      {{{"yscale", "-50"}}, ",yscale,-50,", [](auto& p) { return p.yscale == -0x8000; }},
      {{{"entirexscale", "-150"}}, ",entirexscale,-150,", [](auto& p) { return p.entirexscale == -0x18000; }},
      {{{"style", "bold,italic"}}, ",style,bold\\,italic", [](auto& p) { return p.style == 24; }},
      {{{"style", "bold, italic"}}, ",style,bold", [](auto& p) { return p.style == 8; }},
      {{{"style", "outline_shadow"}}, ",style,shadow\\,outline", [](auto& p) { return p.style == 6; }},
      {{{"style", "single,underline,strikeout"}}, ",style,single\\,underline\\,strikeout",
       [](auto& p) { return p.style == 97; }},
      {{{"color", "ff0000"}}, ",color,0xFF0000,", [](auto& p) { return p.color == 0xFF0000; }},
      {{{"color", "0xFF0000"}}, ",color,0xFF0000,", [](auto& p) { return p.color == 0xFF0000; }},
      {{{"shadowcolor", "zz"}}, ",shadowcolor,0x0,", [](auto& p) { return p.shadowcolor == 0; }},
      {{{"outlinecolor", "123abc"}}, ",outlinecolor,0x123ABC,", [](auto& p) { return p.outlinecolor == 0x123ABC; }},
      {{{"layermode", "screen"}}, ",layermode,screen,", [](auto& p) { return p.layermode == 4; }},
      {{{"layermode", "multiply"}}, ",layermode,multiply,", [](auto& p) { return p.layermode == 2; }},
      {{{"layermode", "foo"}}, ",layermode,normal,", [](auto& p) { return p.layermode == 0; }},
      {{{"align", "equalize"}}, ",align,equalize,", [](auto& p) { return p.align == 3; }},
      {{{"align", "Center"}}, ",align,left,", [](auto& p) { return p.align == 0; }},
      {{{"vertical", "5"}}, ",vertical,1,", [](auto& p) { return p.vertical == 1; }},
      {{{"hung", "0"}}, ",hung,0,", [](auto& p) { return p.hung == 0; }},
      {{{"left", "12abc"}, {"top", "x"}}, ",left,12,top,0,", [](auto& p) { return p.left == 12 && p.top == 0; }},
      {{{"kerning", "-3"}, {"rubykerning", "4"}}, ",kerning,-3,rubykerning,4,",
       [](auto& p) { return p.kerning == -3 && p.rubykerning == 4; }},
      {{{"face", "a,b"}}, ",face,a,b,rubyface,", [](auto& p) { return p.face == "a,b"; }},
      {{{"entirealpha", "99999999999"}}, ",entirealpha,2147483647,",
       [](auto& p) { return p.entirealpha == INT32_MAX; }},
  };
  for (const Case& c : cases) {
    CFontProperty property;
    property.applyAttributes(c.attributes);
    const std::string text = property.toString();
    EXPECT_NE(text.find(c.expectedPiece), std::string::npos) << text;
    // std::map orders its keys, so the message names the alphabetically first attribute of the
    // case.
    EXPECT_TRUE(c.check(property.get())) << c.attributes.begin()->first << "=" << c.attributes.begin()->second;
  }
}

TEST(FontPropertyText, StyleKeyClearsAndAbsentKeysKeepValues) {
  CFontProperty property;
  property.applyAttributes(Attributes{{"style", "shadow,bold"}, {"size", "30"}, {"color", "00ff00"}});
  // 10 is shadow 2 plus bold 8.
  EXPECT_EQ(property.get().style, 10);
  const std::string text = property.toString();
  // The style pair comes last in the text form, so the text must end with it.
  EXPECT_EQ(text.substr(text.size() - std::strlen(",style,shadow\\,bold")), ",style,shadow\\,bold");
  property.applyAttributes(Attributes{{"rotate", "45"}});  // no style key: style stays
  EXPECT_EQ(property.get().style, 10);
  EXPECT_EQ(property.get().size, 30);
  EXPECT_EQ(property.get().color, 0x00FF00u);
  // An empty style value clears the bits, while a missing style key keeps them.
  property.applyAttributes(Attributes{{"style", ""}});
  EXPECT_EQ(property.get().style, 0);
}

TEST(FontPropertyText, LayerModesWithoutANameWriteNoPair) {
  CFontProperty property;
  // Only modes that have a name (0, 2 and 4 in the cases above) are written; other values drop the
  // whole pair instead of writing a number.
  for (int mode : {3, 5, -1}) {
    property.get().layermode = mode;
    EXPECT_EQ(property.toString().find(",layermode,"), std::string::npos) << mode;
  }
  property.get().align = 7;
  EXPECT_EQ(property.toString().find(",align,"), std::string::npos);
}

// The serialized form, built here byte by byte: the payload of values back
// to back, then the root context with every tag (ascending) and the position
// of its value, then the payload length.
class GoldenWriter {
 public:
  // Each value records its tag together with the payload offset where it starts. For example, the
  // first i32 sits at offset 0 and the next one at 4.
  void i32(int tag, uint32_t v) {
    table_.push_back({tag, static_cast<int32_t>(payload_.size())});
    put(v);
  }
  void byte(int tag, uint8_t v) {
    table_.push_back({tag, static_cast<int32_t>(payload_.size())});
    payload_.push_back(v);
  }
  // A string is stored as a four-byte length followed by its raw bytes, with no terminator.
  void str(int tag, const std::string& s) {
    table_.push_back({tag, static_cast<int32_t>(payload_.size())});
    put(static_cast<uint32_t>(s.size()));
    payload_.insert(payload_.end(), s.begin(), s.end());
  }
  // Once the payload is copied out, payload_ is reused as the buffer for the trailer. The trailer
  // holds 1, 0, the entry count, the tag/offset pairs and finally the payload length.
  std::vector<uint8_t> finish() {
    std::vector<uint8_t> out = payload_;
    const uint32_t length = static_cast<uint32_t>(payload_.size());
    payload_.clear();
    put(1);  // one context: the root
    put(0);
    put(static_cast<uint32_t>(table_.size()));
    // Each tag is used once, so sorting the pairs orders them by tag alone.
    std::sort(table_.begin(), table_.end());
    for (auto [tag, position] : table_) {
      put(static_cast<uint32_t>(tag));
      put(static_cast<uint32_t>(position));
    }
    put(length);
    out.insert(out.end(), payload_.begin(), payload_.end());
    return out;
  }

 private:
  // Writes low byte first, so 0x123456 becomes 56 34 12 00.
  void put(uint32_t v) {
    for (int i = 0; i < 4; ++i) payload_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> payload_;
  std::vector<std::pair<int, int32_t>> table_;
};

TEST(FontPropertySerializer, GoldenBytesInTagOrder) {
  CFontProperty property;
  property.applyAttributes(Attributes{{"left", "-7"},
                                      {"size", "30"},
                                      {"face", "abc"},
                                      {"kerning", "2"},
                                      {"color", "123456"},
                                      {"style", "bold"},
                                      {"vertical", "1"}});
  CSerializer serializer;
  property.serialize(serializer);
  const auto memory = serializer.toMemory();
  const std::vector<uint8_t> actual(memory->getData(), memory->getData() + memory->getSize());

  // The payload follows the serializer's own writing order, not tag order: tag 10 comes before 7,
  // and the strings of tags 1 and 2 come after 19. Only the table is sorted by tag.
  GoldenWriter g;
  // The applied attributes appear as left -7 at tag 3, face at 1, a size byte of 30 at 20, kerning
  // at 33, color at 25 and bold 8 at 29; every other value is a default.
  g.i32(3, static_cast<uint32_t>(-7));
  g.i32(4, 0);
  g.i32(5, 640);
  g.i32(6, 480);
  g.i32(10, 255);
  g.i32(7, 0);
  g.i32(8, 0);
  g.byte(9, 1);
  g.i32(11, 0x10000);
  g.i32(12, 0x10000);
  g.i32(13, 0);
  g.i32(14, 0);
  g.byte(15, 1);
  g.i32(16, 255);
  g.i32(17, 0x10000);
  g.i32(18, 0x10000);
  g.i32(19, 0);
  g.str(1, "abc");
  g.str(2, kGothic);
  g.byte(20, 30);
  g.byte(21, 8);
  g.i32(22, 0);
  g.i32(23, 0);
  g.i32(24, 0);
  g.i32(33, 2);
  g.i32(34, 0);
  g.i32(25, 0x123456);
  g.i32(26, 0);
  g.i32(27, 0);
  g.i32(28, 0);
  g.i32(29, 8);
  g.byte(30, 1);
  g.byte(31, 1);
  EXPECT_EQ(actual, g.finish());

  CFontProperty back;
  CSerializer reader;
  reader.beginRead(memory, 0);
  back.deserialize(reader);
  // The round trip has to reproduce every field, compared through CFontProperty's equality.
  EXPECT_EQ(back, property);
}

TEST(FontPropertySerializer, AbsentTagsKeepTheirValues) {
  // A stream holding only size (tag 20) and face (tag 1).
  CSerializer writer;
  writer.writeByte(uint8_t{40}, 20);
  writer.writeString("x", 1);
  const auto memory = writer.toMemory();
  CFontProperty property;
  property.get().width = 123;
  property.get().color = 0xABCDEF;
  CSerializer reader;
  reader.beginRead(memory, 0);
  // deserialize assigns only the tags it finds, so width, color and rubyface keep the values they
  // had before.
  property.deserialize(reader);
  EXPECT_EQ(property.get().size, 40);
  EXPECT_EQ(property.get().face, "x");
  EXPECT_EQ(property.get().width, 123);
  EXPECT_EQ(property.get().color, 0xABCDEFu);
  EXPECT_EQ(property.get().rubyface, kGothic);
}

// Extreme pixel values from a font tag or a save slot must lay text out
// without overflowing: each property is held within a range the layout's
// sums cannot leave, and a page of text with ruby is laid out under it.
TEST(FontPropertyLayout, ExtremeValuesFromTagsAndSavesLayOutSafely) {
  struct Case {
    const char* name;
    // A member pointer lets one loop read and write each int field.
    int CTextLayerProperty::*field;
    int bound;  // the value INT32_MAX is held to
  };
  const Case cases[] = {
      {"kerning", &CTextLayerProperty::kerning, 4096},
      {"rubykerning", &CTextLayerProperty::rubykerning, 4096},
      {"spacetop", &CTextLayerProperty::spacetop, 4096},
      {"spacemiddle", &CTextLayerProperty::spacemiddle, 4096},
      {"spacebottom", &CTextLayerProperty::spacebottom, 4096},
      {"left", &CTextLayerProperty::left, 1 << 20},
      {"top", &CTextLayerProperty::top, 1 << 20},
      {"width", &CTextLayerProperty::width, 1 << 20},
      {"height", &CTextLayerProperty::height, 1 << 20},
      {"entireanchorx", &CTextLayerProperty::entireanchorx, 1 << 20},
      {"entireanchory", &CTextLayerProperty::entireanchory, 1 << 20},
  };
  struct Value {
    int given;
    int sign;  // of the bound expected, 0 when the value is kept
  };
  // INT32_MAX goes to +bound, while INT32_MIN and -2000000000 go to -bound. -100 and 37 lie within
  // every bound and are kept.
  const Value values[] = {{INT32_MAX, 1}, {INT32_MIN, -1}, {-2000000000, -1}, {-100, 0}, {37, 0}};
  for (const Case& c : cases) {
    for (const Value& v : values) {
      for (const bool fromSave : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(v.given) + (fromSave ? " from a save" : " from a tag"));
        auto page = text_fixtures::makePage(20, 6);
        page.layer->getProperty().rubysize = 6;
        // One page is reused for all three aligns, so each pass lays out on top of the text the
        // earlier passes added.
        for (const int align : {0, 2, 3}) {
          CFontProperty font;
          font.get() = page.layer->getProperty();
          font.get().align = align;
          if (fromSave) {
            // The out-of-range value goes only into the stream, so any clamping seen afterwards
            // must come from deserialize.
            CFontProperty stored = font;
            stored.get().*c.field = v.given;
            CSerializer writer;
            stored.serialize(writer);
            const auto memory = writer.toMemory();
            CSerializer reader;
            reader.beginRead(memory, 0);
            font.deserialize(reader);
          } else {
            font.applyAttributes(Attributes{{c.name, std::to_string(v.given)}});
          }
          // For example, kerning given INT32_MIN expects -4096, and width given 37 expects 37.
          const int expected = v.sign == 0 ? v.given : v.sign * c.bound;
          EXPECT_EQ(font.get().*c.field, expected);
          EXPECT_NE(font.toString().find("," + std::string(c.name) + "," + std::to_string(expected) + ","),
                    std::string::npos);
          // The clamped property becomes the layer's. Ruby wider than its base and a line break
          // run the layout sums under it, and the measurements themselves are not checked.
          page.layer->getProperty() = font.get();
          page.layer->addUnit("漢字", "かんじ");
          page.layer->appendText("あいう\nえお");
          page.layer->addUnit("字", "じじじじ");
          page.layer->commitLayout();
          (void)page.layer->getTextWidth();
          (void)page.layer->getTextHeight();
        }
      }
    }
  }
}

}  // namespace
