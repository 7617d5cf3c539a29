#include "orvo_config/save.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "doc_util.hpp"
#include "orvo_config/load.hpp"
#include "orvo_config/secret_store.hpp"

namespace orvo_config {

namespace fs = std::filesystem;
using base::json::Kind;
using base::json::Value;

namespace {

// A number as the settings documents distinguish them: an integer literal that fits 64 bits is
// a non-negative or a negative integer; anything else (fractions, exponents, "-0", integers too
// large for 64 bits) is a floating-point number.
struct NonNegative {
  std::uint64_t v;
};
struct Negative {
  std::int64_t v;
};
struct Floating {
  double v;
};
using NumberKind = std::variant<NonNegative, Negative, Floating>;

NumberKind classify(const Value& n) {
  if (n.is_integer_literal()) {
    const std::string text = n.number_text();
    const bool minus = !text.empty() && text.front() == '-';
    if (!minus) {
      if (auto u = n.to_u64()) return NonNegative{*u};
    } else if (auto i = n.to_i64(); i && *i < 0) {
      return Negative{*i};
    }
  }
  return Floating{n.to_f64()};
}

bool numbers_equal(const Value& a, const Value& b) {
  const NumberKind x = classify(a);
  const NumberKind y = classify(b);
  if (x.index() != y.index()) return false;
  if (const auto* p = std::get_if<NonNegative>(&x)) return p->v == std::get<NonNegative>(y).v;
  if (const auto* p = std::get_if<Negative>(&x)) return p->v == std::get<Negative>(y).v;
  return std::get<Floating>(x).v == std::get<Floating>(y).v;  // NaN equals nothing
}

bool objects_equal(const Value& a, const Value& b) {
  if (a.members().size() != b.members().size()) return false;
  for (const auto& [key, value] : a.members()) {
    const Value* other = b.find(key);
    if (other == nullptr || !json_equal(value, *other)) return false;
  }
  return true;
}

bool is_empty_object(const Value& v) { return v.is_object() && v.members().empty(); }

bool is_secret_name(std::string_view key) {
  return std::find(kSecretKeyNames.begin(), kSecretKeyNames.end(), key) != kSecretKeyNames.end();
}

// Whether a secret key name occurs anywhere inside `v`.
bool holds_secret_key(const Value& v) {
  if (v.is_array()) {
    return std::any_of(v.items().begin(), v.items().end(), holds_secret_key);
  }
  if (v.is_object()) {
    return std::any_of(v.members().begin(), v.members().end(), [](const base::json::Member& m) {
      return is_secret_name(m.first) || holds_secret_key(m.second);
    });
  }
  return false;
}

std::string pretty_text(const Value& doc) { return base::json::write(doc, {.pretty = true, .sort_keys = true}); }

ConfigError store_failure(const SecretError& e) { return ConfigError::io(std::error_code{}, e.message); }

// Stores a layer's secret part, or deletes the layer's item when there is none.
std::expected<void, ConfigError> store_secrets(Layer layer, const Value& secrets) {
  auto item = secret_item_name(layer);
  if (!item) return {};
  std::shared_ptr<SecretStore> store = secret_store();
  if (!secrets.members().empty()) {
    auto stored = store->replace(*item, base::json::write(secrets, {.sort_keys = true}));
    if (!stored) return std::unexpected(store_failure(stored.error()));
    return {};
  }
  auto removed = store->remove(*item);
  // With no store at all there is no item to delete.
  if (!removed && removed.error().kind != SecretError::Kind::Unavailable) {
    return std::unexpected(store_failure(removed.error()));
  }
  return {};
}

// What to do with the credentials file once the user layer's secrets are stored.
struct Absent {};
struct Delete {};
struct Keep {
  std::string reason;
};
using CredentialsVerdict = std::variant<Absent, Delete, Keep>;

// The credentials file may only go when nothing it holds as a secret would be lost: every
// secret in it must be part of what this save keeps (`saved`, the layers below with the new
// layer document and its secret part merged over them). A file that cannot be read or
// understood is kept, since what it holds cannot be checked.
CredentialsVerdict inspect_credentials(const fs::path& path, const Value& saved) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) return Absent{};
  if (ec) return Keep{"cannot be inspected: " + base::error_text(ec)};
  if (st.type() != fs::file_type::regular) return Keep{"not a regular file"};
  auto bytes = base::read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return Absent{};
    return Keep{"cannot be read: " + base::error_text(bytes.error())};
  }
  auto doc = base::json::parse(*bytes);
  // The parser's message could quote the file's text: only the position is reported.
  if (!doc) {
    return Keep{"not valid JSON (line " + std::to_string(doc.error().pos.line) + ")"};
  }
  normalize_document(*doc);
  if (!doc->is_object()) return Keep{"not a JSON object"};
  Value secrets = extraer_secretos(*doc);
  if (secrets.members().empty()) return Delete{};
  Value merged = saved;
  merge_json(merged, std::move(secrets));
  if (json_equal(merged, saved)) return Delete{};
  return Keep{"holds secrets that the saved settings do not"};
}

// Why the layer file at `path` does not read as a settings record, judged from its bytes as they
// are now; nothing when it does, when there is none, or when something other than a regular file
// stands there (the save then meets it as it always has).
std::optional<std::string> damage_of(const fs::path& path) {
  auto bytes = detail::read_settings_file(path);
  if (!bytes) {
    const std::error_code& ec = bytes.error();
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::is_a_directory ||
        ec == base::FileErrc::not_regular) {
      return std::nullopt;
    }
    return "cannot be read: " + base::error_text(ec);
  }
  auto doc = base::json::parse(*bytes);
  if (!doc) return "not valid JSON: " + detail::describe_without_values(doc.error());
  normalize_document(*doc);
  auto record = OrvoConfig::from_json(*doc, Duplicates::LastWins);
  if (!record) return "not a settings record: " + detail::describe_without_values(record.error());
  return std::nullopt;
}

// A layer file that the loader skips or cannot decode may be the user's settings with one typo:
// it is moved aside to "<name>.roto" rather than replaced by what this save writes.
std::expected<void, ConfigError> set_aside_if_damaged(const fs::path& path) {
  const std::optional<std::string> damage = damage_of(path);
  if (!damage) return {};
  const fs::path aside = base::with_extension(path, kDamagedExtension);
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) {
    return std::unexpected(ConfigError::io(
        ec, fmt::format("cannot move {} aside to {}: {}", path.string(), aside.string(), base::error_text(ec))));
  }
  base::log::warn(kLogTarget, "orvo-config: damaged file moved aside",
                  {{"path", path.string()}, {"moved_to", aside.string()}, {"reason", *damage}});
  return {};
}

std::expected<void, ConfigError> settle_credentials(const Value& saved) {
  auto path = credentials_path();
  if (!path) return {};
  CredentialsVerdict verdict = inspect_credentials(*path, saved);
  if (auto* keep = std::get_if<Keep>(&verdict)) {
    base::log::warn(kLogTarget, "orvo-config: credentials kept",
                    {{"path", path->string()}, {"reason", std::move(keep->reason)}});
    return {};
  }
  if (std::holds_alternative<Delete>(verdict)) {
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ConfigError::io(ec));
  }
  return {};
}

}  // namespace

bool json_equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.as_bool() == b.as_bool();
    case Kind::Number:
      return numbers_equal(a, b);
    case Kind::String:
      return a.as_string() == b.as_string();
    case Kind::Array:
      return std::equal(a.items().begin(), a.items().end(), b.items().begin(), b.items().end(), json_equal);
    case Kind::Object:
      return objects_equal(a, b);
  }
  return false;
}

Value diff_sparse(const Value& base, const Value& current) {
  if (base.is_object() && current.is_object()) {
    Value out = Value::object();
    for (const auto& [key, value] : current.members()) {
      if (const Value* below = base.find(key)) {
        Value d = diff_sparse(*below, value);
        if (!is_empty_object(d)) detail::put(out, key, std::move(d));
      } else {
        detail::put(out, key, value);
      }
    }
    return out;
  }
  if (json_equal(base, current)) return Value::object();
  return current;
}

Value extraer_secretos(Value& doc) {
  Value secrets = Value::object();
  if (!doc.is_object()) return secrets;
  std::vector<base::json::Member> kept;
  kept.reserve(doc.members().size());
  for (auto& [key, value] : doc.members()) {
    if (is_secret_name(key)) {
      detail::put(secrets, key, std::move(value));
      continue;
    }
    if (value.is_object()) {
      Value inner = extraer_secretos(value);
      if (!inner.members().empty()) detail::put(secrets, key, std::move(inner));
      if (value.members().empty()) continue;
    } else if (value.is_array() && holds_secret_key(value)) {
      // A merge replaces arrays whole, so the secret cannot go back into one element.
      detail::put(secrets, key, std::move(value));
      continue;
    }
    kept.emplace_back(std::move(key), std::move(value));
  }
  doc.members() = std::move(kept);
  return secrets;
}

std::expected<fs::path, ConfigError> OrvoConfig::save() const { return save_to(Layer::User); }

std::expected<fs::path, ConfigError> OrvoConfig::save_to(Layer layer) const {
  auto path = path_for(layer);
  if (!path) return std::unexpected(ConfigError::no_dirs());
  if (path->has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(ConfigError::io(ec));
  }

  const Value current = to_json();
  const Value below = efectiva_hasta(layer);
  Value doc = diff_sparse(below, current);
  Value secrets = extraer_secretos(doc);

  // Before anything is written: a failure here leaves the store, the credentials and the file as
  // they were.
  if (auto aside = set_aside_if_damaged(*path); !aside) return std::unexpected(std::move(aside.error()));

  if (auto stored = store_secrets(layer, secrets); !stored) return std::unexpected(std::move(stored.error()));

  if (layer == Layer::User) {
    Value saved = below;
    merge_json(saved, Value(doc));
    merge_json(saved, Value(secrets));
    if (auto settled = settle_credentials(saved); !settled) return std::unexpected(std::move(settled.error()));
  }

  auto written = base::write_atomic(*path, pretty_text(doc), kTempExtension);
  if (!written) return std::unexpected(ConfigError::io(written.error()));
  return *path;
}

}  // namespace orvo_config
