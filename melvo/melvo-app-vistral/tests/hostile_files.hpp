#pragma once
// Four small files whose mixdown once took minutes, written into a folder: the robustness tests
// load and mix them down, and bench/hostile_files_bench times them at full rate.
//   clips/score.melvo.json   10 000 tracks, each one clip naming one 1 MB WAV (250 000 float samples
//                            of a 1 kHz tone at 44.1 kHz), a clip every 0.36 beats
//   long-notes.melvo.json    10 000 tracks, each one note lasting 1e30 beats, pitches 30–89
//   short-notes.mid          65 535 tracks, each one 96-tick note
//   held-notes.mid           65 535 tracks at division 1, each a note held 0x0FFFFFFF ticks
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <base/fs.hpp>
#include <melvo_app/clipstore.hpp>
#include <melvo_core/json.hpp>
#include <melvo_midi/smf.hpp>

namespace hostile_files {

inline const char* const kClips = "clips/score.melvo.json";
inline const char* const kLongNotes = "long-notes.melvo.json";
inline const char* const kShortNotes = "short-notes.mid";
inline const char* const kHeldNotes = "held-notes.mid";

inline bool write_score(const std::filesystem::path& path, const melvo_core::score::Score& score) {
  auto text = melvo_core::json::score_to_text(score);
  return text && base::write_file(path, *text).has_value();
}

// The clip's WAV in the clip store beside `score_path`; its digest, or "" when it cannot be written.
inline std::string write_clip(const std::filesystem::path& score_path) {
  melvo_core::audio_clip::AudioClip clip;
  std::vector<float> samples(250'000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.25f * std::sin(6.2831855f * 1000.0f * static_cast<float>(i) / 44100.0f);
  clip.samples = std::move(samples);
  const std::string digest = clip.content_hash();
  const std::filesystem::path folder = melvo_app::clipstore::audio_dir(score_path);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto file = melvo_app::clipstore::clip_file_bytes(clip.samples.view(), clip.sample_rate);
  if (ec || !file || !base::write_file(folder / (digest + ".wav"), std::span<const std::uint8_t>(*file))) return "";
  return digest;
}

inline melvo_core::score::Score clips(const std::string& digest) {
  melvo_core::score::Score s;
  s.tempo_bpm = 120.0f;
  for (int i = 0; i < 10'000; ++i) {
    melvo_core::score::Track t;
    t.name = "voz " + std::to_string(i);
    melvo_core::audio_clip::AudioClip clip;
    clip.hash = digest;
    clip.start_beat = static_cast<float>(i) * 0.36f;
    t.audio = std::move(clip);
    s.tracks.push_back(std::move(t));
  }
  return s;
}

inline melvo_core::score::Score long_notes() {
  melvo_core::score::Score s;
  s.tempo_bpm = 120.0f;
  for (int i = 0; i < 10'000; ++i) {
    melvo_core::score::Track t;
    t.name = "larga " + std::to_string(i);
    t.notes.push_back(melvo_core::score::ScoreNote{static_cast<std::uint8_t>(30 + i % 60),
                                                   static_cast<float>(i % 16) * 0.25f, 1e30f, 90});
    s.tracks.push_back(std::move(t));
  }
  return s;
}

// Format 1, 65 535 tracks of one note each, `gap` ticks from its note-on to its note-off.
inline std::vector<std::uint8_t> many_track_midi(std::uint16_t division, std::uint32_t gap) {
  auto out = melvo_midi::smf::header(1, 65535, division);
  for (int t = 0; t < 65535; ++t) {
    melvo_midi::smf::TrackWriter track;
    const auto key = static_cast<std::uint8_t>(30 + t % 60);
    const auto channel = static_cast<std::uint8_t>(t % 16 == 9 ? 0 : t % 16);
    track.channel(static_cast<std::uint32_t>(t % 8), static_cast<std::uint8_t>(0x90 | channel), key, 100);
    track.channel(gap, static_cast<std::uint8_t>(0x80 | channel), key, 0);
    track.end_of_track(0);
    if (!track.append_chunk(out)) return {};
  }
  return out;
}

// Writes the four files into `dir` (created when missing); false when one cannot be written.
inline bool write_all(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir / "clips", ec);
  if (ec) return false;
  const std::filesystem::path clip_score = dir / kClips;
  const std::string digest = write_clip(clip_score);
  if (digest.empty() || !write_score(clip_score, clips(digest))) return false;
  if (!write_score(dir / kLongNotes, long_notes())) return false;
  const auto short_notes = many_track_midi(96, 96);
  const auto held = many_track_midi(1, 0x0FFFFFFF);
  return !short_notes.empty() && !held.empty() &&
         base::write_file(dir / kShortNotes, std::span<const std::uint8_t>(short_notes)).has_value() &&
         base::write_file(dir / kHeldNotes, std::span<const std::uint8_t>(held)).has_value();
}

}  // namespace hostile_files
