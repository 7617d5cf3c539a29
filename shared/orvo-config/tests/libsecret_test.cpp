// The platform store against a stand-in Secret Service on a private session bus: reading,
// replacing and removing items, a locked item that reading leaves locked, and no service on the
// bus. Skipped where the library was built without libsecret or no dbus-daemon is installed.
#include <gtest/gtest.h>

#ifdef ORVO_CONFIG_HAVE_LIBSECRET

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "orvo_config/config.hpp"
#include "orvo_config/load.hpp"
#include "orvo_config/secret_store.hpp"
#include "orvo_support.hpp"

// Spawns a private dbus-daemon and drives the library's platform secret store against an
// in-process D-Bus service, asserting on what the store returns and on which calls it made. The
// bus address goes into DBUS_SESSION_BUS_ADDRESS before the store is first used; the store is
// exercised with no service present, and then again once FakeSecretService has joined the same
// bus. The service answers on its own main-loop thread while the test thread adds and inspects
// items, so the item map and the call log they share sit behind one mutex. Declaration order
// matters: the service is created after the bus and is therefore torn down before the daemon is
// stopped.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

// A session bus of our own, with nothing that could be activated on it.
class PrivateBus {
 public:
  // Blocks until the daemon has printed its address, so the bus accepts connections by the time
  // the object exists. Every failure path returns with address_ still empty, and that is what the
  // test checks.
  PrivateBus() {
    const fs::path conf = dir_.path() / "bus.conf";
    // With unix:dir= the daemon picks a socket name inside the temporary folder, which is why the
    // real address has to be read back from its output. The policy lets any client own any name;
    // FakeSecretService needs that to claim org.freedesktop.secrets.
    orvo_test::write_text(conf, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>session</type><listen>unix:dir=" +
                                    dir_.path().string() +
                                    "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>\n");
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, so --print-address=1 ends up
    // in the read loop below.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its start-up chatter
    const std::string config_arg = "--config-file=" + conf.string();
    // The argument array wants non-const pointers, hence the casts. config_arg is a named variable
    // because argv only points into it and it must outlive the spawn call.
    std::vector<char*> argv = {const_cast<char*>(kDbusDaemon), const_cast<char*>(config_arg.c_str()),
                               const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    const int rc = ::posix_spawn(&pid_, kDbusDaemon, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      // posix_spawn reports failure through its return value and may leave the pid unspecified, so
      // it is reset to the value the destructor skips.
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // Reads one byte at a time up to the newline. The parent's copy of the write end is closed
    // before this loop; otherwise a daemon that died without printing anything would never produce
    // end-of-file and the read would hang.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(out[0]);
  }
  // The guard matters because kill with pid -1 would signal every process the user may signal.
  // Waiting reaps the child and makes sure it is gone before dir_, destroyed after this body, is
  // removed.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  orvo_test::TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// GDBus checks incoming arguments and outgoing replies against these signatures, so a change to a
// reply in handle() needs the matching change here. All properties are read-only, which is why the
// vtable has no setter.
constexpr const char* kIntrospection = R"(<node>
 <interface name='org.freedesktop.Secret.Service'>
  <method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>
   <arg type='v' direction='out'/><arg type='o' direction='out'/></method>
  <method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/>
   <arg type='ao' direction='out'/></method>
  <method name='Unlock'><arg type='ao' direction='in'/><arg type='ao' direction='out'/>
   <arg type='o' direction='out'/></method>
  <method name='GetSecrets'><arg type='ao' direction='in'/><arg type='o' direction='in'/>
   <arg type='a{o(oayays)}' direction='out'/></method>
  <method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>
  <property name='Collections' type='ao' access='read'/>
 </interface>
 <interface name='org.freedesktop.Secret.Collection'>
  <method name='CreateItem'><arg type='a{sv}' direction='in'/><arg type='(oayays)' direction='in'/>
   <arg type='b' direction='in'/><arg type='o' direction='out'/><arg type='o' direction='out'/></method>
  <method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/></method>
  <property name='Items' type='ao' access='read'/>
  <property name='Label' type='s' access='read'/>
  <property name='Locked' type='b' access='read'/>
  <property name='Created' type='t' access='read'/>
  <property name='Modified' type='t' access='read'/>
 </interface>
 <interface name='org.freedesktop.Secret.Item'>
  <method name='Delete'><arg type='o' direction='out'/></method>
  <method name='GetSecret'><arg type='o' direction='in'/><arg type='(oayays)' direction='out'/></method>
  <property name='Locked' type='b' access='read'/>
  <property name='Attributes' type='a{ss}' access='read'/>
  <property name='Label' type='s' access='read'/>
  <property name='Created' type='t' access='read'/>
  <property name='Modified' type='t' access='read'/>
 </interface>
 <interface name='org.freedesktop.Secret.Session'><method name='Close'/></interface>
</node>)";

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
// A second path for the one collection. It is registered with the same interface, and CreateItem
// does not look at the path it was called on, so items always land below kCollectionPath.
constexpr const char* kDefaultAliasPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";

// A small Secret Service: one collection, plain sessions only, items in memory. It runs its own
// main loop on its own thread.
class FakeSecretService {
 public:
  using Attributes = std::map<std::string, std::string>;
  struct Item {
    Attributes attributes;
    std::string secret;
    std::string label;
    bool locked = false;
    // Identifier GDBus returned for the item's object, needed to unregister it on Delete. Zero
    // means it was not registered.
    guint registration = 0;
  };

  // Parses the interface description, starts the service thread and waits until that thread has
  // finished its set-up. If the XML does not parse, loop_ stays null and the destructor has
  // nothing to undo.
  explicit FakeSecretService(const std::string& address) {
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node_) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // A local captured by reference: this is sound because the constructor does not return before
    // the flag is set, and the thread does not touch it afterwards.
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, address, &ready] {
      // GDBus delivers method calls in the context that was thread-default when the object was
      // registered. Without this push, ahead of the registrations, they would go to the global
      // default context, which nothing here runs.
      g_main_context_push_thread_default(context_);
      GError* err = nullptr;
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &err);
      if (connection_) {
        // The fixed objects are registered before the name is requested, so a client that sees the
        // name owned finds the paths already answering.
        register_object(kServicePath, "org.freedesktop.Secret.Service");
        register_object(kCollectionPath, "org.freedesktop.Secret.Collection");
        register_object(kDefaultAliasPath, "org.freedesktop.Secret.Collection");
        register_object(kSessionPath, "org.freedesktop.Secret.Session");
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, &err);
        if (reply) g_variant_unref(reply);
      }
      if (err) g_error_free(err);
      // Set whether or not the connection succeeded, otherwise the constructor would spin forever.
      // The loop below also runs in both cases, which gives the destructor a loop to quit.
      ready = true;
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    while (!ready) std::this_thread::sleep_for(5ms);
  }

  // Stops the loop and joins the thread before touching the connection, so no handler can be
  // running while it is closed. The Registration objects that GDBus holds as raw pointers are
  // members and outlive this body.
  ~FakeSecretService() {
    if (!loop_) return;
    // The quit is queued as a source on context_ and runs inside the loop, so it is not lost even
    // if the thread has not yet reached g_main_loop_run.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_dbus_node_info_unref(node_);
  }

  // Needs no lock: connection_ is written before the atomic ready flag is set, and the constructor
  // returns only after seeing that flag.
  bool running() const { return connection_ != nullptr; }

  // Adds an item from the test thread; it is published from the service's thread.
  void add(Attributes attributes, std::string secret, bool locked) {
    struct Job {
      FakeSecretService* self;
      Item item;
      std::atomic<bool> done{false};
    } job{this, Item{std::move(attributes), std::move(secret), "prueba", locked}};
    // The job lives on this stack frame and is passed by address, which works because the caller
    // waits below until it is done.
    g_main_context_invoke(context_, [](gpointer p) -> gboolean {
      auto* j = static_cast<Job*>(p);
      j->self->publish(std::move(j->item));
      // Must be the last access to the job: once the flag is set, the waiting thread may return
      // and the object is gone.
      j->done = true;
      return G_SOURCE_REMOVE;
    }, &job);
    while (!job.done) std::this_thread::sleep_for(1ms);
  }

  // Copies the items in the path order of the map. Paths end in a counter, so this is creation
  // order for up to nine items; after that "/10" would sort before "/2".
  std::vector<Item> items() {
    std::lock_guard lock(mutex_);
    std::vector<Item> out;
    for (const auto& [path, item] : items_) out.push_back(item);
    return out;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Exports one object and, if the path belongs to an item, records its registration id there. The
  // fixed paths have no entry in items_ and are left alone. It runs only on the service thread, so
  // paths_ needs no lock.
  void register_object(const std::string& path, const char* interface_name) {
    static const GDBusInterfaceVTable vtable = {&FakeSecretService::on_call, &FakeSecretService::on_get, nullptr, {}};
    auto* info = g_dbus_node_info_lookup_interface(node_, interface_name);
    // GDBus keeps the raw pointer as user data, so each Registration gets its own heap allocation;
    // growing the vector then does not move it. Entries stay until the service is destroyed, even
    // for deleted items.
    paths_.push_back(std::make_unique<Registration>(Registration{this, path}));
    const guint id = g_dbus_connection_register_object(connection_, path.c_str(), info, &vtable,
                                                       paths_.back().get(), nullptr, nullptr);
    std::lock_guard lock(mutex_);
    if (auto it = items_.find(path); it != items_.end()) it->second.registration = id;
  }

  // Stores the item first and exports it second: register_object looks the path up to save the id,
  // and a property read needs the data to be there. The lock is released in between because
  // register_object takes the same non-recursive mutex.
  std::string publish(Item item) {
    const std::string path = std::string(kCollectionPath) + "/" + std::to_string(++next_id_);
    {
      std::lock_guard lock(mutex_);
      items_[path] = std::move(item);
    }
    register_object(path, "org.freedesktop.Secret.Item");
    return path;
  }

  struct Registration {
    FakeSecretService* self;
    std::string path;
  };

  // The "&s" format lends pointers into the variant without copying. The strings are copied into
  // the map here, so callers may release the dictionary afterwards.
  static Attributes read_attributes(GVariant* dict) {
    Attributes out;
    GVariantIter iter;
    const gchar* key;
    const gchar* value;
    g_variant_iter_init(&iter, dict);
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) out[key] = value;
    return out;
  }

  // Subset test: the item may carry more attributes than were asked for. Searching for only
  // item=orvo/user would match an item that also has application and xdg:schema, and an empty
  // search matches everything.
  static bool matches(const Attributes& item, const Attributes& wanted) {
    for (const auto& [k, v] : wanted) {
      auto it = item.find(k);
      if (it == item.end() || it->second != v) return false;
    }
    return true;
  }

  // Builds session, parameters, value and content type. In a plain session the parameters are
  // empty and the value is the unencrypted bytes. The result is a floating reference, consumed by
  // the "@" formats in the callers.
  static GVariant* secret_struct(const std::string& secret) {
    return g_variant_new("(o@ay@ays)", kSessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1),
                         "text/plain");
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer user) {
    auto* reg = static_cast<Registration*>(user);
    reg->self->handle(path, method, params, inv);
  }

  // Runs on the service thread and picks the branch by method name alone; only SearchItems also
  // looks at the path. The call is logged before it is handled, so refused calls show up in
  // calls() as well. The lock is dropped right after, because several branches take it again.
  void handle(const std::string& path, const std::string& method, GVariant* params, GDBusMethodInvocation* inv) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(method);
    }
    if (method == "OpenSession") {
      const gchar* algorithm;
      GVariant* input;
      g_variant_get(params, "(&sv)", &algorithm, &input);
      g_variant_unref(input);
      // A client that first offers an encrypted session learns from NotSupported that it can retry
      // with plain.
      if (std::string(algorithm) != "plain") {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.NotSupported", "plain only");
        return;
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
    } else if (method == "SearchItems") {
      GVariant* dict = g_variant_get_child_value(params, 0);
      const Attributes wanted = read_attributes(dict);
      g_variant_unref(dict);
      GVariantBuilder unlocked, locked;
      g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
      g_variant_builder_init(&locked, G_VARIANT_TYPE("ao"));
      {
        std::lock_guard lock(mutex_);
        for (const auto& [p, item] : items_) {
          if (!matches(item.attributes, wanted)) continue;
          g_variant_builder_add(item.locked ? &locked : &unlocked, "o", p.c_str());
        }
      }
      // The collection's SearchItems returns one list, the service's returns two. The unused
      // builder has to be cleared by hand, since only builders passed to g_variant_new are
      // consumed. The separate locked list is how a client can tell a locked item from a missing
      // one without unlocking it.
      if (path != kServicePath) {
        g_variant_builder_clear(&locked);
        g_dbus_method_invocation_return_value(inv, g_variant_new("(ao)", &unlocked));
      } else {
        g_dbus_method_invocation_return_value(inv, g_variant_new("(aoao)", &unlocked, &locked));
      }
    } else if (method == "GetSecrets") {
      GVariant* wanted = g_variant_get_child_value(params, 0);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a{o(oayays)}"));
      GVariantIter iter;
      const gchar* item_path;
      g_variant_iter_init(&iter, wanted);
      while (g_variant_iter_next(&iter, "&o", &item_path)) {
        std::lock_guard lock(mutex_);
        auto it = items_.find(item_path);
        // Locked and unknown paths are left out of the reply instead of failing the whole call, so
        // one locked item does not hide the others.
        if (it == items_.end() || it->second.locked) continue;
        g_variant_builder_add(&out, "{o@(oayays)}", item_path, secret_struct(it->second.secret));
      }
      g_variant_unref(wanted);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(a{o(oayays)})", &out));
    } else if (method == "GetSecret") {
      std::lock_guard lock(mutex_);
      auto it = items_.find(path);
      if (it == items_.end() || it->second.locked) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.Secret.Error.IsLocked", "locked");
        return;
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@(oayays))", secret_struct(it->second.secret)));
    } else if (method == "ReadAlias") {
      g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", kCollectionPath));
    } else if (method == "Unlock") {
      // Reading must never get here; answer as a service that would need to ask the user.
      GVariantBuilder none;
      g_variant_builder_init(&none, G_VARIANT_TYPE("ao"));
      g_dbus_method_invocation_return_value(inv, g_variant_new("(aoo)", &none, "/"));
    } else if (method == "CreateItem") {
      GVariant* props = g_variant_get_child_value(params, 0);
      GVariant* secret = g_variant_get_child_value(params, 1);
      Item item;
      GVariant* attrs = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
      if (attrs) {
        item.attributes = read_attributes(attrs);
        g_variant_unref(attrs);
      }
      GVariant* label = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING);
      if (label) {
        item.label = g_variant_get_string(label, nullptr);
        g_variant_unref(label);
      }
      // Child 2 of (oayays) is the secret value, after the session and the parameters. The byte
      // pointer borrows from this variant, so the copy has to happen before the unref.
      GVariant* value = g_variant_get_child_value(secret, 2);
      gsize n = 0;
      const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &n, 1));
      item.secret.assign(bytes, n);
      g_variant_unref(value);
      g_variant_unref(secret);
      g_variant_unref(props);
      std::string item_path;
      {
        std::lock_guard lock(mutex_);
        for (auto& [p, existing] : items_) {
          // Replacement needs fully equal attributes, not the subset test used for searching. The
          // existing entry keeps its path, registration and locked flag; only secret and label
          // change.
          if (existing.attributes == item.attributes) {
            existing.secret = item.secret;
            existing.label = item.label;
            item_path = p;
          }
        }
      }
      // Called outside the locked block because publish takes the mutex itself. The "/" in the
      // reply's prompt position tells the client that no prompt is pending.
      if (item_path.empty()) item_path = publish(std::move(item));
      g_dbus_method_invocation_return_value(inv, g_variant_new("(oo)", item_path.c_str(), "/"));
    } else if (method == "Delete") {
      guint registration = 0;
      {
        std::lock_guard lock(mutex_);
        auto it = items_.find(path);
        if (it != items_.end()) {
          // Copied out before the erase destroys the item; the object is then unregistered without
          // holding the lock.
          registration = it->second.registration;
          items_.erase(it);
        }
      }
      if (registration) g_dbus_connection_unregister_object(connection_, registration);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", "/"));
    } else if (method == "Close") {
      g_dbus_method_invocation_return_value(inv, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
    }
  }

  // Answers property reads on the service thread. The returned value is a floating reference that
  // GDBus takes over. The Service interface declares a single property, so its name is not
  // examined.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* name,
                          GError**, gpointer user) {
    auto* self = static_cast<Registration*>(user)->self;
    const std::string prop = name;
    if (std::string(iface) == "org.freedesktop.Secret.Service") {
      const gchar* collections[] = {kCollectionPath, nullptr};
      return g_variant_new_objv(collections, -1);
    }
    if (prop == "Created" || prop == "Modified") return g_variant_new_uint64(0);
    std::lock_guard lock(self->mutex_);
    if (std::string(iface) == "org.freedesktop.Secret.Collection") {
      if (prop == "Label") return g_variant_new_string("login");
      // The collection reports itself unlocked even while it holds a locked item; locking is
      // modelled per item only.
      if (prop == "Locked") return g_variant_new_boolean(FALSE);
      GVariantBuilder items;
      g_variant_builder_init(&items, G_VARIANT_TYPE("ao"));
      for (const auto& [p, item] : self->items_) g_variant_builder_add(&items, "o", p.c_str());
      return g_variant_builder_end(&items);
    }
    auto it = self->items_.find(path);
    const Item empty;
    // A path that no longer has an item yields default values instead of failing. The reference
    // stays valid because both the empty item and the lock live until the return.
    const Item& item = it == self->items_.end() ? empty : it->second;
    if (prop == "Locked") return g_variant_new_boolean(item.locked);
    if (prop == "Label") return g_variant_new_string(item.label.c_str());
    GVariantBuilder attrs;
    g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [k, v] : item.attributes) g_variant_builder_add(&attrs, "{ss}", k.c_str(), v.c_str());
    return g_variant_builder_end(&attrs);
  }

  GDBusNodeInfo* node_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::vector<std::unique_ptr<Registration>> paths_;
  // Guards items_ and calls_, which both threads use. paths_ and next_id_ are touched only on the
  // service thread and stay outside it.
  std::mutex mutex_;
  std::map<std::string, Item> items_;
  std::vector<std::string> calls_;
  // Incremented before use, so the first item is "/1", and never reused after a Delete.
  int next_id_ = 0;
};

// Has to include whatever attributes the store searches by; otherwise the item added directly to
// the service would look missing to the store instead of locked.
FakeSecretService::Attributes attributes_for(const std::string& item) {
  return {{"application", "orvo"}, {"item", item}, {"xdg:schema", "org.soramund.orvo.Settings"}};
}

// One case on one bus: the library keeps its bus connection for the life of the process, as a
// program does with its session bus.
TEST(LibsecretTest, AgainstAStandInService) {
  if (!fs::exists(kDbusDaemon)) GTEST_SKIP() << "no dbus-daemon on this machine";
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  orvo_test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  orvo_test::TempDir home;
  // An empty config home keeps settings files of the account running the test out of the results.
  orvo_test::ScopedEnv xdg("XDG_CONFIG_HOME", home.path().string());
  orvo_config::set_secret_store(nullptr);  // loading uses the platform store
  auto store = orvo_config::system_secret_store();

  {
    SCOPED_TRACE("a bus without a secret service");
    // No service is an error of kind Unavailable, whereas a service without the item is a success
    // holding nullopt, as checked further down.
    auto read = store->read("orvo/user");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, orvo_config::SecretError::Kind::Unavailable);
    EXPECT_EQ(orvo_config::OrvoConfig::load(), orvo_config::OrvoConfig::defaults());
    // Writing may ask the bus to start a service; this bus has none to start.
    const auto start = std::chrono::steady_clock::now();
    auto write = store->replace("orvo/user", "{}");
    ASSERT_FALSE(write.has_value());
    EXPECT_EQ(write.error().kind, orvo_config::SecretError::Kind::Unavailable) << write.error().message;
    auto remove = store->remove("orvo/user");
    ASSERT_FALSE(remove.has_value());
    EXPECT_EQ(remove.error().kind, orvo_config::SecretError::Kind::Unavailable) << remove.error().message;
    // The bound covers both writes. A client that sat out the usual D-Bus call timeout of 25
    // seconds would exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }

  // The store object from the first block is used again from here on, so this also shows that it
  // does not hold on to the earlier Unavailable answer.
  FakeSecretService service(bus.address());
  ASSERT_TRUE(service.running());
  {
    SCOPED_TRACE("read, replace, remove");
    auto missing = store->read("orvo/user");
    ASSERT_TRUE(missing.has_value()) << missing.error().message;
    EXPECT_EQ(*missing, std::nullopt);
    auto first = store->replace("orvo/user", R"({"ai":{"llm":{"api_key":"k1"}}})");
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_TRUE(store->replace("orvo/user", R"({"ai":{"llm":{"api_key":"k2"}}})"));
    ASSERT_TRUE(store->replace("orvo/context", R"({"lang":"qu-PE"})"));
    const auto items = service.items();
    // Three writes leave two items, because the second write to orvo/user replaced the first one
    // in place.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].attributes.at("application"), "orvo");
    auto user = store->read("orvo/user");
    ASSERT_TRUE(user.has_value()) << user.error().message;
    EXPECT_EQ(*user, R"({"ai":{"llm":{"api_key":"k2"}}})");
    EXPECT_EQ(store->read("orvo/context").value(), R"({"lang":"qu-PE"})");
  }
  {
    SCOPED_TRACE("loading merges the stored documents");
    // The config home holds no files, so both values can only have come through the platform
    // store.
    const orvo_config::OrvoConfig config = orvo_config::OrvoConfig::load();
    EXPECT_EQ(config.ai.llm.api_key, "k2");
    EXPECT_EQ(config.lang, "qu-PE");
  }
  {
    SCOPED_TRACE("remove");
    ASSERT_TRUE(store->remove("orvo/context"));
    ASSERT_TRUE(store->remove("orvo/context"));  // already gone
    EXPECT_EQ(store->read("orvo/context").value(), std::nullopt);
    EXPECT_EQ(store->read("orvo/user").value(), R"({"ai":{"llm":{"api_key":"k2"}}})");
  }
  {
    SCOPED_TRACE("a locked item is neither unlocked nor read");
    service.add(attributes_for("orvo/context"), R"({"lang":"en-US"})", true);
    // Taken after the item is added, so that the loop at the end looks only at calls caused by the
    // read and the load.
    const auto calls_before = service.calls().size();
    auto read = store->read("orvo/context");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, orvo_config::SecretError::Kind::Locked);
    base::log::Capture capture;
    const orvo_config::OrvoConfig config = orvo_config::OrvoConfig::load();
    // The locked context document is skipped and lang falls back to its default, while the
    // unlocked user document still supplies the key. The empty capture shows that a locked item is
    // not worth a warning.
    EXPECT_EQ(config.lang, "es-PE");
    EXPECT_EQ(config.ai.llm.api_key, "k2");
    EXPECT_TRUE(capture.records().empty());
    const auto calls = service.calls();
    for (std::size_t i = calls_before; i < calls.size(); ++i) {
      EXPECT_NE(calls[i], "Unlock");
      EXPECT_NE(calls[i], "GetSecret");
    }
  }
  orvo_config::set_secret_store(nullptr);
}

}  // namespace

#else

// Makes the missing support visible as a skipped test in the run.
TEST(LibsecretTest, NotBuiltIn) { GTEST_SKIP() << "built without libsecret"; }

#endif
