// The arithmetic of game-window sizes, kept free of any window so that it can
// be checked on its own: fitting a requested client size onto the desktop and
// keeping the aspect ratio while the user drags the frame.
#pragma once

// x or y with this value means "centred on the desktop".
constexpr int kCentredOnDesktop = 0x7FFFFFFF;

struct CWindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;  // client size
  int height = 0;

  bool operator==(const CWindowPlacement&) const = default;
};

// Resolves kCentredOnDesktop for one axis (integer division, toward zero).
int centreOnDesktop(int coordinate, int desktopSize, int windowSize);

// The largest client size of the requested aspect ratio that fits the
// desktop together with the frame: the full available height with the width
// following the ratio (centred by client width, at the top), or the full
// available width with the height following (centred vertically, at the
// left). A zero or negative size never reaches a division: the whole
// available area is used instead.
CWindowPlacement fitToDesktop(int width, int height, int frameWidth, int frameHeight, int desktopWidth,
                              int desktopHeight);

// Which edge of the frame the user drags.
enum SizingEdge {
  kEdgeLeft = 1,
  kEdgeRight = 2,
  kEdgeTop = 3,
  kEdgeTopLeft = 4,
  kEdgeTopRight = 5,
  kEdgeBottom = 6,
  kEdgeBottomLeft = 7,
  kEdgeBottomRight = 8,
};

// A window rectangle, right and bottom exclusive.
struct CSizingRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool operator==(const CSizingRect&) const = default;
};

// Corrects a proposed window rectangle so that its client area keeps the
// aspect ratio. Whether width or height drives depends on what changed and
// on the previous step (lastSizingByHeight, updated here). An aspect that is
// not a positive finite number leaves the rectangle as proposed.
void keepAspectWhileSizing(int edge, CSizingRect& proposed, const CSizingRect& current, int frameWidth,
                           int frameHeight, float aspect, bool& lastSizingByHeight);
