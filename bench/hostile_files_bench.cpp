// Four small files whose play buffer and WAV export took minutes, each loaded and mixed down as the
// application does, timed part by part.
//   hostile_files_bench --fixtures DIR              writes the four files into DIR:
//     clips/score.melvo.json   10 000 tracks, each one clip naming one 1 MB WAV (a 1 kHz tone,
//                              250 000 float samples), a clip every 0.36 beats
//     long-notes.melvo.json    10 000 tracks, each one note lasting 1e30 beats, pitches 30–89
//     short-notes.mid          65 535 tracks, each one 96-tick note
//     held-notes.mid           65 535 tracks at division 1, each a note held 0x0FFFFFFF ticks
//   hostile_files_bench --render FILE [--sf2 BANK]   loads FILE, builds the play buffer (48 kHz)
//                                                    and the export (44.1 kHz), and prints the
//                                                    seconds of each; time the whole process
//                                                    under `taskset -c N` and /usr/bin/time
#include <chrono>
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
#include <melvo_core/json.hpp>
#include <melvo_editor_core/editor.hpp>
#include <melvo_midi/midi.hpp>
#include <melvo_midi/smf.hpp>

namespace {

namespace fs = std::filesystem;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;

bool write_score(const fs::path& path, const Score& score) {
  auto text = melvo_core::json::score_to_text(score);
  return text && base::write_file(path, *text).has_value();
}

// 250 000 samples of a 1 kHz tone as a float WAV in the clip store beside `score_path`.
std::string write_clip(const fs::path& score_path) {
  melvo_core::audio_clip::AudioClip clip;
  std::vector<float> samples(250'000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.25f * std::sin(6.2831855f * 1000.0f * static_cast<float>(i) / 44100.0f);
  clip.samples = std::move(samples);
  const std::string digest = clip.content_hash();
  const fs::path folder = melvo_app::clipstore::audio_dir(score_path);
  fs::create_directories(folder);
  const auto file = melvo_app::clipstore::clip_file_bytes(clip.samples.view(), clip.sample_rate);
  if (!file || !base::write_file(folder / (digest + ".wav"), std::span<const std::uint8_t>(*file))) std::abort();
  return digest;
}

Score clips(const std::string& digest) {
  Score s;
  s.tempo_bpm = 120.0f;
  for (int i = 0; i < 10'000; ++i) {
    Track t;
    t.name = "voz " + std::to_string(i);
    melvo_core::audio_clip::AudioClip clip;
    clip.hash = digest;
    clip.start_beat = static_cast<float>(i) * 0.36f;
    t.audio = std::move(clip);
    s.tracks.push_back(std::move(t));
  }
  return s;
}

Score long_notes() {
  Score s;
  s.tempo_bpm = 120.0f;
  for (int i = 0; i < 10'000; ++i) {
    Track t;
    t.name = "larga " + std::to_string(i);
    t.notes.push_back(ScoreNote{static_cast<std::uint8_t>(30 + i % 60), static_cast<float>(i % 16) * 0.25f, 1e30f, 90});
    s.tracks.push_back(std::move(t));
  }
  return s;
}

// Format 1, 65 535 tracks of one note each: `gap` ticks from its note-on to its note-off.
std::vector<std::uint8_t> many_track_midi(std::uint16_t division, std::uint32_t gap) {
  auto out = melvo_midi::smf::header(1, 65535, division);
  for (int t = 0; t < 65535; ++t) {
    melvo_midi::smf::TrackWriter track;
    const auto key = static_cast<std::uint8_t>(30 + t % 60);
    const auto channel = static_cast<std::uint8_t>(t % 16 == 9 ? 0 : t % 16);
    track.channel(static_cast<std::uint32_t>(t % 8), static_cast<std::uint8_t>(0x90 | channel), key, 100);
    track.channel(gap, static_cast<std::uint8_t>(0x80 | channel), key, 0);
    track.end_of_track(0);
    if (!track.append_chunk(out)) std::abort();
  }
  return out;
}

int write_fixtures(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "clips", ec);
  if (ec) return 1;
  const fs::path clip_score = dir / "clips" / "score.melvo.json";
  if (!write_score(clip_score, clips(write_clip(clip_score)))) return 1;
  if (!write_score(dir / "long-notes.melvo.json", long_notes())) return 1;
  const auto short_notes = many_track_midi(96, 96);
  if (!base::write_file(dir / "short-notes.mid", std::span<const std::uint8_t>(short_notes))) return 1;
  const auto held = many_track_midi(1, 0x0FFFFFFF);
  if (!base::write_file(dir / "held-notes.mid", std::span<const std::uint8_t>(held))) return 1;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      std::printf("%s %ju bytes\n", entry.path().c_str(), static_cast<std::uintmax_t>(entry.file_size()));
  return 0;
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int render(const char* file, const char* bank) {
  auto t = std::chrono::steady_clock::now();
  Score score;
  const std::string path(file);
  if (path.ends_with(".mid")) {
    auto bytes = base::read_file(path, 64u << 20);
    if (!bytes) return 1;
    auto s = melvo_midi::from_smf(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!s) return 2;
    score = std::move(*s);
  } else {
    auto s = melvo_app::io::load_score(path);
    if (!s) return 2;
    score = std::move(*s);
  }
  const double load = since(t);
  melvo_app_vistral::audio::OptionalRenderer renderer;
  if (bank != nullptr) {
    setenv("MELVO_SF2", bank, 1);
    renderer = melvo_app_vistral::audio::load_sf2(score.tracks, 48000).first;
    if (!renderer) return 3;
  }
  t = std::chrono::steady_clock::now();
  std::size_t play_frames = 0;
  {
    // Dropped before the export, as a played buffer would be by then.
    const auto editor = melvo_editor_core::EditorState::with_score(score);
    const auto played = melvo_app_vistral::audio::build_play(editor, renderer, 48000, 0.0f, false);
    play_frames = played.first.frames();
  }
  const double play = since(t);
  t = std::chrono::steady_clock::now();
  const auto exported = melvo_app_vistral::audio::render_with_wave(score, renderer, 44100);
  const double wav = since(t);
  std::printf("%s: %zu tracks; load %.2f s, play buffer %.2f s (%zu frames), export %.2f s (%zu frames, peak %.4f)\n",
              file, score.tracks.size(), load, play, play_frames, wav, exported.frames(), exported.peak());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fixtures") == 0) return write_fixtures(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--render") == 0) return render(argv[2], nullptr);
  if (argc == 5 && std::strcmp(argv[1], "--render") == 0 && std::strcmp(argv[3], "--sf2") == 0)
    return render(argv[2], argv[4]);
  std::fprintf(stderr, "usage: hostile_files_bench --fixtures DIR | --render FILE [--sf2 BANK]\n");
  return 2;
}
