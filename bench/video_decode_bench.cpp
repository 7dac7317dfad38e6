// Films: our decoding path (demux, decode, convert each picture into a
// surface in one libswscale pass) against libavcodec decoding the same
// packets alone, both on one thread. The clip is 3 s of 1280x720 at 30 fps,
// H.264 when this FFmpeg has libx264, else mpeg4, made once at start.
//
// Counters: x_of_decode_alone (our time over decoding alone; the target is
// 1.5 or less) and ms_per_film_second (the target is under 500).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "graphics/surface.h"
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

const Clip& clip() {
  static const Clip made = [] {
    Clip c;
    TempDir dir;
    av_log_set_level(AV_LOG_ERROR);
    ClipPlan plan;
    plan.width = 1280;
    plan.height = 720;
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
  }();
  return made;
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

void BM_VideoDecode(benchmark::State& state) {
  const Clip& c = clip();
  if (c.bytes.empty()) {
    state.SkipWithError("the clip could not be made");
    return;
  }
  CSurface surface;
  (void)surface.create(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), ISurface::PIXEL_BITS_24, 0);
  using clock = std::chrono::steady_clock;
  int64_t runs = 0;
  int pictures = 0;
  auto start = clock::now();
  for (auto _ : state) {
    pictures = ourPath(c.bytes, surface);
    benchmark::DoNotOptimize(surface.getLine(0));
    ++runs;
  }
  const double ours = std::chrono::duration<double>(clock::now() - start).count() / static_cast<double>(runs);
  const int64_t referenceRuns = std::max<int64_t>(1, runs);
  start = clock::now();
  for (int64_t i = 0; i < referenceRuns; ++i) benchmark::DoNotOptimize(decodeAlone(c.bytes));
  const double alone = std::chrono::duration<double>(clock::now() - start).count() / static_cast<double>(referenceRuns);
  const double filmSeconds = static_cast<double>(kFrames) / kFps;
  state.counters["x_of_decode_alone"] = ours / alone;
  state.counters["ms_per_film_second"] = ours / filmSeconds * 1000.0;
  state.counters["pictures"] = pictures;
  state.SetLabel(c.codec + " 1280x720 into " + std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)));
}
BENCHMARK(BM_VideoDecode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
