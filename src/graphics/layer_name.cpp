/*
 * Orders layer names and dotted layer paths. Each name is classed once as decimal or not; decimal
 * names sort by number before all others, and paths compare part by part with that order.
 */
#include "graphics/layer_name.h"

#include <algorithm>

#include "foundation/int32.h"

bool isDecimalName(const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= '0' && c <= '9') continue;
    // A minus sign counts only in first place, so "-" and "-5" are decimal but "5-" is not.
    if (i == 0 && c == '-') continue;
    return false;
  }
  return true;
}

CLayerName::CLayerName(std::string text) : text_(std::move(text)) {
  decimal_ = isDecimalName(text_);
  if (decimal_) number_ = atoi32(text_);
}

bool CLayerNameLess::operator()(const CLayerName& a, const CLayerName& b) const {
  if (a.isDecimal() != b.isDecimal()) return a.isDecimal();
  if (a.isDecimal()) return a.number() < b.number();
  // Unsigned bytes, as std::string compares through char_traits<char>.
  return a.str() < b.str();
}

bool layerNameLess(const std::string& a, const std::string& b) { return CLayerNameLess()(CLayerName(a), CLayerName(b)); }

bool CLayerPathLess::operator()(const std::string& a, const std::string& b) const {
  // Plain dot bytes separate the parts: no trail byte of Shift_JIS, EUC-JP
  // or UTF-8 is a dot.
  size_t i = 0, j = 0;
  while (true) {
    const size_t ea = std::min(a.find('.', i), a.size());
    const size_t eb = std::min(b.find('.', j), b.size());
    const CLayerName pa(a.substr(i, ea - i));
    const CLayerName pb(b.substr(j, eb - j));
    const CLayerNameLess less;
    if (less(pa, pb)) return true;
    if (less(pb, pa)) return false;
    const bool endA = ea >= a.size(), endB = eb >= b.size();
    // All parts so far are equal, so the path that ends first comes first, as "a" before "a.b";
    // when both end, neither is less.
    if (endA || endB) return endA && !endB;
    i = ea + 1;
    j = eb + 1;
  }
}

