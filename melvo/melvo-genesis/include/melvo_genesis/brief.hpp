#pragma once
// What the rule-based generator is asked for, and how a short free-text description in Spanish or
// English is read into it by fixed keyword tables.
#include <cstdint>
#include <string_view>

#include <base/json.hpp>
#include <melvo_core/pitch.hpp>
#include <melvo_core/scale.hpp>

namespace melvo_genesis::brief {

using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;

// The numeric values and the order are fixed.
enum class Mood : std::uint8_t { Bright, Dark, Calm, Energetic, Melancholic, Dreamy };
enum class Style : std::uint8_t { Pop, Rock, Folk, Electronica, Ambient, Cinematica };
enum class ScaleKind : std::uint8_t { Major, Minor };

inline constexpr Mood kAllMoods[6] = {Mood::Bright,    Mood::Dark,        Mood::Calm,
                                      Mood::Energetic, Mood::Melancholic, Mood::Dreamy};
inline constexpr Style kAllStyles[6] = {Style::Pop,         Style::Rock,    Style::Folk,
                                        Style::Electronica, Style::Ambient, Style::Cinematica};

// Which tracks the composer writes.
struct Parts {
  bool melody = true;
  bool chords = true;
  bool bass = true;
  bool drums = true;
  bool operator==(const Parts&) const = default;
};

// The natural minor scale on the root for Minor, the major scale otherwise.
Scale make_scale(ScaleKind kind, PitchClass root);

// The member defaults are the defaults of a prompt without keywords (seed 0).
struct Brief {
  std::uint64_t bars = 8;  // length of every verse, chorus and bridge
  std::uint64_t seed = 0;
  float tempo_bpm = 96.0f;
  PitchClass root = PitchClass::C;
  Mood mood = Mood::Bright;
  Style style = Style::Pop;
  Parts parts;
  ScaleKind scale = ScaleKind::Major;

  // Keyword search over the fully lower-cased prompt; never fails. `bars` is never read from the
  // text and the seed is copied unchanged.
  static Brief from_prompt(std::string_view prompt, std::uint64_t seed);

  // The key the song is written in: make_scale(scale, root).
  Scale make_scale() const;

  bool operator==(const Brief&) const = default;
};

// The style's variant name: "Pop", "Rock", "Folk", "Electronica", "Ambient", "Cinematica".
std::string_view style_name(Style style) noexcept;

// The style as it is stored in files: a JSON string holding its variant name.
base::json::Value style_to_json(Style style);
// Accepts exactly the six variant names (case-sensitive); anything else is an error naming them.
base::json::Result<Style> style_from_json(const base::json::Value& v);

}  // namespace melvo_genesis::brief
