#pragma once
// Readers of the chat vocabulary from JSON. Records are objects keyed by their field names (or
// arrays of their values in field order); enumerations are their variant names. A value of the
// wrong shape names what was expected ("struct ChatRequest", "enum Role", ...).
#include "base/json.hpp"
#include "quelt_llm_core/chat.hpp"

namespace quelt_llm_core {

base::json::Result<Role> read_role(const base::json::Value& v);
base::json::Result<Alcance> read_alcance(const base::json::Value& v);
base::json::Result<ChatImage> read_chat_image(const base::json::Value& v);
base::json::Result<ChatMessage> read_chat_message(const base::json::Value& v);    // "images" may be left out
base::json::Result<ChatRequest> read_chat_request(const base::json::Value& v);    // "system", "temperature" too
base::json::Result<StopReason> read_stop_reason(const base::json::Value& v);      // the bare string
base::json::Result<ChatUsage> read_chat_usage(const base::json::Value& v);
base::json::Result<ChatResponse> read_chat_response(const base::json::Value& v);  // optional fields may be null

}  // namespace quelt_llm_core
