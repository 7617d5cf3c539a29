/*
 * Gives the generator tests a way to steer the first random draw and to turn chords and scores
 * into text that can be compared.
 */
#include "genesis_support.hpp"

#include <fmt/format.h>

#include "melvo_genesis/rng.hpp"

namespace melvo_genesis_test {

std::uint64_t seed_with_first_draw(std::uint64_t modulus, std::uint64_t remainder) {
  // The search has no upper bound, so it needs a non-zero modulus and a remainder below it. With
  // modulus 3 and remainder 2 it tries seeds from 0 upwards.
  for (std::uint64_t seed = 0;; ++seed) {
    melvo_genesis::rng::Rng r(seed);
    if (r.next_u64() % modulus == remainder) return seed;
  }
}

std::vector<std::string> chord_names(std::span<const melvo_core::chord::Chord> chords) {
  std::vector<std::string> out;
  for (const auto& c : chords) out.push_back(c.name());
  return out;
}

std::string dump(const melvo_core::score::Score& score) {
  std::string out = fmt::format("tempo {}\n", score.tempo_bpm);
  for (const auto& m : score.sections) out += fmt::format("@ {} {}\n", m.name, m.start_beat);
  for (const auto& t : score.tracks) {
    out += fmt::format("# {} {}\n", t.name, t.notes.size());
    for (const auto& n : t.notes) {
      out += fmt::format("{} {} {} {}\n", n.pitch, n.start, n.duration, n.velocity);
    }
  }
  return out;
}

}  // namespace melvo_genesis_test
