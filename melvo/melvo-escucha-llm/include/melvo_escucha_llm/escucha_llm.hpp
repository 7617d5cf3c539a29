#pragma once
// Listening results refined by a language model: the chord labels of a deduction, and the plan
// (chord degrees and melody density) of a continuation.
//
// Every entry starts from the rule-based result, asks the model once for a small JSON object and
// uses it to refine that result. Whatever fails (no client, a failed request, an answer without a
// usable object) the rule-based result comes back; an entry given an `alcance` says there which of
// these happened (or that nothing needed asking), so the caller can tell the user.
//
// The clients block, so the entries call them directly on the calling thread; the application
// runs each request on a worker thread of its own. Answer text pieces reach `on_delta` on that
// same thread, in arrival order, before the entry returns.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <melvo_escucha/types.hpp>
#include <quelt_llm/factory.hpp>
#include <quelt_llm_core/chat.hpp>

#include <melvo_genesis_llm/alcance.hpp>

#include "melvo_escucha_llm/dto.hpp"

namespace melvo_escucha_llm {

using melvo_escucha::AcordeEnTiempo;
using melvo_escucha::Continuacion;
using melvo_escucha::Deduccion;
using melvo_escucha::Pieza;
using melvo_escucha::PlanContinuacion;
using melvo_escucha::Semilla;
using quelt_llm_core::ChatClient;
using quelt_llm_core::OnDelta;

// The system texts sent with each request (UTF-8, no final line feed).
extern const std::string_view kAcordesSystemPrompt;  // 398 bytes
extern const std::string_view kPlanSystemPrompt;     // 449 bytes

inline constexpr std::uint32_t kAcordesMaxTokens = 300;
inline constexpr float kAcordesTemperature = 0.3f;
inline constexpr std::uint32_t kPlanMaxTokens = 300;
inline constexpr float kPlanTemperature = 0.5f;

// The text from the first "{" through the last "}", when both exist in that order. No brace
// balancing: prose or fences around one object are cut away, text between two objects stays.
std::optional<std::string> extract_json(std::string_view text);

// The chord names ("C", "F#m7", ...) joined by single spaces; empty for no chords.
std::string acordes_texto(std::span<const AcordeEnTiempo> acordes);

// "<root> mayor" or "<root> menor": minor when the scale's third degree lies 3 semitones above
// the root.
std::string key_texto(const Continuacion& continuacion);

// Degrees below 0 are dropped, the rest folded into the scale (modulo `grados_escala`, 1 when 0);
// the density is limited to 0..1. An empty degree list is no list.
PlanContinuacion plan_desde_dto(const dto::PlanDto& answer, std::size_t grados_escala);

using melvo_genesis_llm::Alcance;

// The exchanges with an existing client. A deduction without chords is returned without asking.
// How far the request got goes to `alcance` when given.
Deduccion deducir_llm_streaming(const ChatClient& client, const Pieza& pieza, const OnDelta& on_delta,
                                Alcance* alcance = nullptr);
Continuacion continuar_llm_streaming(const ChatClient& client, const Semilla& semilla, std::uint32_t compases,
                                     std::uint64_t seed, const OnDelta& on_delta, Alcance* alcance = nullptr);

// The client is built from `config`, or taken from the environment when it is absent.
Deduccion deducir_blocking_cfg(const std::optional<quelt_llm::LlmConfig>& config, const Pieza& pieza,
                               const OnDelta& on_delta, Alcance* alcance = nullptr);
Continuacion continuar_blocking_cfg(const std::optional<quelt_llm::LlmConfig>& config, const Semilla& semilla,
                                    std::uint32_t compases, std::uint64_t seed, const OnDelta& on_delta,
                                    Alcance* alcance = nullptr);

// The client from the environment; the text pieces are dropped.
Deduccion deducir_blocking(const Pieza& pieza);
Continuacion continuar_blocking(const Semilla& semilla, std::uint32_t compases, std::uint64_t seed);

}  // namespace melvo_escucha_llm
