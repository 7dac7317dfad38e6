// The order of the children of a layer-tree node, and of the dotted paths
// that name nodes of the tree. The stage lists removed layers in this order.
#pragma once

#include <cstdint>
#include <string>

// A child's name with its number parsed once. Decimal names (digits, an
// optional leading minus sign, the empty name and "-" included) compare as
// the saturating atoi of their text and come before all other names, which
// compare as byte strings. So -1, 2, 10, a; "01" and "1" are one name. This
// is a strict weak order even where names that begin with digits ("1a") meet
// decimal ones.
class CLayerName {
 public:
  CLayerName(std::string text);  // NOLINT: implicit, so maps take strings
  CLayerName(const char* text) : CLayerName(std::string(text)) {}  // NOLINT
  const std::string& str() const { return text_; }
  operator const std::string&() const { return text_; }  // NOLINT
  bool isDecimal() const { return decimal_; }
  int32_t number() const { return number_; }

 private:
  std::string text_;
  bool decimal_ = false;
  int32_t number_ = 0;
};

struct CLayerNameLess {
  bool operator()(const CLayerName& a, const CLayerName& b) const;
};
bool layerNameLess(const std::string& a, const std::string& b);
bool isDecimalName(const std::string& name);

// Dotted paths compared part by part in child order: a node before the
// nodes below it, siblings in the order they are drawn.
struct CLayerPathLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

