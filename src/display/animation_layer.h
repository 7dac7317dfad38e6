// A display object that shows a sequence of frames, each from its own time
// on, optionally looping: the eyes that blink, the flame that flickers. It
// is the content of a script layer ([anime]), so it moves, fades and goes
// like any layer. Its timing runs on the process clock, not on tweens.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "display/display_object.h"

class ILayer;
class ISurface;
class CSurfaceManager;

class CAnimationLayer : public CDisplayObject {
 public:
  // Frame start times in ms from the animation's start; an empty pointer is
  // the loop point: the animation starts again when it is reached.
  using Frames = std::map<uint32_t, std::shared_ptr<IDisplayObject>>;

  CAnimationLayer() = default;
  ~CAnimationLayer() override = default;

  // The start time becomes now; the frames become this one at time 0.
  virtual void setFirstFrame(std::shared_ptr<IDisplayObject> frame);
  // Sets (or replaces) the frame shown from `time` on; an empty frame sets
  // the loop point.
  virtual void addFrame(std::shared_ptr<IDisplayObject> frame, int time);
  virtual const Frames& getFrames() const { return frames_; }

  uint32_t getStartTime() const { return startTime_; }

  // The size and far edges are those of the frame at time 0.
  int getWidth() const override;
  int getHeight() const override;
  int getRight() const override;
  int getBottom() const override;
  // A copy shares the frames and the start time, so it runs in step.
  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;

  // A bitmap layer as a frame whose image and mask go back to the cache
  // exactly once, when the last animation layer holding the frame lets it
  // go (front and back sides share frames; a replaced frame may still show
  // on the other side).
  static std::shared_ptr<IDisplayObject> makeCachedFrame(std::shared_ptr<ILayer> layer,
                                                         std::shared_ptr<CSurfaceManager> cache);

 protected:
  CAnimationLayer(const CAnimationLayer&) = default;
  // The frame that changed since the last draw records a change, so a group
  // drawn through its own picture draws it again.
  void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
  void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;

 private:
  // The frame due now (null when nothing shows); moves the start time on by
  // whole loop periods.
  IDisplayObject* frameDue();
  // The frame at time 0, or null.
  const IDisplayObject* firstFrame() const;

  Frames frames_;
  uint32_t startTime_ = 0;
  const IDisplayObject* lastDrawn_ = nullptr;
};
