/*
 * Lays out a song as a list of sections. The style selects a fixed order of section kinds, the
 * brief's bar count sets their lengths, and a traits table tells which parts play in each kind and
 * how dense, loud and transposed they are.
 */
#include "melvo_genesis/sections.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace melvo_genesis::sections {

namespace {

using brief::Style;
using K = SectionKind;

// Rows follow the numeric order of SectionKind, because the lookup indexes by it. The last column
// is the transposition in semitones, 5 for the chorus only.
constexpr std::array<SectionTraits, 5> kTraits = {{
    {"intro", true, 0.5f, 0.6f, false, false, false, false, 0},
    {"verso", false, 0.7f, 0.85f, true, true, true, false, 0},
    {"estribillo", false, 1.0f, 1.0f, true, true, true, true, 5},
    {"puente", false, 0.8f, 0.9f, true, true, false, false, 0},
    {"outro", true, 0.4f, 0.5f, false, true, false, false, 0},
}};

constexpr std::array<K, 6> kPop = {K::Intro, K::Verse, K::Chorus, K::Verse, K::Chorus, K::Outro};
constexpr std::array<K, 8> kRock = {K::Intro,  K::Verse,  K::Chorus, K::Verse,
                                    K::Chorus, K::Bridge, K::Chorus, K::Outro};
constexpr std::array<K, 5> kFolk = {K::Intro, K::Verse, K::Chorus, K::Verse, K::Outro};
constexpr std::array<K, 6> kElectronica = {K::Intro, K::Verse,  K::Chorus,
                                           K::Verse, K::Chorus, K::Outro};
constexpr std::array<K, 5> kAmbient = {K::Intro, K::Verse, K::Bridge, K::Verse, K::Outro};
constexpr std::array<K, 5> kCinematica = {K::Intro, K::Verse, K::Bridge, K::Chorus, K::Outro};

std::span<const K> plan_of(Style style) noexcept {
  switch (style) {
    case Style::Pop: return kPop;
    case Style::Rock: return kRock;
    case Style::Folk: return kFolk;
    case Style::Electronica: return kElectronica;
    case Style::Ambient: return kAmbient;
    case Style::Cinematica: return kCinematica;
  }
  return kPop;
}

}  // namespace

const SectionTraits& traits(SectionKind kind) noexcept {
  return kTraits[static_cast<std::size_t>(kind) % kTraits.size()];
}

std::uint64_t section_bars(SectionKind kind, std::uint64_t brief_bars) noexcept {
  const std::uint64_t bars = traits(kind).half ? brief_bars / 2 : brief_bars;
  // Halving rounds down and the floor of 2 applies afterwards: an intro for 9 bars gets 4, for 3
  // bars it gets 2.
  return std::max<std::uint64_t>(bars, 2);
}

std::vector<PlannedSection> arrangement(const brief::Brief& b) {
  std::vector<PlannedSection> plan;
  for (const K kind : plan_of(b.style)) plan.push_back({section_bars(kind, b.bars), kind});
  return plan;
}

std::uint64_t total_bars(std::span<const PlannedSection> plan) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  // Compares against the room left before adding, so the sum stops at the maximum instead of
  // wrapping.
  for (const PlannedSection& s : plan) sum = s.bars > kMax - sum ? kMax : sum + s.bars;
  return sum;
}

}  // namespace melvo_genesis::sections
