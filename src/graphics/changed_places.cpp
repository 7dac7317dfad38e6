#include "graphics/changed_places.h"

#include <algorithm>

void mergePlaces(std::vector<CRect>& places, size_t most) {
  std::erase_if(places, [](const CRect& r) { return !r.hasArea(); });
  const auto touch = [](const CRect& a, const CRect& b) {
    return a.getX() <= b.getRight() + 1 && b.getX() <= a.getRight() + 1 && a.getY() <= b.getBottom() + 1 &&
           b.getY() <= a.getBottom() + 1;
  };
  const auto unite = [](const CRect& a, const CRect& b) {
    return CRect(std::min(a.getX(), b.getX()), std::min(a.getY(), b.getY()), std::max(a.getRight(), b.getRight()),
                 std::max(a.getBottom(), b.getBottom()), false);
  };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t a = 0; a < places.size() && !merged; ++a)
      for (size_t b = a + 1; b < places.size(); ++b)
        if (touch(places[a], places[b])) {
          places[a] = unite(places[a], places[b]);
          places.erase(places.begin() + static_cast<std::ptrdiff_t>(b));
          merged = true;
          break;
        }
  }
  if (places.size() > most) {
    CRect all = places[0];
    for (const CRect& r : places) all = unite(all, r);
    places.assign(1, all);
  }
}
