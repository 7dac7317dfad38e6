// A slider: a track and a knob, two bitmap layers, that the player drags
// with the left mouse button along one axis. The knob's place stands for an
// integer script variable: the slider reads it once when made and writes it
// (through onSlide) on every move of the knob.
#pragma once

#include <boost/any.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "display/display_object.h"
#include "graphics/renderer.h"

class CImageLoaders;
class CInputBase;

class CUISlider : public CDisplayObject {
 public:
  using Parameters = std::map<std::string, boost::any>;
  using SlideFunction = std::function<void(int)>;

  CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders);
  ~CUISlider() override = default;

  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;

  // Reads "width" or "height" (only their presence: width makes a
  // horizontal slider, height alone a vertical one), "x", "y" (int, the
  // track's top-left corner), "background_path", "controller_path"
  // (std::string), "var_min", "var_max", "var_now" (int) and "onslide"
  // (SlideFunction), loads both images and places the knob for var_now.
  // True on failure (a value missing or of another type, an image that does
  // not load); the slider is then left as far as it got.
  [[nodiscard]] virtual bool setParameters(const Parameters& parameters);

  // Replaces the input object the slider reads (tests; the process-wide one
  // otherwise).
  void setInput(CInputBase* input) { input_ = input; }

  bool isVertical() const { return vertical_; }
  bool isDragging() const { return dragging_; }
  int getTrackLength() const { return trackLength_; }
  std::shared_ptr<ILayer> getBackgroundLayer() const { return backgroundLayer_; }
  std::shared_ptr<ILayer> getControllerLayer() const { return controllerLayer_; }

  // The knob's offset along the track for a value, and the value for an
  // offset, in 64 bits: a range or track of 0 puts the knob at the track's
  // start and gives var_min. Offsets beyond int are held at int's ends.
  static int knobOffset(int64_t value, int64_t varMin, int64_t varRange, int64_t trackLength);
  static int valueAt(int64_t offset, int64_t varMin, int64_t varRange, int64_t trackLength);

 protected:
  CUISlider(const CUISlider&) = default;

  void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
  void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;

 private:
  std::shared_ptr<IGraphicsRenderer> renderer_;
  std::shared_ptr<CImageLoaders> imageLoaders_;
  bool vertical_ = false;
  std::shared_ptr<ILayer> backgroundLayer_;
  std::shared_ptr<ILayer> controllerLayer_;
  int trackLength_ = 0;
  int varMin_ = 0;
  // var_max - var_min: 64 bits, since the difference of two ints need not
  // fit in one.
  int64_t varRange_ = 0;
  SlideFunction onSlide_;
  bool dragging_ = false;
  float lastPosition_ = 0.0f;
  CInputBase* input_;
};
