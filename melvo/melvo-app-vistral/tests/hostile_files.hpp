#pragma once
// Small valid files whose load and mixdown once took minutes or gigabytes, or gave samples that
// are not numbers, written into a folder: the robustness tests load and mix them down, and
// bench/hostile_files_bench times them at full rate, through the oscillators and the bank.
//   clips/score.melvo.json          10 000 tracks, each one clip naming one 1 MB WAV (250 000 float
//                                   samples of a 1 kHz tone at 44.1 kHz), a clip every 0.36 beats
//   clips-at-zero/score.melvo.json  the same 10 000 clips, all starting at beat 0
//   pitched-clip/score.melvo.json   that WAV on one track, pitched up 5 semitones
//   long-notes.melvo.json           10 000 tracks, each one note lasting 1e30 beats, pitches 30–89
//   long-notes-100k.melvo.json      one track of 100 000 notes lasting 1e30 beats, a quarter beat apart
//   many-tracks.melvo.json          10 000 tracks of one half-beat note, 0.36 beats apart
//   gain-op.melvo.json              one note lasting 1e30 beats under one Gain edit
//   gain-ops.melvo.json             the same note under 100 Gain edits
//   wave-ops.melvo.json             the same note under 100 000 edits of every kind, hundreds at once
//   wave-ops-short.melvo.json       a 20-beat note under 1 000 edits, some 25 at once
//   stacked-gains.melvo.json        a 4-beat note under 200 Gain edits of factor 1000 (the product
//                                   overflows a float)
//   huge-patch.melvo.json           notes on a patch whose every number is 3.4e38 (detune included)
//   huge-clip/score.melvo.json      100 tracks of a clip of samples of ±3e38, NaN and infinity
//   short-notes.mid                 65 535 tracks, each one 96-tick note
//   held-notes.mid                  65 535 tracks at division 1, each a note held 0x0FFFFFFF ticks
//   silent-tracks.mid               65 535 tracks, each a note starting 0x0FFFFFFF ticks in
//   slowest-tempo.mid               41 bytes: the longest beat a file can set, one 96-beat note
// and three files refused at load, each naming its field:
//   huge-volume.melvo.json          a track at volume 3.4e38
//   huge-lane.melvo.json            a volume lane point of 3.4e38
//   huge-factor.melvo.json          a Gain edit of factor 3.4e38
#include <cmath>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <base/fs.hpp>
#include <melvo_app/clipstore.hpp>
#include <melvo_core/json.hpp>
#include <melvo_midi/smf.hpp>

namespace hostile_files {

namespace ms = melvo_core::score;

inline const char* const kClips = "clips/score.melvo.json";
inline const char* const kClipsAtZero = "clips-at-zero/score.melvo.json";
inline const char* const kPitchedClip = "pitched-clip/score.melvo.json";
inline const char* const kLongNotes = "long-notes.melvo.json";
inline const char* const kLongNotes100k = "long-notes-100k.melvo.json";
inline const char* const kManyTracks = "many-tracks.melvo.json";
inline const char* const kGainOp = "gain-op.melvo.json";
inline const char* const kGainOps = "gain-ops.melvo.json";
inline const char* const kWaveOps = "wave-ops.melvo.json";
inline const char* const kWaveOpsShort = "wave-ops-short.melvo.json";
inline const char* const kStackedGains = "stacked-gains.melvo.json";
inline const char* const kHugePatch = "huge-patch.melvo.json";
inline const char* const kHugeClip = "huge-clip/score.melvo.json";
inline const char* const kShortNotes = "short-notes.mid";
inline const char* const kHeldNotes = "held-notes.mid";
inline const char* const kSilentTracks = "silent-tracks.mid";
inline const char* const kSlowestTempo = "slowest-tempo.mid";
inline const char* const kHugeVolume = "huge-volume.melvo.json";
inline const char* const kHugeLane = "huge-lane.melvo.json";
inline const char* const kHugeFactor = "huge-factor.melvo.json";

// Every file that loads, in the order the benchmark lists them; and those refused at load with the
// field each one's error names.
inline const char* const kLoading[] = {kGainOp,     kGainOps,      kWaveOps,     kWaveOpsShort, kClipsAtZero,
                                       kClips,      kManyTracks,   kLongNotes,   kLongNotes100k, kSilentTracks,
                                       kShortNotes, kHeldNotes,    kSlowestTempo, kPitchedClip,  kStackedGains,
                                       kHugePatch,  kHugeClip};
struct Refused {
  const char* file;
  const char* field;
};
inline const Refused kRefused[] = {{kHugeVolume, "tracks[0].volume"},
                                   {kHugeLane, "tracks[0].volume_automation.points[1].value"},
                                   {kHugeFactor, "tracks[0].wave.ops[0].Gain.factor"}};

inline bool write_score(const std::filesystem::path& path, const ms::Score& score) {
  auto text = melvo_core::json::score_to_text(score);
  return text && base::write_file(path, *text).has_value();
}

// A clip of `samples` at 44.1 kHz in the clip store beside `score_path`; its digest, or "" when it
// cannot be written.
inline std::string write_clip(const std::filesystem::path& score_path, std::vector<float> samples) {
  melvo_core::audio_clip::AudioClip clip;
  clip.samples = std::move(samples);
  const std::string digest = clip.content_hash();
  const std::filesystem::path folder = melvo_app::clipstore::audio_dir(score_path);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto file = melvo_app::clipstore::clip_file_bytes(clip.samples.view(), clip.sample_rate);
  if (ec || !file || !base::write_file(folder / (digest + ".wav"), std::span<const std::uint8_t>(*file))) return "";
  return digest;
}

// The 1 MB WAV: 250 000 float samples of a 1 kHz tone at 44.1 kHz.
inline std::string write_clip(const std::filesystem::path& score_path) {
  std::vector<float> samples(250'000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.25f * std::sin(6.2831855f * 1000.0f * static_cast<float>(i) / 44100.0f);
  return write_clip(score_path, std::move(samples));
}

// `count` tracks, each a clip of the digest, the i-th starting at beat i × spacing.
inline ms::Score clips(const std::string& digest, int count = 10'000, float spacing = 0.36f) {
  ms::Score s;
  s.tempo_bpm = 120.0f;
  for (int i = 0; i < count; ++i) {
    ms::Track t;
    t.name = "voz " + std::to_string(i);
    melvo_core::audio_clip::AudioClip clip;
    clip.hash = digest;
    clip.start_beat = static_cast<float>(i) * spacing;
    t.audio = std::move(clip);
    s.tracks.push_back(std::move(t));
  }
  return s;
}

// 10 000 tracks of one note each: track i, named `name` and i, holds note(i).
template <class Note>
ms::Score one_note_tracks(const char* name, Note&& note) {
  ms::Score s;
  s.tempo_bpm = 120.0f;
  for (int i = 0; i < 10'000; ++i) {
    ms::Track t;
    t.name = name + std::to_string(i);
    t.notes.push_back(note(i));
    s.tracks.push_back(std::move(t));
  }
  return s;
}

inline ms::Score long_notes() {
  return one_note_tracks("larga ", [](int i) {
    return ms::ScoreNote{static_cast<std::uint8_t>(30 + i % 60), static_cast<float>(i % 16) * 0.25f, 1e30f, 90};
  });
}

inline ms::Score many_tracks() {
  return one_note_tracks("pista ", [](int i) {
    return ms::ScoreNote{static_cast<std::uint8_t>(40 + i % 40), static_cast<float>(i) * 0.36f, 0.5f, 90};
  });
}

// One track of 100 000 notes of 1e30 beats, `apart` beats apart.
inline ms::Score long_notes_100k(float apart = 0.25f) {
  ms::Score s;
  s.tempo_bpm = 120.0f;
  ms::Track t;
  t.name = "larga";
  for (int i = 0; i < 100'000; ++i)
    t.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(36 + i % 48), apart * static_cast<float>(i), 1e30f, 100});
  s.tracks.push_back(std::move(t));
  return s;
}

// One track: a note of `beats` beats under `ops`.
inline ms::Score under_edits(float beats, std::vector<ms::WaveOp> ops) {
  ms::Score s;
  s.tempo_bpm = 120.0f;
  ms::Track t;
  t.name = "editada";
  t.notes.push_back(ms::ScoreNote{60, 0.0f, beats, 100});
  t.wave = ms::WaveLayer{std::move(ops)};
  s.tracks.push_back(std::move(t));
  return s;
}

inline ms::Score gain_ops(int count) {
  std::vector<ms::WaveOp> ops;
  for (int k = 0; k < count; ++k)
    ops.push_back(ms::Gain{static_cast<float>(k) * 0.5f, 1e30f, 0.5f + 0.005f * static_cast<float>(k)});
  return under_edits(1e30f, std::move(ops));
}

// Edits of every kind, `count` of them starting `step` beats apart and lasting `length` beats
// plus up to 49 (a silence only a hundredth of a beat), so that hundreds overlap.
inline std::vector<ms::WaveOp> mixed_edits(int count, float step, float length) {
  std::vector<ms::WaveOp> ops;
  ops.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const float from = static_cast<float>(k) * step;
    const float to = from + length + static_cast<float>(k % 50);
    switch (k % 4) {
      case 0: ops.push_back(ms::Silence{from, from + 0.01f}); break;
      case 1: ops.push_back(ms::Gain{from, to, 0.999f + 0.001f * static_cast<float>(k % 3)}); break;
      case 2: ops.push_back(ms::FadeIn{to, from}); break;
      default: ops.push_back(ms::FadeOut{from, to}); break;
    }
  }
  return ops;
}

inline ms::Score stacked_gains() {
  std::vector<ms::WaveOp> ops(200, ms::Gain{0.0f, 4.0f, 1000.0f});
  return under_edits(4.0f, std::move(ops));
}

inline ms::Score huge_patch() {
  ms::Score s;
  s.tempo_bpm = 120.0f;
  ms::Track t;
  t.name = "enorme";
  for (int i = 0; i < 8; ++i) t.notes.push_back(ms::ScoreNote{static_cast<std::uint8_t>(48 + i), 0.5f * static_cast<float>(i), 2.0f, 100});
  melvo_core::instrument::Patch p;
  p.name = "enorme";
  p.wave = melvo_core::instrument::Wave::Saw;
  p.attack = p.decay = p.sustain = p.release = p.cutoff_hz = p.detune_cents = p.gain = 3.4e38f;
  t.instrument = p;
  s.tracks.push_back(std::move(t));
  return s;
}

// A few overlapping notes on one track; `change` makes it hostile.
template <class Change>
ms::Score chord_with(Change&& change) {
  ms::Score s;
  s.tempo_bpm = 120.0f;
  ms::Track t;
  t.name = "acorde";
  for (std::uint8_t p : {60, 64, 67}) t.notes.push_back(ms::ScoreNote{p, 0.0f, 4.0f, 100});
  change(t);
  s.tracks.push_back(std::move(t));
  return s;
}

// Format 1, 65 535 tracks of one note each, `gap` ticks from its note-on to its note-off, which
// starts `delay` ticks (plus up to 7) in.
inline std::vector<std::uint8_t> many_track_midi(std::uint16_t division, std::uint32_t gap, std::uint32_t delay = 0) {
  auto out = melvo_midi::smf::header(1, 65535, division);
  for (int t = 0; t < 65535; ++t) {
    melvo_midi::smf::TrackWriter track;
    const auto key = static_cast<std::uint8_t>(30 + t % 60);
    const auto channel = static_cast<std::uint8_t>(t % 16 == 9 ? 0 : t % 16);
    const std::uint32_t start = delay == 0 ? static_cast<std::uint32_t>(t % 8) : delay;
    track.channel(start, static_cast<std::uint8_t>(0x90 | channel), key, 100);
    track.channel(gap, static_cast<std::uint8_t>(0x80 | channel), key, 0);
    track.end_of_track(0);
    if (!track.append_chunk(out)) return {};
  }
  return out;
}

// Division 1, a tempo of 0xFFFFFF microseconds a beat (3.6 beats a minute) and one note held 96
// beats: 41 bytes that ask for almost half an hour.
inline std::vector<std::uint8_t> slowest_tempo_midi() {
  melvo_midi::smf::TrackWriter track;
  const std::uint8_t tempo[3] = {0xFF, 0xFF, 0xFF};
  track.meta(0, 0x51, tempo);
  track.channel(0, 0x90, 60, 100);
  track.channel(96, 0x80, 60, 0);
  track.end_of_track(0);
  auto out = melvo_midi::smf::header(0, 1, 1);
  if (!track.append_chunk(out)) return {};
  return out;
}

inline bool write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  return !bytes.empty() && base::write_file(path, std::span<const std::uint8_t>(bytes)).has_value();
}

// A clip score in its own folder under `dir`.
inline bool write_clip_score(const std::filesystem::path& path, const std::string& digest, ms::Score score) {
  return !digest.empty() && write_score(path, score);
}

// Writes every file into `dir` (created when missing); false when one cannot be written.
inline bool write_all(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const char* sub : {"clips", "clips-at-zero", "pitched-clip", "huge-clip"}) {
    std::filesystem::create_directories(dir / sub, ec);
    if (ec) return false;
  }
  const std::string tone = write_clip(dir / kClips);
  const std::string at_zero = write_clip(dir / kClipsAtZero);
  const std::string pitched = write_clip(dir / kPitchedClip);
  ms::Score pitched_score = clips(pitched, 1);
  if (!pitched.empty()) pitched_score.tracks[0].audio->pitch_semitones = 5.0f;
  std::vector<float> huge(20'000);
  for (std::size_t i = 0; i < huge.size(); ++i) {
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {3e38f, -3e38f, std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    huge[i] = i % 100 < 5 ? special[i % 100] : 0.5f * std::sin(0.05f * static_cast<float>(i));
  }
  const std::string huge_digest = write_clip(dir / kHugeClip, std::move(huge));
  return write_clip_score(dir / kClips, tone, clips(tone)) &&
         write_clip_score(dir / kClipsAtZero, at_zero, clips(at_zero, 10'000, 0.0f)) &&
         write_clip_score(dir / kPitchedClip, pitched, pitched_score) &&
         write_clip_score(dir / kHugeClip, huge_digest, clips(huge_digest, 100, 0.0f)) &&
         write_score(dir / kLongNotes, long_notes()) && write_score(dir / kLongNotes100k, long_notes_100k()) &&
         write_score(dir / kManyTracks, many_tracks()) && write_score(dir / kGainOp, gain_ops(1)) &&
         write_score(dir / kGainOps, gain_ops(100)) &&
         write_score(dir / kWaveOps, under_edits(1e30f, mixed_edits(100'000, 0.036f, 4.0f))) &&
         write_score(dir / kWaveOpsShort, under_edits(20.0f, mixed_edits(1'000, 0.02f, 0.5f))) &&
         write_score(dir / kStackedGains, stacked_gains()) && write_score(dir / kHugePatch, huge_patch()) &&
         write_score(dir / kHugeVolume, chord_with([](ms::Track& t) { t.volume = 3.4e38f; })) &&
         write_score(dir / kHugeLane, chord_with([](ms::Track& t) {
           t.volume_automation = ms::AutomationLane{{{0.0f, 1.0f}, {2.0f, 3.4e38f}}};
         })) &&
         write_score(dir / kHugeFactor, chord_with([](ms::Track& t) { t.wave = ms::WaveLayer{{ms::Gain{0.0f, 4.0f, 3.4e38f}}}; })) &&
         write_bytes(dir / kShortNotes, many_track_midi(96, 96)) &&
         write_bytes(dir / kHeldNotes, many_track_midi(1, 0x0FFFFFFF)) &&
         write_bytes(dir / kSilentTracks, many_track_midi(96, 0x0FFFFFFF, 0x0FFFFFFF)) &&
         write_bytes(dir / kSlowestTempo, slowest_tempo_midi());
}

}  // namespace hostile_files
