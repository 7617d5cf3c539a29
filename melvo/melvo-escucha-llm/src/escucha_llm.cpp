// The exchanges of the two listening assistants: rule-based result first, one streamed request,
// the JSON object cut out of the answer, strict reading, then the refinement. No error leaves this
// file: every failure ends in the rule-based result.
#include "melvo_escucha_llm/escucha_llm.hpp"

#include <cmath>

#include <fmt/format.h>

#include <base/num.hpp>
#include <melvo_core/chord.hpp>
#include <melvo_escucha/continuar.hpp>
#include <melvo_escucha/deducir.hpp>
#include <melvo_genesis_llm/marco.hpp>

#include "detalle.hpp"

namespace melvo_escucha_llm {

using melvo_genesis_llm::anotar;
using melvo_genesis_llm::marco::cliente;
using melvo_genesis_llm::marco::preguntar;

namespace detalle {

// 119.5 gives "120". The integer path also writes a tempo that rounds to negative zero as "0",
// which the floating-point format would print with a minus sign. The range test must come before
// the cast, since converting infinity, NaN or a value too large for the integer type is undefined.
std::string bpm_texto(float tempo) {
  const double r = base::round_half_away(static_cast<double>(tempo));
  // Whole numbers this size are exact in a double; anything wilder is written as fmt sees it.
  if (std::isfinite(r) && std::fabs(r) < 1e15) return fmt::format("{}", static_cast<long long>(r));
  return fmt::format("{:.0f}", r);
}

std::string deducir_texto(const Deduccion& deduccion) {
  return fmt::format("Progresión deducida ({} acordes): {}. Tempo: {} BPM.", deduccion.acordes.size(),
                     acordes_texto(deduccion.acordes), bpm_texto(deduccion.tempo));
}

std::string continuar_texto(const Continuacion& continuacion, std::uint32_t compases) {
  return fmt::format("Tonalidad: {}. Tempo: {} BPM. Compases a agregar: {}. Borrador de acordes: {}.",
                     key_texto(continuacion), bpm_texto(continuacion.tempo), compases,
                     acordes_texto(continuacion.acordes));
}

// Works by position up to the shorter list. With four chords and the names "Am" and "H", chord 0
// becomes A minor, chord 1 stays because "H" does not parse, and chords 2 and 3 are not reached.
void relabel(Deduccion& deduccion, const dto::AcordesDto& answer) {
  const std::size_t n = std::min(deduccion.acordes.size(), answer.acordes.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto acorde = dto::parse_chord(answer.acordes[i])) {
      deduccion.acordes[i].raiz = acorde->first;
      deduccion.acordes[i].calidad = acorde->second;
    }
  }
}

}  // namespace detalle

std::optional<std::string> extract_json(std::string_view text) {
  return melvo_genesis_llm::marco::extraer_objeto(text);
}

std::string acordes_texto(std::span<const AcordeEnTiempo> acordes) {
  std::string out;
  for (const AcordeEnTiempo& a : acordes) {
    // The space goes before a name rather than after it, so the text has no trailing blank.
    if (!out.empty()) out += ' ';
    out += melvo_core::chord::Chord{a.raiz, a.calidad}.name();
  }
  return out;
}

std::string key_texto(const Continuacion& continuacion) {
  const auto& grados = continuacion.escala.intervals;
  bool menor = false;
  // A scale without degrees has no third to judge by; it reads as major.
  if (!grados.empty()) menor = grados[2 % grados.size()] % 12 == 3;
  return fmt::format("{} {}", melvo_core::pitch::class_name(continuacion.escala.root), menor ? "menor" : "mayor");
}

// With a scale of 7, the degrees -1, 0, 8 and 14 become 0, 1 and 0: order and repeats are kept. A
// density of 1.4 becomes 1.
PlanContinuacion plan_desde_dto(const dto::PlanDto& answer, std::size_t grados_escala) {
  // A scale size of 0 would make the remainder below a division by zero; with 1 every degree folds
  // to 0.
  const std::uint64_t m = grados_escala == 0 ? 1 : grados_escala;
  PlanContinuacion plan;
  if (answer.grados) {
    std::vector<std::uint32_t> grados;
    for (std::int64_t g : *answer.grados) {
      // Must come before the cast to unsigned, which would turn a negative degree into a huge one
      // and fold it to an arbitrary place.
      if (g < 0) continue;
      // The remainder is taken in 64 bits and narrowed afterwards, so a large degree is folded
      // before its upper bits could be lost.
      grados.push_back(static_cast<std::uint32_t>(static_cast<std::uint64_t>(g) % m));
    }
    // Leaves the field unset when nothing survived, so that the caller can tell a plan without
    // degrees from a usable one.
    if (!grados.empty()) plan.grados = std::move(grados);
  }
  if (answer.densidad) plan.densidad = base::fclamp(*answer.densidad, 0.0f, 1.0f);
  return plan;
}

// The outcome is noted before each step that may fail, as the value that holds if the function
// returns there. The early returns then need no note of their own, but a new step has to keep this
// order.
Deduccion deducir_llm_streaming(const ChatClient& client, const Pieza& pieza, const OnDelta& on_delta,
                                Alcance* alcance) {
  Deduccion deduccion = melvo_escucha::deducir::deducir(pieza);
  anotar(alcance, Alcance::SinPregunta);
  if (deduccion.acordes.empty()) return deduccion;
  anotar(alcance, Alcance::SinModelo);
  const auto answer = preguntar(client, detalle::deducir_texto(deduccion), kAcordesSystemPrompt, kAcordesMaxTokens,
                                kAcordesTemperature, on_delta);
  if (!answer) return deduccion;
  // An answer has arrived, so from here until the object is read the outcome is whatever sin_uso
  // gives for this client.
  anotar(alcance, melvo_genesis_llm::marco::sin_uso(client));
  const auto candidate = extract_json(*answer);
  if (!candidate) return deduccion;
  const auto dto = dto::leer_acordes_dto(*candidate);
  if (!dto) return deduccion;
  // Changes the rule-based deduction in place, so positions without a usable name keep their
  // deduced chord.
  detalle::relabel(deduccion, *dto);
  anotar(alcance, Alcance::Modelo);
  return deduccion;
}

Continuacion continuar_llm_streaming(const ChatClient& client, const Semilla& semilla, std::uint32_t compases,
                                     std::uint64_t seed, const OnDelta& on_delta, Alcance* alcance) {
  // Computed before the request because its key, tempo and draft chords go into the question, and
  // because it is the result to fall back on.
  Continuacion base = melvo_escucha::continuar::continuar(semilla, compases, seed);
  anotar(alcance, Alcance::SinModelo);
  const auto answer = preguntar(client, detalle::continuar_texto(base, compases), kPlanSystemPrompt, kPlanMaxTokens,
                                kPlanTemperature, on_delta);
  if (!answer) return base;
  anotar(alcance, melvo_genesis_llm::marco::sin_uso(client));
  const auto candidate = extract_json(*answer);
  if (!candidate) return base;
  const auto dto = dto::leer_plan_dto(*candidate);
  if (!dto) return base;
  // Degrees are folded into the scale of the rule-based continuation, the one the model was told
  // about.
  const PlanContinuacion plan = plan_desde_dto(*dto, base.escala.intervals.size());
  // An object such as {} reads without error but asks for nothing. The first result is returned
  // and the outcome stays at the unused-answer value.
  if (!plan.grados && !plan.densidad) return base;
  anotar(alcance, Alcance::Modelo);
  // The continuation is made a second time rather than patched, with the same seed material, bar
  // count and seed number plus the plan.
  return melvo_escucha::continuar::continuar_con_plan(semilla, compases, seed, plan);
}

// Without a client the deduction runs here, since the streaming variant needs one to refer to.
// With a client that variant does both the deduction and the notes on the outcome.
Deduccion deducir_blocking_cfg(const std::optional<quelt_llm::LlmConfig>& config, const Pieza& pieza,
                               const OnDelta& on_delta, Alcance* alcance) {
  const quelt_llm::ClientHandle client = cliente(config);
  if (!client) {
    Deduccion deduccion = melvo_escucha::deducir::deducir(pieza);
    // A deduction without chords would not have been asked about anyway.
    anotar(alcance, deduccion.acordes.empty() ? Alcance::SinPregunta : Alcance::SinModelo);
    return deduccion;
  }
  return deducir_llm_streaming(*client, pieza, on_delta, alcance);
}

// A continuation has no case that skips the question, so a missing client is always noted as
// SinModelo.
Continuacion continuar_blocking_cfg(const std::optional<quelt_llm::LlmConfig>& config, const Semilla& semilla,
                                    std::uint32_t compases, std::uint64_t seed, const OnDelta& on_delta,
                                    Alcance* alcance) {
  const quelt_llm::ClientHandle client = cliente(config);
  if (!client) {
    anotar(alcance, Alcance::SinModelo);
    return melvo_escucha::continuar::continuar(semilla, compases, seed);
  }
  return continuar_llm_streaming(*client, semilla, compases, seed, on_delta, alcance);
}

// No config means the environment decides on the client, and without an outcome pointer the caller
// can't tell a refined result from a rule-based one.
Deduccion deducir_blocking(const Pieza& pieza) { return deducir_blocking_cfg(std::nullopt, pieza, OnDelta{}); }

Continuacion continuar_blocking(const Semilla& semilla, std::uint32_t compases, std::uint64_t seed) {
  return continuar_blocking_cfg(std::nullopt, semilla, compases, seed, OnDelta{});
}

}  // namespace melvo_escucha_llm
