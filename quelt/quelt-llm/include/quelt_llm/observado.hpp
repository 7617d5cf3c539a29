#pragma once
// A client wrapper that announces every call through the heartbeat files, so that other
// applications of the same user can see who is using a language model and how it went.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quelt_llm_core/chat.hpp"

namespace quelt_llm {

class Observado final : public quelt_llm_core::ChatClient {
 public:
  Observado(std::string app, std::string backend, std::shared_ptr<const quelt_llm_core::ChatClient> inner);

  const std::string& app() const { return app_; }
  const std::string& backend() const { return backend_; }
  const std::shared_ptr<const quelt_llm_core::ChatClient>& inner() const { return inner_; }

  std::string_view model_id() const override { return inner_->model_id(); }
  quelt_llm_core::ChatResult complete(quelt_llm_core::ChatRequest request) const override;
  // Passes on_delta to the wrapped client unchanged.
  quelt_llm_core::ChatResult stream(quelt_llm_core::ChatRequest request,
                                    const quelt_llm_core::OnDelta& on_delta) const override;

 private:
  std::string app_;
  std::string backend_;  // the provider's kind name ("anthropic", "mock", ...)
  std::shared_ptr<const quelt_llm_core::ChatClient> inner_;
};

// Wraps `client`; without an application name the heartbeat's default name is used.
std::shared_ptr<Observado> observar(std::shared_ptr<const quelt_llm_core::ChatClient> client, std::string_view backend,
                                    std::optional<std::string> app = std::nullopt);

}  // namespace quelt_llm
