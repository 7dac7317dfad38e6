/*
 * Turns a pair of bitmap layers into a draggable slider. setParameters picks the axis from whether
 * "width" or "height" is present, loads the track and knob images, works out how far the knob can
 * travel and places it for the starting value. Each onUpdate turns a left-button drag into a knob
 * position and an onSlide call with the matching value, using the axis, travel, minimum and range
 * that setParameters stored. onDraw draws both layers under the slider's world matrix.
 */
#include "display/ui_slider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "graphics/display_object_interface.h"
#include "graphics/image_loader.h"
#include "shell/input.h"

namespace {

// Holds a 64-bit result at int's ends instead of letting it wrap: 3,000,000,000 becomes
// 2147483647.
int clampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The value of `name` when present and of type T.
template <typename T>
const T* parameter(const CUISlider::Parameters& parameters, const char* name) {
  // Null also when the key is present but the any holds another type, since the pointer form of
  // any_cast checks the exact type: a long under "x" is treated as missing.
  auto it = parameters.find(name);
  if (it == parameters.end()) return nullptr;
  return boost::any_cast<T>(&it->second);
}

}  // namespace

// Without a renderer no layers are made, and setParameters, onUpdate and onDraw then do nothing.
CUISlider::CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders)
    : renderer_(std::move(renderer)), imageLoaders_(std::move(imageLoaders)), input_(CInputBase::getInstance()) {
  if (renderer_) {
    backgroundLayer_ = renderer_->createLayer();
    controllerLayer_ = renderer_->createLayer();
  }
}

// With copyState every field is copied, drag state included. Without it the result is a fresh
// slider with its own layers, which still needs setParameters.
std::shared_ptr<IDisplayObject> CUISlider::clone(bool copyState) const {
  // The copy shares the two layers with this slider.
  if (copyState) return std::shared_ptr<CUISlider>(new CUISlider(*this));
  return std::make_shared<CUISlider>(renderer_, imageLoaders_);
}

// Example: value 50, varMin 0, range 100, track 200 gives 50 * 200 / 100 = 100. A value below
// varMin gives a negative offset, which is not clamped here.
int CUISlider::knobOffset(int64_t value, int64_t varMin, int64_t varRange, int64_t trackLength) {
  if (varRange == 0 || trackLength <= 0) return 0;
  // |value - varMin| < 2^33 and trackLength < 2^31: the product fits.
  return clampToInt((value - varMin) * trackLength / varRange);
}

// The inverse of knobOffset: offset 100, varMin 0, range 100, track 200 gives 0 + 100 * 100 / 200
// = 50. The division truncates toward zero, so offset 1 on that track gives 0.
int CUISlider::valueAt(int64_t offset, int64_t varMin, int64_t varRange, int64_t trackLength) {
  if (varRange == 0 || trackLength <= 0) return clampToInt(varMin);
  return clampToInt(varMin + offset * varRange / trackLength);
}

bool CUISlider::setParameters(const Parameters& parameters) {
  // "width" is tested first, so when both keys are present the slider is horizontal. When neither
  // is present the call fails with nothing changed.
  if (parameters.count("width") != 0) {
    vertical_ = false;
  } else if (parameters.count("height") != 0) {
    vertical_ = true;
  } else {
    return true;
  }
  const int* x = parameter<int>(parameters, "x");
  const int* y = parameter<int>(parameters, "y");
  const std::string* backgroundPath = parameter<std::string>(parameters, "background_path");
  const std::string* controllerPath = parameter<std::string>(parameters, "controller_path");
  const int* varMin = parameter<int>(parameters, "var_min");
  const int* varMax = parameter<int>(parameters, "var_max");
  const int* varNow = parameter<int>(parameters, "var_now");
  const SlideFunction* onSlide = parameter<SlideFunction>(parameters, "onslide");
  // Every value is checked before any state is touched, so a missing or mistyped value leaves the
  // slider as it was.
  if (!x || !y || !backgroundPath || !controllerPath || !varMin || !varMax || !varNow || !onSlide) return true;
  if (!renderer_ || !imageLoaders_ || !backgroundLayer_ || !controllerLayer_) return true;

  // From here on the state changes, so a later image failure leaves the range and callback set
  // without both images in place.
  varMin_ = *varMin;
  varRange_ = static_cast<int64_t>(*varMax) - *varMin;
  onSlide_ = *onSlide;

  std::shared_ptr<ISurface> background = renderer_->createSurface();
  if (!background || imageLoaders_->loadFile(background, *backgroundPath)) return true;
  backgroundLayer_->setX(*x);
  backgroundLayer_->setY(*y);
  backgroundLayer_->setSurface(background);

  std::shared_ptr<ISurface> controller = renderer_->createSurface();
  if (!controller || imageLoaders_->loadFile(controller, *controllerPath)) return true;
  controllerLayer_->setSurface(controller);

  if (!vertical_) {
    // The knob's near edge travels from the track's start to its start plus this length, which
    // keeps the knob inside the track. A 200-wide track and a 20-wide knob give 180. A knob wider
    // than its track gives a negative length, for which knobOffset returns 0.
    trackLength_ = backgroundLayer_->getWidth() - controllerLayer_->getWidth();
    controllerLayer_->setX(clampToInt(int64_t{*x} + knobOffset(*varNow, varMin_, varRange_, trackLength_)));
    controllerLayer_->setY(*y);
  } else {
    trackLength_ = backgroundLayer_->getHeight() - controllerLayer_->getHeight();
    controllerLayer_->setX(*x);
    controllerLayer_->setY(clampToInt(int64_t{*y} + knobOffset(*varNow, varMin_, varRange_, trackLength_)));
  }
  return false;
}

void CUISlider::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)alpha;
  (void)dirtyFlags;
  if (input_ == nullptr || !backgroundLayer_ || !controllerLayer_) return;
  if (!input_->isDown(CInputBase::kKeyLeftButton)) {
    dragging_ = false;
    return;
  }
  // World matrices end in the stage's picture, where the pointer is taken
  // too.
  const PointF at = input_->getPicturePoint();
  const PointF local = CMatrix2D(world, true).transformPoint(at.x(), at.y());
  float px = local.x();
  float py = local.y();
  // The pointer holds the knob by its middle.
  if (!vertical_)
    px -= static_cast<float>(controllerLayer_->getWidth() / 2);
  else
    py -= static_cast<float>(controllerLayer_->getHeight() / 2);

  const ILayer& track = *backgroundLayer_;
  // A drag starts only in the frame the button goes down, with the pointer on screen and the
  // knob-centred point inside the track's bounds. That frame moves nothing.
  if (!dragging_) {
    if (input_->isDownEdge(CInputBase::kKeyLeftButton) && input_->isMouseOnScreen() &&
        static_cast<float>(track.getX()) <= px &&
        px <= static_cast<float>(track.getRight()) && static_cast<float>(track.getY()) <= py &&
        py <= static_cast<float>(track.getBottom())) {
      dragging_ = true;
    }
    return;
  }

  const float position = vertical_ ? py : px;
  // A pointer that holds still sends no repeated onSlide calls. lastPosition_ survives the end of
  // a drag, so a new drag at the very same position waits until the pointer moves.
  if (position == lastPosition_) return;
  lastPosition_ = position;
  const int start = vertical_ ? track.getY() : track.getX();
  int knob = start;
  // The knob is clamped to the track: with start 10 and length 180, position 95.7 gives 95 and
  // position 300 gives 190. A zero length or range leaves it at the start.
  if (trackLength_ > 0 && varRange_ != 0) {
    if (position < static_cast<float>(start))
      knob = start;
    else if (position <= static_cast<float>(int64_t{start} + trackLength_))
      knob = static_cast<int>(std::floor(position));
    else
      knob = clampToInt(int64_t{start} + trackLength_);
  }
  if (vertical_)
    controllerLayer_->setY(knob);
  else
    controllerLayer_->setX(knob);
  // Continuing the example: knob 95 is offset 85, and with varMin 0 and range 100 that is 85 * 100
  // / 180 = 47.
  const int value = valueAt(int64_t{knob} - start, varMin_, varRange_, trackLength_);
  if (onSlide_) onSlide_(value);
}

// The background is drawn first, so the knob appears over the track.
void CUISlider::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  // The layers are drawn under the slider's own world matrix; each adds its
  // own place and alpha.
  if (backgroundLayer_) backgroundLayer_->draw(world, alpha);
  if (controllerLayer_) controllerLayer_->draw(world, alpha);
}
