/*
 * Checks three helpers that turn drawing changes into screen places to redraw: changedPlaces
 * compares two recorded step lists and gives the places of steps that differ, mergePlaces joins
 * touching places and caps how many remain, and disjointPlaces cuts overlapping places into pieces
 * that cover each pixel once. Small helpers build steps, call the diff with equality by id, and
 * print place lists as text so whole results compare as one string.
 */
#include "graphics/changed_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// A drawing step as the renderers record it, reduced to what the diff
// reads: what it draws (equal ids draw the same) and where.
struct Step {
  int id;
  CRect place;
};

Step step(int id, int x, int y, int width, int height) { return {id, CRect(x, y, width, height, true)}; }

// Takes the new list first and the old one second; steps are equal when their ids are, and most is
// passed through as the cap on places returned.
std::vector<CRect> diff(const std::vector<Step>& now, const std::vector<Step>& before, size_t most = 16) {
  return changedPlaces(
      now, before, [](const Step& a, const Step& b) { return a.id == b.id; },
      [](const Step& s) { return s.place; }, most);
}

// Prints each place as "(x,y WxH)" back to back, so no places give "" and a failed expectation
// shows the whole list.
std::string describe(const std::vector<CRect>& places) {
  std::string text;
  for (const CRect& r : places) {
    text += "(" + std::to_string(r.getX()) + "," + std::to_string(r.getY()) + " " + std::to_string(r.getWidth()) +
            "x" + std::to_string(r.getHeight()) + ")";
  }
  return text;
}

TEST(ChangedPlacesTest, OnlyThePlacesOfDifferingStepsAreMarked) {
  const Step background = step(1, 0, 0, 100, 100);
  const Step a = step(2, 10, 10, 5, 5);
  const Step aMoved = step(3, 12, 10, 5, 5);
  const Step b = step(4, 60, 60, 5, 5);
  const Step c = step(5, 80, 20, 4, 4);
  struct Case {
    const char* what;
    std::vector<Step> before;
    std::vector<Step> now;
    std::string expected;
  };
  // In "a step moved", a spans x 10 to 14 and aMoved x 12 to 16, so the old and new place join
  // into one 7 wide.
  const std::vector<Case> cases = {
      {"the same list", {background, a, b}, {background, a, b}, ""},
      {"a step moved: old and new place as one", {background, a, b}, {background, aMoved, b}, "(10,10 7x5)"},
      {"a step added between equal ones", {background, a, b}, {background, a, c, b}, "(80,20 4x4)"},
      {"a step removed between equal ones", {background, a, c, b}, {background, a, b}, "(80,20 4x4)"},
      {"a step added at the end", {background, a}, {background, a, b}, "(60,60 5x5)"},
      {"two changes apart stay apart", {background, a, b}, {background, aMoved, b, c}, "(10,10 7x5)(80,20 4x4)"},
      {"a changed step under all others", {background, a, b}, {step(9, 0, 0, 100, 100), a, b}, "(0,0 100x100)"},
      {"everything new", {}, {a, b}, "(10,10 5x5)(60,60 5x5)"},
      {"everything gone", {a, b}, {}, "(10,10 5x5)(60,60 5x5)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(diff(c.now, c.before)), c.expected) << c.what;
}

// "side by side" shows that places sharing an edge merge while a one-pixel gap keeps them apart;
// "more than allowed" gives the bounding box of all three, x 0 to 31 and y 0 to 11, once three
// exceed most of 2.
TEST(ChangedPlacesTest, TouchingPlacesMergeAndTooManyBecomeOne) {
  struct Case {
    const char* what;
    std::vector<CRect> places;
    size_t most;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"overlapping", {CRect(0, 0, 10, 10, true), CRect(5, 5, 10, 10, true)}, 16, "(0,0 15x15)"},
      {"side by side", {CRect(0, 0, 10, 10, true), CRect(10, 0, 10, 10, true)}, 16, "(0,0 20x10)"},
      {"one pixel apart", {CRect(0, 0, 10, 10, true), CRect(11, 0, 10, 10, true)}, 16,
       "(0,0 10x10)(11,0 10x10)"},
      {"a chain merged through its middle",
       {CRect(0, 0, 4, 4, true), CRect(20, 0, 4, 4, true), CRect(3, 0, 18, 2, true)}, 16, "(0,0 24x4)"},
      {"empty places dropped", {CRect(0, 0, 0, 10, true), CRect(5, 5, 2, 2, true)}, 16, "(5,5 2x2)"},
      {"more than allowed", {CRect(0, 0, 2, 2, true), CRect(10, 10, 2, 2, true), CRect(30, 0, 2, 2, true)}, 2,
       "(0,0 32x12)"},
      {"a place that grew reaches one before it",
       {CRect(4, 10, 1, 1, true), CRect(5, 0, 2, 2, true), CRect(6, 1, 2, 20, true)}, 16, "(4,0 4x21)"},
  };
  for (const Case& c : cases) {
    std::vector<CRect> places = c.places;
    // Merges in place; in the last case (5,0 2x2) and (6,1 2x20) first become (5,0 3x21), which
    // then touches (4,10 1x1), so merging repeats until nothing more joins.
    mergePlaces(places, c.most);
    EXPECT_EQ(describe(places), c.expected) << c.what;
  }
}

TEST(ChangedPlacesTest, HundredsOfSmallPlacesBecomeTheOneAroundThemWithoutMerging) {
  // A moved sprite leaves its old and new place, touching: 400 sprites far
  // apart give 800 places that would merge pair by pair.
  std::vector<CRect> places;
  for (int i = 0; i < 400; ++i) {
    const int x = (i % 20) * 40, y = (i / 20) * 30;
    places.emplace_back(x, y, 8, 8, true);
    places.emplace_back(x + 1, y, 8, 8, true);
  }
  // Although 800 places stay under most of 1000, the result is the single bounding box: 19 times
  // 40 plus 1 plus 8 gives 769 wide, 19 times 30 plus 8 gives 578 high.
  mergePlaces(places, 1000);
  EXPECT_EQ(describe(places), "(0,0 769x578)");
}

// The cut-up places cover every pixel of the places once and nothing else,
// checked pixel by pixel on a grid; places side by side over the same rows
// stay one rectangle.
TEST(ChangedPlacesTest, DisjointPlacesCoverThePlacesExactlyOnce) {
  // The grid from -2 to 39 holds every random place, whose right edge reaches at most 27 plus 10.
  constexpr int kSide = 40;
  const auto check = [](const std::vector<CRect>& places, const char* what) {
    const std::vector<CRect> cut = disjointPlaces(places);
    for (int y = -2; y < kSide; ++y)
      for (int x = -2; x < kSide; ++x) {
        // Right and bottom are inclusive, and hasArea keeps zero-sized places from covering any
        // pixel.
        const auto inside = [x, y](const CRect& r) {
          return r.hasArea() && x >= r.getX() && x <= r.getRight() && y >= r.getY() && y <= r.getBottom();
        };
        const bool wanted = std::any_of(places.begin(), places.end(), inside);
        const auto times = std::count_if(cut.begin(), cut.end(), inside);
        // The first wrong pixel ends the check for that list, so one bad cut reports once rather
        // than per pixel.
        if (times != (wanted ? 1 : 0)) {
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " covered " << times << " times; " << describe(cut);
          return cut;
        }
      }
    return cut;
  };
  EXPECT_EQ(describe(check({CRect(0, 0, 10, 10, true), CRect(5, 0, 10, 10, true)}, "moved right")), "(0,0 15x10)");
  // Two 10x10 squares offset by 5 cut into row bands: the top band of the first, the shared rows 5
  // to 9 as one 15-wide piece, and the bottom band of the second.
  EXPECT_EQ(describe(check({CRect(0, 0, 10, 10, true), CRect(5, 5, 10, 10, true)}, "moved down and right")),
            "(0,0 10x5)(0,5 15x5)(5,10 10x5)");
  EXPECT_EQ(describe(check({CRect(0, 0, 4, 4, true), CRect(10, 0, 4, 4, true)}, "apart")), "(0,0 4x4)(10,0 4x4)");
  EXPECT_EQ(describe(check({CRect(0, 0, 4, 4, true), CRect(4, 0, 4, 4, true)}, "side by side")), "(0,0 8x4)");
  EXPECT_EQ(describe(check({CRect(0, 0, 0, 4, true), CRect(1, 1, 2, 2, true)}, "an empty place")), "(1,1 2x2)");
  EXPECT_EQ(describe(check({}, "none")), "");
  // The fixed seed repeats the same 200 rounds; widths and heights can be 0, so empty places
  // occur.
  std::mt19937 random(4);
  for (int round = 0; round < 200; ++round) {
    std::vector<CRect> places(1 + random() % 12);
    for (CRect& r : places)
      r = CRect(static_cast<int>(random() % 30) - 2, static_cast<int>(random() % 30) - 2,
                static_cast<int>(random() % 12), static_cast<int>(random() % 12), true);
    check(places, "random");
  }
}

}  // namespace
