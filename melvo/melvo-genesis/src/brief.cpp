/*
 * Reads a free-text prompt into a Brief through fixed keyword tables, and converts a style to and
 * from its stored name. from_prompt lower-cases the text once and runs every lookup on that copy:
 * scale, mood, style, then the tempo and later the drum switch, which both depend on the style
 * found. The root is searched among whole words instead. Where nothing matches, the brief falls
 * back to its default, or for the tempo to one set by the style.
 */
#include "melvo_genesis/brief.hpp"

#include <array>
#include <string>
#include <vector>

#include <base/unicode.hpp>

#include "keywords.hpp"

namespace melvo_genesis::brief {

namespace {

using detail::matches_any;

// One spelling of a root. Several rows may share a pitch class, as "do#" and "c#" do; single
// letters such as "c" have no row and leave the root unchanged.
struct RootName {
  std::string_view name;
  PitchClass pitch_class;
};

// Search order matters: the sharp names come first so that "re#" is never read as "re".
constexpr std::array<RootName, 17> kRoots = {{
    {"do#", PitchClass::Cs}, {"re#", PitchClass::Ds}, {"fa#", PitchClass::Fs},
    {"sol#", PitchClass::Gs}, {"la#", PitchClass::As}, {"c#", PitchClass::Cs},
    {"d#", PitchClass::Ds},  {"f#", PitchClass::Fs},  {"g#", PitchClass::Gs},
    {"a#", PitchClass::As},  {"do", PitchClass::C},   {"re", PitchClass::D},
    {"mi", PitchClass::E},   {"fa", PitchClass::F},   {"sol", PitchClass::G},
    {"la", PitchClass::A},   {"si", PitchClass::B},
}};

// Must stay in the numeric order of Style: style_name indexes this table by the enum value, and
// style_from_json casts the found index back.
constexpr std::array<std::string_view, 6> kStyleNames = {"Pop",         "Rock",    "Folk",
                                                         "Electronica", "Ambient", "Cinematica"};

// Words are runs of Unicode letters, digits and '#'; everything else separates them.
std::vector<std::string> words_of(std::string_view lower) {
  std::vector<std::string> words;
  std::string current;
  for (const char32_t cp : base::to_u32(lower)) {
    // Keeping '#' inside words makes "en fa#, lento" split into "en", "fa#" and "lento".
    if (cp == U'#' || base::is_alphanumeric(cp)) {
      base::append_utf8(current, cp);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      current.clear();
    }
  }
  // The last word has no separator after it when the text ends, so it is stored here.
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// The first list that matches decides, so the order ranks the moods: "dark dance" is Energetic,
// not Dark.
Mood mood_of(std::string_view lower) {
  if (matches_any(lower, {"energ", "bail", "dance", "fuerte", "potente"})) return Mood::Energetic;
  if (matches_any(lower, {"sueñ", "sueno", "dream", "etér", "eter", "onír", "onir", "flot",
                          "paisaj", "atmos"})) {
    return Mood::Dreamy;
  }
  if (matches_any(lower, {"melanc", "nostalg", "triste", "sad"})) return Mood::Melancholic;
  if (matches_any(lower, {"calm", "tranq", "relaj", "suave", "quiet"})) return Mood::Calm;
  if (matches_any(lower, {"oscur", "dark", "sombr", "tenso"})) return Mood::Dark;
  return Mood::Bright;
}

// Ranked like the moods: "synth rock" is Rock. The stem "atmos" is also in the Dreamy list, so one
// word can set both mood and style.
Style style_of(std::string_view lower) {
  if (matches_any(lower, {"rock", "metal", "punk"})) return Style::Rock;
  if (matches_any(lower, {"folk", "acust", "acous", "campo", "guitarr"})) return Style::Folk;
  if (matches_any(lower, {"electr", "edm", "techno", "house", "sinte", "synth"})) {
    return Style::Electronica;
  }
  if (matches_any(lower, {"ambient", "drone", "atmos", "paisaje"})) return Style::Ambient;
  if (matches_any(lower, {"cine", "épic", "epic", "film", "banda sonora", "soundtrack",
                          "orquest"})) {
    return Style::Cinematica;
  }
  return Style::Pop;
}

// Tempo words outrank the style: "slow techno" gives 68, not 126. Slow words are tested before
// fast ones, so they win when both occur.
float tempo_of(std::string_view lower, Style style) {
  if (matches_any(lower, {"lento", "slow", "balada", "ballad"})) return 68.0f;
  if (matches_any(lower, {"rápido", "rapido", "fast", "veloz", "acelerad"})) return 140.0f;
  switch (style) {
    case Style::Ambient: return 60.0f;
    case Style::Electronica: return 126.0f;
    default: return 96.0f;
  }
}

}  // namespace

Scale make_scale(ScaleKind kind, PitchClass root) {
  return kind == ScaleKind::Minor ? Scale::natural_minor(root) : Scale::major(root);
}

// The qualification is needed: inside the member, a plain make_scale finds the member itself,
// which hides the free function.
Scale Brief::make_scale() const { return brief::make_scale(scale, root); }

Brief Brief::from_prompt(std::string_view prompt, std::uint64_t seed) {
  // The string has to be a named local, since the view below points into it for the rest of the
  // function.
  const std::string lower_text = base::to_lower(prompt);
  const std::string_view lower = lower_text;

  Brief b;
  b.seed = seed;

  if (matches_any(lower, {"menor", "minor", "triste", "sad", "oscur", "dark", "sombr"})) {
    b.scale = ScaleKind::Minor;
  }
  // A separate test, not an else, so major words win when both kinds occur. Scale and mood are
  // read independently: "dark major" gives a major scale with the Dark mood, and "melancholic"
  // alone stays major.
  if (matches_any(lower, {"mayor", "major", "alegre", "happy", "brillante", "bright"})) {
    b.scale = ScaleKind::Major;
  }
  b.mood = mood_of(lower);
  b.style = style_of(lower);
  b.tempo_bpm = tempo_of(lower, b.style);

  const std::vector<std::string> words = words_of(lower);
  // Table order decides, not the order in the prompt: "la canción en re" gives D because the "re"
  // row comes before "la". Words must match a row exactly.
  for (const RootName& row : kRoots) {
    bool found = false;
    for (const std::string& w : words) {
      if (w == row.name) {
        found = true;
        break;
      }
    }
    if (found) {
      b.root = row.pitch_class;
      break;
    }
  }

  // Ambient is the only style that loses its drums, and a word for drums or rhythm in the prompt
  // keeps them.
  if (b.style == Style::Ambient &&
      !matches_any(lower, {"batería", "bateria", "drum", "beat", "ritmo"})) {
    b.parts.drums = false;
  }
  return b;
}

std::string_view style_name(Style style) noexcept {
  // The remainder keeps a value outside the enum within the table; 6 would give "Pop".
  return kStyleNames[static_cast<std::size_t>(style) % kStyleNames.size()];
}

base::json::Value style_to_json(Style style) { return base::json::Value(style_name(style)); }

base::json::Result<Style> style_from_json(const base::json::Value& v) {
  // Values of other JSON types get a type error here; strings and objects go on to the name
  // lookup, whose own error is passed through.
  if (!v.is_string() && !v.is_object()) {
    return std::unexpected(base::json::invalid_type(v, "enum Style"));
  }
  auto index = base::json::get_unit_variant(v, kStyleNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<Style>(*index);
}

}  // namespace melvo_genesis::brief
