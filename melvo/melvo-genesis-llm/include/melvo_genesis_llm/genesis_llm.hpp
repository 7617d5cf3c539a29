#pragma once
// A song brief and an instrument patch from a free-text description, refined by a language model.
//
// Every entry starts from the rule-based result for the same description and seed, asks the model
// once for a small JSON object and lays it over that result. Whatever fails (no client, a failed
// request, an answer without a usable object) the rule-based result comes back; an entry given an
// `alcance` says there which of these happened, so the caller can tell the user.
//
// The clients block, so the entries call them directly on the calling thread; the application
// runs each request on a worker thread of its own. Answer text pieces reach `on_delta` on that
// same thread, in arrival order, before the entry returns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <melvo_core/instrument.hpp>
#include <melvo_genesis/brief.hpp>
#include <quelt_llm/factory.hpp>
#include <quelt_llm_core/chat.hpp>

#include "melvo_genesis_llm/alcance.hpp"
#include "melvo_genesis_llm/dto.hpp"

namespace melvo_genesis_llm {

using melvo_core::instrument::Patch;
using melvo_genesis::brief::Brief;
using quelt_llm_core::ChatClient;
using quelt_llm_core::OnDelta;

// The system texts sent with each request (UTF-8, no final line feed).
extern const std::string_view kBriefSystemPrompt;  // 578 bytes
extern const std::string_view kPatchSystemPrompt;  // 467 bytes

inline constexpr std::uint32_t kBriefMaxTokens = 400;
inline constexpr float kBriefTemperature = 0.4f;
inline constexpr std::uint32_t kPatchMaxTokens = 300;
inline constexpr float kPatchTemperature = 0.5f;

// The text from the first "{" through the last "}", when both exist in that order. No brace
// balancing: prose or fences around one object are cut away, text between two objects stays.
std::optional<std::string> extract_json(std::string_view text);

// Lays the present fields of the answer over the brief (tables of keywords, tempo 40..220, bars
// 1..64). A parts list that would switch every part off leaves the parts as they are.
void apply_brief_dto(Brief& brief, const dto::BriefDto& answer);
// Lays the present fields of the answer over the patch; numbers are taken raw (the caller
// sanitises once at the end).
void apply_patch_dto(Patch& patch, const dto::PatchDto& answer);

// The exchange with an existing client. The returned brief always carries `seed`. How far the
// request got goes to `alcance` when given.
Brief brief_from_prompt_llm_streaming(const ChatClient& client, std::string_view description, std::uint64_t seed,
                                      const OnDelta& on_delta, Alcance* alcance = nullptr);
// The returned patch is always sanitised.
Patch patch_from_prompt_llm_streaming(const ChatClient& client, std::string_view description, std::uint64_t seed,
                                      const OnDelta& on_delta, Alcance* alcance = nullptr);

// The client is built from `config`, or taken from the environment when it is absent.
Brief brief_from_prompt_blocking_streaming_cfg(const std::optional<quelt_llm::LlmConfig>& config,
                                               std::string_view description, std::uint64_t seed,
                                               const OnDelta& on_delta, Alcance* alcance = nullptr);
Patch patch_from_prompt_blocking_streaming_cfg(const std::optional<quelt_llm::LlmConfig>& config,
                                               std::string_view description, std::uint64_t seed,
                                               const OnDelta& on_delta, Alcance* alcance = nullptr);

// The client from the environment; the text pieces are dropped.
Brief brief_from_prompt_blocking(std::string_view description, std::uint64_t seed);
Patch patch_from_prompt_blocking(std::string_view description, std::uint64_t seed);

}  // namespace melvo_genesis_llm
