// How the game's picture fits an area of another size (the window, or a
// back buffer that follows it): scaled to one side, centred on the other,
// with bars on the two free sides, or with side cut scaled to cover the
// area and cut off where it overflows.
#pragma once

struct CPictureFit {
  // A picture pixel p lands at p x scale + offset in the area.
  float scale = 1.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  // Area pixels to picture pixels, for the pointer.
  float inputScale = 1.0f;
  // The picture fills the area 1:1.
  bool identity = true;
  // The two bars are shown: the first at (0, 0), the second at
  // (secondBarX, secondBarY), each barWidth x barHeight. Their size is set
  // whenever the picture leaves free sides without side cut, also where
  // rounding makes them empty.
  bool bars = false;
  int barWidth = 0;
  int barHeight = 0;
  int secondBarX = 0;
  int secondBarY = 0;
};

// The picture of width x height in an area of areaWidth x areaHeight (all
// above 0). The arithmetic is in floats, as the layout of the layers has it,
// so that the pointer and the picture agree to the last bit.
CPictureFit fitPicture(int width, int height, int areaWidth, int areaHeight, bool sideCut);

// Whether a renderer can scale the picture into an area (a window) of
// areaWidth x areaHeight: no side above largestSide, and a picture of the
// area, four bytes a pixel, within a quarter of the picture budget, as the
// renderer holds one or two such pictures besides the game's own. A window
// made larger than that keeps the picture where it was.
bool canScaleIntoArea(int areaWidth, int areaHeight, int largestSide);
