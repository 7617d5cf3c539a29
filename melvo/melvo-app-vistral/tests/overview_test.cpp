#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <melvo_app_vistral/overview.hpp>
#include <melvo_core/score.hpp>
#include <melvo_synth/voice.hpp>
#include <melvo_synth/voice_cache.hpp>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace ov = melvo_app_vistral::overview;
namespace ms = melvo_core::score;

constexpr std::uint32_t kRate = 16000;  // the analysis rate: clips at this rate are not resampled

ms::Track notes_track(std::vector<ms::ScoreNote> notes) {
  ms::Track t;
  t.name = "notas";
  for (const auto& n : notes) t.add(n);
  return t;
}

ms::Track clip_track(std::vector<float> samples, float start_beat, std::uint32_t rate = kRate) {
  ms::Track t;
  t.name = "voz";
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = std::move(samples);
  clip.sample_rate = rate;
  clip.start_beat = start_beat;
  t.audio = std::move(clip);
  return t;
}

ms::Score score_of(std::vector<ms::Track> tracks, float tempo = 120.0f) {
  ms::Score s;
  s.tempo_bpm = tempo;
  for (auto& t : tracks) s.add_track(std::move(t));
  return s;
}

ms::ScoreNote note(std::uint8_t pitch, float start, float duration) {
  return ms::ScoreNote::make(pitch, start, duration, 100);
}

// A voice-like tone with harmonics, so the pitch analysis finds periods.
std::vector<float> voice(std::size_t n, float hz = 220.0f) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kRate;
    const float w = 2.0f * std::numbers::pi_v<float> * hz * t;
    x[i] = 0.5f * std::sin(w) + 0.25f * std::sin(2 * w) + 0.1f * std::sin(3 * w);
  }
  return x;
}

float largest(const std::vector<float>& v, std::size_t from = 0, std::size_t to = ov::kOndaBins) {
  return *std::max_element(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
}

bool all_zero(const std::vector<float>& v, std::size_t from = 0, std::size_t to = ov::kOndaBins) {
  return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to),
                     [](float x) { return x == 0.0f; });
}

TEST(OndaPeaks, NothingToDrawGivesZeros) {
  struct Case {
    const char* what;
    ms::Score score;
    std::size_t index;
  };
  const Case cases[] = {
      {"no tracks", ms::Score{}, 0},
      {"index equal to the track count", score_of({notes_track({note(60, 0, 1)})}), 1},
      {"huge index", score_of({notes_track({note(60, 0, 1)})}), SIZE_MAX},
      {"track without notes or clip", score_of({notes_track({})}), 0},
      {"clip without samples", score_of({clip_track({}, 0)}), 0},
      {"silent clip", score_of({clip_track(std::vector<float>(8000, 0.0f), 0)}), 0},
  };
  for (const Case& c : cases) {
    const auto peaks = ov::compute_onda_peaks(c.score, c.index);
    ASSERT_EQ(peaks.size(), ov::kOndaBins) << c.what;
    EXPECT_TRUE(all_zero(peaks)) << c.what;
  }
}

TEST(OndaPeaks, OneNoteIsScaledToExactlyOne) {
  // One beat at 120 BPM = 8000 frames, 1600 of release and 800 of tail: 10 400 frames, 6.5 per bin.
  const auto peaks = ov::compute_onda_peaks(score_of({notes_track({note(69, 0, 1)})}), 0);
  EXPECT_EQ(largest(peaks), 1.0f);
  EXPECT_GT(peaks[10], 0.1f);
  EXPECT_GT(peaks[1470], 0.0f);        // the release, up to frame 9600 (bin 1476)
  EXPECT_TRUE(all_zero(peaks, 1478));  // the silent tail
  for (const float v : peaks) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(OndaPeaks, MixerFlagsDoNotBlankThePicture) {
  const ms::Track plain = notes_track({note(60, 0, 2), note(67, 1, 2)});
  const auto reference = ov::compute_onda_peaks(score_of({plain}), 0);
  ASSERT_EQ(largest(reference), 1.0f);

  ms::Track muted = plain;
  muted.mute = true;
  ms::Track soloed = notes_track({note(40, 0, 1)});
  soloed.solo = true;
  // Track 0 muted; track 1 beside a soloed track 2; both still get the full picture.
  const ms::Score s = score_of({muted, plain, soloed});
  EXPECT_EQ(ov::compute_onda_peaks(s, 0), reference);
  EXPECT_EQ(ov::compute_onda_peaks(s, 1), reference);
  // Other tracks never reach the picture.
  EXPECT_EQ(ov::compute_onda_peaks(score_of({plain, soloed}), 0), reference);
}

TEST(OndaPeaks, TempoNotAboveOneIsOneBeatPerMinute) {
  // At 1 BPM a note of 0.01 beats lasts 0.6 s.
  const auto reference = ov::compute_onda_peaks(score_of({notes_track({note(60, 0, 0.01f)})}, 1.0f), 0);
  ASSERT_EQ(largest(reference), 1.0f);
  for (const float tempo : {0.0f, -3.0f, 0.5f, std::nanf("")}) {
    EXPECT_EQ(ov::compute_onda_peaks(score_of({notes_track({note(60, 0, 0.01f)})}, tempo), 0), reference)
        << "tempo " << tempo;
  }
  // Against a real tempo the note is 60 times shorter: most of the picture is the silent tail.
  const auto fast = ov::compute_onda_peaks(score_of({notes_track({note(60, 0, 0.01f)})}, 60.0f), 0);
  EXPECT_NE(fast, reference);
}

TEST(OndaPeaks, ClipPlacement) {
  const std::vector<float> flat(kRate, 0.5f);  // one second, constant
  // Beat −2 starts at offset 0: the clip alone spans the whole picture (the render is only its
  // 0.15 s tail), so every bin holds it.
  const auto early = ov::compute_onda_peaks(score_of({clip_track(flat, -2.0f)}), 0);
  EXPECT_TRUE(std::all_of(early.begin(), early.end(), [](float v) { return v == 1.0f; }));

  // At beat 0 the render lasts 1.15 s, the clip fills the first 16 000 of 18 400 frames.
  const auto at_zero = ov::compute_onda_peaks(score_of({clip_track(flat, 0.0f)}), 0);
  EXPECT_TRUE(std::all_of(at_zero.begin(), at_zero.begin() + 1392, [](float v) { return v == 1.0f; }));
  EXPECT_TRUE(all_zero(at_zero, 1392));

  // A 44.1 kHz clip is resampled first: the same second of sound, the same picture.
  const auto resampled =
      ov::compute_onda_peaks(score_of({clip_track(std::vector<float>(44100, 0.5f), 0.0f, 44100)}), 0);
  ASSERT_EQ(resampled.size(), at_zero.size());
  for (std::size_t b = 0; b < at_zero.size(); ++b) EXPECT_NEAR(resampled[b], at_zero[b], 0.000001f) << "bin " << b;

  // A NaN start counts as 0; the picture is that of a clip at the start.
  const auto nan_start = ov::compute_onda_peaks(score_of({clip_track(flat, std::nanf(""))}), 0);
  EXPECT_EQ(nan_start, early);
}

TEST(OndaPeaks, ShiftAboveOneThousandthOfASemitoneOnly) {
  const std::vector<float> take = voice(kRate / 2);
  const auto peaks_with = [&](float pitch, const std::vector<float>& samples) {
    ms::Track t = clip_track(samples, 0.0f);
    t.audio->pitch_semitones = pitch;
    return ov::compute_onda_peaks(score_of({t}), 0);
  };
  const auto unshifted = peaks_with(0.0f, take);
  EXPECT_EQ(peaks_with(0.0005f, take), unshifted);

  // 0.002 semitones: the picture of the samples psola_shift gives, drawn unshifted.
  const std::vector<float> direct = melvo_synth::voice::psola_shift(take, kRate, 0.002f, 0.0f);
  ASSERT_NE(direct, take);
  const auto shifted = peaks_with(0.002f, take);
  EXPECT_EQ(shifted, peaks_with(0.0f, direct));
  EXPECT_NE(shifted, unshifted);

  // The formant shift alone counts too.
  ms::Track formant = clip_track(take, 0.0f);
  formant.audio->formant_semitones = -3.0f;
  EXPECT_EQ(ov::compute_onda_peaks(score_of({formant}), 0),
            peaks_with(0.0f, melvo_synth::voice::psola_shift(take, kRate, 0.0f, -3.0f)));
}

TEST(OndaPeaks, SecondPictureOfAnUnchangedClipReusesTheShift) {
  ms::Track t = clip_track(voice(kRate), 0.0f);
  t.audio->pitch_semitones = 3.0f;
  const ms::Score s = score_of({t});
  auto& cache = melvo_synth::voice::clip_cache();
  const auto first = ov::compute_onda_peaks(s, 0);
  const auto before = cache.stats();
  const auto second = ov::compute_onda_peaks(s, 0);
  const auto after = cache.stats();
  EXPECT_EQ(first, second);
  EXPECT_EQ(after.hits, before.hits + 1);
  EXPECT_EQ(after.misses, before.misses);
}

// 12 beats at 120 BPM: 96 000 frames of sound plus the 2 400-frame tail, 61.5 frames per bin.
// Beats 4 … 8 are frames 32 000 … 64 000: bins 521 … 1039 lie wholly inside them.
TEST(OndaPeaks, WaveEditsShapeNotesAndClipAlike) {
  ms::Track notes = notes_track({note(57, 0, 12)});
  ms::Track clip = clip_track(std::vector<float>(96000, 0.5f), 0.0f);
  for (ms::Track* t : {&notes, &clip}) {
    ms::Track edited = *t;
    edited.wave = ms::WaveLayer{{ms::Silence{8.0f, 4.0f}}};  // either order
    const auto peaks = ov::compute_onda_peaks(score_of({edited}), 0);
    SCOPED_TRACE(t->name);
    EXPECT_TRUE(all_zero(peaks, 521, 1040));
    EXPECT_GT(peaks[519], 0.5f);
    EXPECT_GT(peaks[1041], 0.5f);
    EXPECT_EQ(largest(peaks), 1.0f);
  }
}

TEST(OndaPeaks, GainEditHalvesItsRangeBeforeScaling) {
  // Clip: 0.5 everywhere, × 0.5 over beats 0 … 4, so the bins hold 0.25 then 0.5 before scaling.
  ms::Track clip = clip_track(std::vector<float>(64000, 0.5f), 0.0f);
  clip.wave = ms::WaveLayer{{ms::Gain{0.0f, 4.0f, 0.5f}}};
  const auto c = ov::compute_onda_peaks(score_of({clip}), 0);
  // 66 400 frames: beat 4 is frame 32 000, bin 771.08.
  EXPECT_TRUE(std::all_of(c.begin(), c.begin() + 771, [](float v) { return v == 0.5f; }));
  EXPECT_TRUE(std::all_of(c.begin() + 772, c.begin() + 1542, [](float v) { return v == 1.0f; }));

  // Notes: the same note at beats 0 and 4; the first one's bins are half of the second's.
  ms::Track notes = notes_track({note(64, 0, 2), note(64, 4, 2)});
  const auto plain = ov::compute_onda_peaks(score_of({notes}), 0);
  notes.wave = ms::WaveLayer{{ms::Gain{0.0f, 4.0f, 0.5f}}};
  const auto halved = ov::compute_onda_peaks(score_of({notes}), 0);
  // 50 400 frames; the first note and its release end at frame 17 600 (bin 558), the second
  // starts at frame 32 000 (bin 1015).
  const float first_plain = largest(plain, 0, 560);
  const float second_plain = largest(plain, 1015);
  ASSERT_NEAR(first_plain, second_plain, 0.001f);  // two equal notes
  EXPECT_EQ(largest(halved, 1015), 1.0f);
  EXPECT_NEAR(largest(halved, 0, 560), 0.5f * first_plain / second_plain, 0.000001f);
  EXPECT_TRUE(all_zero(halved, 560, 1015));
}

}  // namespace
