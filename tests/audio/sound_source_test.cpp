/*
 * Writes wave and Vorbis files into the test's game folder and opens them through the pack file
 * factory, checking wave header validation, piecewise reads and rewinds, intro-and-loop pairs,
 * Vorbis decoding, and the loader chain that picks a decoder by name. A true result from open,
 * load, rewind or addLoader marks failure and a false one success. Sizes and read counts are in
 * bytes, two per 16-bit sample.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/sound_loaders.h"
#include "audio/vorbis.h"
#include "audio/wave.h"
#include "support/pack_fixture.h"
#include "support/sound_writer.h"

using namespace sound_writer;

namespace {

class SoundSourceTest : public GameFolderTest {
 protected:
  // openFile and openSource turn any failed open into nullptr, so callers test a pointer instead
  // of a return code.
  std::shared_ptr<CFile> openFile(const std::string& name) {
    std::shared_ptr<CFile> file = COrvendaPackFileFactory().create();
    if (file->open(name)) return nullptr;
    return file;
  }
  template <class Source>
  std::shared_ptr<Source> openSource(const std::string& name) {
    auto source = std::make_shared<Source>();
    std::shared_ptr<CFile> file = openFile(name);
    if (!file || source->open(file)) return nullptr;
    return source;
  }
  // Stops at the first read shorter than a chunk, which covers the end of data, a zero read and
  // the -1 error; a source whose size is an exact multiple of chunk needs one more read, which
  // returns 0.
  static std::vector<int16_t> readAll(ISound& sound, int chunk = 4096) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(chunk / 2);
    for (;;) {
      const int got = sound.read(buffer.data(), chunk);
      if (got > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + got / 2);
      if (got < chunk) return out;
    }
  }
};

// A LIST chunk with an odd three-byte body, written with or without the pad byte that RIFF puts
// after odd-sized chunks.
std::string oddChunk(bool pad) { return chunk("LIST", "abc", pad); }

TEST_F(SoundSourceTest, WaveOpenChecksEveryHeaderField) {
  const std::string pcm = pcm16(ramp(10, 2, 0));
  WaveFormat eightBit{1, 1, 8000, 8, 8000, 1};
  WaveFormat eightBitAlign2 = eightBit;
  eightBitAlign2.blockAlign = 2;
  WaveFormat six{1, 6, 44100, 16};
  WaveFormat rate0{1, 2, 0, 16};
  WaveFormat bits4{1, 1, 8000, 4, 4000, 1};
  WaveFormat floatTag{3, 2, 44100, 32};
  WaveFormat badRate{1, 2, 44100, 16, 1234};
  WaveFormat tooFast{1, 1, 400000, 16};
  std::string shortFmt = fmtBody(WaveFormat());
  shortFmt.resize(14);
  std::string pastEnd = wave(WaveFormat(), pcm);
  pastEnd.resize(pastEnd.size() - 8);
  std::string hugeSkip = riff(chunk("junk", "xx") + chunk("fmt ", fmtBody(WaveFormat())) + chunk("data", pcm));
  // In the standard RIFF layout, bytes 16 and 17 are the low half of the junk chunk's length, so
  // its 2 becomes 65535, a skip far past the end of the file.
  hugeSkip[16] = '\xFF';
  hugeSkip[17] = '\xFF';
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    int size;
  } cases[] = {
      {"plain", wave(WaveFormat(), pcm), true, 40},
      {"chunks around fmt and data",
       riff(chunk("junk", "12") + chunk("fmt ", fmtBody(WaveFormat())) + chunk("fact", "1234") + chunk("data", pcm)),
       true, 40},
      {"data before fmt", riff(chunk("data", pcm) + chunk("fmt ", fmtBody(WaveFormat()))), false, 0},
      {"8-bit mono, align 1", wave(eightBit, "0123"), true, 4},
      {"8-bit mono, align 2", wave(eightBitAlign2, "0123"), false, 0},
      {"6 channels", wave(six, pcm), false, 0},
      {"rate 0", wave(rate0, pcm), false, 0},
      {"rate beyond 384000", wave(tooFast, pcm), false, 0},
      {"4 bits", wave(bits4, "0123"), false, 0},
      {"float samples", wave(floatTag, pcm), false, 0},
      {"inconsistent byte rate", wave(badRate, pcm), false, 0},
      {"fmt of 14 bytes", riff(chunk("fmt ", shortFmt) + chunk("data", pcm)), false, 0},
      {"odd chunk padded", riff(oddChunk(true) + chunk("fmt ", fmtBody(WaveFormat())) + chunk("data", pcm)), true, 40},
      {"odd chunk unpadded", riff(oddChunk(false) + chunk("fmt ", fmtBody(WaveFormat())) + chunk("data", pcm)), true,
       40},
      {"data past the end", pastEnd, true, 32},
      {"skip past the end", hugeSkip, false, 0},
      {"not RIFF", "RIFX" + wave(WaveFormat(), pcm).substr(4), false, 0},
      {"cut in the header", wave(WaveFormat(), pcm).substr(0, 30), false, 0},
  };
  // The size 40 is ten 16-bit stereo frames. Cutting 8 bytes leaves 32, and both getSize and a
  // 100-byte read report only the bytes actually present. Odd chunks open whether or not they are
  // padded.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("t.wav", c.bytes);
    auto wave = openSource<CWave>("t.wav");
    ASSERT_EQ(c.opens, wave != nullptr);
    if (!wave) continue;
    EXPECT_EQ(c.size, wave->getSize());
    std::vector<char> buffer(100);
    EXPECT_EQ(c.size, wave->read(buffer.data(), 100));
  }
}

TEST_F(SoundSourceTest, WaveReadsInPiecesAndRewinds) {
  write("t.wav", wave(WaveFormat(), pcm16(ramp(100, 2, 1))));
  auto wave = openSource<CWave>("t.wav");
  ASSERT_TRUE(wave);
  EXPECT_EQ(44100, wave->getSampleRate());
  EXPECT_EQ(16, wave->getBitsPerSample());
  EXPECT_EQ(2, wave->getChannels());
  EXPECT_EQ(0, wave->getLoopSize());
  int16_t first[4];
  // 8 bytes are two stereo frames; ramp steps by one per frame, so the second frame's left sample
  // is 2.
  EXPECT_EQ(8, wave->read(first, 8));
  EXPECT_EQ(1, first[0]);
  EXPECT_EQ(2, first[2]);
  // A request for 1000 bytes returns just the 392 left of 400, and the read after that returns 0.
  EXPECT_EQ(392, wave->read(std::vector<char>(1000).data(), 1000));
  EXPECT_EQ(0, wave->read(first, 8));
  EXPECT_FALSE(wave->rewind());
  EXPECT_EQ(readAll(*wave), ramp(100, 2, 1));
}

// The intro is heard once: a read runs without a gap into the loop part, and
// a rewind after that restarts the loop part only.
template <class Source>
void checkIntroAndLoop(Source& sound, const std::vector<int16_t>& intro, const std::vector<int16_t>& loop,
                       int tolerance) {
  ASSERT_EQ(static_cast<int>(loop.size()) * 2, sound.getLoopSize());
  std::vector<int16_t> got(intro.size() + 20);
  // One read of the intro plus 20 samples must come back in full, crossing from the intro into the
  // loop part with no short read at the boundary.
  ASSERT_EQ(static_cast<int>(got.size()) * 2, sound.read(got.data(), static_cast<int>(got.size()) * 2));
  for (size_t i = 0; i < got.size(); ++i) {
    const int16_t want = i < intro.size() ? intro[i] : loop[i - intro.size()];
    ASSERT_NEAR(want, got[i], tolerance) << "sample " << i;
  }
  EXPECT_FALSE(sound.rewind());
  std::vector<int16_t> again(10);
  // again holds 10 samples, so 20 bytes fill it exactly.
  sound.read(again.data(), 20);
  for (size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(loop[i], again[i], tolerance);
}

TEST_F(SoundSourceTest, WaveIntroRunsIntoItsLoopPart) {
  const auto intro = ramp(50, 2, 1000), loop = ramp(30, 2, 5000);
  write("x_a.wav", wave(WaveFormat(), pcm16(intro)));
  write("x_b.wav", wave(WaveFormat(), pcm16(loop)));
  auto sound = openSource<CWave>("x_a.wav");
  ASSERT_TRUE(sound);
  // The loop part is the file whose name has _b in place of _a; wave output is exact, so the
  // tolerance is 0.
  checkIntroAndLoop(*sound, intro, loop, 0);
}

TEST_F(SoundSourceTest, LoopPartIsFoundOnlyByItsName) {
  const std::string loop = wave(WaveFormat(), pcm16(ramp(30, 2, 5000)));
  write("_b.wav", loop);
  write("y_b.wav", loop);
  write("_a.wav", wave(WaveFormat(), pcm16(ramp(10, 2, 0))));
  write("y.wav", wave(WaveFormat(), pcm16(ramp(10, 2, 0))));
  write("z_a.wav", wave(WaveFormat(), pcm16(ramp(10, 2, 0))));
  // 120 bytes are the 30 stereo frames of _b.wav. y.wav has no _a to swap, so y_b.wav is ignored,
  // and z_a.wav has no z_b.wav.
  EXPECT_EQ(120, openSource<CWave>("_a.wav")->getLoopSize());
  EXPECT_EQ(0, openSource<CWave>("y.wav")->getLoopSize());
  EXPECT_EQ(0, openSource<CWave>("z_a.wav")->getLoopSize());
}

TEST_F(SoundSourceTest, VorbisDecodesMonoAndStereoFixtures) {
  struct Case {
    int rate;
    int channels;
  } cases[] = {{22050, 1}, {44100, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const int frames = c.rate / 2;
    const auto samples = sine(frames, c.channels, 100, 12000);
    write("s.ogg", vorbis(samples, c.channels, c.rate));
    auto sound = openSource<CVorbis>("s.ogg");
    ASSERT_TRUE(sound);
    EXPECT_EQ(c.rate, sound->getSampleRate());
    EXPECT_EQ(c.channels, sound->getChannels());
    EXPECT_EQ(16, sound->getBitsPerSample());
    // getSize counts decoded bytes, frames × channels × 2: 11025 × 1 × 2 = 22050 for the mono
    // case.
    EXPECT_EQ(frames * c.channels * 2, sound->getSize());
    // A 3000-byte chunk differs from readAll's default, yet the decode after rewind with the
    // default chunk must give exactly the same samples.
    const auto decoded = readAll(*sound, 3000);
    ASSERT_EQ(samples.size(), decoded.size());
    // Lossy, but the waveform is there.
    double error = 0;
    for (size_t i = 0; i < samples.size(); ++i) error += std::abs(samples[i] - decoded[i]);
    EXPECT_LT(error / samples.size(), 600);
    EXPECT_FALSE(sound->rewind());
    EXPECT_EQ(decoded, readAll(*sound));
  }
}

TEST_F(SoundSourceTest, VorbisFromMemoryMatchesTheFile) {
  write("s.ogg", vorbis(sine(8000, 2, 80, 9000), 2, 44100));
  auto fromFile = openSource<CVorbis>("s.ogg");
  auto fromMemory = openSource<CVorbis>("s.ogg");
  ASSERT_TRUE(fromFile && fromMemory);
  // Only one of the two sources is switched to memory, and both must decode the same samples.
  EXPECT_FALSE(fromMemory->loadIntoMemory());
  EXPECT_EQ(readAll(*fromFile), readAll(*fromMemory));
}

TEST_F(SoundSourceTest, VorbisRefusesWhatItCannotPlay) {
  write("bad.ogg", "OggS but not really a stream");
  write("three.ogg", vorbis(sine(4000, 3, 80, 9000), 3, 44100));
  for (const char* name : {"bad.ogg", "three.ogg"}) {
    SCOPED_TRACE(name);
    CVorbis sound;
    // Both garbage data and a three-channel stream fail to open; the source then returns -1 from
    // read and true from rewind.
    EXPECT_TRUE(sound.open(openFile(name)));
    char buffer[16];
    EXPECT_EQ(-1, sound.read(buffer, 16));
    EXPECT_TRUE(sound.rewind());
  }
}

TEST_F(SoundSourceTest, VorbisIntroRunsIntoItsLoopPart) {
  const auto intro = sine(3000, 2, 100, 8000), loop = sine(2000, 2, 50, 8000);
  write("m_a.ogg", vorbis(intro, 2, 44100));
  write("m_b.ogg", vorbis(loop, 2, 44100));
  auto sound = openSource<CVorbis>("m_a.ogg");
  ASSERT_TRUE(sound);
  checkIntroAndLoop(*sound, intro, loop, 3000);
}

TEST_F(SoundSourceTest, LoadersFindFilesByNameInTheirOrder) {
  write("voice.ogg", vorbis(sine(2205, 1, 100, 8000), 1, 22050));
  write("voice.wav", wave(WaveFormat(), pcm16(ramp(10, 2, 0))));
  write("only.wav", wave(WaveFormat(), pcm16(ramp(10, 2, 0))));
  write("a.OGG", vorbis(sine(2205, 1, 100, 8000), 1, 22050));
  write("b.Ogg", vorbis(sine(2205, 1, 100, 8000), 1, 22050));
  write("wave.ogg", wave(WaveFormat(), pcm16(ramp(10, 2, 0))));
  writePack("root.pfs", {{"packed.ogg", vorbis(sine(2205, 1, 100, 8000), 1, 22050)},
                         {"se\\click.wav", wave(WaveFormat(), pcm16(ramp(10, 2, 0)))}});
  CSoundLoaders loaders(std::make_shared<COrvendaPackFileFactory>());
  // addLoader rejects null and accepts the others, including a loader that is already listed.
  EXPECT_TRUE(loaders.addLoader(nullptr));
  auto vorbisLoader = std::make_shared<CVorbisLoader>();
  EXPECT_FALSE(loaders.addLoader(vorbisLoader));
  EXPECT_FALSE(loaders.addLoader(std::make_shared<CWaveLoader>()));
  EXPECT_FALSE(loaders.addLoader(vorbisLoader));
  struct Case {
    const char* name;
    bool found;
    bool vorbis;
  } cases[] = {
      {"voice", true, true},       {"only", true, false},         {"a.OGG", true, true},
      {"b.Ogg", true, true},       {"wave.ogg", true, false},     {"packed", true, true},
      {"se\\click", true, false},  {"missing", false, false},
  };
  // voice exists as both .ogg and .wav and loads as Vorbis, the loader added first. An extension
  // in the name matches in any case. wave.ogg holds wave data, so it loads but not as CVorbis.
  // packed and se\click come from root.pfs, the backslash path included. missing makes load return
  // true and leaves sound null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ISound> sound;
    EXPECT_EQ(!c.found, loaders.load(sound, c.name));
    EXPECT_EQ(c.found, sound != nullptr);
    if (sound) {
      EXPECT_EQ(c.vorbis, dynamic_cast<CVorbis*>(sound.get()) != nullptr);
    }
  }
}

}  // namespace
