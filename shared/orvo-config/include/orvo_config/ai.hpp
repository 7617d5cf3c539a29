#pragma once
// The assistant section of the settings record (key "ai"): the principal language-model
// connection, further named connections, choices per role and per application, and the settings
// of the semantic service and of voice interaction.
#include <cstdint>
#include <map>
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

  // "ias", "por_rol" and "por_app" are left out when empty; every other key is written.
  base::json::Value to_json() const;
  static base::json::Result<AiConfig> from_json(const base::json::Value& v,
                                                Duplicates duplicates = Duplicates::LastWins);
  static base::json::Result<AiConfig> from_json_text(std::string_view text);
  bool operator==(const AiConfig&) const = default;
};

}  // namespace orvo_config
