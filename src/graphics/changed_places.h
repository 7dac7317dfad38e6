// The places of a frame that differ from the frame before, for renderers
// that record a frame as a list of drawing steps and redraw and show only
// where this frame's list differs from the last one.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/rect.h"

// Places with area that overlap or touch become one, until none do; more
// than `most` places left become the one rectangle around them all (many
// small places cost more to walk than one).
void mergePlaces(std::vector<CRect>& places, size_t most);

// The union of the places as rectangles that do not overlap: the rows are
// cut into bands across which the places cover the same columns, each run
// of columns of a band is a rectangle, and a rectangle goes on down while
// the bands below have the same run. Exactly the pixels of the places,
// each once.
std::vector<CRect> disjointPlaces(const std::vector<CRect>& places);

// Walks both lists in order: a step equal to its counterpart changes
// nothing; any other step's place (placeOf) is where the frames may differ,
// in the new frame or the old. A step added or removed between equal ones
// is found by looking one step ahead, so one change does not mark every
// step after it. The places are returned as the steps have them, with area.
template <class Step, class Equal, class PlaceOf>
std::vector<CRect> differingPlaces(const std::vector<Step>& now, const std::vector<Step>& before, Equal equal,
                                   PlaceOf placeOf) {
  std::vector<CRect> places;
  const auto add = [&](const CRect& r) {
    if (r.hasArea()) places.push_back(r);
  };
  size_t i = 0, j = 0;
  while (i < now.size() || j < before.size()) {
    if (i < now.size() && j < before.size() && equal(now[i], before[j])) {
      ++i, ++j;
    } else if (i + 1 < now.size() && j < before.size() && equal(now[i + 1], before[j])) {
      add(placeOf(now[i++]));
    } else if (j + 1 < before.size() && i < now.size() && equal(now[i], before[j + 1])) {
      add(placeOf(before[j++]));
    } else {
      if (i < now.size()) add(placeOf(now[i++]));
      if (j < before.size()) add(placeOf(before[j++]));
    }
  }
  return places;
}

// The places of differingPlaces, merged.
template <class Step, class Equal, class PlaceOf>
std::vector<CRect> changedPlaces(const std::vector<Step>& now, const std::vector<Step>& before, Equal equal,
                                 PlaceOf placeOf, size_t most) {
  std::vector<CRect> places = differingPlaces(now, before, equal, placeOf);
  mergePlaces(places, most);
  return places;
}
