// Four small files whose play buffer and WAV export took minutes, each loaded and mixed down as the
// application does, timed part by part. The files are those of the robustness tests
// (melvo-app-vistral/tests/hostile_files.hpp).
//   hostile_files_bench --fixtures DIR              writes the four files into DIR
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

#include "../melvo/melvo-app-vistral/tests/hostile_files.hpp"
#include "score_or_midi.hpp"

namespace {

namespace fs = std::filesystem;
using melvo_core::score::Score;

int write_fixtures(const fs::path& dir) {
  if (!hostile_files::write_all(dir)) {
    std::fprintf(stderr, "cannot write the files into %s\n", dir.c_str());
    return 1;
  }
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
  auto loaded = bench_files::load_score_or_midi(file);
  if (const int* error = std::get_if<int>(&loaded)) return *error;
  Score score = std::move(std::get<Score>(loaded));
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
