#pragma once
// What the language model answers to the listening assistants, read strictly: keys are
// case-sensitive, unknown keys are skipped, a listed key given twice or one value of the wrong JSON
// type rejects the whole answer. Both records may also be given positionally as a JSON array.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <base/json.hpp>
#include <melvo_core/chord.hpp>
#include <melvo_core/pitch.hpp>

namespace melvo_escucha_llm::dto {

using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;

// {"acordes": [names]}: the list is required (null counts as missing).
struct AcordesDto {
  std::vector<std::string> acordes;
  bool operator==(const AcordesDto&) const = default;
};

// {"grados": [integers], "densidad": number}: both optional (absent or null).
struct PlanDto {
  std::optional<std::vector<std::int64_t>> grados;
  std::optional<float> densidad;
  bool operator==(const PlanDto&) const = default;
};

base::json::Result<AcordesDto> leer_acordes_dto(std::string_view text);
base::json::Result<PlanDto> leer_plan_dto(std::string_view text);

// A chord name such as "C", "Am", "G7", "Dmaj7", "F#m", "Bdim", "Bb", "E♭m7": a root letter (either
// case), at most one accidental ("#", "♯", "b", "♭") and one of the suffixes of the seven qualities
// the deduction assigns. Anything else (sus4, slash chords, "H", "CMIN") gives nothing.
std::optional<std::pair<PitchClass, ChordQuality>> parse_chord(std::string_view text);

}  // namespace melvo_escucha_llm::dto
