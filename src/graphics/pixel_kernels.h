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
#include "graphics/pixel_rows.h"
#include "graphics/surface.h"

#define ORVENDA_DECLARE_KERNEL(name) void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip);
#define ORVENDA_DECLARE_ALPHA_KERNEL(name) \
  void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int alpha);
#define ORVENDA_DECLARE_KEY_KERNEL(name) void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int key);
#define ORVENDA_DECLARE_KEY_ALPHA_KERNEL(name) \
  void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int key, int alpha);

// The kernels of pixel_rows.h's list.
ORVENDA_BLEND_KERNEL_LIST(ORVENDA_DECLARE_KERNEL, ORVENDA_DECLARE_ALPHA_KERNEL, ORVENDA_DECLARE_KEY_KERNEL,
                          ORVENDA_DECLARE_KEY_ALPHA_KERNEL)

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

// Whether the kernel's result depends on nothing the target held: it writes
// every byte of every pixel of its clip from the source alone (Normal 24 to
// 24 and 24 to 32 at full alpha). What such a draw covers was drawn in vain.
// Every other kernel reads the target: any other mode or alpha, and a
// 32-bit source even where all its pixels are opaque (Normal 32 to 24 at
// source alpha 255 gives s - 1 over a darker pixel and s over a lighter one).
bool blendReplacesTarget(BlendFunction blend);

// The kernel a layer of blend mode (IDisplayObject::MODE) draws with onto a
// target with or without alpha, from a source with or without alpha, at
// layer alpha 0 to 255 (the kernels without the Alpha suffix serve 255).
// Null for another mode: nothing is drawn.
BlendFunction chooseBlendFunction(int mode, bool target32, bool source32, int alpha);
