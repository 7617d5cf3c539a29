/*
 * Turns the text of a model answer into typed records and chord names into a root and a quality.
 * Both readers take the same path: parse the JSON, open it as a record with a fixed key list, then
 * convert field by field, returning the first error met. The chord parser is separate and reports
 * failure as an empty optional, so one bad name need not spoil a list.
 */
#include "melvo_escucha_llm/dto.hpp"

#include <array>

#include <base/unicode.hpp>

namespace melvo_escucha_llm::dto {

namespace json = base::json;

json::Result<AcordesDto> leer_acordes_dto(std::string_view text) {
  static constexpr std::array<std::string_view, 1> kKeys{"acordes"};
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  auto rec = json::Record::open(*doc, kKeys, "struct AcordesDto", json::Record::Duplicates::Error);
  if (!rec) return std::unexpected(rec.error());
  // Fields are fetched by their position in kKeys, so the key list and these indices must change
  // together.
  const json::Value* v = rec->get(0);
  if (v == nullptr || v->is_null()) return std::unexpected(rec->missing(0));
  auto acordes = json::get_list<std::string>(*v, json::get_string);
  if (!acordes) return std::unexpected(acordes.error());
  return AcordesDto{std::move(*acordes)};
}

json::Result<PlanDto> leer_plan_dto(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kKeys{"grados", "densidad"};
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  auto rec = json::Record::open(*doc, kKeys, "struct PlanDto", json::Record::Duplicates::Error);
  if (!rec) return std::unexpected(rec.error());
  PlanDto out;
  // Two layers: the outer result carries a type error, the inner optional says whether the field
  // was given. A missing field is therefore no failure.
  auto grados = json::get_optional_field<std::vector<std::int64_t>>(
      *rec, 0, [](const json::Value& v) { return json::get_list<std::int64_t>(v, json::get_i64); });
  if (!grados) return std::unexpected(grados.error());
  out.grados = std::move(*grados);
  auto densidad = json::get_optional_field<float>(*rec, 1, json::get_f32);
  if (!densidad) return std::unexpected(densidad.error());
  out.densidad = *densidad;
  return out;
}

// Works from left to right: letter, accidental, then the whole remainder as suffix. "F#m7" gives 5
// + 1 = 6 semitones and the suffix "m7", a minor seventh chord on F sharp.
std::optional<std::pair<PitchClass, ChordQuality>> parse_chord(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.empty()) return std::nullopt;

  // Semitones above C, indexed by the distance of the letter from A.
  static constexpr int kLetra[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  char letra = t.front();
  if (letra >= 'a' && letra <= 'g') letra = static_cast<char>(letra - 'a' + 'A');
  if (letra < 'A' || letra > 'G') return std::nullopt;
  int semitonos = kLetra[letra - 'A'];
  std::string_view resto = t.substr(1);

  // At most one accidental; a lower-case b right after the letter is always a flat.
  static constexpr std::string_view kSostenido = "\u266F";
  static constexpr std::string_view kBemol = "\u266D";
  if (resto.starts_with('#')) {
    semitonos += 1;
    resto.remove_prefix(1);
  } else if (resto.starts_with(kSostenido)) {
    semitonos += 1;
    // The sign takes several bytes in UTF-8, so its full size is removed, not one character.
    resto.remove_prefix(kSostenido.size());
  } else if (resto.starts_with('b')) {
    semitonos -= 1;
    resto.remove_prefix(1);
  } else if (resto.starts_with(kBemol)) {
    semitonos -= 1;
    resto.remove_prefix(kBemol.size());
  }
  // Adding 12 first keeps the remainder from going negative: "Cb" is 0 - 1 = -1 and becomes 11,
  // while "B#" is 12 and becomes 0.
  const PitchClass raiz = melvo_core::pitch::class_from_semitones(static_cast<unsigned>((semitonos + 12) % 12));

  struct Fila {
    std::string_view sufijo;
    ChordQuality calidad;
  };
  // Case matters here: "M7" is a major seventh and "m7" a minor one. Suffixes are compared whole,
  // so the order of rows has no effect, and the empty suffix makes a bare letter a major chord.
  static constexpr Fila kSufijos[] = {
      {"maj7", ChordQuality::Major7},   {"Maj7", ChordQuality::Major7},   {"MAJ7", ChordQuality::Major7},
      {"M7", ChordQuality::Major7},     {"\u0394", ChordQuality::Major7}, {"m7", ChordQuality::Minor7},
      {"min7", ChordQuality::Minor7},   {"Min7", ChordQuality::Minor7},   {"-7", ChordQuality::Minor7},
      {"dom7", ChordQuality::Dominant7}, {"7", ChordQuality::Dominant7},  {"dim", ChordQuality::Diminished},
      {"Dim", ChordQuality::Diminished}, {"DIM", ChordQuality::Diminished}, {"\u00B0", ChordQuality::Diminished},
      {"o", ChordQuality::Diminished},  {"aug", ChordQuality::Augmented}, {"Aug", ChordQuality::Augmented},
      {"AUG", ChordQuality::Augmented}, {"+", ChordQuality::Augmented},   {"m", ChordQuality::Minor},
      {"min", ChordQuality::Minor},     {"Min", ChordQuality::Minor},     {"-", ChordQuality::Minor},
      {"", ChordQuality::Major},        {"maj", ChordQuality::Major},     {"Maj", ChordQuality::Major},
      {"MAJ", ChordQuality::Major},     {"M", ChordQuality::Major},
  };
  // Trimming again accepts a gap after the root, as in "C maj7". A second accidental stays in the
  // remainder, and "C##" fails because no row is "#".
  const std::string_view sufijo = base::trim(resto);
  for (const Fila& f : kSufijos) {
    if (f.sufijo == sufijo) return std::pair{raiz, f.calidad};
  }
  return std::nullopt;
}

}  // namespace melvo_escucha_llm::dto
