// Laying a model's answer over the rule-based brief and patch. Every text is matched loosely
// (lower-cased, keywords as plain substrings) because models answer in Spanish, English and
// anything between; a text that matches nothing leaves the rule-based value.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <base/num.hpp>
#include <base/unicode.hpp>

#include "melvo_genesis_llm/genesis_llm.hpp"

namespace melvo_genesis_llm {

using melvo_core::instrument::Wave;
using melvo_core::pitch::PitchClass;
using melvo_genesis::brief::Mood;
using melvo_genesis::brief::ScaleKind;
using melvo_genesis::brief::Style;

namespace {

bool contiene(std::string_view text, std::initializer_list<std::string_view> palabras) {
  return std::any_of(palabras.begin(), palabras.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

std::optional<PitchClass> raiz(std::string_view text) {
  struct Fila {
    std::initializer_list<std::string_view> nombres;
    PitchClass raiz;
  };
  static const Fila kTabla[] = {
      {{"c", "do"}, PitchClass::C},
      {{"c#", "cs", "do#", "db"}, PitchClass::Cs},
      {{"d", "re"}, PitchClass::D},
      {{"d#", "ds", "re#", "eb"}, PitchClass::Ds},
      {{"e", "mi"}, PitchClass::E},
      {{"f", "fa"}, PitchClass::F},
      {{"f#", "fs", "fa#", "gb"}, PitchClass::Fs},
      {{"g", "sol"}, PitchClass::G},
      {{"g#", "gs", "sol#", "ab"}, PitchClass::Gs},
      {{"a", "la"}, PitchClass::A},
      {{"a#", "as", "la#", "bb"}, PitchClass::As},
      {{"b", "si"}, PitchClass::B},
  };
  const std::string clave = base::to_lower(base::trim(text));
  for (const Fila& f : kTabla) {
    for (std::string_view n : f.nombres) {
      if (clave == n) return f.raiz;
    }
  }
  return std::nullopt;
}

std::optional<ScaleKind> modo(std::string_view text) {
  const std::string t = base::to_lower(text);
  if (contiene(t, {"men"})) return ScaleKind::Minor;
  if (contiene(t, {"minor"})) return ScaleKind::Minor;
  if (contiene(t, {"may"})) return ScaleKind::Major;
  if (contiene(t, {"major"})) return ScaleKind::Major;
  return std::nullopt;
}

std::optional<Mood> animo(std::string_view text) {
  const std::string t = base::to_lower(text);
  if (contiene(t, {"energ"})) return Mood::Energetic;
  if (contiene(t, {"onír", "onir", "dream", "éter", "eter"})) return Mood::Dreamy;
  if (contiene(t, {"melanc", "nost", "sad", "trist"})) return Mood::Melancholic;
  if (contiene(t, {"calm", "tranq"})) return Mood::Calm;
  if (contiene(t, {"oscur", "dark", "tens"})) return Mood::Dark;
  if (contiene(t, {"brill", "bright", "happy", "alegr"})) return Mood::Bright;
  return std::nullopt;
}

std::optional<Style> estilo(std::string_view text) {
  const std::string t = base::to_lower(text);
  if (contiene(t, {"rock", "metal", "punk"})) return Style::Rock;
  if (contiene(t, {"folk", "acust", "acous"})) return Style::Folk;
  if (contiene(t, {"electr", "edm", "techno", "house", "synth"})) return Style::Electronica;
  if (contiene(t, {"ambient", "drone", "atmos"})) return Style::Ambient;
  if (contiene(t, {"cine", "épic", "epic", "film", "orquest"})) return Style::Cinematica;
  if (contiene(t, {"pop"})) return Style::Pop;
  return std::nullopt;
}

std::optional<Wave> onda(std::string_view text) {
  const std::string t = base::to_lower(text);
  if (contiene(t, {"saw", "sierra"})) return Wave::Saw;
  if (contiene(t, {"squ", "cuadr", "pulse", "pulso"})) return Wave::Square;
  if (contiene(t, {"sin", "sen"})) return Wave::Sine;
  if (contiene(t, {"tri"})) return Wave::Triangle;
  return std::nullopt;
}

}  // namespace

void apply_brief_dto(Brief& brief, const dto::BriefDto& answer) {
  if (answer.root) {
    if (auto r = raiz(*answer.root)) brief.root = *r;
  }
  if (answer.scale) {
    if (auto m = modo(*answer.scale)) brief.scale = *m;
  }
  if (answer.tempo_bpm) brief.tempo_bpm = base::fclamp(*answer.tempo_bpm, 40.0f, 220.0f);
  if (answer.bars) brief.bars = std::clamp<std::uint32_t>(*answer.bars, 1, 64);
  if (answer.mood) {
    if (auto m = animo(*answer.mood)) brief.mood = *m;
  }
  if (answer.style) {
    if (auto s = estilo(*answer.style)) brief.style = *s;
  }
  if (answer.parts) {
    melvo_genesis::brief::Parts partes{false, false, false, false};
    for (const std::string& p : *answer.parts) {
      const std::string t = base::to_lower(p);
      partes.melody = partes.melody || contiene(t, {"mel"});
      partes.chords = partes.chords || contiene(t, {"acor", "chord"});
      partes.bass = partes.bass || contiene(t, {"baj", "bass"});
      partes.drums = partes.drums || contiene(t, {"bat", "drum", "perc"});
    }
    // A song with no part at all would be silent; an answer that names none keeps the parts the
    // description gave.
    if (partes.melody || partes.chords || partes.bass || partes.drums) brief.parts = partes;
  }
}

void apply_patch_dto(Patch& patch, const dto::PatchDto& answer) {
  if (answer.name) {
    const std::string_view nombre = base::trim(*answer.name);
    if (!nombre.empty()) patch.name = std::string(nombre);
  }
  if (answer.wave) {
    if (auto w = onda(*answer.wave)) patch.wave = *w;
  }
  if (answer.attack) patch.attack = *answer.attack;
  if (answer.decay) patch.decay = *answer.decay;
  if (answer.sustain) patch.sustain = *answer.sustain;
  if (answer.release) patch.release = *answer.release;
  if (answer.cutoff_hz) patch.cutoff_hz = *answer.cutoff_hz;
  if (answer.detune_cents) patch.detune_cents = *answer.detune_cents;
  if (answer.gain) patch.gain = *answer.gain;
}

}  // namespace melvo_genesis_llm
