#pragma once
// The language-model provider and model the dialogs offer, and the configuration handed to the
// workers. Provider indices 0 … 6 are quelt_llm::BackendKind in its order; 7 lets the environment
// decide ("auto (env)").
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <quelt_llm/factory.hpp>

namespace melvo_app_vistral::llmcfg {

inline constexpr std::uint8_t kAuto = 7;

// "anthropic" … "mock", "auto (env)"; "?" past 7.
std::string_view etiqueta(std::uint8_t backend);

// The provider's model list, first entry the starting model; an absent entry is the provider's
// default model. Indices past 7 have the list of "auto (env)".
std::span<const std::optional<std::string_view>> modelos(std::uint8_t backend);

// The next provider in the dialogs' cycle 7, 0, 1, … 6, 7.
std::uint8_t siguiente(std::uint8_t backend);
// The provider's first list entry.
std::optional<std::string> model_inicial(std::uint8_t backend);
// The list entry after `actual`; a model not in the list counts as the first entry.
std::optional<std::string> siguiente_modelo(std::uint8_t backend, const std::optional<std::string>& actual);
// None for "auto (env)" (its model is dropped); otherwise that provider and model, with no key and
// no endpoint: keys come from the environment only.
std::optional<quelt_llm::LlmConfig> config(std::uint8_t backend, const std::optional<std::string>& model);

}  // namespace melvo_app_vistral::llmcfg
