/*
 * Converts parsed JSON values into the chat types, one reader per type. The readers nest: a
 * request reads its messages, a message its role and images, a response its stop reason and usage.
 * Those for records check the shape first, then take fields by their index in kKeys. Reading stops
 * at the first error, so a caller gets either a full value or one error and no partial result.
 */
#include "quelt_llm_core/chat_json.hpp"

#include <array>

namespace quelt_llm_core {

namespace json = base::json;

namespace {

template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

// Lets arrays through as well as objects, since a record may also be written as a positional list;
// anything else, such as the number 5, is reported with the name in expected.
json::Result<json::Record> record(const json::Value& v, std::span<const std::string_view> keys, std::string_view expected) {
  if (!v.is_object() && !v.is_array()) return fail<json::Record>(json::invalid_type(v, expected));
  return json::Record::open(v, keys, expected);
}

// The index of the matched name is cast straight to E, so names must follow the order of E's
// enumerators: with "Assistant" at index 1, Role::Assistant has to have the value 1.
template <class E>
json::Result<E> unit_enum(const json::Value& v, std::span<const std::string_view> names, std::string_view expected) {
  if (!v.is_string() && !v.is_object()) return fail<E>(json::invalid_type(v, expected));
  auto idx = json::get_unit_variant(v, names);
  if (!idx) return fail<E>(idx.error());
  return static_cast<E>(*idx);
}

}  // namespace

json::Result<Role> read_role(const json::Value& v) {
  static constexpr std::array<std::string_view, 2> kNames{"User", "Assistant"};
  return unit_enum<Role>(v, kNames, "enum Role");
}

json::Result<Alcance> read_alcance(const json::Value& v) {
  static constexpr std::array<std::string_view, 4> kNames{"Charla", "Lectura", "Taller", "Llave"};
  return unit_enum<Alcance>(v, kNames, "enum Alcance");
}

json::Result<ChatImage> read_chat_image(const json::Value& v) {
  static constexpr std::array<std::string_view, 2> kKeys{"media_type", "data"};
  auto r = record(v, kKeys, "struct ChatImage");
  if (!r) return fail<ChatImage>(r.error());
  auto media = r->field(0, json::get_string);
  if (!media) return fail<ChatImage>(media.error());
  auto data = r->field(1, json::get_string);
  if (!data) return fail<ChatImage>(data.error());
  return ChatImage{std::move(*media), std::move(*data)};
}

json::Result<ChatMessage> read_chat_message(const json::Value& v) {
  static constexpr std::array<std::string_view, 3> kKeys{"role", "content", "images"};
  auto r = record(v, kKeys, "struct ChatMessage");
  if (!r) return fail<ChatMessage>(r.error());
  auto role = r->field(0, read_role);
  if (!role) return fail<ChatMessage>(role.error());
  auto content = r->field(1, json::get_string);
  if (!content) return fail<ChatMessage>(content.error());
  // An absent "images" reads as an empty list; when present, its elements go through
  // read_chat_image and a bad one fails the message.
  auto images = r->optional(
      2, [](const json::Value& x) { return json::get_list<ChatImage>(x, read_chat_image); }, std::vector<ChatImage>{});
  if (!images) return fail<ChatMessage>(images.error());
  return ChatMessage{*role, std::move(*content), std::move(*images)};
}

json::Result<ChatRequest> read_chat_request(const json::Value& v) {
  static constexpr std::array<std::string_view, 4> kKeys{"messages", "system", "max_tokens", "temperature"};
  auto r = record(v, kKeys, "struct ChatRequest");
  if (!r) return fail<ChatRequest>(r.error());
  auto messages = r->field(0, [](const json::Value& x) { return json::get_list<ChatMessage>(x, read_chat_message); });
  if (!messages) return fail<ChatRequest>(messages.error());
  std::optional<std::string> system;
  // Absent and null both leave system unset, while an empty string is stored as a set but empty
  // text.
  if (const json::Value* s = r->get(1); s != nullptr && !s->is_null()) {
    auto text = json::get_string(*s);
    if (!text) return fail<ChatRequest>(text.error());
    system = std::move(*text);
  }
  auto max_tokens = r->field(2, json::get_u32);
  if (!max_tokens) return fail<ChatRequest>(max_tokens.error());
  // The default 0.2 matches the one una_vuelta sets. The 0 to 1 limit belongs to con_temperatura
  // and is not applied here.
  auto temperature = r->optional(3, json::get_f32, 0.2f);
  if (!temperature) return fail<ChatRequest>(temperature.error());
  ChatRequest out;
  out.messages = std::move(*messages);
  out.system = std::move(system);
  out.max_tokens = *max_tokens;
  out.temperature = *temperature;
  return out;
}

json::Result<StopReason> read_stop_reason(const json::Value& v) {
  if (!v.is_string()) return fail<StopReason>(json::invalid_type(v, "tuple struct StopReason"));
  return StopReason{v.as_string()};
}

json::Result<ChatUsage> read_chat_usage(const json::Value& v) {
  static constexpr std::array<std::string_view, 4> kKeys{"input_tokens", "output_tokens", "cache_read_tokens",
                                                         "cache_write_tokens"};
  auto r = record(v, kKeys, "struct ChatUsage");
  if (!r) return fail<ChatUsage>(r.error());
  std::uint32_t counts[4] = {};
  // All four counts are required, so a usage object lacking one is an error rather than a zero.
  // The order of kKeys has to match the member order of ChatUsage, which is filled by position
  // below.
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = r->field(i, json::get_u32);
    if (!n) return fail<ChatUsage>(n.error());
    counts[i] = *n;
  }
  return ChatUsage{counts[0], counts[1], counts[2], counts[3]};
}

json::Result<ChatResponse> read_chat_response(const json::Value& v) {
  static constexpr std::array<std::string_view, 3> kKeys{"text", "stop_reason", "usage"};
  auto r = record(v, kKeys, "struct ChatResponse");
  if (!r) return fail<ChatResponse>(r.error());
  auto text = r->field(0, json::get_string);
  if (!text) return fail<ChatResponse>(text.error());
  ChatResponse out;
  out.text = std::move(*text);
  // Null and absent are treated alike here and for usage below: the optional stays empty. A value
  // that is present but malformed fails the whole response.
  if (const json::Value* s = r->get(1); s != nullptr && !s->is_null()) {
    auto stop = read_stop_reason(*s);
    if (!stop) return fail<ChatResponse>(stop.error());
    out.stop_reason = std::move(*stop);
  }
  if (const json::Value* u = r->get(2); u != nullptr && !u->is_null()) {
    auto usage = read_chat_usage(*u);
    if (!usage) return fail<ChatResponse>(usage.error());
    out.usage = *usage;
  }
  return out;
}

}  // namespace quelt_llm_core
