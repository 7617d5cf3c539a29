#pragma once
// The agent section of the settings record (key "agente"): what an agent of the suite is
// granted. The settings library stores these values and attaches no behaviour to them; a
// consumer that acts on them must verify the grant itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "orvo_config/ai.hpp"

namespace orvo_config {

struct AgenteSettings {
  std::string perfil;
  // Capability switches: unset, true or false. Null in a document means unset.
  std::optional<bool> observe;
  std::optional<bool> compositor;
  std::optional<bool> control_plane;
  std::optional<bool> deploy;
  std::optional<bool> unit_restart;
  std::optional<bool> identity_bus;
  std::optional<bool> network;
  std::optional<bool> root;
  std::string vencimiento;
  std::string sesion;
  std::uint64_t concedido_en = 0;
  bool revocado = false;
  bool exigir_firma = false;
  std::vector<std::string> autoridades;
  std::string concesion_path;
  std::vector<std::uint64_t> escritorios;
  std::vector<std::string> unidades;
  std::vector<std::string> deploy_origenes;
  std::vector<std::string> deploy_destinos;
  std::vector<std::string> equipos;

  // Unset switches and the empty lists other than "autoridades" are left out.
  base::json::Value to_json() const;
  static base::json::Result<AgenteSettings> from_json(const base::json::Value& v,
                                                      Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<AgenteSettings> from_json_text(std::string_view text);
  bool operator==(const AgenteSettings&) const = default;
};

}  // namespace orvo_config
