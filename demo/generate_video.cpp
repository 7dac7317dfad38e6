// Writes the demo game's opening film: 3 seconds of 640x360 at 30 frames a
// second (mpeg4) with a moving pattern, and a tone that rises (16-bit PCM),
// in an AVI file.
//
//     demo_generate_video OUTPUT.avi
#include <cmath>
#include <cstdio>

#include "support/clip_writer.h"

namespace {

// Diagonal colour bands sliding right, with a bright disc crossing the
// picture and the elapsed time as a bar along the bottom.
void paint(AVFrame* frame, int index) {
  const int w = frame->width;
  const int h = frame->height;
  const double t = index / 30.0;
  const double cx = w * (0.15 + 0.7 * t / 3.0);
  const double cy = h * (0.5 + 0.25 * std::sin(t * 3.0));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < w; ++x) {
      const double band = std::sin((x + y - index * 8) * 0.05);
      double luma = 90.0 + 50.0 * band;
      const double dx = x - cx;
      const double dy = y - cy;
      if (dx * dx + dy * dy < 40.0 * 40.0) luma = 230.0;
      if (y > h - 12 && x < w * (index + 1) / 90) luma = 220.0;
      row[x] = static_cast<uint8_t>(luma);
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* u = frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1];
    uint8_t* v = frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2];
    for (int x = 0; x < w / 2; ++x) {
      u[x] = static_cast<uint8_t>(128.0 + 60.0 * std::sin((2 * x - index * 4) * 0.03));
      v[x] = static_cast<uint8_t>(128.0 + 60.0 * std::cos((2 * y + index * 3) * 0.04));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_generate_video OUTPUT.avi\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  ClipPlan plan;
  plan.width = 640;
  plan.height = 360;
  plan.fps = 30;
  plan.frames = 90;
  plan.toneHz = 330.0;
  plan.amplitude = 0.25;
  plan.painter = paint;
  if (!writeClip(argv[1], plan)) {
    std::fprintf(stderr, "demo_generate_video: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
