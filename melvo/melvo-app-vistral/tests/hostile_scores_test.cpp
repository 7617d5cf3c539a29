// Small valid files that once made a load and mixdown take minutes or gigabytes. Each is made
// here; the renders run at low rates so the half-hour bound stays cheap under the sanitizers, and
// the checks are the lengths and what is shared. How long they take at 44.1 kHz is a benchmark
// figure (bench/robust_files_bench).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <base/fs.hpp>
#include <melvo_app/clipstore.hpp>
#include <melvo_app/io.hpp>
#include <melvo_app_vistral/audio.hpp>
#include <melvo_core/json.hpp>
#include <melvo_midi/midi.hpp>
#include <melvo_midi/smf.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>

#include "hostile_files.hpp"

namespace {

namespace au = melvo_app_vistral::audio;
namespace ms = melvo_core::score;
namespace fs = std::filesystem;
using melvo_synth::audio::AudioBuffer;
namespace audio = melvo_synth::audio;
using melvo_synth::renderer::max_render_frames;

class HostileDir {
 public:
  HostileDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("melvo-hostile-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~HostileDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

ms::Score long_notes(int count) {
  ms::Score s;
  ms::Track t;
  t.name = "larga";
  for (int i = 0; i < count; ++i)
    t.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(36 + i % 48), 0.25f * static_cast<float>(i), 1e30f, 100});
  s.tracks.push_back(t);
  return s;
}

TEST(HostileScores, NotesLastingForEverStopAtTheLongestRender) {
  constexpr std::uint32_t kRate = 100;
  const AudioBuffer one = au::render_with_wave(long_notes(1), std::nullopt, kRate);
  EXPECT_EQ(one.frames(), max_render_frames(kRate));
  // A thousand of them: only 256 sound at once, the oldest giving way as the others start.
  const ms::Score many = long_notes(1000);
  const auto cuts = melvo_synth::renderer::OscRenderer(kRate).voice_cuts(many);
  ASSERT_EQ(cuts.size(), 1u);
  std::size_t cut = 0;
  for (std::size_t c : cuts[0]) cut += c != melvo_synth::renderer::OscRenderer::kNoCut ? 1 : 0;
  EXPECT_EQ(cut, 1000u - 256u);
  const AudioBuffer all = au::render_with_wave(many, std::nullopt, kRate);
  EXPECT_EQ(all.frames(), max_render_frames(kRate));
  EXPECT_GT(all.peak(), 0.1f);
}

TEST(HostileScores, MidiWithDivisionZeroAndHugeDeltas) {
  // Format 0 at division 0 (read as one tick a beat): 40 notes on 16 channels held for 2^27
  // ticks, and notes far past the longest render.
  melvo_midi::smf::TrackWriter track;
  for (int k = 0; k < 40; ++k)
    track.channel(1, static_cast<std::uint8_t>(0x90 | (k % 16)), static_cast<std::uint8_t>(30 + k), 100);
  for (int k = 0; k < 40; ++k)
    track.channel(k == 0 ? 1u << 27 : 0u, static_cast<std::uint8_t>(0x80 | (k % 16)), static_cast<std::uint8_t>(30 + k), 0);
  for (int k = 0; k < 100; ++k) {
    track.channel(0x0FFFFFFF, 0x91, 60, 90);
    track.channel(0x0FFFFFFF, 0x81, 60, 0);
  }
  track.end_of_track(0);
  auto file = melvo_midi::smf::header(0, 1, 0);
  ASSERT_TRUE(track.append_chunk(file));
  EXPECT_LT(file.size(), 2000u);
  const auto score = melvo_midi::from_smf(file);
  ASSERT_TRUE(score.has_value()) << score.error().to_string();
  EXPECT_EQ(score->tracks.size(), 16u);
  const AudioBuffer out = au::render_with_wave(*score, std::nullopt, 100);
  EXPECT_EQ(out.frames(), max_render_frames(100));
}

// A score file whose `clips` tracks all name one WAV of `samples` samples in its audio folder,
// starting `spacing` beats apart.
fs::path clip_score(const HostileDir& dir, int clips, std::size_t samples, float spacing) {
  melvo_core::audio_clip::AudioClip clip;
  std::vector<float> v(samples);
  for (std::size_t i = 0; i < samples; ++i) v[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  clip.samples = std::move(v);
  clip.sample_rate = 8000;
  const std::string digest = clip.content_hash();
  const fs::path path = dir / "score.melvo.json";
  const fs::path folder = melvo_app::clipstore::audio_dir(path);
  fs::create_directories(folder);
  const auto bytes = melvo_app::clipstore::clip_file_bytes(clip.samples.view(), clip.sample_rate);
  EXPECT_TRUE(base::write_file(folder / (digest + ".wav"), std::span<const std::uint8_t>(*bytes)));
  ms::Score s;
  for (int i = 0; i < clips; ++i) {
    ms::Track t;
    t.name = "voz";
    t.audio = melvo_core::audio_clip::AudioClip{};
    t.audio->hash = digest;
    t.audio->sample_rate = 8000;
    t.audio->start_beat = spacing * static_cast<float>(i);
    s.tracks.push_back(std::move(t));
  }
  EXPECT_TRUE(base::write_file(path, melvo_core::json::score_to_text(s).value()));
  return path;
}

TEST(HostileScores, AThousandClipsOfOneFileSpreadOverHalfAnHour) {
  HostileDir dir;
  const auto loaded = melvo_app::io::load_score(clip_score(dir, 1000, 4000, 3.6f));
  ASSERT_TRUE(loaded.has_value());
  for (const auto& t : loaded->tracks) {
    ASSERT_EQ(t.audio->samples.size(), 4000u);
    EXPECT_TRUE(t.audio->samples.shares_storage_with(loaded->tracks[0].audio->samples));
  }
  // Rendered at 4 kHz: every clip resampled once, each track holding only its own clip.
  const AudioBuffer out = au::render_with_wave(*loaded, std::nullopt, 4000);
  // As long as the last track's own render: its clip, then the oscillators' release and margin.
  const std::size_t last_start = static_cast<std::size_t>(3.6f * 999.0f * 0.5f * 4000.0f);
  EXPECT_EQ(out.frames(), last_start + 2000 + 600);
  EXPECT_LE(out.frames(), max_render_frames(4000));
  EXPECT_GT(out.peak(), 0.1f);
}

TEST(HostileScores, ThousandsOfShortTracksThroughTheBank) {
  // Past 225 tracks another synthesiser starts, each playing only the stretch its tracks sound in.
  auto bank = melvo_synth::soundfont::SoundFont::load("/usr/share/sounds/sf2/TimGM6mb.sf2");
  ASSERT_TRUE(bank.has_value()) << bank.error().to_string();
  ms::Score s;
  for (int i = 0; i < 2'000; ++i) {
    ms::Track t;
    t.name = "pista";
    t.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(40 + i % 40), 0.01f * static_cast<float>(i), 0.5f, 90});
    s.tracks.push_back(std::move(t));
  }
  au::MultiProgramRenderer r(*bank, 16000);
  r.tail_seconds = 0.5f;
  const AudioBuffer out = au::render_score(s, r, 16000);
  // The last note starts at beat 19.99 and ends half a beat later, then the tail.
  EXPECT_EQ(out.frames(), static_cast<std::size_t>((19.99f + 0.5f) * 0.5f * 16000.0f) + 8000);
  EXPECT_GT(out.peak(), 0.01f);
}

// The files of bench/hostile_files_bench, as written: each loads, mixes down within the longest
// render to samples that are all numbers, at most full scale, and sounds unless it is silent by
// design; the three holding a gain beyond reason are refused at load, naming the field. At full
// rate each takes seconds (the benchmark's figures).
std::optional<ms::Score> load_file(const fs::path& path) {
  if (!path.string().ends_with(".mid")) {
    auto s = melvo_app::io::load_score(path);
    return s ? std::optional<ms::Score>(std::move(*s)) : std::nullopt;
  }
  auto bytes = base::read_file(path, 64u << 20);
  if (!bytes) return std::nullopt;
  auto s = melvo_midi::from_smf(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  return s ? std::optional<ms::Score>(std::move(*s)) : std::nullopt;
}

std::size_t not_numbers(const AudioBuffer& b) {
  std::size_t n = 0;
  for (float x : b.samples) n += std::isfinite(x) ? 0 : 1;
  return n;
}

TEST(HostileScores, TheBenchmarkFilesLoadAndMixDownToNumbers) {
  HostileDir dir;
  const fs::path folder = dir / "files";
  ASSERT_TRUE(hostile_files::write_all(folder));
  constexpr std::uint32_t kLow = 4000;  // above the clips' 1 kHz tone twice over
  // Kept from the loop for the checks after it, rather than loaded and rendered again: the render
  // of the notes held to the end and the short notes' score.
  std::optional<AudioBuffer> held;
  std::optional<ms::Score> short_notes;
  for (const char* name : hostile_files::kLoading) {
    SCOPED_TRACE(name);
    auto score = load_file(folder / name);
    ASSERT_TRUE(score.has_value());
    AudioBuffer out = au::render_with_wave(*score, std::nullopt, kLow);
    EXPECT_GT(out.frames(), 0u);
    EXPECT_LE(out.frames(), max_render_frames(kLow));
    EXPECT_EQ(not_numbers(out), 0u);
    EXPECT_LE(out.peak(), 1.0f);
    if (std::string_view(name) != hostile_files::kSilentTracks) {
      EXPECT_GT(out.peak(), 0.01f);
    }
    if (std::string_view(name) == hostile_files::kStackedGains) {
      // Under gains whose product leaves the float range (its first four beats) the note is
      // silence; its release after them sounds.
      const std::size_t under = 2 * kLow * 2;
      ASSERT_GT(out.samples.size(), under);
      EXPECT_EQ(audio::peak_of(std::span<const float>(out.samples.data(), under)), 0.0f);
    }
    if (std::string_view(name) == hostile_files::kLongNotes) held = std::move(out);
    if (std::string_view(name) == hostile_files::kShortNotes) short_notes = std::move(score);
  }
  for (const auto& refused : hostile_files::kRefused) {
    SCOPED_TRACE(refused.file);
    const auto s = melvo_app::io::load_score(folder / refused.file);
    ASSERT_FALSE(s.has_value());
    const std::string text = s.error().to_string();
    EXPECT_NE(text.find("`3.4e38` above 1000 for a gain in `" + std::string(refused.field) + "`"), std::string::npos)
        << text;
  }
  // The notes held to the end sound to the end.
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->frames(), max_render_frames(kLow));
  float tail = 0.0f;
  for (std::size_t k = held->samples.size() - 2 * kLow; k < held->samples.size(); ++k) tail = std::fmax(tail, std::fabs(held->samples[k]));
  EXPECT_GT(tail, 0.01f);
  // Through the bank, past one synthesiser's tracks: 65 535 short notes at once play as 256.
  auto bank = melvo_synth::soundfont::SoundFont::load("/usr/share/sounds/sf2/TimGM6mb.sf2");
  ASSERT_TRUE(bank.has_value());
  au::MultiProgramRenderer r(*bank, 16000);
  r.tail_seconds = 0.5f;
  ASSERT_TRUE(short_notes.has_value());
  const AudioBuffer sf = au::render_with_wave(*short_notes, r, 16000);
  EXPECT_GT(sf.peak(), 0.01f);
  EXPECT_LT(sf.frames(), 16000u * 2);
  // The files of huge values through the bank too (the bank plays no patch; its clips and edits
  // are the mixdown's). Under the stacked gains the note is silence; what sounds is its release.
  for (const char* name : {hostile_files::kStackedGains, hostile_files::kHugePatch, hostile_files::kHugeClip}) {
    SCOPED_TRACE(name);
    const auto score = load_file(folder / name);
    ASSERT_TRUE(score.has_value());
    const AudioBuffer out = au::render_with_wave(*score, r, 16000);
    EXPECT_EQ(not_numbers(out), 0u);
    EXPECT_GT(out.peak(), std::string_view(name) == hostile_files::kStackedGains ? 0.0f : 0.01f);
  }
}

}  // namespace
