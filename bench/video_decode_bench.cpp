// Films: our decoding path (demux, decode, convert each picture into a
// surface) beside the floor of libavformat and libavcodec decoding the same
// packets alone, nothing converted, round by round on one thread's CPU
// clock. The clips are 3 s at 30 fps, 1280x720 and 1920x1080, H.264 when
// this FFmpeg has libx264, else mpeg4, made once at start; each is
// converted at its own size, and the 720p one also scaled up to 1080p.
//
// Counters: x_decode_median (our time over decoding alone; the target is
// 1.3 or less at the same size) and ms_per_film_second (the target is
// under 500).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "graphics/surface.h"
#include "paired.h"
#include "platform/media_decoder.h"
#include "support/clip_writer.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFps = 30;
constexpr int kFrames = 90;

struct Clip {
  std::string bytes;
  std::string codec;
};

Clip makeClip(int width, int height) {
    Clip c;
    TempDir dir;
    av_log_set_level(AV_LOG_ERROR);
    ClipPlan plan;
    plan.width = width;
    plan.height = height;
    plan.fps = kFps;
    plan.frames = kFrames;
    plan.sound = false;
    plan.texture = true;
    c.codec = "mpeg4";
    if (avcodec_find_encoder_by_name("libx264") != nullptr) {
      plan.videoEncoder = "libx264";
      c.codec = "h264";
    }
    const std::string path = dir / "bench.avi";
    if (writeClip(path, plan)) {
      std::ifstream in(path, std::ios::binary);
      c.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return c;
}

const Clip& clip(int width, int height) {
  static std::map<std::pair<int, int>, Clip> made;
  auto found = made.find({width, height});
  if (found == made.end()) found = made.emplace(std::make_pair(width, height), makeClip(width, height)).first;
  return found->second;
}

struct MemoryReader {
  const std::string* bytes;
  size_t position = 0;
  int read(uint8_t* out, int size) {
    const size_t n = std::min(static_cast<size_t>(size), bytes->size() - std::min(position, bytes->size()));
    std::memcpy(out, bytes->data() + position, n);
    position += n;
    return static_cast<int>(n);
  }
  int64_t seek(int64_t offset, int origin) {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position) : static_cast<int64_t>(bytes->size());
    if (base + offset < 0) return -1;
    position = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(position);
  }
};

// Our path: every picture decoded and converted into the surface.
int ourPath(const std::string& bytes, CSurface& surface) {
  MemoryReader reader{&bytes};
  CMediaSource source;
  source.read = [&reader](uint8_t* out, int size) { return reader.read(out, size); };
  source.seek = [&reader](int64_t offset, int origin) { return reader.seek(offset, origin); };
  source.size = [&bytes] { return static_cast<int64_t>(bytes.size()); };
  CMediaDecoder decoder;
  decoder.setThreadCount(1);
  if (decoder.open(source)) return 0;
  int pictures = 0;
  for (;;) {
    const CMediaDecoder::STEP step = decoder.step();
    while (decoder.getQueuedFrames() > 0) {
      (void)decoder.convertFrontFrame(surface.getLine(0), surface.getPitch(), surface.getWidth(), surface.getHeight());
      decoder.dropFrontFrame();
      ++pictures;
    }
    if (step == CMediaDecoder::STEP::END || step == CMediaDecoder::STEP::FAILED) break;
  }
  return pictures;
}

int readPacket(void* opaque, uint8_t* out, int size) {
  const int n = static_cast<MemoryReader*>(opaque)->read(out, size);
  return n == 0 ? AVERROR_EOF : n;
}

int64_t seekPacket(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(reader->bytes->size());
  return reader->seek(offset, whence & ~AVSEEK_FORCE);
}

// The reference: libavformat and libavcodec alone, nothing converted.
int decodeAlone(const std::string& bytes) {
  MemoryReader reader{&bytes};
  auto* buffer = static_cast<unsigned char*>(av_malloc(32768));
  AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &reader, &readPacket, nullptr, &seekPacket);
  AVFormatContext* format = avformat_alloc_context();
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  int pictures = 0;
  if (avformat_open_input(&format, nullptr, nullptr, nullptr) == 0 && avformat_find_stream_info(format, nullptr) >= 0) {
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        ++pictures;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) {
        avcodec_send_packet(context, packet);
        drain();
      }
      av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  } else if (format != nullptr) {
    avformat_free_context(format);
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  return pictures;
}

// Arguments: the clip's width and height, then the surface's. Rounds of
// our path beside decoding alone, alternating which goes first.
void BM_VideoDecode(benchmark::State& state) {
  const int clipWidth = static_cast<int>(state.range(0)), clipHeight = static_cast<int>(state.range(1));
  const Clip& c = clip(clipWidth, clipHeight);
  if (c.bytes.empty()) {
    state.SkipWithError("the clip could not be made");
    return;
  }
  CSurface surface;
  (void)surface.create(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)), ISurface::PIXEL_BITS_24, 0);
  int pictures = 0;
  const auto result = paired::run(
      state,
      [&] {
        pictures = ourPath(c.bytes, surface);
        benchmark::DoNotOptimize(surface.getLine(0));
      },
      "decode", [&] { benchmark::DoNotOptimize(decodeAlone(c.bytes)); });
  const double filmSeconds = static_cast<double>(kFrames) / kFps;
  state.counters["ms_per_film_second"] = result.caseMedian() / 1e6 / filmSeconds;
  state.counters["pictures"] = pictures;
  state.SetLabel(c.codec + " " + std::to_string(clipWidth) + "x" + std::to_string(clipHeight) + " into " +
                 std::to_string(state.range(2)) + "x" + std::to_string(state.range(3)));
}
BENCHMARK(BM_VideoDecode)
    ->Args({1280, 720, 1280, 720})
    ->Args({1920, 1080, 1920, 1080})
    ->Args({1280, 720, 1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
