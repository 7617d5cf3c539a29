/*
 * Answers chord questions from one constant table of interval lists and suffixes, indexed by the
 * quality's number. Naming, voicing and membership all read it through the same lookup, so a
 * quality's row decides its sound and its label together.
 */
#include "melvo_core/chord.hpp"

#include <array>

namespace melvo_core::chord {

namespace {

// Unused interval slots are zero; count keeps them from being read as extra roots.
struct QualityInfo {
  std::uint8_t count;
  std::array<std::uint8_t, 5> intervals;
  std::string_view suffix;
};

// Rows must follow the enum's order, as nothing else ties them to it.
constexpr std::array<QualityInfo, kQualityCount> kQualities = {{
    {3, {0, 4, 7}, ""},
    {3, {0, 3, 7}, "m"},
    {3, {0, 3, 6}, "dim"},
    {3, {0, 4, 8}, "aug"},
    {4, {0, 4, 7, 11}, "maj7"},
    {4, {0, 3, 7, 10}, "m7"},
    {4, {0, 4, 7, 10}, "7"},
    {3, {0, 2, 7}, "sus2"},
    {3, {0, 5, 7}, "sus4"},
    {2, {0, 7}, "5"},
    {4, {0, 4, 7, 9}, "6"},
    {4, {0, 3, 7, 9}, "m6"},
    {4, {0, 4, 7, 14}, "add9"},
    {4, {0, 3, 6, 9}, "dim7"},
    {4, {0, 3, 6, 10}, "m7b5"},
    {5, {0, 4, 7, 10, 14}, "9"},
    {5, {0, 3, 7, 10, 14}, "m9"},
}};

// The modulo keeps an out-of-range quality inside the table: 17 reads as Major.
const QualityInfo& info(ChordQuality q) noexcept {
  return kQualities[static_cast<std::size_t>(q) % kQualityCount];
}

}  // namespace

std::span<const std::uint8_t> intervals(ChordQuality quality) noexcept {
  const QualityInfo& i = info(quality);
  return std::span<const std::uint8_t>(i.intervals.data(), i.count);
}

std::string_view suffix(ChordQuality quality) noexcept { return info(quality).suffix; }

std::size_t Chord::voice_count() const noexcept { return info(quality).count; }

std::string Chord::name() const {
  std::string out(pitch::class_name(root));
  out += suffix(quality);
  return out;
}

// Cmaj7 in octave 9 has base 120 and yields 120, 124 and 127; 131 is dropped.
std::vector<Pitch> Chord::voicing(std::int32_t octave) const {
  std::vector<Pitch> out;
  const std::int64_t base = pitch::class_value(root) + 12 * (std::int64_t{octave} + 1);
  if (base < 0 || base > 127) return out;
  for (const std::uint8_t interval : intervals(quality)) {
    const std::int64_t v = base + interval;
    if (v <= 127) out.push_back(Pitch{static_cast<std::uint8_t>(v)});
  }
  return out;
}

// For A minor and pitch 60, 0 - 9 wraps to 3, the minor third, so it matches.
bool Chord::contains(Pitch p) const {
  int offset = p.value % 12 - pitch::class_value(root);
  if (offset < 0) offset += 12;
  for (const std::uint8_t interval : intervals(quality)) {
    if (interval % 12 == offset) return true;
  }
  return false;
}

}  // namespace melvo_core::chord
