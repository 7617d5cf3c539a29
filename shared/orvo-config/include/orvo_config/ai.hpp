#pragma once
// The assistant section of the settings record (key "ai"): the principal language-model
// connection, further named connections, choices per role and per application, and the settings
// of the semantic service and of voice interaction.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace orvo_config {

// How a decoder treats a declared key that occurs twice in one object: documents built by the
// loader keep the last value, the readers of JSON text refuse the repetition.
using Duplicates = base::json::Record::Duplicates;

// One language-model connection. `api_key` is a credential: never print or log it.
struct LlmSettings {
  std::string backend;
  std::string model;
  std::string api_key;
  std::string endpoint;
  std::string alcance;

  // The connection counts as set when its provider word is not blank.
  bool is_set() const;

  base::json::Value to_json() const;
  static base::json::Result<LlmSettings> from_json(const base::json::Value& v,
                                                   Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<LlmSettings> from_json_text(std::string_view text);
  bool operator==(const LlmSettings&) const = default;
};

// A further connection: its name plus the connection, whose keys stand beside "nombre" in the
// same JSON object.
struct NamedLlm {
  std::string nombre;
  LlmSettings llm;

  base::json::Value to_json() const;
  static base::json::Result<NamedLlm> from_json(const base::json::Value& v,
                                                Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<NamedLlm> from_json_text(std::string_view text);
  bool operator==(const NamedLlm&) const = default;
};

struct VozSettings {
  std::string stt;
  std::string tts;
  std::string llamado;
  bool wake = false;
  bool manos_libres = false;

  // The call word, trimmed; "drovan" when that leaves nothing.
  std::string effective_llamado() const;

  base::json::Value to_json() const;
  static base::json::Result<VozSettings> from_json(const base::json::Value& v,
                                                   Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<VozSettings> from_json_text(std::string_view text);
  bool operator==(const VozSettings&) const = default;
};

struct SemanticSettings {
  bool enabled = false;
  std::string socket;
  std::uint64_t dim = 0;

  base::json::Value to_json() const;
  static base::json::Result<SemanticSettings> from_json(const base::json::Value& v,
                                                        Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<SemanticSettings> from_json_text(std::string_view text);
  bool operator==(const SemanticSettings&) const = default;
};

struct AiConfig {
  LlmSettings llm;
  std::string principal_nombre;
  std::vector<NamedLlm> ias;
  std::map<std::string, std::string> por_rol;  // role -> connection name
  std::map<std::string, std::string> por_app;  // application -> connection name
  SemanticSettings semantic;
  VozSettings voz;

  // Named connections (ai_choices.cpp). The principal connection is "llm", labelled by
  // "principal_nombre" trimmed, or "principal" when that is blank. Names compare exactly; of
  // entries sharing a name the first one counts. A false or empty result changes nothing.
  std::string principal_label() const;
  // The principal label, then every entry's name in list order.
  std::vector<std::string> nombres() const;
  // The connection a name designates; null when none does.
  const LlmSettings* por_nombre(std::string_view nombre) const;
  // The base trimmed ("IA" when blank), else the base followed by " 2", " 3", ...: the first
  // that is neither the principal label nor an entry's name.
  std::string nombre_ia_unico(std::string_view base) const;
  // Appends an all-empty connection under a fresh name derived from "IA"; returns that name.
  std::string agregar_ia();
  // Appends a copy of the designated connection (the principal too) named after it + " copia".
  std::optional<std::string> duplicar_ia(std::string_view nombre);
  // Removes the first entry of that name and the role and application choices pointing at it;
  // the principal cannot be removed.
  bool eliminar_ia(std::string_view nombre);
  // Renames the principal or the first entry of that name to the trimmed new name, and moves
  // the role and application choices along.
  bool renombrar_ia(std::string_view actual, std::string_view nuevo);
  // Sets "backend", "model", "api_key" or "endpoint" of the designated connection, untrimmed.
  bool set_ia_campo(std::string_view nombre, std::string_view campo, std::string valor);
  // The entry and the principal change places; the former principal keeps its label as name.
  bool hacer_principal(std::string_view nombre);
  // The connection for an application, else for a role, else the principal; a choice naming
  // nothing gives the principal. An application's choice is final even when it names nothing.
  const LlmSettings& resolve(const std::optional<std::string>& rol, const std::optional<std::string>& app) const;

  // "ias", "por_rol" and "por_app" are left out when empty; every other key is written.
  base::json::Value to_json() const;
  static base::json::Result<AiConfig> from_json(const base::json::Value& v,
                                                Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<AiConfig> from_json_text(std::string_view text);
  bool operator==(const AiConfig&) const = default;
};

}  // namespace orvo_config
