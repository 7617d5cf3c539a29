// The desktop's Secret Service, reached through libsecret. Only a service that is already
// running on an existing session bus is used: nothing is started, nothing is unlocked, so reading
// never prompts and never waits on a service being activated.
#include "secret_store_impl.hpp"

#ifdef ORVO_CONFIG_HAVE_LIBSECRET

#include <libsecret/secret.h>

#include <filesystem>
#include <string>

#include "base/env.hpp"
#include "base/fs.hpp"

namespace orvo_config::detail {

namespace {

constexpr int kCallTimeoutMs = 3000;

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.soramund.orvo.Settings",
      SECRET_SCHEMA_NONE,
      {
          {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
};

SecretError classify(const GError* error, std::string_view what) {
  std::string message = error ? error->message : "";
  if (message.empty()) message = std::string(what);
  if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return {SecretError::Kind::Locked, message};
  }
  if (error && error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_TIMEOUT ||
       error->code == G_DBUS_ERROR_DISCONNECTED)) {
    return {SecretError::Kind::Unavailable, message};
  }
  if (error && error->domain == G_IO_ERROR &&
      (error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_NOT_FOUND ||
       error->code == G_IO_ERROR_CLOSED)) {
    return {SecretError::Kind::Unavailable, message};
  }
  return {SecretError::Kind::Failed, message};
}

SecretError unavailable(std::string message) { return {SecretError::Kind::Unavailable, std::move(message)}; }

// A session bus is there when its address is given or the usual per-user socket exists; without
// one GLib would try to launch a bus, which we never want while reading settings.
bool session_bus_configured() {
  if (auto address = base::env::text("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) return true;
  auto runtime = base::dirs::runtime_dir();
  if (!runtime) return false;
  std::error_code ec;
  return std::filesystem::exists(*runtime / "bus", ec);
}

// Whether the secret service already owns its name on the bus (asking never starts it).
std::expected<void, SecretError> service_running(GDBusConnection* bus) {
  ErrorHolder err;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &err.error);
  if (!reply) return std::unexpected(unavailable(err.error ? err.error->message : "bus de sesión sin respuesta"));
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) return std::unexpected(unavailable("no hay servicio de secretos en el bus de sesión"));
  return {};
}

enum class Activation { Never, Allowed };

// The service proxy, or why there is none. For reading the service must already own its bus
// name: a service that the bus would first have to start is treated as unavailable.
std::expected<SecretService*, SecretError> connect(Activation activation) {
  if (!session_bus_configured()) return std::unexpected(unavailable("no hay bus de sesión"));
  ErrorHolder err;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
  if (!bus) return std::unexpected(unavailable(err.error ? err.error->message : "no hay bus de sesión"));
  // The shared connection would end the whole program when the bus goes away; losing the
  // secret store must only mean that no secrets can be read.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  std::expected<void, SecretError> running;
  if (activation == Activation::Never) running = service_running(bus);
  g_object_unref(bus);
  if (!running) return std::unexpected(std::move(running.error()));
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err.error);
  if (!service) return std::unexpected(classify(err.error, "servicio de secretos inaccesible"));
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), kCallTimeoutMs);
  return service;
}

GHashTable* attributes_for(std::string_view item) {
  GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attrs, g_strdup("application"), g_strdup("orvo"));
  g_hash_table_insert(attrs, g_strdup("item"), g_strndup(item.data(), item.size()));
  return attrs;
}

class LibsecretStore : public SecretStore {
 public:
  std::expected<std::optional<std::string>, SecretError> read(std::string_view item) override {
    auto service = connect(Activation::Never);
    if (!service) return std::unexpected(std::move(service.error()));
    GHashTable* attrs = attributes_for(item);
    ErrorHolder err;
    // No SECRET_SEARCH_UNLOCK: a locked item stays locked and reads as locked.
    GList* found = secret_service_search_sync(*service, schema(), attrs, SECRET_SEARCH_LOAD_SECRETS, nullptr,
                                              &err.error);
    g_hash_table_unref(attrs);
    std::expected<std::optional<std::string>, SecretError> result = std::optional<std::string>{};
    if (err.error) {
      result = std::unexpected(classify(err.error, "búsqueda fallida"));
    } else if (found) {
      auto* secret_item = static_cast<SecretItem*>(found->data);
      SecretValue* value = secret_item_get_locked(secret_item) ? nullptr : secret_item_get_secret(secret_item);
      if (!value) {
        result = std::unexpected(SecretError{SecretError::Kind::Locked, "elemento bloqueado"});
      } else {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        result = std::optional<std::string>(std::string(bytes, length));
        secret_value_unref(value);
      }
    }
    g_list_free_full(found, g_object_unref);
    g_object_unref(*service);
    return result;
  }

  std::expected<void, SecretError> replace(std::string_view item, std::string_view text) override {
    // Saving may start the service, and the service may ask the user to unlock the keyring.
    auto service = connect(Activation::Allowed);
    if (!service) return std::unexpected(std::move(service.error()));
    GHashTable* attrs = attributes_for(item);
    SecretValue* value = secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
    const std::string label = "orvo settings (" + std::string(item) + ")";
    ErrorHolder err;
    const gboolean ok = secret_service_store_sync(*service, schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value, nullptr, &err.error);
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    g_object_unref(*service);
    if (!ok) return std::unexpected(classify(err.error, "no se pudo guardar el secreto"));
    return {};
  }

  std::expected<void, SecretError> remove(std::string_view item) override {
    // Saving may start the service, and the service may ask the user to unlock the keyring.
    auto service = connect(Activation::Allowed);
    if (!service) return std::unexpected(std::move(service.error()));
    GHashTable* attrs = attributes_for(item);
    ErrorHolder err;
    secret_service_clear_sync(*service, schema(), attrs, nullptr, &err.error);  // false alone: nothing to clear
    g_hash_table_unref(attrs);
    g_object_unref(*service);
    if (err.error) return std::unexpected(classify(err.error, "no se pudo borrar el secreto"));
    return {};
  }
};

}  // namespace

std::shared_ptr<SecretStore> make_platform_secret_store() { return std::make_shared<LibsecretStore>(); }

}  // namespace orvo_config::detail

#else

namespace orvo_config::detail {
std::shared_ptr<SecretStore> make_platform_secret_store() { return nullptr; }
}  // namespace orvo_config::detail

#endif
