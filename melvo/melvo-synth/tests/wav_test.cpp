/*
 * Checks the WAV export byte by byte, from the conversion of one float to a file that an outside
 * program can read. Small buffers are written to a temporary directory and read back as raw bytes,
 * so header fields are checked at their offsets. The single-sample conversion is pinned first by a
 * table and then serves as the reference for the list conversion, the long file and the SoX
 * comparison. The last tests cover sizes that do not fit the header and errors from the operating
 * system.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "melvo_synth/wav.hpp"
#include "synth_support.hpp"

namespace {

namespace wav = melvo_synth::wav;
using melvo_synth::audio::AudioBuffer;
using synth_test::read_bytes;
using synth_test::u16_at;
using synth_test::u32_at;

TEST(WavExport, TwoStereoFramesMakeA52ByteFile) {
  synth_test::TempDir dir;
  const AudioBuffer b{{0.0f, 1.0f, -1.0f, 0.5f}, 44100, 2};
  ASSERT_TRUE(wav::write_wav(b, dir / "out.wav").has_value());
  const std::vector<std::uint8_t> bytes = read_bytes(dir / "out.wav");
  // Four samples of two bytes give 8 data bytes. The RIFF size leaves out its own 8-byte preamble,
  // so it is 36 + 8 = 44, and the file is 44 + 8 = 52 bytes.
  const std::vector<std::uint8_t> expected = {
      'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0,  // format chunk size
      1, 0, 2, 0,   // PCM, two channels
      0x44, 0xAC, 0, 0,  // 44100
      0x10, 0xB1, 0x02, 0,  // 176400 bytes per second
      4, 0, 16, 0,  // block align, bits
      'd', 'a', 't', 'a', 8, 0, 0, 0,
      0, 0, 0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x3F,  // 0, 32767, -32767, 16383
  };
  EXPECT_EQ(bytes, expected);
}

TEST(WavExport, SampleConversion) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // The scale is 32767 on both sides, so -32768 is not produced, and the fraction is cut towards
  // zero: 0.5 × 32767 = 16383.5 becomes 16383, and -0.5 becomes -16383. Values beyond ±1 clip,
  // infinities included, while NaN becomes silence.
  const Case cases[] = {
      {1.0f, 32767},     {2.0f, 32767},     {-1.0f, -32767}, {-3.0f, -32767},
      {0.5f, 16383},     {-0.5f, -16383},   {-0.00001f, 0},  {0.00001f, 0},
      {0.0f, 0},         {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 32767},       {-std::numeric_limits<float>::infinity(), -32767},
  };
  for (const Case& c : cases) EXPECT_EQ(wav::to_pcm16(c.in), c.out) << c.in;
}

TEST(WavExport, ListConversionIsTheOneSampleConversionForEveryFloat) {
  using limits = std::numeric_limits<float>;
  // These values sit at the clipping limits, at the first step away from zero and at the extremes
  // of the float format, each limit with its nearest neighbours.
  std::vector<float> in = {
      0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f), std::nextafter(1.0f, 0.0f),
      std::nextafter(-1.0f, 0.0f), limits::infinity(), -limits::infinity(), limits::quiet_NaN(),
      -limits::quiet_NaN(), limits::signaling_NaN(), limits::max(), limits::lowest(), limits::min(), -limits::min(),
      limits::denorm_min(), -limits::denorm_min(), 1.0f / 32767.0f, std::nextafter(1.0f / 32767.0f, 0.0f),
      -1.0f / 32767.0f, std::nextafter(-1.0f / 32767.0f, 0.0f), 0.5f, 65536.0f, -3.0e9f, 3.0e9f};
  // Every step of 32767ths and the floats on either side of it, where truncation changes value.
  for (int k = -32767; k <= 32767; k += 97) {
    const float x = static_cast<float>(k) / 32767.0f;
    in.insert(in.end(), {x, std::nextafter(x, 2.0f), std::nextafter(x, -2.0f)});
  }
  // Random bit patterns (NaNs with any payload, infinities, subnormals, huge values) and random
  // samples about the clipping range.
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps modulo 2^32, and the seed is fixed, so a failing sample comes back
  // on the next run.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 100000; ++i) in.push_back(std::bit_cast<float>(next()));
  // A signed 32-bit value divided by 1e9 lies between about -2.15 and 2.15, which puts samples on
  // both sides of the clipping limits.
  for (int i = 0; i < 100000; ++i) in.push_back(static_cast<float>(static_cast<std::int32_t>(next())) / 1.0e9f);
  // The smallest gain brings huge inputs back into range: 65536 × 1/65536 = 1, which must give
  // 32767. So clipping has to follow the gain, not precede it.
  for (const float gain : {1.0f, 1.0f / 1.37f, 1.0f / 3.0f, 1.0f / 65536.0f}) {
    // Lengths that leave every remainder after the groups of samples converted at once.
    for (const std::size_t size : {in.size(), in.size() - 1, in.size() - 2, in.size() - 3, std::size_t{0}}) {
      // The one extra byte is a guard that must still hold 0xAA afterwards. It also keeps the
      // vector non-empty when size is 0.
      std::vector<std::uint8_t> got(2 * size + 1, 0xAA);
      wav::to_pcm16_le(std::span<const float>(in.data(), size), gain, got.data());
      for (std::size_t i = 0; i < size; ++i) {
        // The cast to unsigned matches the way the bytes are joined below: -32767 is stored as 01
        // 80 and reads back as 0x8001, or 32769.
        const auto expected = static_cast<std::uint16_t>(wav::to_pcm16(in[i] * gain));
        ASSERT_EQ(got[2 * i] | got[2 * i + 1] << 8, expected)
            << "sample " << i << " = " << in[i] << " (bits " << std::bit_cast<std::uint32_t>(in[i]) << ") × " << gain;
      }
      EXPECT_EQ(got[2 * size], 0xAA) << "wrote past the end";
    }
  }
}

TEST(WavExport, ZeroChannelsAreWrittenAsMono) {
  synth_test::TempDir dir;
  // With zero channels taken as one, the byte rate is 8000 × 1 × 2 = 16000, the block align is 2,
  // and three samples make 44 + 6 = 50 bytes.
  ASSERT_TRUE(wav::write_wav(AudioBuffer{{0.25f, 0.5f, 0.75f}, 8000, 0}, dir / "m.wav").has_value());
  const auto bytes = read_bytes(dir / "m.wav");
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(u16_at(bytes, 22), 1);
  EXPECT_EQ(u32_at(bytes, 28), 16000u);
  EXPECT_EQ(u16_at(bytes, 32), 2);
  EXPECT_EQ(u32_at(bytes, 40), 6u);
}

TEST(WavExport, TruncatesAnExistingFileAndStreamsLongBuffers) {
  synth_test::TempDir dir;
  const auto path = dir / "long.wav";
  AudioBuffer big = AudioBuffer::silence_with_channels(22050, 10007, 2);  // several 8192-byte blocks
  // The ramp runs from -1.0 to 0.99 and repeats after 200 samples, so a block written at the wrong
  // place is likely to show as a wrong value.
  for (std::size_t i = 0; i < big.samples.size(); ++i) big.samples[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
  ASSERT_TRUE(wav::write_wav(big, path).has_value());
  ASSERT_TRUE(wav::write_wav(AudioBuffer{{0.5f, 0.5f}, 22050, 2}, path).has_value());
  // The long file held 44 + 2 × 20014 = 40072 bytes. Only 44 + 4 may remain, with no tail of the
  // earlier content.
  EXPECT_EQ(read_bytes(path).size(), 48u);
  ASSERT_TRUE(wav::write_wav(big, path).has_value());
  const auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 44u + 2u * big.samples.size());
  // Samples 4095 and 4096 lie on either side of byte 8192 of the sample data, and 20013 is the
  // last sample.
  for (std::size_t i : {0u, 4095u, 4096u, 12345u, 20013u}) {
    const auto v = static_cast<std::int16_t>(u16_at(bytes, 44 + 2 * i));
    EXPECT_EQ(v, wav::to_pcm16(big.samples[i])) << i;
  }
}

TEST(WavExport, SoxReadsTheExport) {
  synth_test::TempDir dir;
  const auto path = dir / "tone.wav";
  AudioBuffer b = AudioBuffer::silence_with_channels(48000, 24000, 2);
  for (std::size_t k = 0; k < 24000; ++k) {
    b.samples[2 * k] = 0.5f * std::sin(6.2831855f * 1000.0f * static_cast<float>(k) / 48000.0f);
    // A constant right channel makes swapped or mixed channels visible when the left one is
    // compared.
    b.samples[2 * k + 1] = -0.25f;
  }
  ASSERT_TRUE(wav::write_wav(b, path).has_value());
  const auto info = synth_test::run_tool("soxi", {path.string()});
  ASSERT_TRUE(info.has_value()) << "soxi missing or failed";
  EXPECT_NE(info->find("Channels       : 2"), std::string::npos) << *info;
  EXPECT_NE(info->find("Sample Rate    : 48000"), std::string::npos) << *info;
  EXPECT_NE(info->find("Precision      : 16-bit"), std::string::npos) << *info;
  EXPECT_NE(info->find("24000 samples"), std::string::npos) << *info;
  EXPECT_NE(info->find("Signed Integer PCM"), std::string::npos) << *info;
  // Left channel through sox as raw 32-bit floats: compare against our own conversion.
  const auto raw = dir / "left.f32";
  ASSERT_TRUE(synth_test::run_tool("sox", {path.string(), "-t", "f32", raw.string(), "remix", "1"}).has_value());
  const auto floats = read_bytes(raw);
  ASSERT_EQ(floats.size(), 24000u * 4u);
  // One cycle is 48 samples, so index 12 is at the positive peak; 0 and 23999 are the two ends.
  for (std::size_t k : {0u, 12u, 999u, 23999u}) {
    float v;
    std::memcpy(&v, floats.data() + 4 * k, 4);
    // SoX divides 16-bit samples by 32768, while the export multiplies by 32767, so the expected
    // value goes through the integer and not straight from the input.
    EXPECT_FLOAT_EQ(v, static_cast<float>(wav::to_pcm16(b.samples[2 * k])) / 32768.0f) << k;
  }
}

TEST(WavExport, HeaderOverflowIsRefusedWithoutAFile) {
  EXPECT_TRUE(wav::pcm16_header(2147483629ull, 44100, 2).has_value());  // 36 + 2n = 0xFFFFFFFE
  // One more sample makes 36 + 2n equal 2^32, which no longer fits the 32-bit size field.
  EXPECT_FALSE(wav::pcm16_header(2147483630ull, 44100, 2).has_value());
  EXPECT_FALSE(wav::pcm16_header(10, 0xFFFFFFFFu, 2).has_value());  // byte rate overflows
  // 0x7FFFFFFF × 1 × 2 = 0xFFFFFFFE, the largest even byte rate that fits.
  EXPECT_TRUE(wav::pcm16_header(10, 0x7FFFFFFFu, 1).has_value());

  synth_test::TempDir dir;
  const auto path = dir / "huge.wav";
  // The sample rate alone makes the header impossible, so the refusal can be tested with two
  // samples instead of gigabytes.
  const auto r = wav::write_wav(AudioBuffer{{0.1f, 0.2f}, 0xFFFFFFFFu, 2}, path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, melvo_synth::IoError::Kind::InvalidData);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WavExport, OsErrorsAreReturned) {
  synth_test::TempDir dir;
  // The parent directory does not exist and must not be created on the way; the system's own error
  // comes back with its number.
  const auto r = wav::write_wav(AudioBuffer{{0.1f}, 44100, 1}, dir / "missing" / "x.wav");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, melvo_synth::IoError::Kind::Os);
  EXPECT_EQ(r.error().to_string(), "No such file or directory (os error 2)");
}

}  // namespace
