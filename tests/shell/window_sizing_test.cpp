#include "shell/window_sizing.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST(WindowSizing, FitToDesktopKeepsTheAspectRatio) {
  struct Case {
    int width, height, frameWidth, frameHeight, desktopWidth, desktopHeight;
    CWindowPlacement expected;
  };
  const std::vector<Case> cases = {
      // 16:9 on a 1366 x 768 desktop with a caption frame: full height, centred by client width.
      {1920, 1080, 16, 39, 1366, 768, {35, 0, 1296, 729}},
      // Wider than the desktop's ratio: full width, centred vertically.
      {2000, 500, 0, 0, 1366, 768, {0, 213, 1366, 342}},
      {1024, 768, 0, 0, 1024, 768, {0, 0, 1024, 768}},
      // Sizes of 0 never divide: the available area is used.
      {0, 600, 16, 39, 1366, 768, {0, 0, 1350, 729}},
      {800, 0, 16, 39, 1366, 768, {0, 0, 1350, 729}},
      {800, 600, 0, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              fitToDesktop(c.width, c.height, c.frameWidth, c.frameHeight, c.desktopWidth, c.desktopHeight))
        << c.width << "x" << c.height << " on " << c.desktopWidth << "x" << c.desktopHeight;
  }
}

TEST(WindowSizing, CentreOnlyTheMarkedAxis) {
  EXPECT_EQ(112, centreOnDesktop(kCentredOnDesktop, 1024, 800));
  EXPECT_EQ(-1, centreOnDesktop(kCentredOnDesktop, 1023, 1025));
  EXPECT_EQ(40, centreOnDesktop(40, 1024, 800));
}

TEST(WindowSizing, FixedAspectFollowsTheDraggedEdge) {
  const float aspect = 800.0f / 600.0f;
  const CSizingRect current{100, 100, 900, 700};
  struct Case {
    int edge;
    bool lastByHeight;
    CSizingRect proposed;
    CSizingRect expected;
    bool expectedByHeight;
  };
  const std::vector<Case> cases = {
      // Right edge: the width drives, the bottom follows.
      {kEdgeRight, false, {100, 100, 1000, 700}, {100, 100, 1000, 775}, false},
      // Top-left corner, width drives: the top follows.
      {kEdgeTopLeft, false, {0, 50, 900, 700}, {0, 25, 900, 700}, false},
      // Bottom edge: the height drives, the right follows.
      {kEdgeBottom, false, {100, 100, 900, 800}, {100, 100, 1033, 800}, true},
      // Bottom-left corner by height: the left follows.
      {kEdgeBottomLeft, true, {50, 100, 900, 850}, {-100, 100, 900, 850}, true},
      // Top edge after a width-driven drag with no height change: nothing moves.
      {kEdgeTop, false, current, current, true},
      // After a height-driven step the width drives again once top and bottom stay.
      {kEdgeRight, true, {100, 100, 1000, 700}, {100, 100, 1000, 775}, false},
      // Left and right edges driven by height change nothing.
      {kEdgeLeft, true, {100, 100, 900, 800}, {100, 100, 900, 800}, true},
  };
  for (const auto& c : cases) {
    CSizingRect proposed = c.proposed;
    bool byHeight = c.lastByHeight;
    keepAspectWhileSizing(c.edge, proposed, current, 0, 0, aspect, byHeight);
    EXPECT_EQ(c.expected, proposed) << "edge " << c.edge;
    EXPECT_EQ(c.expectedByHeight, byHeight) << "edge " << c.edge;
  }
}

TEST(WindowSizing, FixedAspectCountsTheFrame) {
  CSizingRect proposed{0, 0, 916, 639};  // 900 x 600 client with a 16 x 39 frame
  bool byHeight = false;
  keepAspectWhileSizing(kEdgeRight, proposed, {0, 0, 816, 639}, 16, 39, 800.0f / 600.0f, byHeight);
  EXPECT_EQ((CSizingRect{0, 0, 916, 714}), proposed);
}

TEST(WindowSizing, FixedAspectIgnoresAnUnusableRatio) {
  for (float aspect :
       {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    CSizingRect proposed{0, 0, 500, 400};
    bool byHeight = false;
    keepAspectWhileSizing(kEdgeRight, proposed, {0, 0, 400, 300}, 0, 0, aspect, byHeight);
    EXPECT_EQ((CSizingRect{0, 0, 500, 400}), proposed);
  }
}
