// Test sound files written from scratch: RIFF/WAVE bytes chunk by chunk,
// Ogg Vorbis through libvorbisenc, and sine waves to fill them.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace sound_writer {

// Writes the low byte first (little-endian, as RIFF stores numbers); bits above 16 in `v` are
// dropped.
inline void putU16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Two little-endian halves, low half first: 0x12345678 becomes the bytes 78 56 34 12.
inline void putU32(std::string& out, uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// The size field holds the body's own length, never the pad byte. `pad` = false leaves an odd body
// without its pad byte.
inline std::string chunk(const std::string& id, const std::string& body, bool pad = true) {
  std::string out = id;
  putU32(out, static_cast<uint32_t>(body.size()));
  out += body;
  if (pad && (body.size() & 1)) out += '\0';
  return out;
}

struct WaveFormat {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  // 0: derived from the others.
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
};

inline std::string fmtBody(const WaveFormat& f) {
  std::string out;
  // A zero block align is derived as channels times whole bytes per sample: 2 channels of 16 bits
  // give 4. Since bits/8 divides as integers, 12 bits count as 1 byte.
  const uint16_t align = f.blockAlign ? f.blockAlign : static_cast<uint16_t>(f.channels * (f.bits / 8));
  putU16(out, f.tag);
  putU16(out, f.channels);
  putU32(out, f.rate);
  // The same derivation for zero: 44100 * 2 * (16 / 8) = 176400 bytes per second.
  putU32(out, f.bytesPerSecond ? f.bytesPerSecond : f.rate * f.channels * (f.bits / 8));
  putU16(out, align);
  putU16(out, f.bits);
  return out;
}

// RIFF/WAVE around the given chunks.
inline std::string riff(const std::string& chunks) {
  std::string out = "RIFF";
  // The RIFF size counts "WAVE" and the chunks, not the 8 bytes of "RIFF" and the size itself.
  putU32(out, static_cast<uint32_t>(chunks.size() + 4));
  return out + "WAVE" + chunks;
}

inline std::string wave(const WaveFormat& f, const std::string& pcm) {
  return riff(chunk("fmt ", fmtBody(f)) + chunk("data", pcm));
}

// Little-endian 16-bit samples as bytes.
inline std::string pcm16(const std::vector<int16_t>& samples) {
  std::string out;
  // The cast keeps the two's-complement bits, so -1 is written as FF FF.
  for (int16_t s : samples) putU16(out, static_cast<uint16_t>(s));
  return out;
}

// `frames` frames of a sine of `period` frames, amplitude `amplitude`, the
// same on every channel.
inline std::vector<int16_t> sine(int frames, int channels, double period, double amplitude) {
  std::vector<int16_t> out;
  for (int i = 0; i < frames; ++i) {
    // With period 4 and amplitude 1000, frames 0 to 3 give 0, 1000, 0, -1000 after rounding.
    const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
    for (int c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

// A ramp that numbers its frames, so a test can tell where bytes came from.
inline std::vector<int16_t> ramp(int frames, int channels, int start) {
  std::vector<int16_t> out;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(start + i));
  return out;
}

// Ogg Vorbis of interleaved 16-bit samples, encoded at a fixed quality.
inline std::string vorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality = 0.4f) {
  vorbis_info info;
  vorbis_info_init(&info);
  // Aborts when the encoder refuses the rate, channels or quality, rather than returning no
  // stream.
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) std::abort();
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  std::string out;
  ogg_page page;
  ogg_packet header, commentPacket, codePacket;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codePacket);
  // Flushing puts the three header packets out as pages before any audio packet goes into the
  // stream.
  while (ogg_stream_flush(&stream, &page)) {
    out.append(reinterpret_cast<char*>(page.header), page.header_len);
    out.append(reinterpret_cast<char*>(page.body), page.body_len);
  }
  // Integer division: samples after the last whole frame are never read.
  const int frames = static_cast<int>(samples.size()) / channels;
  size_t at = 0;
  bool eos = false;
  const int chunkFrames = 1024;
  int written = 0;
  while (!eos) {
    // Feeds at most 1024 frames per pass. Once all are written, a write of 0 frames marks the end
    // of input. The loop runs until the page flagged end-of-stream comes out, so the last packets
    // reach `out`.
    const int n = std::min(chunkFrames, frames - written);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, n);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[at++] / 32768.0f;
      vorbis_analysis_wrote(&dsp, n);
      written += n;
    } else {
      vorbis_analysis_wrote(&dsp, 0);
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page)) {
          out.append(reinterpret_cast<char*>(page.header), page.header_len);
          out.append(reinterpret_cast<char*>(page.body), page.body_len);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // Released in the reverse order of their setup.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace sound_writer
