#pragma once
// A client that plays a script: it passes fixed pieces to the callback, then answers with a fixed
// text or error, and keeps every request it was given.
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <quelt_llm_core/chat.hpp>

namespace prueba {

using quelt_llm_core::ChatError;
using quelt_llm_core::ChatRequest;
using quelt_llm_core::ChatResponse;
using quelt_llm_core::ChatResult;
using quelt_llm_core::OnDelta;

class ClienteGuionado final : public quelt_llm_core::ChatClient {
 public:
  // Streams `texto` as one piece and answers with it.
  static ClienteGuionado responde(std::string texto) {
    ClienteGuionado c;
    c.piezas = {texto};
    c.texto = std::move(texto);
    return c;
  }
  // Streams the pieces, then fails with `error`.
  static ClienteGuionado falla(std::vector<std::string> piezas, ChatError error) {
    ClienteGuionado c;
    c.piezas = std::move(piezas);
    c.error = std::move(error);
    return c;
  }

  std::string_view model_id() const override { return "guion"; }

  ChatResult complete(ChatRequest request) const override { return stream(std::move(request), [](std::string_view) {}); }

  ChatResult stream(ChatRequest request, const OnDelta& on_delta) const override {
    {
      std::lock_guard lock(mu_);
      pedidos_.push_back(std::move(request));
    }
    for (const std::string& p : piezas) on_delta(p);
    if (lanza) throw std::runtime_error("guion roto");
    if (error) return std::unexpected(*error);
    ChatResponse r;
    if (texto) {
      r.text = *texto;
    } else {
      for (const std::string& p : piezas) r.text += p;
    }
    return r;
  }

  std::vector<ChatRequest> pedidos() const {
    std::lock_guard lock(mu_);
    return pedidos_;
  }

  std::vector<std::string> piezas;
  std::optional<std::string> texto;  // the response text; the pieces joined when absent
  std::optional<ChatError> error;
  bool lanza = false;

  ClienteGuionado() = default;
  ClienteGuionado(ClienteGuionado&& o) noexcept
      : piezas(std::move(o.piezas)), texto(std::move(o.texto)), error(std::move(o.error)), lanza(o.lanza) {}

 private:
  mutable std::mutex mu_;
  mutable std::vector<ChatRequest> pedidos_;
};

// Collects the pieces a call passes to its callback.
struct Piezas {
  std::vector<std::string> recibidas;
  OnDelta callback() {
    return [this](std::string_view p) { recibidas.emplace_back(p); };
  }
};

}  // namespace prueba
