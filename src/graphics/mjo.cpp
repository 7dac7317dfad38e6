#include "graphics/mjo.h"

#include <cmath>
#include <cstring>

#include "foundation/file.h"
#include "foundation/timer.h"
#include "graphics/jpg.h"
#include "graphics/surface.h"

namespace {

constexpr uint8_t kAlphaStreams = 0x01;

bool readLe32(CFile& file, uint32_t& value) {
  uint8_t b[4];
  if (file.read(b, 4) != 4) return false;
  value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return true;
}

}  // namespace

CMjo::CMjo() : decoder_(std::make_shared<CJpg>()) {}

CMjo::~CMjo() = default;

bool CMjo::open(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file, bool loop) {
  surface_ = surface;
  file_ = file;
  loop_ = loop;
  startTime_ = 0;
  shownFrame_ = kNoFrame;
  paused_ = false;
  frameDuration_ = 0.0f;
  frames_.clear();
  colourBuffer_.clear();
  alphaBuffer_.clear();
  if (!file_ || file_->seek(0, 0)) return true;

  uint8_t magic[4];
  if (file_->read(magic, 4) != 4 || std::memcmp(magic, "MJO", 3) != 0) return true;
  flags_ = magic[3];
  uint32_t framesPerSecond = 0;
  if (!readLe32(*file_, framesPerSecond)) return true;
  // A rate of 0 gives an infinite duration: frame 0 stays.
  frameDuration_ = 1000.0f / static_cast<float>(framesPerSecond);

  // Index the frames. A stream that would end past the end of the file
  // ends the list there, so buffers are never larger than the file.
  const int64_t fileSize = file_->getSize();
  int64_t position = file_->tell();
  uint32_t largestColour = 0;
  uint32_t largestAlpha = 0;
  const bool withAlpha = (flags_ & kAlphaStreams) != 0;
  for (;;) {
    uint32_t colourLength = 0;
    if (!readLe32(*file_, colourLength)) break;
    position += 4;
    if (colourLength > fileSize - position || position > UINT32_MAX) break;
    CFrame frame{static_cast<uint32_t>(position), colourLength, 0};
    position += colourLength;
    if (file_->seek(position, 0)) break;
    if (withAlpha) {
      uint32_t alphaLength = 0;
      if (!readLe32(*file_, alphaLength)) break;
      position += 4;
      if (alphaLength > fileSize - position) break;
      frame.alphaLength = alphaLength;
      position += alphaLength;
      if (file_->seek(position, 0)) break;
    }
    frames_.push_back(frame);
    if (colourLength > largestColour) largestColour = colourLength;
    if (frame.alphaLength > largestAlpha) largestAlpha = frame.alphaLength;
  }
  colourBuffer_.resize(largestColour);
  alphaBuffer_.resize(largestAlpha);

  if (!frames_.empty()) {
    // A damaged frame leaves the surface as it was; the animation still plays.
    (void)decodeFrame(0);
    shownFrame_ = 0;
  }
  return false;
}

bool CMjo::decodeFrame(size_t index) {
  if (index >= frames_.size() || !file_) return true;
  const CFrame& frame = frames_[index];
  if (file_->seek(frame.colourPosition, 0)) return true;
  if (file_->read(colourBuffer_.data(), frame.colourLength) != frame.colourLength) return true;
  if (flags_ & kAlphaStreams) {
    if (file_->seek(4, 1)) return true;
    if (file_->read(alphaBuffer_.data(), frame.alphaLength) != frame.alphaLength) return true;
    return decoder_->decode(surface_, colourBuffer_.data(), frame.colourLength,
                            alphaBuffer_.empty() ? nullptr : alphaBuffer_.data(), frame.alphaLength);
  }
  return decoder_->decode(surface_, colourBuffer_.data(), frame.colourLength, nullptr, 0);
}

bool CMjo::update() {
  if (frameDuration_ == 0.0f || paused_) return false;
  // Nothing to show: the animation is over at once rather than playing
  // nothing forever.
  if (frames_.empty()) {
    frameDuration_ = 0.0f;
    return false;
  }
  const uint32_t now = CTimer::getInstance()->getTime();
  if (startTime_ == 0) {
    startTime_ = now;
    return false;
  }
  const uint32_t elapsed = now - startTime_;
  const float due = std::floor(static_cast<float>(elapsed) / frameDuration_);
  const size_t last = frames_.size() - 1;
  // Compared as a float before the conversion: a frame due far past the
  // end (or a duration that makes no number) must not be converted blindly.
  size_t index = due < static_cast<float>(last) ? static_cast<size_t>(due) : last;
  if (index >= last) {
    if (loop_)
      startTime_ = now;
    else
      frameDuration_ = 0.0f;
    index = last;
  }
  // Drawing asks every frame, often more than once (both sides of a
  // transition): only a frame not yet in the surface is decoded. A frame
  // that failed is not tried again until another one was due.
  if (index == shownFrame_) return false;
  (void)decodeFrame(index);
  shownFrame_ = index;
  return true;
}

void CMjo::setPaused(bool paused) {
  if (paused == paused_) return;
  const uint32_t now = CTimer::getInstance()->getTime();
  paused_ = paused;
  if (paused) {
    pauseTime_ = now;
    return;
  }
  if (startTime_ == 0) return;
  startTime_ += now - pauseTime_;
  // 0 would mean that the clock has not started.
  if (startTime_ == 0) startTime_ = 1;
}
