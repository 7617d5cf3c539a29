// A score file as the application opens it at start: a name ending ".mid" is read as a Standard
// MIDI File, anything else as score JSON. 1: the MIDI file could not be read, 2: not a score.
#pragma once

#include <span>
#include <string>
#include <variant>

#include <base/fs.hpp>
#include <melvo_app/io.hpp>
#include <melvo_core/score.hpp>
#include <melvo_midi/midi.hpp>

namespace bench_files {

inline std::variant<melvo_core::score::Score, int> load_score_or_midi(const std::string& path) {
  if (path.ends_with(".mid")) {
    auto bytes = base::read_file(path, 64u << 20);
    if (!bytes) return 1;
    auto s = melvo_midi::from_smf(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!s) return 2;
    return std::move(*s);
  }
  auto s = melvo_app::io::load_score(path);
  if (!s) return 2;
  return std::move(*s);
}

}  // namespace bench_files
