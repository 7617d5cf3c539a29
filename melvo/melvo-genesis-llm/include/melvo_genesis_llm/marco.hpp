#pragma once
// The call frame every music assistant shares (the generation assistants here and the listening
// assistants of melvo_escucha_llm): obtain a client, ask once with a streamed request, and turn
// every failure into "no answer" so the caller keeps its rule-based result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quelt_llm/factory.hpp>
#include <quelt_llm_core/chat.hpp>

#include "melvo_genesis_llm/alcance.hpp"

namespace melvo_genesis_llm::marco {

// The client of a configuration, or of the environment without one (only that client is
// announced in the heartbeat files); nullptr when it cannot be built.
quelt_llm::ClientHandle cliente(const std::optional<quelt_llm::LlmConfig>& config);

// The answer text of one streamed request (one user turn, the system text, the token limit and
// the temperature), or nothing when the request failed or the client threw. Pieces reach
// `on_delta` as they arrive; an empty callback drops them.
std::optional<std::string> preguntar(const quelt_llm_core::ChatClient& client, std::string_view texto,
                                     std::string_view sistema, std::uint32_t max_tokens, float temperatura,
                                     const quelt_llm_core::OnDelta& on_delta);

// Whether the client is the stand-in that needs no provider (the mock), which the environment
// gives when it names none: an answer of no use from it means that no language model was reached.
bool es_simulado(const quelt_llm_core::ChatClient& client);

// How far a request got once `preguntar` answered but nothing in the answer could be used.
Alcance sin_uso(const quelt_llm_core::ChatClient& client);

// The text from the first "{" through the last "}", when both exist in that order. No brace
// balancing: prose or fences around one object are cut away, text between two objects stays.
std::optional<std::string> extraer_objeto(std::string_view text);

}  // namespace melvo_genesis_llm::marco
