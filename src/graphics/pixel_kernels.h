// The software compositor: blend kernels, a plain copy, a tiler and a
// bilinear scaled blit, all working on two surfaces at a time.
//
// Blend kernels are named blend + mode + source + To + target [+ Alpha]:
// Normal, Add, Multiply, ColorKey (the key is 0xRRGGBB and skipped pixels
// keep the target; colour-key kernels read only the source's colour) and
// Screen; 24 is an opaque 4-byte surface, 32 one whose fourth byte is alpha;
// the Alpha kernels take the drawing layer's constant alpha 0 to 255 (a caller
// at 255 uses the kernel without the suffix). The clip's first offset is the
// position in the source, its second the position in the target. Both
// surfaces must hold 4-byte pixels; a kernel does nothing when either does
// not, or when the clip does not lie inside both surfaces.
#pragma once

#include "foundation/rect.h"
#include "graphics/surface.h"

#define ORVENDA_DECLARE_KERNEL(name) void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip);
#define ORVENDA_DECLARE_ALPHA_KERNEL(name) \
  void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int alpha);
#define ORVENDA_DECLARE_KEY_KERNEL(name) void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int key);
#define ORVENDA_DECLARE_KEY_ALPHA_KERNEL(name) \
  void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int key, int alpha);

// Kernels without constant alpha and key, with alpha, with key, with both.
#define ORVENDA_PLAIN_KERNELS(X)                                                                            \
  X(Normal32To32) X(Normal24To32) X(Normal32To24) X(Multiply32To32) X(Multiply24To32) X(Multiply32To24)      \
  X(Multiply24To24) X(Screen32To32) X(Screen24To32) X(Screen32To24) X(Screen24To24) X(Add32To32) X(Add24To32) \
  X(Add32To24) X(Add24To24)
#define ORVENDA_ALPHA_KERNELS(X)                                                                         \
  X(Normal32To32Alpha) X(Normal24To32Alpha) X(Normal32To24Alpha) X(Normal24To24Alpha)                     \
  X(Multiply32To32Alpha) X(Multiply24To32Alpha) X(Multiply32To24Alpha) X(Multiply24To24Alpha)             \
  X(Screen32To32Alpha) X(Screen24To32Alpha) X(Screen32To24Alpha) X(Screen24To24Alpha) X(Add32To32Alpha)   \
  X(Add24To32Alpha) X(Add32To24Alpha) X(Add24To24Alpha)
#define ORVENDA_KEY_KERNELS(X) X(ColorKeyTo32) X(ColorKeyTo24)
#define ORVENDA_KEY_ALPHA_KERNELS(X) X(ColorKeyTo32Alpha) X(ColorKeyTo24Alpha)

ORVENDA_PLAIN_KERNELS(ORVENDA_DECLARE_KERNEL)
ORVENDA_ALPHA_KERNELS(ORVENDA_DECLARE_ALPHA_KERNEL)
ORVENDA_KEY_KERNELS(ORVENDA_DECLARE_KEY_KERNEL)
ORVENDA_KEY_ALPHA_KERNELS(ORVENDA_DECLARE_KEY_ALPHA_KERNEL)

#undef ORVENDA_DECLARE_KERNEL
#undef ORVENDA_DECLARE_ALPHA_KERNEL
#undef ORVENDA_DECLARE_KEY_KERNEL
#undef ORVENDA_DECLARE_KEY_ALPHA_KERNEL

// Copies all four bytes of every pixel of the clip (Normal 24 to 24 at alpha
// 255 is this copy).
void copyPixels(ISurface& target, ISurface& source, const CBlitClip& clip);

// Fills the whole target with the source's bytes repeated from its top-left
// corner, row by row; both are expected to share one pixel format. A source
// without pixels leaves the target unchanged.
void tileSurface(ISurface& target, ISurface& source);

// Scales the source rectangle (sx, sy, sw, sh) into the target rectangle at
// (tx, ty) of tw x th pixels with bilinear filtering of all four bytes,
// halving first while the target is less than half the source. Samples
// outside the source repeat its edge pixels, and target pixels outside the
// target are not written.
void stretchBlitBilinear(float sx, float sy, float sw, float sh, float tx, float ty, int tw, int th, ISurface& source,
                         ISurface& target);

// Every kernel of a layer's draw through one signature (kernels without key
// or alpha ignore them).
using BlendFunction = void (*)(ISurface& target, ISurface& source, const CBlitClip& clip, int key, int alpha);

// The kernel a layer of blend mode (0 normal, 1 add, 2 multiply, 3 colour
// key, 4 screen) draws with onto a target with or without alpha, from a
// source with or without alpha, at layer alpha 0 to 255 (the kernels without
// the Alpha suffix serve 255). Null for another mode: nothing is drawn.
BlendFunction chooseBlendFunction(int mode, bool target32, bool source32, int alpha);
