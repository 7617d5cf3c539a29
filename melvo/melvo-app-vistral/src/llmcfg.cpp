/*
 * Turns a small backend number and an optional model name into the settings for a language model
 * call, and steps through the choices of both. The number selects the label, the model list and
 * the BackendKind alike, so their orders must agree. An empty model means that none is named.
 * Lists are never empty, which front() and the modulo rely on.
 */
#include "melvo_app_vistral/llmcfg.hpp"

#include <array>

namespace melvo_app_vistral::llmcfg {

namespace {

using Entrada = std::optional<std::string_view>;

constexpr std::array<Entrada, 4> kAnthropic = {std::nullopt, "claude-opus-4-8", "claude-sonnet-5",
                                               "claude-haiku-4-5-20251001"};
constexpr std::array<Entrada, 3> kGemini = {std::nullopt, "gemini-2.5-flash", "gemini-2.5-pro"};
constexpr std::array<Entrada, 3> kDeepSeek = {std::nullopt, "deepseek-chat", "deepseek-reasoner"};
constexpr std::array<Entrada, 3> kCohere = {std::nullopt, "command-r-plus", "command-r"};
// Has no empty entry, so this backend always starts with a named model.
constexpr std::array<Entrada, 3> kOllama = {"llama3.1", "mistral", "qwen2.5"};
constexpr std::array<Entrada, 1> kSinModelo = {std::nullopt};

constexpr std::array<std::string_view, 8> kEtiquetas = {"anthropic", "gemini", "deepseek",  "cohere",
                                                        "ollama",    "claude-cli", "mock", "auto (env)"};

std::optional<std::string> propio(Entrada e) {
  if (!e) return std::nullopt;
  return std::string(*e);
}

}  // namespace

std::string_view etiqueta(std::uint8_t backend) { return backend < kEtiquetas.size() ? kEtiquetas[backend] : "?"; }

// The spans point at constants that last for the whole run; unlisted numbers get the single empty
// entry.
std::span<const Entrada> modelos(std::uint8_t backend) {
  switch (backend) {
    case 0: return kAnthropic;
    case 1: return kGemini;
    case 2: return kDeepSeek;
    case 3: return kCohere;
    case 4: return kOllama;
    default: return kSinModelo;
  }
}

// The 8 must follow the size of kEtiquetas; 7 wraps to 0.
std::uint8_t siguiente(std::uint8_t backend) { return static_cast<std::uint8_t>((backend + 1u) % 8u); }

std::optional<std::string> model_inicial(std::uint8_t backend) { return propio(modelos(backend).front()); }

// A model not in the list counts as position 0, so the second entry follows. From "qwen2.5", (2 +
// 1) % 3 = 0 gives "llama3.1".
std::optional<std::string> siguiente_modelo(std::uint8_t backend, const std::optional<std::string>& actual) {
  const auto lista = modelos(backend);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const bool igual = actual ? (lista[i] && *lista[i] == *actual) : !lista[i];
    if (igual) {
      pos = i;
      break;
    }
  }
  return propio(lista[(pos + 1) % lista.size()]);
}

std::optional<quelt_llm::LlmConfig> config(std::uint8_t backend, const std::optional<std::string>& model) {
  if (backend >= kAuto) return std::nullopt;
  quelt_llm::LlmConfig cfg;
  cfg.backend = static_cast<quelt_llm::BackendKind>(backend);
  cfg.model = model;
  return cfg;
}

}  // namespace melvo_app_vistral::llmcfg
