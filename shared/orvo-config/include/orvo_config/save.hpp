#pragma once
// Writing a settings record back as one layer: a sparse document of what differs from the layers
// below, with the values of secret keys kept apart in the per-user secret store.
#include <array>
#include <string_view>

#include "base/json.hpp"
#include "orvo_config/config.hpp"

namespace orvo_config {

// Keys whose values never reach a settings file (exact, case-sensitive: "Token" is no secret
// key). Values under any other name, such as "apiKey" or "bearer", are written in the clear.
inline constexpr std::array<std::string_view, 5> kSecretKeyNames = {"api_key", "token", "password", "passphrase",
                                                                    "secret"};

// Extension of the temporary sibling a layer file is first written to ("config.json.tmp").
inline constexpr std::string_view kTempExtension = "json.tmp";

// Extension of the file a layer file that does not read as settings is moved to before a save
// replaces it ("config.json.roto"); an older one is replaced.
inline constexpr std::string_view kDamagedExtension = "json.roto";

// What `current` holds that `base` does not, at any depth: objects are compared key by key and
// an empty object means "no difference"; any other value is kept whole when it differs. Numbers
// are equal only within one kind (non-negative integer, negative integer, floating point): 1 and
// 1.0 differ, and 1.0 equals 1.00.
base::json::Value diff_sparse(const base::json::Value& base, const base::json::Value& current);

// Takes every secret key out of `doc` (changed in place) and returns them at their paths. An
// array holding a secret key anywhere inside it moves whole; objects left empty leave the
// document. A document that is not an object gives an empty object and stays unchanged.
base::json::Value extraer_secretos(base::json::Value& doc);

// Whether two documents are equal under the rules of diff_sparse.
bool json_equal(const base::json::Value& a, const base::json::Value& b);

}  // namespace orvo_config
