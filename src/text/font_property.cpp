#include "text/font_property.h"

#include <algorithm>
#include <cstring>

#include "foundation/int32.h"
#include "graphics/blend_modes.h"

namespace {

// Pixel values that the layout adds and subtracts in plain int: advances,
// line widths and heights, page offsets and anchors. Scripts and save slots
// may hold anything up to +-2^31, where a single sum would already overflow.
// No screen needs more than a few thousand pixels of spacing between
// characters or rows, nor an area or offset beyond a million pixels, and
// within these bounds every sum of a few terms stays far below 2^31 (and a
// line or page would need hundreds of thousands of characters of extreme
// negative spacing to add up to it). The stored form stays an int; a clamped
// value is written back clamped.
constexpr int kSpacingLimit = 4096;
constexpr int kAreaLimit = 1 << 20;

void clampLayoutValues(CTextLayerProperty& p) {
  const auto clampTo = [](int& value, int limit) { value = std::clamp(value, -limit, limit); };
  for (int* v : {&p.kerning, &p.rubykerning, &p.spacetop, &p.spacemiddle, &p.spacebottom})
    clampTo(*v, kSpacingLimit);
  for (int* v : {&p.left, &p.top, &p.width, &p.height, &p.entireanchorx, &p.entireanchory})
    clampTo(*v, kAreaLimit);
}

}  // namespace

void CFontProperty::serialize(CSerializer& s) const {
  const CTextLayerProperty& p = property_;
  s.writeInt(p.left, 3);
  s.writeInt(p.top, 4);
  s.writeInt(p.width, 5);
  s.writeInt(p.height, 6);
  s.writeInt(p.entirealpha, 10);
  s.writeInt(p.entireanchorx, 7);
  s.writeInt(p.entireanchory, 8);
  s.writeByte(p.anchorcenter, 9);
  s.writeInt(p.entirexscale, 11);
  s.writeInt(p.entireyscale, 12);
  s.writeInt(p.entirerotate, 13);
  s.writeInt(p.layermode, 14);
  s.writeByte(p.visible, 15);
  s.writeInt(p.alpha, 16);
  s.writeInt(p.xscale, 17);
  s.writeInt(p.yscale, 18);
  s.writeInt(p.rotate, 19);
  s.writeString(p.face, 1);
  s.writeString(p.rubyface, 2);
  s.writeByte(p.size, 20);
  s.writeByte(p.rubysize, 21);
  s.writeInt(p.spacetop, 22);
  s.writeInt(p.spacemiddle, 23);
  s.writeInt(p.spacebottom, 24);
  s.writeInt(p.kerning, 33);
  s.writeInt(p.rubykerning, 34);
  s.writeInt(p.color, 25);
  s.writeInt(p.shadowcolor, 26);
  s.writeInt(p.outlinecolor, 27);
  s.writeInt(p.align, 28);
  s.writeInt(p.style, 29);
  s.writeByte(p.vertical, 30);
  s.writeByte(p.hung, 31);
}

void CFontProperty::deserialize(CSerializer& s) {
  CTextLayerProperty& p = property_;
  s.readInt(p.left, 3);
  s.readInt(p.top, 4);
  s.readInt(p.width, 5);
  s.readInt(p.height, 6);
  s.readInt(p.entirealpha, 10);
  s.readInt(p.entireanchorx, 7);
  s.readInt(p.entireanchory, 8);
  s.readByte(p.anchorcenter, 9);
  s.readInt(p.entirexscale, 11);
  s.readInt(p.entireyscale, 12);
  s.readInt(p.entirerotate, 13);
  s.readInt(p.layermode, 14);
  s.readByte(p.visible, 15);
  s.readInt(p.alpha, 16);
  s.readInt(p.xscale, 17);
  s.readInt(p.yscale, 18);
  s.readInt(p.rotate, 19);
  s.readString(p.face, 1);
  s.readString(p.rubyface, 2);
  s.readByte(p.size, 20);
  s.readByte(p.rubysize, 21);
  s.readInt(p.spacetop, 22);
  s.readInt(p.spacemiddle, 23);
  s.readInt(p.spacebottom, 24);
  s.readInt(p.kerning, 33);
  s.readInt(p.rubykerning, 34);
  s.readInt(p.color, 25);
  s.readInt(p.shadowcolor, 26);
  s.readInt(p.outlinecolor, 27);
  s.readInt(p.align, 28);
  s.readInt(p.style, 29);
  s.readByte(p.vertical, 30);
  s.readByte(p.hung, 31);
  clampLayoutValues(p);
}

namespace {

struct NamedValue {
  const char* name;
  int value;
};

constexpr NamedValue kAligns[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"equalize", 3}};
// Names in bit order, as the text form lists them.
constexpr NamedValue kStyles[] = {{"single", 1}, {"shadow", 2},     {"outline", 4},   {"bold", 8},
                                  {"italic", 16}, {"underline", 32}, {"strikeout", 64}};

bool lookUpName(const NamedValue* table, size_t n, const std::string& text, int& value) {
  for (size_t i = 0; i < n; ++i) {
    if (text == table[i].name) {
      value = table[i].value;
      return true;
    }
  }
  return false;
}

const char* nameOf(const NamedValue* table, size_t n, int value) {
  for (size_t i = 0; i < n; ++i) {
    if (table[i].value == value) return table[i].name;
  }
  return nullptr;
}

std::string hex(uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + out;
}

// The text form's plain fields, in the order it writes them, each handed to
// the visitor's reading or writing of its kind; "layermode", "align" and
// "style" follow by name.
template <class Property, class Visitor>
void visitTextFields(Property& p, const Visitor& v) {
  v.number("left", p.left);
  v.number("top", p.top);
  v.number("width", p.width);
  v.number("height", p.height);
  v.number("entirealpha", p.entirealpha);
  v.number("entireanchorx", p.entireanchorx);
  v.number("entireanchory", p.entireanchory);
  v.number("entirerotate", p.entirerotate);
  v.number("alpha", p.alpha);
  v.number("rotate", p.rotate);
  v.byte("size", p.size);
  v.byte("rubysize", p.rubysize);
  v.number("spacetop", p.spacetop);
  v.number("spacemiddle", p.spacemiddle);
  v.number("spacebottom", p.spacebottom);
  v.number("kerning", p.kerning);
  v.number("rubykerning", p.rubykerning);
  v.percent("entirexscale", p.entirexscale);
  v.percent("entireyscale", p.entireyscale);
  v.percent("xscale", p.xscale);
  v.percent("yscale", p.yscale);
  v.colour("color", p.color);
  v.colour("shadowcolor", p.shadowcolor);
  v.colour("outlinecolor", p.outlinecolor);
  v.text("face", p.face);
  v.text("rubyface", p.rubyface);
  v.flag("anchorcenter", p.anchorcenter);
  v.flag("visible", p.visible);
  v.flag("vertical", p.vertical);
  v.flag("hung", p.hung);
}

}  // namespace

void CFontProperty::applyAttributes(const AttributeLookup& lookup) {
  CTextLayerProperty& p = property_;
  // Each field the attributes name; the others keep their values.
  struct Reader {
    const AttributeLookup& lookup;
    void number(const char* name, int& field) const {
      if (const std::string* v = lookup(name)) field = atoi32(*v);
    }
    void byte(const char* name, uint8_t& field) const {
      if (const std::string* v = lookup(name)) field = static_cast<uint8_t>(atoi32(*v));
    }
    void flag(const char* name, uint8_t& field) const {
      if (const std::string* v = lookup(name)) field = atoi32(*v) != 0 ? 1 : 0;
    }
    void percent(const char* name, int& field) const {
      if (const std::string* v = lookup(name)) field = percentToFixed(atoi32(*v));
    }
    void colour(const char* name, uint32_t& field) const {
      if (const std::string* v = lookup(name)) field = strtoul32(*v, 16);
    }
    void text(const char* name, std::string& field) const {
      if (const std::string* v = lookup(name)) field = *v;
    }
  };
  visitTextFields(p, Reader{lookup});
  if (const std::string* v = lookup("layermode")) {
    // The blend modes' own words; an unknown word changes nothing.
    if (const int mode = blendModeOfWord(*v); mode >= 0) p.layermode = mode;
  }
  if (const std::string* v = lookup("align")) lookUpName(kAligns, std::size(kAligns), *v, p.align);
  if (const std::string* v = lookup("style")) {
    p.style = 0;
    size_t start = 0;
    while (true) {
      const size_t comma = v->find(',', start);
      const std::string piece = v->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      int bits = 0;
      if (piece == "outline_shadow") {
        bits = 6;
      } else {
        lookUpName(kStyles, std::size(kStyles), piece, bits);
      }
      p.style |= bits;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  clampLayoutValues(p);
}

std::string CFontProperty::toString() const {
  const CTextLayerProperty& p = property_;
  std::string out = "font";
  const auto pair = [&out](const char* key, const std::string& value) {
    out += ',';
    out += key;
    out += ',';
    out += value;
  };
  // Bytes and flags are written as numbers, flags as 0 or 1.
  struct Writer {
    const decltype(pair)& add;
    void number(const char* name, int64_t value) const { add(name, std::to_string(value)); }
    void byte(const char* name, uint8_t value) const { number(name, value); }
    void flag(const char* name, uint8_t value) const { number(name, value != 0); }
    void percent(const char* name, int value) const { number(name, fixedToPercent(value)); }
    void colour(const char* name, uint32_t value) const { add(name, hex(value)); }
    void text(const char* name, const std::string& value) const { add(name, value); }
  };
  visitTextFields(p, Writer{pair});
  if (const std::string_view mode = wordOfBlendMode(p.layermode); !mode.empty()) pair("layermode", std::string(mode));
  if (const char* align = nameOf(kAligns, std::size(kAligns), p.align)) pair("align", align);
  std::string styles;
  for (const NamedValue& s : kStyles) {
    if ((p.style & s.value) == 0) continue;
    if (!styles.empty()) styles += "\\,";
    styles += s.name;
  }
  pair("style", styles);
  return out;
}
