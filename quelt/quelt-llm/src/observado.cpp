/*
 * Surrounds each chat call with a heartbeat: it is announced before the wrapped client runs and
 * closed as a success or a failure afterwards. Both call forms share record for the closing step,
 * and the caller gets the wrapped client's result unchanged.
 */
#include "quelt_llm/observado.hpp"

#include "ia_latido/latido.hpp"

namespace quelt_llm {

using quelt_llm_core::ChatRequest;
using quelt_llm_core::ChatResult;

// inner must not be null, since every call uses it without a check.
Observado::Observado(std::string app, std::string backend, std::shared_ptr<const quelt_llm_core::ChatClient> inner)
    : app_(std::move(app)), backend_(std::move(backend)), inner_(std::move(inner)) {}

namespace {

ChatResult record(ia_latido::Latido latido, ChatResult result) {
  if (result) {
    std::move(latido).ok();
  } else {
    std::move(latido).fallo(result.error().to_string());
  }
  return result;
}

}  // namespace

ChatResult Observado::complete(ChatRequest request) const {
  // A statement of its own, because function arguments have no fixed order of evaluation: written
  // inside the call to record, the announcement could come after the request.
  ia_latido::Latido latido = ia_latido::anunciar(app_, backend_, inner_->model_id());
  return record(std::move(latido), inner_->complete(std::move(request)));
}

ChatResult Observado::stream(ChatRequest request, const quelt_llm_core::OnDelta& on_delta) const {
  ia_latido::Latido latido = ia_latido::anunciar(app_, backend_, inner_->model_id());
  return record(std::move(latido), inner_->stream(std::move(request), on_delta));
}

std::shared_ptr<Observado> observar(std::shared_ptr<const quelt_llm_core::ChatClient> client, std::string_view backend,
                                    std::optional<std::string> app) {
  // An empty name still counts as given; only nullopt asks for the default.
  std::string name = app ? std::move(*app) : ia_latido::app_por_defecto();
  return std::make_shared<Observado>(std::move(name), std::string(backend), std::move(client));
}

}  // namespace quelt_llm
