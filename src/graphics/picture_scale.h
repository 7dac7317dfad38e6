// Scaling a picture of 4-byte pixels (blue, green, red, unused) into a
// window of another size with bilinear filtering, a rectangle at a time, so
// that a frame in which little changed scales little. The sampling is set up
// once per window size (CScaleAxis) and then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One axis of the scale: for each window position, the two picture
// positions it reads and the weight of the second (0 to 256). On a picture
// of two pixels or more the second is always the one after the first (at
// the far edge the first is the one before it, with the weight all on the
// second), so that both come in one read.
struct CScaleAxis {
  std::vector<int32_t> first;
  std::vector<int32_t> second;
  std::vector<uint16_t> weight;
  // The weight four times over per position, for the vector loop that
  // takes it for all four bytes of a pixel at once.
  std::vector<uint16_t> weightLanes;
  // The second is the one after the first at every position.
  bool neighbours = false;
};

// The axis for windowSize positions whose centres lie at
// (position + 0.5 - offset) / scale picture pixels (a picture pixel p covers
// the window from p x scale + offset), read between the two nearest picture
// pixel centres; beyond the first and last centre the edge pixel repeats.
// scale must be above 0 and pictureSize at least 1.
CScaleAxis makeScaleAxis(int pictureSize, int windowSize, float scale, float offset);

// Fills the window columns [left, right) of rows [top, bottom) from the
// picture through the two axes. Both pointers are those of row 0, column 0;
// the window's unused byte becomes 255. The rectangle must lie within the
// axes.
void scaleBilinear(const uint8_t* picture, ptrdiff_t picturePitch, uint8_t* window, ptrdiff_t windowPitch,
                   const CScaleAxis& columns, const CScaleAxis& rows, int left, int top, int right, int bottom);
