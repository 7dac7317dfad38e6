// The font state of a message layer as a saved object: the text-layer record
// with its serialized form, the tag attributes that change it and the text
// form that scripts read back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "display/fixed_point.h"
#include "foundation/serializer.h"
#include "text/text_layer_property.h"


class CFontProperty : public ISerializable {
 public:
  // Looks an attribute up by name: its value, or null when the tag lacks it.
  using AttributeLookup = std::function<const std::string*(const char* name)>;

  CFontProperty() = default;
  CFontProperty(const CFontProperty&) = default;
  CFontProperty& operator=(const CFontProperty&) = default;
  ~CFontProperty() override = default;

  void serialize(CSerializer& serializer) const override;
  // A field missing from the stream keeps its current value.
  void deserialize(CSerializer& serializer) override;

  // Sets the fields named by a tag's attributes and leaves the others alone.
  void applyAttributes(const AttributeLookup& lookup);
  // Any map of attribute names to values with find()/end() (the script
  // block's attribute map, std::map).
  template <class Map>
    requires requires(const Map& m) { m.find("") != m.end(); }
  void applyAttributes(const Map& attributes) {
    applyAttributes([&attributes](const char* name) -> const std::string* {
      const auto it = attributes.find(name);
      return it == attributes.end() ? nullptr : &it->second;
    });
  }

  // "font,left,0,top,0,..." as the [var] functions hand it to scripts.
  std::string toString() const;

  CTextLayerProperty& get() { return property_; }
  const CTextLayerProperty& get() const { return property_; }

  friend bool operator==(const CFontProperty& a, const CFontProperty& b) { return a.property_ == b.property_; }

 private:
  CTextLayerProperty property_;
};
