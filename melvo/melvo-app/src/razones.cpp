/*
 * Words a JSON error for the reader of the window. razon_json asks razon for the sentence; razon
 * first tries the messages that take no arguments, then those filled from the error's detail and
 * context, with esperado and rango turning the reader's type names into words and limits. A
 * problem left unworded falls back to the error's own text. The place is added last, around the
 * finished sentence.
 */
#include "melvo_app/razones.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <dolna_localize/localize.hpp>

namespace melvo_app::razones {

namespace {

using base::json::Problem;

// The message id of a problem worded without arguments; empty for the others.
std::string_view id_fijo(Problem p) {
  switch (p) {
    case Problem::EofValue: return "melvo-json-eof-value";
    case Problem::EofString: return "melvo-json-eof-string";
    case Problem::EofList: return "melvo-json-eof-list";
    case Problem::EofObject: return "melvo-json-eof-object";
    case Problem::ExpectedValue: return "melvo-json-expected-value";
    case Problem::InvalidNumber: return "melvo-json-invalid-number";
    case Problem::InvalidUtf8: return "melvo-json-invalid-utf8";
    case Problem::InvalidEscape: return "melvo-json-invalid-escape";
    case Problem::ControlCharacter: return "melvo-json-control-character";
    case Problem::ExpectedCommaOrBracket: return "melvo-json-expected-comma-list";
    case Problem::ExpectedCommaOrBrace: return "melvo-json-expected-comma-object";
    case Problem::ExpectedColon: return "melvo-json-expected-colon";
    case Problem::KeyNotString: return "melvo-json-key-not-string";
    case Problem::TrailingComma: return "melvo-json-trailing-comma";
    case Problem::TrailingCharacters: return "melvo-json-trailing-characters";
    case Problem::ByteOrderMark: return "melvo-json-byte-order-mark";
    case Problem::TooDeep: return "melvo-json-too-deep";
    case Problem::OneKeyMapExpected: return "melvo-json-one-key-object";
    // The empty id sends razon on to its second switch. A Problem listed in neither switch ends as
    // the error's own text, so a new one needs a case here or there, and its message in the
    // catalogues.
    default: return {};
  }
}

// What a typed read expected, in words; the reader's own spelling when it names nothing known.
std::string esperado(std::string_view spelt) {
  std::string_view id;
  if (spelt == "a boolean") {
    id = "melvo-json-expected-boolean";
  } else if (spelt == "a string") {
    id = "melvo-json-expected-text";
  } else if (spelt == "f32" || spelt == "f64") {
    // Width is dropped on purpose of the sentence: f32 and f64 read alike, and so do all the
    // integer types below. Their limits appear in the out-of-range message instead.
    id = "melvo-json-expected-number";
  } else if (spelt == "u8" || spelt == "u16" || spelt == "u32" || spelt == "u64" || spelt == "i32" || spelt == "i64") {
    id = "melvo-json-expected-integer";
  } else if (spelt == "a sequence") {
    id = "melvo-json-expected-list";
  } else if (spelt.starts_with("struct") || spelt == "a one-key map" || spelt == "a map") {
    // Matching the prefix alone keeps the name of the struct out of the window; enums below are
    // treated the same way.
    id = "melvo-json-expected-object";
  } else if (spelt == "a variant name" || spelt.starts_with("enum")) {
    id = "melvo-json-expected-name";
  } else if (spelt == "unit variant") {
    // A JSON literal, the same in each language, so it skips the catalogues.
    return "null";
  }
  // An unknown spelling goes as it stands into the translated sentence.
  return id.empty() ? std::string(spelt) : dolna_localize::t(id);
}

// The range of an integer type as the reader spells it ("u8": 0 and 255); none for others.
std::optional<std::pair<std::string, std::string>> rango(std::string_view tipo) {
  // Two separate auto parameters, since the 0 and the maximum differ in type. std::to_string
  // promotes the eight-bit limit to int, so it gives "255" and not a character.
  const auto de = [](auto lo, auto hi) { return std::pair{std::to_string(lo), std::to_string(hi)}; };
  if (tipo == "u8") return de(0, std::numeric_limits<std::uint8_t>::max());
  if (tipo == "u16") return de(0, std::numeric_limits<std::uint16_t>::max());
  if (tipo == "u32") return de(0, std::numeric_limits<std::uint32_t>::max());
  if (tipo == "u64") return de(0, std::numeric_limits<std::uint64_t>::max());
  if (tipo == "i32") return de(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  if (tipo == "i64") return de(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  return std::nullopt;
}

// The reason without its place; none when the catalogues do not word it.
std::optional<std::string> razon(const base::json::Error& e) {
  if (const std::string_view id = id_fijo(e.problem); !id.empty()) return dolna_localize::t(id);
  switch (e.problem) {
    // The context holds the reader's type name: "u8" becomes the catalogue's words for an integer.
    case Problem::WrongType:
      return dolna_localize::t_args("melvo-json-wrong-type", {{"expected", esperado(e.context)}});
    case Problem::IntegerOutOfRange: {
      const auto r = rango(e.context);
      // Without limits the sentence cannot be filled, so the whole message is given up for the
      // error's own text. With detail "300" and context "u8" it gets value 300, min 0 and max 255.
      if (!r) return std::nullopt;
      return dolna_localize::t_args("melvo-json-integer-out-of-range",
                                    {{"value", e.detail}, {"min", r->first}, {"max", r->second}});
    }
    case Problem::FloatOutOfRange: {
      std::string texto = dolna_localize::t_args("melvo-json-float-out-of-range", {{"value", e.detail}});
      // The context is the field's name here, and may be empty. When present, the finished
      // sentence becomes the "reason" of a second message that adds the field.
      if (e.context.empty()) return texto;
      return dolna_localize::t_args("melvo-json-in-field", {{"reason", std::move(texto)}, {"field", e.context}});
    }
    // The detail is the name that was met and the context the names that were expected; both go in
    // untranslated.
    case Problem::UnknownVariant:
      return dolna_localize::t_args("melvo-json-unknown-name", {{"name", e.detail}, {"names", e.context}});
    case Problem::FieldsExpected: return dolna_localize::t_args("melvo-json-fields-expected", {{"name", e.detail}});
    case Problem::DuplicateField: return dolna_localize::t_args("melvo-json-duplicate-field", {{"key", e.detail}});
    case Problem::MissingField: return dolna_localize::t_args("melvo-json-missing-field", {{"key", e.detail}});
    case Problem::TooManyValues: return dolna_localize::t_args("melvo-json-too-many-values", {{"count", e.detail}});
    // Here the context is the expected count, not a type name, so it does not pass through
    // esperado.
    case Problem::TooFewValues:
      return dolna_localize::t_args("melvo-json-too-few-values", {{"count", e.detail}, {"expected", e.context}});
    default: return std::nullopt;
  }
}

}  // namespace

std::string razon_json(const base::json::Error& error) {
  std::optional<std::string> texto = razon(error);
  // Returned as it is, without the "melvo-json-at" wrapping below.
  if (!texto) return error.to_string();
  if (error.pos.line == 0) return std::move(*texto);
  // The place goes through the catalogues as well, so each language can set its own order of
  // reason, line and column.
  return dolna_localize::t_args("melvo-json-at", {{"reason", std::move(*texto)},
                                                  {"line", std::to_string(error.pos.line)},
                                                  {"column", std::to_string(error.pos.column)}});
}

}  // namespace melvo_app::razones
