#pragma once
// The section plans of a song: which sections a style plays, in what order, and how long each is.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "melvo_genesis/brief.hpp"

namespace melvo_genesis::sections {

enum class SectionKind : std::uint8_t { Intro, Verse, Chorus, Bridge, Outro };

// What a kind of section plays and how.
struct SectionTraits {
  std::string_view marker;  // the name of its marker in the score
  bool half;                // half the brief's bars instead of all of them
  float density_factor;     // scales the mood's melody density
  float velocity_factor;
  bool melody;
  bool bass;
  bool drums;
  bool second_progression;  // the chorus progression instead of the first one
  std::int32_t transposition;  // semitones
};
const SectionTraits& traits(SectionKind kind) noexcept;

struct PlannedSection {
  std::uint64_t bars;
  SectionKind kind;
  bool operator==(const PlannedSection&) const = default;
};

// The bars of one section for a brief of `brief_bars`: all of them or half (remainder dropped),
// at least 2 either way.
std::uint64_t section_bars(SectionKind kind, std::uint64_t brief_bars) noexcept;

// The style's plan in playing order with each section's bar count.
std::vector<PlannedSection> arrangement(const brief::Brief& b);

// The sum of the plan's bar counts (saturating).
std::uint64_t total_bars(std::span<const PlannedSection> plan) noexcept;

}  // namespace melvo_genesis::sections
