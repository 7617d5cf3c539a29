#include "orvo_config/ai.hpp"

#include "base/unicode.hpp"
#include "doc_util.hpp"

namespace orvo_config {

using base::json::Record;
using base::json::Result;
using base::json::Value;
using detail::Fields;
using detail::put;

namespace {

constexpr std::string_view kLlmKeys[] = {"backend", "model", "api_key", "endpoint", "alcance"};
constexpr std::string_view kNamedKeys[] = {"nombre"};
constexpr std::string_view kVozKeys[] = {"stt", "tts", "llamado", "wake", "manos_libres"};
constexpr std::string_view kSemanticKeys[] = {"enabled", "socket", "dim"};
constexpr std::string_view kAiKeys[] = {"llm", "principal_nombre", "ias", "por_rol",
                                        "por_app", "semantic", "voz"};

Result<std::string> read_string(const Value& v) { return base::json::get_string(v); }
Result<bool> read_bool(const Value& v) { return base::json::get_bool(v); }

}  // namespace

// ---- LlmSettings ------------------------------------------------------------------------------

bool LlmSettings::is_set() const { return !base::trim(backend).empty(); }

Value LlmSettings::to_json() const {
  Value out = Value::object();
  put(out, "backend", Value(backend));
  put(out, "model", Value(model));
  put(out, "api_key", Value(api_key));
  put(out, "endpoint", Value(endpoint));
  put(out, "alcance", Value(alcance));
  return out;
}

Result<LlmSettings> LlmSettings::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kLlmKeys, "struct LlmSettings", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  LlmSettings out;
  Fields f(*record);
  f.read(0, out.backend, read_string);
  f.read(1, out.model, read_string);
  f.read(2, out.api_key, read_string);
  f.read(3, out.endpoint, read_string);
  f.read(4, out.alcance, read_string);
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<LlmSettings> LlmSettings::from_json_text(std::string_view text) {
  return detail::from_text<LlmSettings>(text);
}

// ---- NamedLlm ---------------------------------------------------------------------------------

Value NamedLlm::to_json() const {
  Value out = llm.to_json();
  put(out, "nombre", Value(nombre));
  return out;
}

Result<NamedLlm> NamedLlm::from_json(const Value& v, Duplicates duplicates) {
  // The connection's keys stand beside "nombre": read the name, collect every other pair, and
  // read the connection from what was collected.
  if (!v.is_object()) return std::unexpected(base::json::invalid_type(v, "struct NamedLlm"));
  auto record = Record::open(v, kNamedKeys, "struct NamedLlm", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  NamedLlm out;
  Fields f(*record);
  f.read(0, out.nombre, read_string);
  if (f.error()) return std::unexpected(*f.error());
  Value rest = Value::object();
  for (const auto& member : v.members()) {
    if (member.first != "nombre") rest.members().push_back(member);
  }
  auto llm = LlmSettings::from_json(rest, duplicates);
  if (!llm) return std::unexpected(std::move(llm.error()));
  out.llm = std::move(*llm);
  return out;
}

Result<NamedLlm> NamedLlm::from_json_text(std::string_view text) { return detail::from_text<NamedLlm>(text); }

// ---- VozSettings ------------------------------------------------------------------------------

std::string VozSettings::effective_llamado() const {
  std::string_view word = base::trim(llamado);
  if (word.empty()) return "drovan";
  return std::string(word);
}

Value VozSettings::to_json() const {
  Value out = Value::object();
  put(out, "stt", Value(stt));
  put(out, "tts", Value(tts));
  put(out, "llamado", Value(llamado));
  put(out, "wake", Value(wake));
  put(out, "manos_libres", Value(manos_libres));
  return out;
}

Result<VozSettings> VozSettings::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kVozKeys, "struct VozSettings", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  VozSettings out;
  Fields f(*record);
  f.read(0, out.stt, read_string);
  f.read(1, out.tts, read_string);
  f.read(2, out.llamado, read_string);
  f.read(3, out.wake, read_bool);
  f.read(4, out.manos_libres, read_bool);
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<VozSettings> VozSettings::from_json_text(std::string_view text) {
  return detail::from_text<VozSettings>(text);
}

// ---- SemanticSettings -------------------------------------------------------------------------

Value SemanticSettings::to_json() const {
  Value out = Value::object();
  put(out, "enabled", Value(enabled));
  put(out, "socket", Value(socket));
  put(out, "dim", Value(dim));
  return out;
}

Result<SemanticSettings> SemanticSettings::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kSemanticKeys, "struct SemanticSettings", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  SemanticSettings out;
  Fields f(*record);
  f.read(0, out.enabled, read_bool);
  f.read(1, out.socket, read_string);
  f.read(2, out.dim, [](const Value& x) { return base::json::get_u64(x); });
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<SemanticSettings> SemanticSettings::from_json_text(std::string_view text) {
  return detail::from_text<SemanticSettings>(text);
}

// ---- AiConfig ---------------------------------------------------------------------------------

Value AiConfig::to_json() const {
  Value out = Value::object();
  put(out, "llm", llm.to_json());
  put(out, "principal_nombre", Value(principal_nombre));
  if (!ias.empty()) {
    Value list = Value::array();
    for (const NamedLlm& entry : ias) list.push(entry.to_json());
    put(out, "ias", std::move(list));
  }
  if (!por_rol.empty()) put(out, "por_rol", detail::string_map_to_json(por_rol));
  if (!por_app.empty()) put(out, "por_app", detail::string_map_to_json(por_app));
  put(out, "semantic", semantic.to_json());
  put(out, "voz", voz.to_json());
  return out;
}

Result<AiConfig> AiConfig::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kAiKeys, "struct AiConfig", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  AiConfig out;
  Fields f(*record);
  f.read(0, out.llm, [&](const Value& x) { return LlmSettings::from_json(x, duplicates); });
  f.read(1, out.principal_nombre, read_string);
  f.read(2, out.ias, [&](const Value& x) {
    return base::json::get_list<NamedLlm>(x, [&](const Value& e) { return NamedLlm::from_json(e, duplicates); });
  });
  f.read(3, out.por_rol, detail::string_map_from_json);
  f.read(4, out.por_app, detail::string_map_from_json);
  f.read(5, out.semantic, [&](const Value& x) { return SemanticSettings::from_json(x, duplicates); });
  f.read(6, out.voz, [&](const Value& x) { return VozSettings::from_json(x, duplicates); });
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<AiConfig> AiConfig::from_json_text(std::string_view text) { return detail::from_text<AiConfig>(text); }

}  // namespace orvo_config
