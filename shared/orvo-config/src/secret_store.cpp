/*
 * Chooses the secret store the settings code talks to and provides an in-memory one.
 * secret_store() hands out the store installed by set_secret_store, or else the system store,
 * which is built on first use and falls back to one that refuses every call. Callers therefore get
 * an object even where the platform has no store, and tell the cases apart by the error kind.
 */
#include "orvo_config/secret_store.hpp"

#include "secret_store_impl.hpp"

namespace orvo_config {

namespace {

std::mutex g_store_mutex;
std::shared_ptr<SecretStore> g_store;  // guarded by g_store_mutex; null means the system store

// Stands in where no platform store was built in.
class UnavailableSecretStore : public SecretStore {
 public:
  std::expected<std::optional<std::string>, SecretError> read(std::string_view) override {
    return std::unexpected(refusal());
  }
  std::expected<void, SecretError> replace(std::string_view, std::string_view) override {
    return std::unexpected(refusal());
  }
  std::expected<void, SecretError> remove(std::string_view) override { return std::unexpected(refusal()); }

 private:
  static SecretError refusal() {
    // The kind matters more than the text: loading passes over Unavailable in silence and saving
    // takes a refused remove as nothing to delete, while a refused replace makes the save fail.
    return {SecretError::Kind::Unavailable, "no hay almacén de secretos en esta plataforma"};
  }
};

}  // namespace

std::optional<std::string> secret_item_name(Layer layer) {
  switch (layer) {
    case Layer::System:
      return std::nullopt;
    case Layer::User:
      return "orvo/user";
    case Layer::Context:
      return "orvo/context";
  }
  return std::nullopt;
}

std::shared_ptr<SecretStore> system_secret_store() {
  // A function-local static is initialized once even with concurrent first callers, so the
  // platform choice holds for the life of the process.
  static const std::shared_ptr<SecretStore> store = [] {
    std::shared_ptr<SecretStore> platform = detail::make_platform_secret_store();
    if (platform) return platform;
    return std::shared_ptr<SecretStore>(std::make_shared<UnavailableSecretStore>());
  }();
  return store;
}

// Passing null goes back to the system store. The result is never null, so a caller can hand it
// back later to restore what was in effect.
std::shared_ptr<SecretStore> set_secret_store(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(g_store_mutex);
  std::shared_ptr<SecretStore> previous = std::move(g_store);
  g_store = std::move(store);
  return previous ? previous : system_secret_store();
}

std::shared_ptr<SecretStore> secret_store() {
  {
    std::lock_guard lock(g_store_mutex);
    // The returned copy shares ownership, so a store swapped out meanwhile lives on until its
    // current users let go.
    if (g_store) return g_store;
  }
  // Reached with the lock released, so building the system store for the first time does not hold
  // up other threads at the mutex.
  return system_secret_store();
}

// ---- MemorySecretStore ------------------------------------------------------------------------

std::optional<SecretError> MemorySecretStore::refusal() const {
  switch (state_) {
    case State::Open:
      return std::nullopt;
    case State::Locked:
      return SecretError{SecretError::Kind::Locked, "almacén de secretos bloqueado"};
    case State::Unavailable:
      return SecretError{SecretError::Kind::Unavailable, "almacén de secretos no disponible"};
    case State::Failing:
      return SecretError{SecretError::Kind::Failed, failure_message_};
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, SecretError> MemorySecretStore::read(std::string_view item) {
  std::lock_guard lock(mutex_);
  if (auto refused = refusal()) return std::unexpected(std::move(*refused));
  auto it = items_.find(item);
  // An item that was never stored is a success with an empty optional, distinct from an item
  // holding an empty string.
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

std::expected<void, SecretError> MemorySecretStore::replace(std::string_view item, std::string_view text) {
  std::lock_guard lock(mutex_);
  // Checked before items_ is touched, so a refused call changes nothing.
  if (auto refused = refusal()) return std::unexpected(std::move(*refused));
  items_.insert_or_assign(std::string(item), std::string(text));
  return {};
}

std::expected<void, SecretError> MemorySecretStore::remove(std::string_view item) {
  std::lock_guard lock(mutex_);
  if (auto refused = refusal()) return std::unexpected(std::move(*refused));
  auto it = items_.find(item);
  // Removing an absent item succeeds as well.
  if (it != items_.end()) items_.erase(it);
  return {};
}

// The stored items survive a change of state and can be read again once it is Open. The message is
// replaced on every call but reported only while Failing.
void MemorySecretStore::set_state(State state, std::string failure_message) {
  std::lock_guard lock(mutex_);
  state_ = state;
  failure_message_ = std::move(failure_message);
}

// Returns a snapshot, whatever the state: contents can be inspected even while read() refuses.
std::map<std::string, std::string> MemorySecretStore::items() const {
  std::lock_guard lock(mutex_);
  return {items_.begin(), items_.end()};
}

}  // namespace orvo_config
