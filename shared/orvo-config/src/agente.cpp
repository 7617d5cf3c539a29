#include "orvo_config/agente.hpp"

#include "doc_util.hpp"

namespace orvo_config {

using base::json::Record;
using base::json::Result;
using base::json::Value;
using detail::Fields;
using detail::put;

namespace {

constexpr std::string_view kKeys[] = {
    "perfil",         "observe",      "compositor",  "control_plane",   "deploy",
    "unit_restart",   "identity_bus", "network",     "root",            "vencimiento",
    "sesion",         "concedido_en", "revocado",    "exigir_firma",    "autoridades",
    "concesion_path", "escritorios",  "unidades",    "deploy_origenes", "deploy_destinos",
    "equipos"};

Result<std::string> read_string(const Value& v) { return base::json::get_string(v); }
Result<bool> read_bool(const Value& v) { return base::json::get_bool(v); }
Result<std::uint64_t> read_u64(const Value& v) { return base::json::get_u64(v); }
// Null leaves a switch unset.
Result<std::optional<bool>> read_switch(const Value& v) { return base::json::get_nullable<bool>(v, read_bool); }
Result<std::vector<std::string>> read_strings(const Value& v) {
  return base::json::get_list<std::string>(v, read_string);
}
Result<std::vector<std::uint64_t>> read_u64s(const Value& v) {
  return base::json::get_list<std::uint64_t>(v, read_u64);
}

Value strings_to_json(const std::vector<std::string>& list) {
  Value out = Value::array();
  for (const std::string& s : list) out.push(Value(s));
  return out;
}

void put_switch(Value& out, std::string key, const std::optional<bool>& value) {
  if (value) put(out, std::move(key), Value(*value));
}

void put_list_if_any(Value& out, std::string key, const std::vector<std::string>& list) {
  if (!list.empty()) put(out, std::move(key), strings_to_json(list));
}

}  // namespace

Value AgenteSettings::to_json() const {
  Value out = Value::object();
  put(out, "perfil", Value(perfil));
  put_switch(out, "observe", observe);
  put_switch(out, "compositor", compositor);
  put_switch(out, "control_plane", control_plane);
  put_switch(out, "deploy", deploy);
  put_switch(out, "unit_restart", unit_restart);
  put_switch(out, "identity_bus", identity_bus);
  put_switch(out, "network", network);
  put_switch(out, "root", root);
  put(out, "vencimiento", Value(vencimiento));
  put(out, "sesion", Value(sesion));
  put(out, "concedido_en", Value(concedido_en));
  put(out, "revocado", Value(revocado));
  put(out, "exigir_firma", Value(exigir_firma));
  put(out, "autoridades", strings_to_json(autoridades));
  put(out, "concesion_path", Value(concesion_path));
  if (!escritorios.empty()) {
    Value list = Value::array();
    for (std::uint64_t n : escritorios) list.push(Value(n));
    put(out, "escritorios", std::move(list));
  }
  put_list_if_any(out, "unidades", unidades);
  put_list_if_any(out, "deploy_origenes", deploy_origenes);
  put_list_if_any(out, "deploy_destinos", deploy_destinos);
  put_list_if_any(out, "equipos", equipos);
  return out;
}

Result<AgenteSettings> AgenteSettings::from_json(const Value& v, Duplicates duplicates) {
  auto record = Record::open(v, kKeys, "struct AgenteSettings", duplicates);
  if (!record) return std::unexpected(std::move(record.error()));
  AgenteSettings out;
  Fields f(*record);
  f.read(0, out.perfil, read_string);
  f.read(1, out.observe, read_switch);
  f.read(2, out.compositor, read_switch);
  f.read(3, out.control_plane, read_switch);
  f.read(4, out.deploy, read_switch);
  f.read(5, out.unit_restart, read_switch);
  f.read(6, out.identity_bus, read_switch);
  f.read(7, out.network, read_switch);
  f.read(8, out.root, read_switch);
  f.read(9, out.vencimiento, read_string);
  f.read(10, out.sesion, read_string);
  f.read(11, out.concedido_en, read_u64);
  f.read(12, out.revocado, read_bool);
  f.read(13, out.exigir_firma, read_bool);
  f.read(14, out.autoridades, read_strings);
  f.read(15, out.concesion_path, read_string);
  f.read(16, out.escritorios, read_u64s);
  f.read(17, out.unidades, read_strings);
  f.read(18, out.deploy_origenes, read_strings);
  f.read(19, out.deploy_destinos, read_strings);
  f.read(20, out.equipos, read_strings);
  if (f.error()) return std::unexpected(*f.error());
  return out;
}

Result<AgenteSettings> AgenteSettings::from_json_text(std::string_view text) {
  return detail::from_text<AgenteSettings>(text);
}

}  // namespace orvo_config
