// Small valid files that used to make a load and mixdown take minutes or gigabytes.
//
// Whole-process modes, to time each file as the application would load and mix it down:
//   robust_files_bench --fixtures DIR           writes the files below into DIR (created when
//                                               missing)
//   robust_files_bench --render FILE [--sf2 BANK]
//                                               loads FILE (score JSON with its clips, or MIDI)
//                                               and mixes it down at 44.1 kHz, through the bank
//                                               when one is given; prints frames and peak
// Files: long-note.melvo.json (one note lasting 1e30 beats), long-notes.melvo.json (1 000 of
// them), long-notes-square.melvo.json (the same on a filtered, detuned square patch), division0.mid (division 0, notes held for 2^27 ticks), shared-clips/score.melvo.json
// (1 000 clips naming one 250 KB WAV, spread over 30 minutes), many-clips/score.melvo.json
// (10 000 clips naming one 1 MB WAV), many-tracks.melvo.json (10 000 tracks of one short note, for
// the SoundFont).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <base/fs.hpp>
#include <melvo_app/clipstore.hpp>
#include <melvo_app/io.hpp>
#include <melvo_app_vistral/audio.hpp>
#include <melvo_core/instrument.hpp>
#include <melvo_core/json.hpp>
#include <melvo_midi/midi.hpp>
#include <melvo_midi/smf.hpp>

#include "score_or_midi.hpp"

namespace {

namespace fs = std::filesystem;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

bool write_score(const fs::path& path, const Score& score) {
  auto text = melvo_core::json::score_to_text(score);
  return text && base::write_file(path, *text).has_value();
}

// A WAV clip file of `bytes` bytes in the clip store beside `score_path`; returns its digest.
std::string write_clip(const fs::path& score_path, std::size_t bytes) {
  melvo_core::audio_clip::AudioClip clip;
  std::vector<float> samples((bytes - 44) / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(static_cast<float>(i) * 0.05f);
  clip.samples = std::move(samples);
  const std::string digest = clip.content_hash();
  const fs::path folder = melvo_app::clipstore::audio_dir(score_path);
  fs::create_directories(folder);
  const auto file = melvo_app::clipstore::clip_file_bytes(clip.samples.view(), clip.sample_rate);
  if (!file || !base::write_file(folder / (digest + ".wav"), std::span<const std::uint8_t>(*file))) std::abort();
  return digest;
}

Score clips_score(const std::string& digest, int clips, float spacing_beats) {
  Score s;
  s.tempo_bpm = 120.0f;
  for (int i = 0; i < clips; ++i) {
    Track t;
    t.name = "voz " + std::to_string(i);
    melvo_core::audio_clip::AudioClip clip;
    clip.hash = digest;
    clip.start_beat = static_cast<float>(i) * spacing_beats;
    t.audio = std::move(clip);
    s.tracks.push_back(std::move(t));
  }
  return s;
}

// Format 0, division 0: 170 notes over the 16 channels start one tick apart and are released
// 2^27 ticks later.
std::vector<std::uint8_t> division0_midi() {
  melvo_midi::smf::TrackWriter track;
  for (int k = 0; k < 170; ++k)
    track.channel(1, static_cast<std::uint8_t>(0x90 | (k % 16)), static_cast<std::uint8_t>(30 + k % 70), 100);
  for (int k = 0; k < 170; ++k)
    track.channel(k == 0 ? (1u << 27) : 0u, static_cast<std::uint8_t>(0x80 | (k % 16)),
                  static_cast<std::uint8_t>(30 + k % 70), 0);
  track.end_of_track(0);
  auto out = melvo_midi::smf::header(0, 1, 0);
  if (!track.append_chunk(out)) std::abort();
  return out;
}

int write_fixtures(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  Score one;
  one.tempo_bpm = 120.0f;
  Track t;
  t.name = "larga";
  t.notes.push_back(ScoreNote{60, 0.0f, 1e30f, 100});
  one.tracks.push_back(t);
  if (!write_score(dir / "long-note.melvo.json", one)) return 1;

  Score many = one;
  many.tracks[0].notes.clear();
  for (int i = 0; i < 1000; ++i)
    many.tracks[0].notes.push_back(
        ScoreNote{static_cast<std::uint8_t>(36 + i % 48), static_cast<float>(i) * 0.25f, 1e30f, 100});
  if (!write_score(dir / "long-notes.melvo.json", many)) return 1;

  Score square = many;
  melvo_core::instrument::Patch patch;
  patch.name = "cuadrada";
  patch.wave = melvo_core::instrument::Wave::Square;
  patch.cutoff_hz = 2000.0f;
  patch.detune_cents = 10.0f;
  square.tracks[0].instrument = patch;
  if (!write_score(dir / "long-notes-square.melvo.json", square)) return 1;

  const auto midi = division0_midi();
  if (!base::write_file(dir / "division0.mid", std::span<const std::uint8_t>(midi))) return 1;

  fs::create_directories(dir / "shared-clips");
  const fs::path shared = dir / "shared-clips" / "score.melvo.json";
  if (!write_score(shared, clips_score(write_clip(shared, 250'000), 1000, 3.6f))) return 1;

  fs::create_directories(dir / "many-clips");
  const fs::path many_clips = dir / "many-clips" / "score.melvo.json";
  if (!write_score(many_clips, clips_score(write_clip(many_clips, 1'000'000), 10'000, 0.36f))) return 1;

  Score tracks;
  tracks.tempo_bpm = 120.0f;
  for (int i = 0; i < 10'000; ++i) {
    Track tr;
    tr.name = "pista " + std::to_string(i);
    tr.notes.push_back(
        ScoreNote{static_cast<std::uint8_t>(40 + i % 40), static_cast<float>(i) * 0.36f, 0.5f, 90});
    tracks.tracks.push_back(std::move(tr));
  }
  if (!write_score(dir / "many-tracks.melvo.json", tracks)) return 1;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      std::printf("%s %ju bytes\n", entry.path().c_str(), static_cast<std::uintmax_t>(entry.file_size()));
  }
  return 0;
}

int render(const char* file, const char* bank) {
  auto loaded = bench_files::load_score_or_midi(file);
  if (const int* error = std::get_if<int>(&loaded)) return *error;
  Score score = std::move(std::get<Score>(loaded));
  melvo_app_vistral::audio::OptionalRenderer renderer;
  if (bank != nullptr) {
    setenv("MELVO_SF2", bank, 1);
    renderer = melvo_app_vistral::audio::load_sf2(score.tracks, 44100).first;
    if (!renderer) return 3;
  }
  const auto out = melvo_app_vistral::audio::render_with_wave(score, renderer, 44100);
  float peak = 0.0f;
  for (float x : out.samples) peak = std::fmax(peak, std::fabs(x));
  std::printf("%s: %zu tracks, %zu frames, peak %.4f\n", file, score.tracks.size(), out.frames(), peak);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fixtures") == 0) return write_fixtures(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--render") == 0) return render(argv[2], nullptr);
  if (argc == 5 && std::strcmp(argv[1], "--render") == 0 && std::strcmp(argv[3], "--sf2") == 0)
    return render(argv[2], argv[4]);
  std::fprintf(stderr, "usage: robust_files_bench --fixtures DIR | --render FILE [--sf2 BANK]\n");
  return 2;
}
