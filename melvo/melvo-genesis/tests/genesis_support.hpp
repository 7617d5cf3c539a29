#pragma once
// Helpers shared by the generator tests.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <melvo_core/chord.hpp>
#include <melvo_core/score.hpp>

namespace melvo_genesis_test {

// The smallest seed whose first draw modulo `modulus` is `remainder`.
std::uint64_t seed_with_first_draw(std::uint64_t modulus, std::uint64_t remainder);

std::vector<std::string> chord_names(std::span<const melvo_core::chord::Chord> chords);

// One line per note, "pitch start duration velocity", floats in shortest form; a "# name" line
// before each track and "@ name beat" lines for the markers.
std::string dump(const melvo_core::score::Score& score);

}  // namespace melvo_genesis_test
