#include "melvo_genesis_llm/dto.hpp"

#include <array>

namespace melvo_genesis_llm::dto {

namespace json = base::json;

namespace {

json::Result<std::vector<std::string>> lista_de_textos(const json::Value& v) {
  return json::get_list<std::string>(v, json::get_string);
}

// One object and nothing else; the record reader alone would also take the positional array form.
json::Result<json::Value> objeto(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected(json::invalid_type(*doc, "a JSON object"));
  return std::move(*doc);
}

#define MELVO_CAMPO(campo, tipo, i, lector)             \
  do {                                                  \
    auto got = json::get_optional_field<tipo>(*rec, i, lector);         \
    if (!got) return std::unexpected(got.error());      \
    out.campo = std::move(*got);                        \
  } while (false)

}  // namespace

json::Result<BriefDto> read_brief_dto(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kKeys{"root", "scale", "tempo_bpm", "bars",
                                                         "mood", "style", "parts"};
  auto doc = objeto(text);
  if (!doc) return std::unexpected(doc.error());
  auto rec = json::Record::open(*doc, kKeys, "struct BriefDto", json::Record::Duplicates::Error);
  if (!rec) return std::unexpected(rec.error());
  BriefDto out;
  MELVO_CAMPO(root, std::string, 0, json::get_string);
  MELVO_CAMPO(scale, std::string, 1, json::get_string);
  MELVO_CAMPO(tempo_bpm, float, 2, json::get_f32);
  MELVO_CAMPO(bars, std::uint32_t, 3, json::get_u32);
  MELVO_CAMPO(mood, std::string, 4, json::get_string);
  MELVO_CAMPO(style, std::string, 5, json::get_string);
  MELVO_CAMPO(parts, std::vector<std::string>, 6, lista_de_textos);
  return out;
}

json::Result<PatchDto> read_patch_dto(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kKeys{"name",    "wave",      "attack",       "decay", "sustain",
                                                         "release", "cutoff_hz", "detune_cents", "gain"};
  auto doc = objeto(text);
  if (!doc) return std::unexpected(doc.error());
  auto rec = json::Record::open(*doc, kKeys, "struct PatchDto", json::Record::Duplicates::Error);
  if (!rec) return std::unexpected(rec.error());
  PatchDto out;
  MELVO_CAMPO(name, std::string, 0, json::get_string);
  MELVO_CAMPO(wave, std::string, 1, json::get_string);
  MELVO_CAMPO(attack, float, 2, json::get_f32);
  MELVO_CAMPO(decay, float, 3, json::get_f32);
  MELVO_CAMPO(sustain, float, 4, json::get_f32);
  MELVO_CAMPO(release, float, 5, json::get_f32);
  MELVO_CAMPO(cutoff_hz, float, 6, json::get_f32);
  MELVO_CAMPO(detune_cents, float, 7, json::get_f32);
  MELVO_CAMPO(gain, float, 8, json::get_f32);
  return out;
}

#undef MELVO_CAMPO

}  // namespace melvo_genesis_llm::dto
