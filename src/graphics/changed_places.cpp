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
  // Hundreds of small places (a snowfall of sprites) would take a long walk
  // to merge, and would end as the one place around them all anyway.
  constexpr size_t kMostToMerge = 256;
  if (places.size() > kMostToMerge) most = 0;
  for (bool merged = places.size() <= kMostToMerge; merged;) {
    merged = false;
    for (size_t a = 0; a < places.size(); ++a)
      for (size_t b = a + 1; b < places.size();) {
        if (!touch(places[a], places[b])) {
          ++b;
          continue;
        }
        places[a] = unite(places[a], places[b]);
        places.erase(places.begin() + static_cast<std::ptrdiff_t>(b));
        // The place grew: those after it are looked at again. One before it
        // may touch the larger place now; another round finds it.
        b = a + 1;
        merged = true;
      }
  }
  if (places.size() > most && !places.empty()) {
    CRect all = places[0];
    for (const CRect& r : places) all = unite(all, r);
    places.assign(1, all);
  }
}
