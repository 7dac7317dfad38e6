// Films through FFmpeg: demuxes a container read through callbacks of the
// caller (never a file name or an address of its own), decodes its best
// video and audio streams, converts pictures to BGRX rows of any size and
// sound to 44100 Hz signed 16-bit stereo.
//
// A film reads only its own bytes: the container may not open other files
// or addresses (playlists, reference and concat files are refused), and no
// protocol is allowed.
//
// Decoding is pulled: each step reads one packet (or decodes one held back)
// and queues what comes out. Decoded pictures wait in a short queue;
// video packets wait behind it in a bounded queue, so that sound further
// on can still be read; when both are full, step reads nothing.
//
// FFmpeg's own messages are kept in a bounded list (its decoder threads may
// write them) until the main thread takes them with takeLogLines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

// Where a film's bytes come from.
struct CMediaSource {
  // Bytes read into buffer, 0 at the end, negative on a read error.
  std::function<int(uint8_t* buffer, int size)> read;
  // Moves to offset from origin (0 start, 1 current, 2 end); the new
  // position, or negative on failure.
  std::function<int64_t(int64_t offset, int origin)> seek;
  // The length in bytes, negative when unknown.
  std::function<int64_t()> size;
};

class CMediaDecoder {
 public:
  // Pictures larger than these are not supported (as for images).
  static constexpr int kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = int64_t{64} << 20;
  static constexpr int kOutputRate = 44100;
  // The most FFmpeg may allocate in one piece, for the whole process: the
  // largest picture accepted at four bytes a pixel, plus a sixteenth for
  // the padding and extra rows decoders add. Containers allocate what their
  // headers declare before reading it; past this, a declared size fails
  // the open instead of taking the memory.
  static constexpr size_t kMaxAllocation = static_cast<size_t>(kMaxPixels) * 4 * 17 / 16;

  enum class STEP {
    PROGRESS,  // a packet was read or decoded
    BLOCKED,   // the queues are full: take pictures first
    END,       // everything was read and drained
    FAILED,    // a read error, or too many undecodable packets in a row
  };

  CMediaDecoder();
  ~CMediaDecoder();
  CMediaDecoder(const CMediaDecoder&) = delete;
  CMediaDecoder& operator=(const CMediaDecoder&) = delete;

  // Decoder threads of libavcodec: 0 lets it choose; set before open.
  void setThreadCount(int count) { threadCount = count; }
  // The most pixels a picture may have, at most kMaxPixels (the default);
  // set before open.
  void setMaxPixels(int64_t pixels) { maxPixels = std::clamp<int64_t>(pixels, 1, kMaxPixels); }
  // Opens the container and the decoders of its best streams. True on
  // failure: not a container FFmpeg knows, no stream it can decode, or a
  // picture size beyond the limits. A picture that grows past the limits
  // later in the film is refused by the decoder before it is allocated.
  [[nodiscard]] bool open(CMediaSource source);
  void close();
  bool isOpen() const { return format != nullptr; }

  bool hasVideo() const { return video != nullptr; }
  bool hasAudio() const { return audio != nullptr; }
  // The coded picture size, and the width a player shows it at (corrected
  // by the sample aspect ratio when the file sets one).
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  int getDisplayWidth() const { return displayWidth; }
  // Seconds per picture as the stream declares it (1/30 when it does not).
  double getFrameDuration() const { return frameDuration; }

  STEP step();
  // The last step's fault, for the log; "" without one.
  const std::string& getError() const { return error; }

  // Decoded pictures in time order.
  size_t getQueuedFrames() const { return frames.size(); }
  // Seconds from the start of the film of the first or last queued picture.
  double getFrontTime() const;
  double getBackTime() const;
  double getFrameTime(size_t index) const { return index < frames.size() ? frames[index].time : 0.0; }
  void dropFrontFrame();
  // Converts the first queued picture into BGRX rows of width x height
  // (scaled in the same pass). True on failure.
  [[nodiscard]] bool convertFrontFrame(uint8_t* rows, int pitch, int width, int height);

  // Decoded sound: 44100 Hz stereo frames of interleaved int16.
  size_t getQueuedAudio() const { return (audioSamples.size() - audioHead) / 2; }
  size_t readAudio(int16_t* out, size_t count);
  // Drops up to count frames of sound; how many were dropped.
  size_t discardAudio(size_t count);

  // Everything read and every decoder drained (queued pictures and sound
  // may still wait to be taken).
  bool isDrained() const {
    return endOfFile && heldPackets.empty() && (video == nullptr || videoEnded) && (audio == nullptr || audioEnded);
  }

  // Unloads FFmpeg when no decoder is alive (true then), giving its memory
  // back; the next decoder loads it again, at the cost of a few tens of
  // milliseconds. For a player between films: nothing else may call FFmpeg
  // meanwhile.
  static bool unloadLibraryIfUnused();

  // FFmpeg's messages since the last call.
  static std::vector<std::string> takeLogLines();

 private:
  struct CPacketQueue;
  // Opens the decoder of stream index into context. True on failure: no
  // decoder for it, or it will not open (context is then null).
  [[nodiscard]] bool startDecoder(int index, AVCodecContext*& context);
  STEP readNext();
  // Sends a packet (null drains) to the video decoder and queues its
  // pictures while there is room. True on failure: the decoder refused it
  // (counted as a bad packet, with the reason in error).
  [[nodiscard]] bool sendVideo(AVPacket* packet);
  // The same for the sound decoder, its samples resampled into the queue.
  // True on failure: the decoder refused it (counted as a bad packet; a
  // refused drain also ends the sound).
  [[nodiscard]] bool sendAudio(AVPacket* packet);
  void receiveVideo();
  void receiveAudio();
  bool frameFits(const AVFrame* frame) const;
  double frameTime(const AVFrame* frame);
  void noteBadPacket(const char* what);

  int threadCount = 0;
  int64_t maxPixels = kMaxPixels;
  CMediaSource source;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoIndex = -1;
  int audioIndex = -1;
  int width = 0;
  int height = 0;
  int displayWidth = 0;
  double frameDuration = 1.0 / 30.0;
  double startTime = 0.0;
  double lastFrameTime = -1.0;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  struct CQueuedFrame {
    AVFrame* frame;
    double time;
  };
  std::deque<CQueuedFrame> frames;
  std::deque<AVPacket*> heldPackets;
  size_t heldBytes = 0;
  SwrContext* resampler = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<int16_t> audioSamples;
  size_t audioHead = 0;
  bool endOfFile = false;
  bool videoFlushed = false;
  bool videoEnded = false;
  bool audioEnded = false;
  int badPacketsInARow = 0;
  std::string error;
};
