/*
 * Picks two texts out of the request, the latest user turn and the system text, then scans the
 * rules in order until a pattern occurs in the text its rule names.
 */
#include "quelt_llm_mock/mock.hpp"

namespace quelt_llm_mock {

using namespace quelt_llm_core;

MockChatClient MockChatClient::con_regla(Donde donde, std::string_view patron, std::string_view respuesta) && {
  reglas.push_back(Regla{donde, std::string(patron), std::string(respuesta)});
  return std::move(*this);
}

ChatResult MockChatClient::complete(ChatRequest request) const {
  std::string_view usuario;
  for (auto it = request.messages.rbegin(); it != request.messages.rend(); ++it) {
    if (it->role == Role::User) {
      usuario = it->content;
      break;
    }
  }
  // A missing system text becomes an empty view, which only an empty pattern can match.
  const std::string_view sistema = request.system ? std::string_view(*request.system) : std::string_view();

  ChatResponse reply;
  bool matched = false;
  for (const Regla& r : reglas) {
    const std::string_view where = r.donde == Donde::Usuario ? usuario : sistema;
    if (r.patron.empty() || where.find(r.patron) != std::string_view::npos) {
      reply.text = r.respuesta;
      matched = true;
      break;
    }
  }
  // With no user turn the view is still empty, so the reply is the prefix alone.
  if (!matched) reply.text = prefijo + std::string(usuario);
  reply.stop_reason = StopReason{"mock_end"};
  reply.usage = ChatUsage{0, 0, 0, 0};
  return reply;
}

}  // namespace quelt_llm_mock
