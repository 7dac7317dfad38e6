// FFmpeg opened on first use (see ffmpeg_library.h).
//
// The engine is not linked against FFmpeg: this file defines every FFmpeg
// function the engine calls, under FFmpeg's own name and with its exact
// signature (the compiler checks each against FFmpeg's headers), as a
// forwarder to the real function, looked up with dlsym when the libraries
// are first opened. Decoder code therefore reads as plain FFmpeg code.
//
// Calling another FFmpeg function takes one line in ORVENDA_FFMPEG_FUNCTIONS
// below:
//   X(library, result type, name, (parameters as declared), (arguments))
// e.g.  X(kAvutil, void*, av_malloc, (size_t size), (size))
// A function missing from the table is an undefined reference at link
// time, so none can be forgotten. Variadic functions (av_log) cannot be
// forwarded; call their va_list forms (av_vlog) instead.
//
// When the libraries (or one of the functions) are missing, no forwarder
// calls anything: each returns null, a negative error code (AVERROR(ENOSYS)),
// 0, {0, 1} or "" by its result type, or does nothing.
#include "platform/ffmpeg_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <iterator>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/lazy_library.h"

namespace {

// In the order they are opened: each after the ones it depends on.
enum Library { kAvutil, kSwresample, kSwscale, kAvcodec, kAvformat, kLibraryCount };

#define ORVENDA_FFMPEG_SONAME(name, major) "lib" #name ".so." ORVENDA_FFMPEG_STRING(major)
#define ORVENDA_FFMPEG_STRING(value) ORVENDA_FFMPEG_STRING2(value)
#define ORVENDA_FFMPEG_STRING2(value) #value

// The sonames of the FFmpeg whose headers this file was compiled with: the
// only ones whose functions have the signatures below.
const char* const kSonames[kLibraryCount] = {
    ORVENDA_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    ORVENDA_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    ORVENDA_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
    ORVENDA_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    ORVENDA_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};

}  // namespace

// clang-format off
#define ORVENDA_FFMPEG_FUNCTIONS(X) \
  /* libavutil */ \
  X(kAvutil, void*, av_malloc, (size_t size), (size)) \
  X(kAvutil, void*, av_mallocz, (size_t size), (size)) \
  X(kAvutil, void, av_free, (void* ptr), (ptr)) \
  X(kAvutil, void, av_freep, (void* ptr), (ptr)) \
  X(kAvutil, char*, av_strdup, (const char* s), (s)) \
  X(kAvutil, void, av_max_alloc, (size_t max), (max)) \
  X(kAvutil, int, av_log_get_level, (void), ()) \
  X(kAvutil, void, av_log_set_level, (int level), (level)) \
  X(kAvutil, void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)), (callback)) \
  X(kAvutil, int, av_log_format_line2, (void* ptr, int level, const char* fmt, va_list vl, char* line, int line_size, int* print_prefix), (ptr, level, fmt, vl, line, line_size, print_prefix)) \
  X(kAvutil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size), (errnum, errbuf, errbuf_size)) \
  X(kAvutil, AVFrame*, av_frame_alloc, (void), ()) \
  X(kAvutil, void, av_frame_free, (AVFrame** frame), (frame)) \
  X(kAvutil, void, av_frame_unref, (AVFrame* frame), (frame)) \
  X(kAvutil, void, av_frame_move_ref, (AVFrame* dst, AVFrame* src), (dst, src)) \
  X(kAvutil, int, av_frame_ref, (AVFrame* dst, const AVFrame* src), (dst, src)) \
  X(kAvutil, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align)) \
  X(kAvutil, int, av_frame_make_writable, (AVFrame* frame), (frame)) \
  X(kAvutil, int, av_channel_layout_check, (const AVChannelLayout* channel_layout), (channel_layout)) \
  X(kAvutil, void, av_channel_layout_default, (AVChannelLayout* ch_layout, int nb_channels), (ch_layout, nb_channels)) \
  X(kAvutil, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src)) \
  X(kAvutil, void, av_channel_layout_uninit, (AVChannelLayout* channel_layout), (channel_layout)) \
  X(kAvutil, int, av_image_fill_arrays, (uint8_t* dst_data[4], int dst_linesize[4], const uint8_t* src, enum AVPixelFormat pix_fmt, int width, int height, int align), (dst_data, dst_linesize, src, pix_fmt, width, height, align)) \
  X(kAvutil, int, av_image_get_buffer_size, (enum AVPixelFormat pix_fmt, int width, int height, int align), (pix_fmt, width, height, align)) \
  X(kAvutil, int, av_dict_set, (AVDictionary** pm, const char* key, const char* value, int flags), (pm, key, value, flags)) \
  X(kAvutil, void, av_dict_free, (AVDictionary** m), (m)) \
  /* libswresample */ \
  X(kSwresample, int, swr_alloc_set_opts2, (struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void* log_ctx), (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx)) \
  X(kSwresample, int, swr_init, (struct SwrContext* s), (s)) \
  X(kSwresample, void, swr_free, (struct SwrContext** s), (s)) \
  X(kSwresample, int, swr_get_out_samples, (struct SwrContext* s, int in_samples), (s, in_samples)) \
  X(kSwresample, int, swr_convert, (struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count), (s, out, out_count, in, in_count)) \
  /* libswscale */ \
  X(kSwscale, struct SwsContext*, sws_getContext, (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param), (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param)) \
  X(kSwscale, struct SwsContext*, sws_getCachedContext, (struct SwsContext* context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param), (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param)) \
  X(kSwscale, int, sws_scale, (struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t* const dst[], const int dstStride[]), (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride)) \
  X(kSwscale, int, sws_scale_frame, (struct SwsContext* c, AVFrame* dst, const AVFrame* src), (c, dst, src)) \
  X(kSwscale, void, sws_freeContext, (struct SwsContext* swsContext), (swsContext)) \
  /* libavcodec */ \
  X(kAvcodec, const char*, avcodec_license, (void), ()) \
  X(kAvcodec, unsigned, avcodec_version, (void), ()) \
  X(kAvcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id)) \
  X(kAvcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec)) \
  X(kAvcodec, void, avcodec_free_context, (AVCodecContext** avctx), (avctx)) \
  X(kAvcodec, int, avcodec_parameters_to_context, (AVCodecContext* codec, const AVCodecParameters* par), (codec, par)) \
  X(kAvcodec, int, avcodec_open2, (AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options), (avctx, codec, options)) \
  X(kAvcodec, int, avcodec_send_packet, (AVCodecContext* avctx, const AVPacket* avpkt), (avctx, avpkt)) \
  X(kAvcodec, int, avcodec_receive_frame, (AVCodecContext* avctx, AVFrame* frame), (avctx, frame)) \
  X(kAvcodec, void, avcodec_flush_buffers, (AVCodecContext* avctx), (avctx)) \
  X(kAvcodec, AVPacket*, av_packet_alloc, (void), ()) \
  X(kAvcodec, void, av_packet_free, (AVPacket** pkt), (pkt)) \
  X(kAvcodec, void, av_packet_unref, (AVPacket* pkt), (pkt)) \
  X(kAvcodec, void, av_packet_move_ref, (AVPacket* dst, AVPacket* src), (dst, src)) \
  /* libavformat */ \
  X(kAvformat, AVFormatContext*, avformat_alloc_context, (void), ()) \
  X(kAvformat, void, avformat_free_context, (AVFormatContext* s), (s)) \
  X(kAvformat, int, avformat_open_input, (AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options), (ps, url, fmt, options)) \
  X(kAvformat, int, avformat_find_stream_info, (AVFormatContext* ic, AVDictionary** options), (ic, options)) \
  X(kAvformat, int, av_find_best_stream, (AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream, const AVCodec** decoder_ret, int flags), (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags)) \
  X(kAvformat, AVRational, av_guess_sample_aspect_ratio, (AVFormatContext* format, AVStream* stream, AVFrame* frame), (format, stream, frame)) \
  X(kAvformat, AVRational, av_guess_frame_rate, (AVFormatContext* ctx, AVStream* stream, AVFrame* frame), (ctx, stream, frame)) \
  X(kAvformat, int, av_read_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt)) \
  X(kAvformat, int, av_seek_frame, (AVFormatContext* s, int stream_index, int64_t timestamp, int flags), (s, stream_index, timestamp, flags)) \
  X(kAvformat, void, avformat_close_input, (AVFormatContext** s), (s)) \
  X(kAvformat, AVIOContext*, avio_alloc_context, (unsigned char* buffer, int buffer_size, int write_flag, void* opaque, int (*read_packet)(void* opaque, uint8_t* buf, int buf_size), int (*write_packet)(void* opaque, uint8_t* buf, int buf_size), int64_t (*seek)(void* opaque, int64_t offset, int whence)), (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek)) \
  X(kAvformat, void, avio_context_free, (AVIOContext** s), (s)) \
  X(kAvformat, int, avio_feof, (AVIOContext* s), (s))
// clang-format on

namespace {

enum Function {
#define ORVENDA_FFMPEG_ENUM(library, result, name, parameters, arguments) kFunction_##name,
  ORVENDA_FFMPEG_FUNCTIONS(ORVENDA_FFMPEG_ENUM)
#undef ORVENDA_FFMPEG_ENUM
      kFunctionCount
};

constexpr CLazyLibraries::Function kFunctions[kFunctionCount] = {
#define ORVENDA_FFMPEG_ENTRY(library, result, name, parameters, arguments) {library, #name},
    ORVENDA_FFMPEG_FUNCTIONS(ORVENDA_FFMPEG_ENTRY)
#undef ORVENDA_FFMPEG_ENTRY
};

CLazyLibraries& ffmpeg() {
  // Never destroyed: static objects may call the library from their
  // destructors, after this one's would have run.
  static CLazyLibraries* const libraries = [] {
    auto* set = new CLazyLibraries(
        "FFmpeg", "films cannot be played",
        std::vector<std::string>(std::begin(kSonames), std::end(kSonames)), kFunctions, kFunctionCount,
        /*unloadable=*/true,
        // Pulled in through cairo, libssh and libsoxr, these allocate state
        // in their constructors that they never free, nothing of theirs
        // expecting an unload.
        std::vector<std::string>{"libpixman-1.so.0", "libgcrypt.so.20", "libgomp.so.1"});
    // Its users tell only the game's log; a player sees this.
    set->tellFailureOnStderr();
    return set;
  }();
  return *libraries;
}

// What a forwarder gives when FFmpeg is missing: what the function itself
// answers on failure.
template <class Result>
Result unavailable() {
  if constexpr (std::is_void_v<Result>) {
    return;
  } else if constexpr (std::is_same_v<Result, const char*>) {
    return "";
  } else if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else if constexpr (std::is_same_v<Result, AVRational>) {
    return AVRational{0, 1};
  } else if constexpr (std::is_signed_v<Result>) {
    return AVERROR(ENOSYS);
  } else {
    return Result{};
  }
}

}  // namespace

// The forwarders stay inside the program (no other library binds to them,
// even in programs that also link FFmpeg for encoding).
#pragma GCC visibility push(hidden)
#define ORVENDA_FFMPEG_FORWARDER(library, result, name, parameters, arguments)                    \
  extern "C" result name parameters {                                                             \
    auto* const function = reinterpret_cast<decltype(&name)>(ffmpeg().resolve(kFunction_##name)); \
    if (function == nullptr) return unavailable<result>();                                        \
    return function arguments;                                                                    \
  }
ORVENDA_FFMPEG_FUNCTIONS(ORVENDA_FFMPEG_FORWARDER)
#undef ORVENDA_FFMPEG_FORWARDER
#pragma GCC visibility pop

bool isFfmpegAvailable() { return ffmpeg().isAvailable(); }

std::string takeFfmpegLoadFailure() { return ffmpeg().takeFailure(); }

std::vector<std::string> getFfmpegLibraryNames() { return ffmpeg().names(); }

bool unloadFfmpeg() { return ffmpeg().unload(); }

bool isFfmpegLoaded() {
  // Asked of the dynamic loader, not of the forwarders: true whoever
  // loaded it. A library that is not loaded is not opened by the asking.
  void* handle = dlopen(kSonames[kAvformat], RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

void setFfmpegLibraryNames(const std::vector<std::string>& names) { ffmpeg().setNames(names); }
