// Test clips made with libavcodec's encoders: every picture carries its
// index as a block code (eight bands across the picture, white for a set
// bit, lowest bit on the left) that survives compression and scaling, and
// the sound track is a sine. AVI holds mpeg4 and 16-bit PCM; WebM holds VP8
// and Vorbis when those encoders exist.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "foundation/rect.h"
#include "graphics/surface.h"

// Describes one clip for writeClip. With the defaults, 10 pictures at 10 fps give one second of
// picture, which also sets the sound length when soundSeconds is 0: 44100 samples.
struct ClipPlan {
  enum CONTAINER { AVI, WEBM };
  CONTAINER container = AVI;
  int width = 160;
  int height = 90;
  int fps = 10;
  int frames = 10;
  bool picture = true;
  bool sound = true;
  int sampleRate = 44100;
  int channels = 2;
  // At the default 44100 Hz, a 441 Hz tone repeats exactly every 100 samples.
  double toneHz = 441.0;
  // Of full scale.
  double amplitude = 0.5;
  // Seconds of sound; the picture's length when 0.
  double soundSeconds = 0.0;
  // The sample aspect ratio the file declares; 0/1 for none.
  AVRational sampleAspect = {0, 1};
  // An AVI picture encoder other than mpeg4 ("libx264"); it must exist.
  std::string videoEncoder;
  // A moving texture instead of the block code, with detail in every block
  // as real footage has (benchmarks).
  bool texture = false;
  // Paints picture `index` (YUV 4:2:0) in place of the block code.
  std::function<void(AVFrame* frame, int index)> painter;
};

namespace clip_detail {

// Passing a null frame flushes the encoder; writeClip does this once each stream is done. After
// sending, the loop drains every packet ready until the encoder asks for more input or reports its
// end. If a write fails, the result is marked as failed but draining goes on.
inline bool encodeAndWrite(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  for (;;) {
    const int result = avcodec_receive_packet(codec, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) {
      ok = false;
      break;
    }
    // The muxer may change a stream's time base when it writes the header, so packets are
    // converted from the encoder's time base to the stream's time base.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(format, packet) < 0) ok = false;
  }
  av_packet_free(&packet);
  return ok;
}

// The picture of frame `index`: the block code, or a moving texture.
inline void paintFrame(AVFrame* frame, int index, bool texture) {
  // The encoder may still hold a reference to the previous picture's buffer; this gives the frame
  // a buffer of its own before it is painted.
  av_frame_make_writable(frame);
  if (texture) {
    // Seeding the generator from the index makes every picture's noise repeatable and different
    // from its neighbours.
    uint32_t seed = 12345u + static_cast<uint32_t>(index);
    for (int y = 0; y < frame->height; ++y) {
      uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
      for (int x = 0; x < frame->width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int wave = ((x + index * 6) ^ (y + index * 3)) & 0xff;
        // The wave runs 0 to 255 and seed >> 27 runs 0 to 31, so the luma stays within 16 to 215:
        // (255 * 3 + 31) / 4 + 16 = 215.
        row[x] = static_cast<uint8_t>((wave * 3 + static_cast<int>(seed >> 27)) / 4 + 16);
      }
    }
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < frame->height / 2; ++y) {
        uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
        // Chroma planes in 4:2:0 are half the size in each direction; these values stay within 96
        // to 159.
        for (int x = 0; x < frame->width / 2; ++x) row[x] = static_cast<uint8_t>(96 + ((x * plane + y + index * 2) & 63));
      }
    return;
  }
  for (int y = 0; y < frame->height; ++y) {
    uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) {
      // Splits the width into eight equal bands. At a width of 160 each band is 20 pixels, so x =
      // 25 reads bit 1.
      const int bit = x * 8 / frame->width;
      // 235 and 16 are the limited-range luma values for white and black.
      row[x] = ((index >> bit) & 1) != 0 ? 235 : 16;
    }
  }
  // A chroma value of 128 leaves the picture grey, with no colour.
  for (int plane = 1; plane < 3; ++plane)
    for (int y = 0; y < frame->height / 2; ++y)
      std::fill_n(frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane], frame->width / 2, 128);
}

}  // namespace clip_detail

// Encoders for WebM clips exist in this FFmpeg.
inline bool canWriteWebm() {
  return avcodec_find_encoder_by_name("libvpx") != nullptr && avcodec_find_encoder_by_name("libvorbis") != nullptr;
}

// Writes the clip to path (a native file name). False on failure.
inline bool writeClip(const std::string& path, const ClipPlan& plan) {
  const bool webm = plan.container == ClipPlan::WEBM;
  AVFormatContext* format = nullptr;
  // The container is chosen by its format name ("webm" or "avi"), not guessed from the file name.
  if (avformat_alloc_output_context2(&format, nullptr, webm ? "webm" : "avi", path.c_str()) < 0) return false;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  bool ok = true;
  if (plan.picture) {
    const AVCodec* codec = webm                        ? avcodec_find_encoder_by_name("libvpx")
                           : !plan.videoEncoder.empty() ? avcodec_find_encoder_by_name(plan.videoEncoder.c_str())
                                                        : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    video = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (video == nullptr) ok = false;
    if (ok) {
      video->width = plan.width;
      video->height = plan.height;
      video->pix_fmt = AV_PIX_FMT_YUV420P;
      // A time base of one over the frame rate lets a picture's pts be its index.
      video->time_base = AVRational{1, plan.fps};
      video->framerate = AVRational{plan.fps, 1};
      video->gop_size = 10;
      // With no B-frames, the encoder does not reorder pictures.
      video->max_b_frames = 0;
      video->sample_aspect_ratio = plan.sampleAspect;
      video->thread_count = 1;
      if (!plan.videoEncoder.empty()) {
        av_opt_set(video->priv_data, "preset", "veryfast", 0);
      } else if (webm) {
        video->bit_rate = 2000000;
        av_opt_set(video->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(video->priv_data, "cpu-used", 8, 0);
      } else {
        // A fixed quantiser of 3 instead of a bit rate gives mpeg4 the same quality in every
        // picture.
        video->flags |= AV_CODEC_FLAG_QSCALE;
        video->global_quality = FF_QP2LAMBDA * 3;
      }
      if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      ok = avcodec_open2(video, codec, nullptr) >= 0;
    }
    if (ok) {
      videoStream = avformat_new_stream(format, nullptr);
      ok = videoStream != nullptr && avcodec_parameters_from_context(videoStream->codecpar, video) >= 0;
      if (ok) {
        // This time base is only a request; avformat_write_header may replace it, which is why
        // encodeAndWrite rescales each packet.
        videoStream->time_base = video->time_base;
        videoStream->sample_aspect_ratio = plan.sampleAspect;
      }
    }
  }
  if (ok && plan.sound) {
    const AVCodec* codec =
        webm ? avcodec_find_encoder_by_name("libvorbis") : avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    audio = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (audio == nullptr) ok = false;
    if (ok) {
      audio->sample_rate = plan.sampleRate;
      // Vorbis takes planar float samples, one plane per channel; PCM takes interleaved 16-bit
      // samples.
      audio->sample_fmt = webm ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
      av_channel_layout_default(&audio->ch_layout, plan.channels);
      // A time base of one over the sample rate lets a sound frame's pts be its first sample's
      // number.
      audio->time_base = AVRational{1, plan.sampleRate};
      if (webm) audio->bit_rate = 128000;
      if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      ok = avcodec_open2(audio, codec, nullptr) >= 0;
    }
    if (ok) {
      audioStream = avformat_new_stream(format, nullptr);
      ok = audioStream != nullptr && avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
      if (ok) audioStream->time_base = audio->time_base;
    }
  }
  if (ok && !(format->oformat->flags & AVFMT_NOFILE)) ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  if (ok) ok = avformat_write_header(format, nullptr) >= 0;

  // Both frames are allocated even after a failure, because the cleanup below frees them
  // unconditionally.
  AVFrame* picture = av_frame_alloc();
  AVFrame* sound = av_frame_alloc();
  if (ok && video) {
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = plan.width;
    picture->height = plan.height;
    ok = av_frame_get_buffer(picture, 0) >= 0;
  }
  const double seconds = plan.soundSeconds > 0 ? plan.soundSeconds : static_cast<double>(plan.frames) / plan.fps;
  const int64_t totalSamples = static_cast<int64_t>(std::llround(seconds * plan.sampleRate));
  // When the encoder sets no fixed frame size, as PCM does, sound goes out in chunks of 1024
  // samples.
  const int chunk = audio && audio->frame_size > 0 ? audio->frame_size : 1024;
  int64_t samplesDone = 0;
  int framesDone = 0;
  // With the defaults, picture 0 goes first because a tie goes to the picture. Sound chunks follow
  // at samples 0, 1024, …, 4096 (0.0929 s), and then picture 1 at 0.1 s beats the chunk at 5120
  // (0.116 s).
  while (ok && ((video && framesDone < plan.frames) || (audio && samplesDone < totalSamples))) {
    // Whichever stream is behind goes next, so the file is interleaved.
    const double pictureTime = video && framesDone < plan.frames ? static_cast<double>(framesDone) / plan.fps : 1e18;
    const double soundTime =
        audio && samplesDone < totalSamples ? static_cast<double>(samplesDone) / plan.sampleRate : 1e18;
    if (pictureTime <= soundTime) {
      if (plan.painter) {
        av_frame_make_writable(picture);
        plan.painter(picture, framesDone);
      } else {
        clip_detail::paintFrame(picture, framesDone, plan.texture);
      }
      picture->pts = framesDone;
      ok = clip_detail::encodeAndWrite(format, video, videoStream, picture);
      ++framesDone;
    } else {
      // The last chunk is shorter: 44100 = 43 * 1024 + 68, so it carries 68 samples.
      const int count = static_cast<int>(std::min<int64_t>(chunk, totalSamples - samplesDone));
      // Unreferencing gives every chunk a fresh buffer instead of writing over one the encoder may
      // still hold.
      av_frame_unref(sound);
      sound->format = audio->sample_fmt;
      sound->sample_rate = plan.sampleRate;
      av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
      sound->nb_samples = webm ? chunk : count;
      ok = av_frame_get_buffer(sound, 0) >= 0;
      if (!ok) break;
      for (int i = 0; i < sound->nb_samples; ++i) {
        const double t = static_cast<double>(samplesDone + i) / plan.sampleRate;
        // At 441 Hz, sample 25 falls at a quarter cycle: 2π · 441 · 25 / 44100 = π/2, the peak.
        const double v = i < count ? plan.amplitude * std::sin(2.0 * M_PI * plan.toneHz * t) : 0.0;
        for (int c = 0; c < plan.channels; ++c) {
          // Planar float writes channel c to its own plane; S16 interleaves the channels in
          // data[0]. An amplitude of 0.5 becomes 16384 after rounding 16383.5.
          if (webm)
            reinterpret_cast<float*>(sound->data[c])[i] = static_cast<float>(v);
          else
            reinterpret_cast<int16_t*>(sound->data[0])[i * plan.channels + c] =
                static_cast<int16_t>(std::lrint(v * 32767.0));
        }
      }
      sound->pts = samplesDone;
      ok = clip_detail::encodeAndWrite(format, audio, audioStream, sound);
      samplesDone += count;
    }
  }
  // Flushing both encoders writes any packets they still hold before the trailer.
  if (ok && video) ok = clip_detail::encodeAndWrite(format, video, videoStream, nullptr);
  if (ok && audio) ok = clip_detail::encodeAndWrite(format, audio, audioStream, nullptr);
  if (ok) ok = av_write_trailer(format) >= 0;
  av_frame_free(&picture);
  av_frame_free(&sound);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  // The file is closed only if avio_open opened it; formats marked AVFMT_NOFILE never had one.
  if (!(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

// The block code of the picture in area of a 24- or 32-bit surface: the
// centre row's brightness at the middle of each of the eight bands.
inline int readBlockCode(ISurface& surface, const CRect& area) {
  // Reads one pixel in the middle of each band, on the centre row of area. With a width of 160,
  // bit 0 is read at x 10 and bit 7 at x 150. Returns -1 when the surface gives no row.
  int code = 0;
  const int y = area.getY() + area.getHeight() / 2;
  const uint8_t* row = surface.getLine(y);
  if (row == nullptr) return -1;
  for (int bit = 0; bit < 8; ++bit) {
    const int x = area.getX() + (2 * bit + 1) * area.getWidth() / 16;
    const uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
    // The mean of the first three bytes is compared against 128, about halfway between the band
    // colours, so compression or scaling noise does not flip a bit.
    const int brightness = (p[0] + p[1] + p[2]) / 3;
    if (brightness > 128) code |= 1 << bit;
  }
  return code;
}
