#include "platform/media_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/ffmpeg_library.h"
#include "platform/large_pages.h"

namespace {

// Decoded pictures waiting to be shown, and video packets held back while
// they wait: enough to read a second or more of sound ahead in a badly
// interleaved file, never without bound.
constexpr size_t kMaxFrames = 4;
constexpr size_t kMaxHeldPackets = 512;
constexpr size_t kMaxHeldBytes = size_t{32} << 20;
// Undecodable packets in a row that end a film; a single damaged one is
// skipped.
constexpr int kMaxBadPackets = 16;
constexpr int kIoBufferSize = 32768;
constexpr size_t kMaxLogLines = 256;

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

void logCallback(void* object, int level, const char* format, va_list arguments) {
  if (level > av_log_get_level()) return;
  char line[1024];
  int prefix = 1;
  va_list copy;
  va_copy(copy, arguments);
  av_log_format_line2(object, level, format, copy, line, sizeof line, &prefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(logMutex());
  if (logLines().size() < kMaxLogLines) logLines().push_back(std::move(text));
}

// Decoders alive: FFmpeg is only unloaded while there are none.
std::mutex& usersMutex() {
  static std::mutex mutex;
  return mutex;
}
size_t users = 0;

// The cap on one allocation of FFmpeg (process-wide), guarded by
// usersMutex. While a decoder is past its open, FFmpeg may allocate a
// picture for it at any moment, its threads too: the cap is the picture's.
// Otherwise it is lowered while containers open, to what their files could
// fill.
size_t decodingCount = 0;
// Room for the readers' own buffers while a container opens.
constexpr size_t kOpeningMargin = size_t{4} << 20;
size_t openingCount = 0;
size_t openingCap = 0;

void applyAllocationCap() {
  av_max_alloc(decodingCount == 0 && openingCount != 0 ? openingCap : CMediaDecoder::kMaxAllocation);
}

// A container's header declares how large its tags and tables are, and the
// demuxer allocates that before it reads them: while the header is read,
// no piece may be larger than the file with room for the readers' own
// buffers. The streams known, the cap is the picture's again.
class COpeningCap {
 public:
  explicit COpeningCap(int64_t fileSize) {
    const size_t most = CMediaDecoder::kMaxAllocation;
    const size_t cap = fileSize < 0 ? most : std::min(most, static_cast<size_t>(fileSize) + kOpeningMargin);
    std::lock_guard<std::mutex> lock(usersMutex());
    ++openingCount;
    openingCap = std::max(openingCap, cap);
    applyAllocationCap();
  }
  ~COpeningCap() {
    std::lock_guard<std::mutex> lock(usersMutex());
    if (--openingCount == 0) openingCap = 0;
    applyAllocationCap();
  }
  COpeningCap(const COpeningCap&) = delete;
  COpeningCap& operator=(const COpeningCap&) = delete;
};

// Before the first decoder of each loading of FFmpeg (an unload forgets
// both settings with the rest of the library's state); the caller holds
// usersMutex.
void setUpLibrary() {
  av_log_set_callback(&logCallback);
  av_max_alloc(CMediaDecoder::kMaxAllocation);
}

// Containers that name other files or addresses get nothing.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

int readSource(void* opaque, uint8_t* buffer, int size) {
  auto* source = static_cast<CMediaSource*>(opaque);
  const int read = source->read ? source->read(buffer, size) : -1;
  if (read == 0) return AVERROR_EOF;
  if (read < 0) return AVERROR(EIO);
  return read;
}

int64_t seekSource(void* opaque, int64_t offset, int whence) {
  auto* source = static_cast<CMediaSource*>(opaque);
  if ((whence & AVSEEK_SIZE) != 0) {
    const int64_t size = source->size ? source->size() : -1;
    return size >= 0 ? size : AVERROR(ENOSYS);
  }
  whence &= ~AVSEEK_FORCE;
  int origin;
  switch (whence) {
    case SEEK_SET: origin = 0; break;
    case SEEK_CUR: origin = 1; break;
    case SEEK_END: origin = 2; break;
    default: return AVERROR(EINVAL);
  }
  const int64_t position = source->seek ? source->seek(offset, origin) : -1;
  return position >= 0 ? position : AVERROR(EIO);
}

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

CMediaDecoder::CMediaDecoder() {
  std::lock_guard<std::mutex> lock(usersMutex());
  // Set again whenever none was alive: FFmpeg may have been unloaded since.
  if (users++ == 0) setUpLibrary();
}

CMediaDecoder::~CMediaDecoder() {
  close();
  std::lock_guard<std::mutex> lock(usersMutex());
  --users;
}

bool CMediaDecoder::unloadLibraryIfUnused() {
  std::lock_guard<std::mutex> lock(usersMutex());
  if (users != 0) return false;
  // What FFmpeg's threads freed is mostly in their own heaps, which the
  // allocator keeps for threads that are gone.
  if (unloadFfmpeg()) large_pages::returnFreeMemory();
  return true;
}

std::vector<std::string> CMediaDecoder::takeLogLines() {
  std::lock_guard<std::mutex> lock(logMutex());
  std::vector<std::string> lines;
  lines.swap(logLines());
  return lines;
}

bool CMediaDecoder::open(CMediaSource newSource) {
  close();
  source = std::move(newSource);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return true;
  io = avio_alloc_context(buffer, kIoBufferSize, 0, &source, &readSource, nullptr, &seekSource);
  if (io == nullptr) {
    av_free(buffer);
    return true;
  }
  format = avformat_alloc_context();
  if (format == nullptr) {
    close();
    return true;
  }
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = &refuseNestedOpen;
  // No protocol at all: nothing but the bytes given here is read.
  format->protocol_whitelist = av_strdup("none");
  const int opened = [this] {
    const COpeningCap cap(source.size ? source.size() : -1);
    return avformat_open_input(&format, nullptr, nullptr, nullptr);
  }();
  if (opened < 0) {
    // The context is gone; the reader is ours to free.
    format = nullptr;
    close();
    return true;
  }
  {
    // Counted until close, which sees the open container.
    std::lock_guard<std::mutex> lock(usersMutex());
    ++decodingCount;
    applyAllocationCap();
  }
  if (avformat_find_stream_info(format, nullptr) < 0) {
    close();
    return true;
  }
  startTime = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0.0;

  const int videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoStream >= 0) {
    const AVCodecParameters* parameters = format->streams[videoStream]->codecpar;
    const int64_t w = parameters->width;
    const int64_t h = parameters->height;
    if (w > 0 && h > 0 && (w > kMaxSide || h > kMaxSide || w * h > maxPixels)) {
      close();
      return true;
    }
    if (w > 0 && h > 0 && !startDecoder(videoStream, video)) {
      videoIndex = videoStream;
      width = static_cast<int>(w);
      height = static_cast<int>(h);
      displayWidth = width;
      const AVRational aspect = av_guess_sample_aspect_ratio(format, format->streams[videoStream], nullptr);
      if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        const int64_t shown = std::llround(static_cast<double>(w) * aspect.num / aspect.den);
        if (shown > 0 && shown <= kMaxSide) displayWidth = static_cast<int>(shown);
      }
      const AVRational rate = av_guess_frame_rate(format, format->streams[videoStream], nullptr);
      if (rate.num > 0 && rate.den > 0) frameDuration = static_cast<double>(rate.den) / rate.num;
      if (!(frameDuration > 0.001 && frameDuration < 10.0)) frameDuration = 1.0 / 30.0;
    }
  }
  const int audioStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audioStream >= 0 && format->streams[audioStream]->codecpar->sample_rate > 0 &&
      !startDecoder(audioStream, audio))
    audioIndex = audioStream;
  if (video == nullptr && audio == nullptr) {
    close();
    return true;
  }
  packet = av_packet_alloc();
  decoded = av_frame_alloc();
  if (packet == nullptr || decoded == nullptr) {
    close();
    return true;
  }
  return false;
}

bool CMediaDecoder::startDecoder(int index, AVCodecContext*& context) {
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return true;
  context = avcodec_alloc_context3(codec);
  if (context == nullptr) return true;
  context->thread_count = threadCount;
  context->pkt_timebase = stream->time_base;
  // The size checked at open holds for the whole film: a stream may
  // announce a new, larger picture size at any packet, and its decoder
  // allocates for it before frameFits could drop the picture. Here the
  // decoder refuses it first. Decoders check their buffers with each row
  // aligned to up to 64 pixels, hence the extra columns (frameFits keeps
  // the exact limit).
  if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) context->max_pixels = maxPixels + int64_t{64} * kMaxSide;
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return true;
  }
  return false;
}

void CMediaDecoder::close() {
  for (CQueuedFrame& queued : frames) av_frame_free(&queued.frame);
  frames.clear();
  for (AVPacket*& held : heldPackets) av_packet_free(&held);
  heldPackets.clear();
  heldBytes = 0;
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  av_packet_free(&packet);
  av_frame_free(&decoded);
  swr_free(&resampler);
  sws_freeContext(scaler);
  scaler = nullptr;
  if (format != nullptr) {
    avformat_close_input(&format);
    std::lock_guard<std::mutex> lock(usersMutex());
    --decodingCount;
    applyAllocationCap();
  }
  if (io != nullptr) {
    // FFmpeg may have put a buffer of its own in place of ours.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  source = CMediaSource();
  videoIndex = audioIndex = -1;
  width = height = displayWidth = 0;
  frameDuration = 1.0 / 30.0;
  startTime = 0.0;
  lastFrameTime = -1.0;
  audioSamples.clear();
  audioHead = 0;
  endOfFile = videoFlushed = videoEnded = audioEnded = false;
  badPacketsInARow = 0;
  error.clear();
}

void CMediaDecoder::noteBadPacket(const char* what) {
  ++badPacketsInARow;
  error = what;
}

CMediaDecoder::STEP CMediaDecoder::step() {
  if (format == nullptr) return STEP::END;
  // Held video packets go first, as the picture queue makes room.
  if (video != nullptr && !heldPackets.empty()) {
    if (frames.size() >= kMaxFrames) return endOfFile ? STEP::BLOCKED : readNext();
    AVPacket* held = heldPackets.front();
    heldPackets.pop_front();
    heldBytes -= static_cast<size_t>(held->size);
    // A refused packet is counted in badPacketsInARow, which is checked next.
    (void)sendVideo(held);
    av_packet_free(&held);
    return badPacketsInARow >= kMaxBadPackets ? STEP::FAILED : STEP::PROGRESS;
  }
  if (!endOfFile) return readNext();
  if (video != nullptr && !videoEnded) {
    if (frames.size() >= kMaxFrames) return STEP::BLOCKED;
    if (!videoFlushed) {
      videoFlushed = true;
      // A refused drain marks the video as ended.
      (void)sendVideo(nullptr);
    } else {
      receiveVideo();
    }
    return STEP::PROGRESS;
  }
  return isDrained() ? STEP::END : STEP::BLOCKED;
}

CMediaDecoder::STEP CMediaDecoder::readNext() {
  if (video != nullptr && (heldPackets.size() >= kMaxHeldPackets || heldBytes >= kMaxHeldBytes))
    return STEP::BLOCKED;
  const int result = av_read_frame(format, packet);
  if (result < 0) {
    if (io->error < 0 && io->error != AVERROR_EOF) {
      error = "read error: " + errorText(io->error);
      return STEP::FAILED;
    }
    if (result == AVERROR_EOF || avio_feof(io)) {
      endOfFile = true;
      // A refused drain has ended the sound already.
      if (audio != nullptr && !audioEnded) (void)sendAudio(nullptr);
      return STEP::PROGRESS;
    }
    if (result == AVERROR_INVALIDDATA) {
      noteBadPacket("undecodable data");
      return badPacketsInARow >= kMaxBadPackets ? STEP::FAILED : STEP::PROGRESS;
    }
    error = errorText(result);
    return STEP::FAILED;
  }
  if (packet->stream_index == videoIndex && video != nullptr) {
    if (frames.size() < kMaxFrames && heldPackets.empty()) {
      // A refused packet is counted in badPacketsInARow, which is checked below.
      (void)sendVideo(packet);
    } else {
      AVPacket* held = av_packet_alloc();
      if (held != nullptr) {
        av_packet_move_ref(held, packet);
        heldBytes += static_cast<size_t>(held->size);
        heldPackets.push_back(held);
      }
    }
  } else if (packet->stream_index == audioIndex && audio != nullptr) {
    // A refused packet is counted as a bad one.
    (void)sendAudio(packet);
  }
  av_packet_unref(packet);
  return badPacketsInARow >= kMaxBadPackets ? STEP::FAILED : STEP::PROGRESS;
}

bool CMediaDecoder::sendVideo(AVPacket* videoPacket) {
  const int result = avcodec_send_packet(video, videoPacket);
  if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
    noteBadPacket("undecodable picture");
    // A decoder that refuses the drain has nothing more to give.
    if (videoPacket == nullptr) videoEnded = true;
    return true;
  }
  receiveVideo();
  return false;
}

bool CMediaDecoder::frameFits(const AVFrame* frame) const {
  const int64_t w = frame->width;
  const int64_t h = frame->height;
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= maxPixels;
}

double CMediaDecoder::frameTime(const AVFrame* frame) {
  double time;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    time = static_cast<double>(frame->best_effort_timestamp) * av_q2d(format->streams[videoIndex]->time_base) -
           startTime;
  } else {
    time = lastFrameTime < 0.0 ? 0.0 : lastFrameTime + frameDuration;
  }
  if (!std::isfinite(time)) time = lastFrameTime < 0.0 ? 0.0 : lastFrameTime + frameDuration;
  lastFrameTime = time;
  return time;
}

void CMediaDecoder::receiveVideo() {
  // Every picture the decoder has is taken, so that the next packet is
  // never refused; the queue is short because packets wait while it is
  // full.
  for (;;) {
    const int result = avcodec_receive_frame(video, decoded);
    if (result == AVERROR(EAGAIN)) return;
    if (result == AVERROR_EOF) {
      videoEnded = true;
      return;
    }
    if (result < 0) {
      noteBadPacket("undecodable picture");
      return;
    }
    if (!frameFits(decoded)) {
      av_frame_unref(decoded);
      noteBadPacket("picture size not supported");
      continue;
    }
    badPacketsInARow = 0;
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
      av_frame_unref(decoded);
      continue;
    }
    av_frame_move_ref(frame, decoded);
    const double time = frameTime(frame);
    frames.push_back(CQueuedFrame{frame, time});
  }
}

bool CMediaDecoder::sendAudio(AVPacket* audioPacket) {
  const int result = avcodec_send_packet(audio, audioPacket);
  if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
    noteBadPacket("undecodable sound");
    if (audioPacket == nullptr) audioEnded = true;
    return true;
  }
  receiveAudio();
  return false;
}

void CMediaDecoder::receiveAudio() {
  for (;;) {
    const int result = avcodec_receive_frame(audio, decoded);
    if (result == AVERROR(EAGAIN)) return;
    if (result == AVERROR_EOF) {
      audioEnded = true;
      if (resampler != nullptr) {
        // What the resampler still holds.
        const int pending = swr_get_out_samples(resampler, 0);
        if (pending > 0) {
          const size_t start = audioSamples.size();
          audioSamples.resize(start + static_cast<size_t>(pending) * 2);
          uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audioSamples.data() + start)};
          const int got = swr_convert(resampler, out, pending, nullptr, 0);
          audioSamples.resize(start + static_cast<size_t>(std::max(got, 0)) * 2);
        }
      }
      return;
    }
    if (result < 0) {
      noteBadPacket("undecodable sound");
      return;
    }
    badPacketsInARow = 0;
    if (resampler == nullptr) {
      AVChannelLayout in;
      if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&decoded->ch_layout) == 0)
        av_channel_layout_default(&in, std::max(decoded->ch_layout.nb_channels, 1));
      else
        av_channel_layout_copy(&in, &decoded->ch_layout);
      AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, kOutputRate, &in,
                              static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr) < 0 ||
          swr_init(resampler) < 0) {
        swr_free(&resampler);
      }
      av_channel_layout_uninit(&in);
    }
    if (resampler == nullptr) {
      av_frame_unref(decoded);
      noteBadPacket("sound format not supported");
      continue;
    }
    const int room = swr_get_out_samples(resampler, decoded->nb_samples);
    if (room > 0) {
      // Consumed sound is dropped before the queue grows.
      if (audioHead > 0 && audioHead * 2 >= audioSamples.size()) {
        audioSamples.erase(audioSamples.begin(), audioSamples.begin() + static_cast<std::ptrdiff_t>(audioHead));
        audioHead = 0;
      }
      const size_t start = audioSamples.size();
      audioSamples.resize(start + static_cast<size_t>(room) * 2);
      uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audioSamples.data() + start)};
      const int got = swr_convert(resampler, out, room, const_cast<const uint8_t**>(decoded->extended_data),
                                  decoded->nb_samples);
      audioSamples.resize(start + static_cast<size_t>(std::max(got, 0)) * 2);
    }
    av_frame_unref(decoded);
  }
}

double CMediaDecoder::getFrontTime() const { return frames.empty() ? 0.0 : frames.front().time; }

double CMediaDecoder::getBackTime() const { return frames.empty() ? 0.0 : frames.back().time; }

void CMediaDecoder::dropFrontFrame() {
  if (frames.empty()) return;
  av_frame_free(&frames.front().frame);
  frames.pop_front();
}

bool CMediaDecoder::convertFrontFrame(uint8_t* rows, int pitch, int outWidth, int outHeight) {
  if (frames.empty() || rows == nullptr || outWidth <= 0 || outHeight <= 0) return true;
  const AVFrame* frame = frames.front().frame;
  scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                outWidth, outHeight, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler == nullptr) return true;
  uint8_t* planes[4] = {rows, nullptr, nullptr, nullptr};
  int pitches[4] = {pitch, 0, 0, 0};
  return sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches) <= 0;
}

size_t CMediaDecoder::readAudio(int16_t* out, size_t count) {
  count = std::min(count, getQueuedAudio());
  if (count == 0) return 0;
  std::memcpy(out, audioSamples.data() + audioHead, count * 2 * sizeof(int16_t));
  audioHead += count * 2;
  return count;
}

size_t CMediaDecoder::discardAudio(size_t count) {
  count = std::min(count, getQueuedAudio());
  audioHead += count * 2;
  return count;
}
