#include "melvo_app/gm.hpp"

#include <array>
#include <initializer_list>
#include <string>

#include <base/unicode.hpp>

namespace melvo_app::gm {

namespace {

struct Row {
  std::initializer_list<std::string_view> words;
  std::uint8_t program;
};

// "guitarra" and "organo" can never win over "guitar" and "organ"; they stay so the table reads
// as both languages. "órgano" is needed: its accented letter hides "organ".
const std::array<Row, 7> kRows = {{
    {{"bass", "bajo"}, 32},
    {{"guitar", "guitarra"}, 24},
    {{"string", "cuerda"}, 48},
    {{"organ", "órgano", "organo"}, 19},
    {{"flute", "flauta"}, 73},
    {{"trumpet", "trompeta"}, 56},
    {{"pad"}, 88},
}};

constexpr std::array<std::string_view, 16> kFamilies = {
    "Piano", "Chromatic Perc.", "Organ",  "Guitar",      "Bass",          "Strings", "Ensemble",   "Brass",
    "Reed",  "Pipe",            "Synth Lead", "Synth Pad", "Synth Effects", "Ethnic",  "Percussive", "Sound Effects",
};

}  // namespace

std::uint8_t gm_program_for_track_name(std::string_view name) {
  const std::string lower = base::to_lower(name);
  for (const Row& row : kRows)
    for (std::string_view word : row.words)
      if (lower.find(word) != std::string::npos) return row.program;
  return 0;
}

std::string_view gm_program_name(std::uint8_t program) noexcept {
  if (program >= 128) return "?";
  return kFamilies[program / 8];
}

}  // namespace melvo_app::gm
