#pragma once
// The per-user secret store that keeps the secret parts of the settings layers. Reading never
// asks the user to unlock anything.
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "orvo_config/error.hpp"

namespace orvo_config {

struct SecretError {
  enum class Kind {
    Unavailable,  // no store can be reached
    Locked,       // the store (or the item) is locked; reading does not unlock it
    Failed,       // any other failure
  };
  Kind kind = Kind::Failed;
  std::string message;  // the store's own text; never holds a secret
  std::string to_string() const { return message; }
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The item's text; nullopt when the store holds no such item.
  virtual std::expected<std::optional<std::string>, SecretError> read(std::string_view item) = 0;
  // Stores the text as the item, replacing what it held.
  virtual std::expected<void, SecretError> replace(std::string_view item, std::string_view text) = 0;
  // Deletes the item; a missing item is fine.
  virtual std::expected<void, SecretError> remove(std::string_view item) = 0;
};

// The name of a layer's stored secret document: "orvo/user" or "orvo/context" (nothing for the
// system layer, which has no secrets).
std::optional<std::string> secret_item_name(Layer layer);

// The store used by loading (and saving). By default the desktop's Secret Service when one is
// reachable, else a store that reports itself unavailable. Installing nullptr restores that
// default. Returns the previous store.
std::shared_ptr<SecretStore> set_secret_store(std::shared_ptr<SecretStore> store);
std::shared_ptr<SecretStore> secret_store();

// The platform store (Secret Service through libsecret where the library was built in).
std::shared_ptr<SecretStore> system_secret_store();

// A store in memory, for tests and for machines without a secret service. Its state can be
// switched to imitate a locked, unreachable or failing store.
class MemorySecretStore : public SecretStore {
 public:
  enum class State { Open, Locked, Unavailable, Failing };

  std::expected<std::optional<std::string>, SecretError> read(std::string_view item) override;
  std::expected<void, SecretError> replace(std::string_view item, std::string_view text) override;
  std::expected<void, SecretError> remove(std::string_view item) override;

  void set_state(State state, std::string failure_message = "store failure");
  // The items as stored, ignoring the state.
  std::map<std::string, std::string> items() const;

 private:
  std::optional<SecretError> refusal() const;  // needs mutex_ held
  mutable std::mutex mutex_;
  State state_ = State::Open;
  std::string failure_message_;
  std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace orvo_config
