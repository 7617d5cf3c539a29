// WAV files written as the render is made: the same bytes as the render made whole in memory and
// written by write_wav, through the oscillators and the bank, quiet and clipping, with and without
// the master effects; and the spool's own refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <melvo_core/instrument.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>
#include <melvo_synth/wav.hpp>

#include "synth_support.hpp"

namespace {

namespace ms = melvo_core::score;
namespace wav = melvo_synth::wav;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

ms::ScoreNote note(int pitch, float start, float duration, int velocity = 100) {
  return ms::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, duration, static_cast<std::uint8_t>(velocity));
}

// `tracks` tracks over `bars` bars at `volume`; the first has a filtered patch.
ms::Score song(int tracks, int bars, float volume) {
  ms::Score s;
  s.tempo_bpm = 150.0f;
  for (int t = 0; t < tracks; ++t) {
    ms::Track track;
    track.volume = volume;
    track.pan = static_cast<float>(t % 3) * 0.5f - 0.5f;
    if (t == 0) {
      melvo_core::instrument::Patch p;
      p.wave = melvo_core::instrument::Wave::Saw;
      p.cutoff_hz = 1800.0f;
      p.release = 0.2f;
      track.instrument = p;
    }
    for (int b = 0; b < bars; ++b)
      for (int i = 0; i < 4; ++i)
        track.add(note(48 + (t * 7 + b * 5 + i * 3) % 30, static_cast<float>(4 * b + i) + 0.1f * static_cast<float>(t),
                       0.8f + 0.3f * static_cast<float>(i % 2)));
    s.tracks.push_back(track);
  }
  return s;
}

ms::Score with_effects(ms::Score s) {
  s.master_delay = ms::DelayParams{0.5f, 0.5f, 0.4f};
  s.master_reverb = ms::ReverbParams{0.7f, 0.3f, 0.35f};
  return s;
}

struct Case {
  std::string name;
  ms::Score score;
};

std::vector<Case> scores() {
  return {
      {"quiet", song(3, 6, 0.2f)},
      {"quiet with master effects", with_effects(song(3, 6, 0.2f))},
      {"clipping, scaled down", song(6, 6, 1.5f)},
      {"clipping with master effects", with_effects(song(6, 6, 1.5f))},
      {"no tracks", ms::Score{}},
  };
}

TEST(StreamedWav, OscillatorFileIsTheWholeRendersFile) {
  synth_test::TempDir dir;
  bool clipped = false;
  for (const Case& c : scores()) {
    for (std::uint32_t rate : {8000u, 44100u}) {
      SCOPED_TRACE(c.name + " at " + std::to_string(rate));
      const melvo_synth::renderer::OscRenderer r(rate);
      const auto whole = r.render(c.score);
      clipped = clipped || whole.peak() > 0.999f;
      ASSERT_TRUE(wav::write_wav(whole, dir / "whole.wav"));
      ASSERT_TRUE(r.write_wav(c.score, dir / "streamed.wav"));
      EXPECT_EQ(synth_test::read_bytes(dir / "streamed.wav"), synth_test::read_bytes(dir / "whole.wav"));
    }
  }
  EXPECT_TRUE(clipped) << "some case must go through the scaling";
}

TEST(StreamedWav, BankFileIsTheWholeRendersFile) {
  auto bank = melvo_synth::soundfont::SoundFont::load("/usr/share/sounds/sf2/TimGM6mb.sf2");
  ASSERT_TRUE(bank) << bank.error().to_string();
  synth_test::TempDir dir;
  std::vector<Case> cases = scores();
  // Past one synthesiser's tracks, and at a rate the synthesiser does not run at: rendered whole.
  cases.push_back({"230 tracks", song(230, 1, 0.3f)});
  cases.push_back({"at 8000 Hz", song(3, 4, 0.5f)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiProgramRenderer r(*bank, c.name == "at 8000 Hz" ? 8000 : 44100);
    r.tail_seconds = 0.5f;
    for (std::size_t i = 0; i < c.score.tracks.size(); ++i)
      r = std::move(r).with_track_program(i, static_cast<std::uint8_t>(i * 11 % 100));
    ASSERT_TRUE(wav::write_wav(r.render(c.score), dir / "whole.wav"));
    ASSERT_TRUE(r.write_wav(c.score, dir / "streamed.wav"));
    EXPECT_EQ(synth_test::read_bytes(dir / "streamed.wav"), synth_test::read_bytes(dir / "whole.wav"));
  }
}

TEST(StreamedWav, TheSpoolRefusesWhatTheHeaderCannotHoldAndReportsFailures) {
  synth_test::TempDir dir;
  // Too large for the 32-bit sizes: refused before a file exists.
  auto big = wav::WavSpool::create(dir / "big.wav", std::uint64_t{1} << 31, 44100, 2);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().to_string(), "WAV demasiado grande: sus tamaños no caben en la cabecera de 32 bits");
  EXPECT_FALSE(std::filesystem::exists(dir / "big.wav"));
  // A folder that does not exist.
  EXPECT_FALSE(wav::WavSpool::create(dir / "no" / "such.wav", 4, 44100, 2));
  // More samples than announced.
  auto spool = wav::WavSpool::create(dir / "short.wav", 4, 44100, 2);
  ASSERT_TRUE(spool);
  const std::vector<float> six(6, 0.25f);
  EXPECT_FALSE(spool->append(six));
  const std::vector<float> four{0.5f, -2.0f, 1.0f, 0.0f};
  ASSERT_TRUE(spool->append(four));
  ASSERT_TRUE(spool->finish(2.0f));
  // The four samples halved, as a whole buffer with that peak is scaled.
  const melvo_synth::audio::AudioBuffer halved{{0.25f, -1.0f, 0.5f, 0.0f}, 44100, 2};
  ASSERT_TRUE(wav::write_wav(halved, dir / "expected.wav"));
  EXPECT_EQ(synth_test::read_bytes(dir / "short.wav"), synth_test::read_bytes(dir / "expected.wav"));
}

TEST(StreamedWav, TheSpoolTakesPiecesOfAnySizeAcrossItsBlocks) {
  synth_test::TempDir dir;
  // Several of the spool's blocks of samples, in pieces of changing sizes, one larger than a block.
  std::vector<float> samples(3 * 65536 + 17);
  std::uint32_t seed = 99;
  for (float& x : samples) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f * 1.25f;
  }
  const std::size_t pieces[] = {1, 4410, 65535, 70000, 3, 20000};
  for (const bool clipping : {false, true}) {
    SCOPED_TRACE(clipping ? "clipping" : "quiet");
    std::vector<float> in = samples;
    if (!clipping)
      for (float& x : in) x *= 0.75f;
    melvo_synth::audio::AudioBuffer whole{in, 44100, 2};
    const float peak = whole.peak();
    ASSERT_EQ(peak > 1.0f, clipping);
    whole.normalize_if_clipping();
    ASSERT_TRUE(wav::write_wav(whole, dir / "whole.wav"));
    auto spool = wav::WavSpool::create(dir / "spooled.wav", in.size(), 44100, 2);
    ASSERT_TRUE(spool);
    std::size_t at = 0;
    for (std::size_t i = 0; at < in.size(); ++i) {
      const std::size_t n = std::min(pieces[i % std::size(pieces)], in.size() - at);
      ASSERT_TRUE(spool->append(std::span<const float>(in.data() + at, n)));
      at += n;
    }
    ASSERT_TRUE(spool->finish(peak));
    EXPECT_EQ(synth_test::read_bytes(dir / "spooled.wav"), synth_test::read_bytes(dir / "whole.wav"));
  }
}

}  // namespace
