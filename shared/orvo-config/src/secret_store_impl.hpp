#pragma once
#include <memory>

#include "orvo_config/secret_store.hpp"

namespace orvo_config::detail {
// The desktop's Secret Service where libsecret was built in; null otherwise.
std::shared_ptr<SecretStore> make_platform_secret_store();
}  // namespace orvo_config::detail
