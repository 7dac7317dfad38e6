// The blend modes of layers, as one list. Everything that depends on the
// mode comes from it: the MODE_ numbers (display_object_interface.h), the
// "layermode" words of the layer and font tags, the software renderer's
// kernel table (pixel_kernels.cpp) and the OpenGL renderer's blend.
//
// A new mode is one line here, its kernels named in pixel_rows.h's list and
// their row loops in pixel_rows.cpp; the SSE2 loops may leave it to the
// scalar ones. Both renderers then draw it, masked or not, by the same rule
// (blendsWithPixelAlpha below).
#pragma once

#include <cstddef>
#include <string_view>

// The factors and the equation of the hardware blend:
// result = equation(source x sourceFactor, target x targetFactor).
enum class BlendFactor {
  Zero,
  One,
  SourceColour,
  OneMinusSourceColour,
  SourceAlpha,
  OneMinusSourceAlpha,
  TargetColour,
  OneMinusTargetColour,
  TargetAlpha,
  OneMinusTargetAlpha,
};
enum class BlendEquation { Add, Subtract, ReverseSubtract };

// For a mode whose hardware blend ignores the source alpha: the grey level
// (0 black, 255 white) that leaves the target as it is; a pixel whose alpha
// is below full is first faded toward it by its alpha. kNoNeutral for a mode
// that blends by the source alpha itself.
inline constexpr int kNoNeutral = -1;

// X(NAME, number, "word", KernelStem, source factor, target factor, equation,
//   neutral, keyed):
// - NAME gives MODE_NAME; the numbers are what scripts and save data hold,
//   from 0 in the order of the list;
// - "word" is the "layermode" word of the layer and font tags ("" for a
//   mode that has none);
// - KernelStem names the software kernels blend<Stem>{24,32}To{24,32}[Alpha]
//   (pixel_kernels.h): the table takes k<Stem>{24,32}To{24,32}[Alpha] of
//   pixel_kernels.cpp's KernelId, where a mode whose kernels are named
//   otherwise gets aliases (as the colour key's and the plain copy have);
// - keyed: the layer's colour key turns into alpha (transparent where the
//   colour matches) before it blends, as the normal mode.
#define ORVENDA_BLEND_MODES(X)                                                                                  \
  X(NORMAL, 0, "normal", Normal, SourceAlpha, OneMinusSourceAlpha, Add, kNoNeutral, false)                     \
  X(ADD, 1, "add", Add, SourceAlpha, One, Add, kNoNeutral, false)                                              \
  X(MULTIPLY, 2, "multiply", Multiply, Zero, SourceColour, Add, 255, false)                                    \
  X(COLORKEY, 3, "", ColorKey, SourceAlpha, OneMinusSourceAlpha, Add, kNoNeutral, true)                       \
  X(SCREEN, 4, "screen", Screen, OneMinusTargetColour, One, Add, 0, false)

struct CBlendMode {
  int number;
  std::string_view word;
  BlendFactor sourceFactor;
  BlendFactor targetFactor;
  BlendEquation equation;
  int neutral;
  bool keyed;
};

namespace blend_modes_detail {
#define ORVENDA_BLEND_MODE_NAME(name, ...) name,
enum Name { ORVENDA_BLEND_MODES(ORVENDA_BLEND_MODE_NAME) };
#undef ORVENDA_BLEND_MODE_NAME
#define ORVENDA_BLEND_MODE_ENTRY(name, number, word, stem, source, target, equation, neutral, keyed) \
  CBlendMode{number, word, BlendFactor::source, BlendFactor::target, BlendEquation::equation, neutral, keyed},
inline constexpr CBlendMode kAll[] = {ORVENDA_BLEND_MODES(ORVENDA_BLEND_MODE_ENTRY)};
#undef ORVENDA_BLEND_MODE_ENTRY

constexpr bool numberedInOrder() {
  for (size_t i = 0; i < std::size(kAll); ++i)
    if (kAll[i].number != static_cast<int>(i)) return false;
  return true;
}
static_assert(numberedInOrder(), "blend modes are numbered from 0 in the order of the list");
}  // namespace blend_modes_detail

inline constexpr int kBlendModeCount = static_cast<int>(std::size(blend_modes_detail::kAll));

// The mode of that number; null for a number no mode has.
constexpr const CBlendMode* blendModeOf(int mode) {
  return mode >= 0 && mode < kBlendModeCount ? &blend_modes_detail::kAll[mode] : nullptr;
}

// The mode a "layermode" word names; -1 for any other word.
constexpr int blendModeOfWord(std::string_view word) {
  for (const CBlendMode& mode : blend_modes_detail::kAll)
    if (!mode.word.empty() && mode.word == word) return mode.number;
  return -1;
}

// The "layermode" word of a mode; empty for a mode without one.
constexpr std::string_view wordOfBlendMode(int mode) {
  const CBlendMode* found = blendModeOf(mode);
  return found != nullptr ? found->word : std::string_view();
}

// The mask rule both renderers draw by. A mask (or a rule picture) cuts a
// layer through its alpha, in every mode: a layer reaches the blend with an
// alpha of its own when its picture has alpha or when it is masked. An
// opaque 24-bit picture without a mask has none, and only its constant
// alpha matters.
constexpr bool blendsWithPixelAlpha(bool pictureHasAlpha, bool masked) { return pictureHasAlpha || masked; }

// Whether a layer's pixels are first faded toward the mode's neutral colour:
// in a mode whose blend ignores the source alpha, whenever that alpha may be
// below full (the layer's alpha, its picture's or its mask's).
constexpr bool fadesToNeutral(int mode, int alpha, bool pictureHasAlpha, bool masked) {
  const CBlendMode* found = blendModeOf(mode);
  return found != nullptr && found->neutral != kNoNeutral &&
         (alpha != 255 || blendsWithPixelAlpha(pictureHasAlpha, masked));
}

// A keyed mode with a mask turns the key into alpha and blends as normal, so
// that the mask can cut it too; the mode a layer's pixels then blend in.
constexpr int blendModeDrawn(int mode, bool masked) {
  const CBlendMode* found = blendModeOf(mode);
  return found != nullptr && found->keyed && masked ? static_cast<int>(blend_modes_detail::NORMAL) : mode;
}
