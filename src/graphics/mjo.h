// "MJO" motion-JPEG animations: a sequence of JPEG frames, each optionally
// with a second JPEG that carries its alpha channel, played into one surface
// on the engine clock.
//
// File layout (integers unsigned 32-bit little-endian):
//   0  "MJO"
//   3  flags: bit 0 set when every frame carries an alpha stream
//   4  frames per second
//   8  frames to the end of the file: colour length, colour JPEG, and with
//      bit 0 also alpha length, alpha JPEG
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CFile;
class CJpg;
class ISurface;

class CMjo {
 public:
  CMjo();
  virtual ~CMjo();
  CMjo(const CMjo&) = delete;
  CMjo& operator=(const CMjo&) = delete;

  // Indexes the frames and shows frame 0. True on failure: the file is not
  // such an animation (wrong magic or no frame rate).
  [[nodiscard]] virtual bool open(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file, bool loop);
  // Shows the frame that the time since the first update calls for; the
  // first update after open only starts the clock. A frame already shown is
  // not decoded again. True when a frame was decoded.
  virtual bool update();
  // A paused animation keeps its frame; on resume its clock moves on by the
  // pause, so it continues where it stopped. It still counts as playing.
  void setPaused(bool paused);
  bool isPaused() const { return paused_; }
  // True until a non-looping animation has shown its last frame.
  virtual bool isPlaying() const { return frameDuration_ != 0.0f; }

  // Decodes one frame into the surface. True on failure.
  [[nodiscard]] bool decodeFrame(size_t index);
  size_t getFrameCount() const { return frames_.size(); }

 private:
  struct CFrame {
    uint32_t colourPosition;  // just after the colour length
    uint32_t colourLength;
    uint32_t alphaLength;     // 0 without alpha
  };

  std::shared_ptr<CJpg> decoder_;
  std::shared_ptr<ISurface> surface_;
  std::shared_ptr<CFile> file_;
  uint8_t flags_ = 0;
  std::vector<CFrame> frames_;
  bool loop_ = false;
  uint32_t startTime_ = 0;       // 0: the clock has not started
  float frameDuration_ = 0.0f;   // milliseconds; 0: stopped
  // The frame the surface holds (none after a failed decode).
  size_t shownFrame_ = kNoFrame;
  bool paused_ = false;
  uint32_t pauseTime_ = 0;
  static constexpr size_t kNoFrame = static_cast<size_t>(-1);
  std::vector<uint8_t> colourBuffer_;
  std::vector<uint8_t> alphaBuffer_;
};
