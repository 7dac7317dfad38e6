#include "graphics/changed_places.h"

#include <algorithm>
#include <utility>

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

std::vector<CRect> disjointPlaces(const std::vector<CRect>& places) {
  std::vector<int> edges;
  for (const CRect& r : places) {
    if (!r.hasArea()) continue;
    edges.push_back(r.getY());
    edges.push_back(r.getBottom() + 1);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<CRect> out;
  // The runs of columns (first, last) of the band above, and the rectangle
  // each of them goes on in.
  std::vector<std::pair<int, int>> above, runs;
  std::vector<size_t> aboveIn, runsIn;
  for (size_t band = 0; band + 1 < edges.size(); ++band) {
    const int top = edges[band];
    const int bottom = edges[band + 1] - 1;
    runs.clear();
    for (const CRect& r : places)
      if (r.hasArea() && r.getY() <= top && r.getBottom() >= bottom) runs.emplace_back(r.getX(), r.getRight());
    std::sort(runs.begin(), runs.end());
    size_t kept = 0;
    for (const auto& run : runs) {
      if (kept > 0 && run.first <= runs[kept - 1].second + 1) {
        runs[kept - 1].second = std::max(runs[kept - 1].second, run.second);
      } else {
        runs[kept++] = run;
      }
    }
    runs.resize(kept);
    runsIn.clear();
    size_t a = 0;
    for (const auto& run : runs) {
      while (a < above.size() && above[a] < run) ++a;
      if (a < above.size() && above[a] == run && out[aboveIn[a]].getBottom() == top - 1) {
        out[aboveIn[a]].setBottom(bottom);
        runsIn.push_back(aboveIn[a]);
      } else {
        out.emplace_back(run.first, top, run.second, bottom, false);
        runsIn.push_back(out.size() - 1);
      }
    }
    above.swap(runs);
    aboveIn.swap(runsIn);
  }
  return out;
}
