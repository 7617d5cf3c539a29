// The secret store seam, the platform store's refusal without a session bus, and the error texts.
#include <gtest/gtest.h>

#include <chrono>

#include "orvo_config/error.hpp"
#include "orvo_config/secret_store.hpp"
#include "orvo_support.hpp"

namespace {

using orvo_config::MemorySecretStore;
using orvo_config::SecretError;

// The system layer has no item name because it cannot be saved. These names are the keys of stored
// data, so changing one would leave existing secrets unread.
TEST(SecretStoreTest, ItemNamesNameTheApplicationAndTheLayer) {
  EXPECT_EQ(orvo_config::secret_item_name(orvo_config::Layer::User), "orvo/user");
  EXPECT_EQ(orvo_config::secret_item_name(orvo_config::Layer::Context), "orvo/context");
  EXPECT_EQ(orvo_config::secret_item_name(orvo_config::Layer::System), std::nullopt);
}

TEST(SecretStoreTest, MemoryStoreStates) {
  MemorySecretStore store;
  // A missing item is a successful read that holds nullopt, not an error. The outer result tells
  // whether the store answered, the inner optional whether it had the item.
  auto missing = store.read("orvo/user");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);
  ASSERT_TRUE(store.replace("orvo/user", "uno"));
  ASSERT_TRUE(store.replace("orvo/user", "dos"));
  EXPECT_EQ(store.read("orvo/user").value(), "dos");
  ASSERT_TRUE(store.remove("orvo/user"));
  ASSERT_TRUE(store.remove("orvo/user"));  // already gone is fine
  EXPECT_EQ(store.read("orvo/user").value(), std::nullopt);

  // Stored while the store is open, so the refused writes in the loop have something they could
  // damage.
  ASSERT_TRUE(store.replace("orvo/context", "x"));
  struct Case {
    MemorySecretStore::State state;
    SecretError::Kind kind;
  };
  for (const Case c : {Case{MemorySecretStore::State::Locked, SecretError::Kind::Locked},
                       Case{MemorySecretStore::State::Unavailable, SecretError::Kind::Unavailable},
                       Case{MemorySecretStore::State::Failing, SecretError::Kind::Failed}}) {
    store.set_state(c.state, "falla");
    auto read = store.read("orvo/context");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_FALSE(store.replace("orvo/context", "y").has_value());
    EXPECT_FALSE(store.remove("orvo/context").has_value());
  }
  store.set_state(MemorySecretStore::State::Failing, "falla concreta");
  // "a" was never stored, yet the read reports the failure and not a missing item, so the state is
  // checked before the lookup. The text given to set_state comes back unchanged.
  EXPECT_EQ(store.read("a").error().to_string(), "falla concreta");
  store.set_state(MemorySecretStore::State::Open);
  EXPECT_EQ(store.read("orvo/context").value(), "x");  // refused writes changed nothing
  EXPECT_EQ(store.items().size(), 1u);
}

// The comparisons are between pointers, so system_secret_store() has to hand out the same instance
// that is installed by default. set_secret_store returns the store it replaces, which lets a
// caller put it back, and nullptr reinstalls the system store. The test ends in the state it began
// with.
TEST(SecretStoreTest, InstallingAndRestoringTheProcessStore) {
  auto system = orvo_config::system_secret_store();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(orvo_config::secret_store(), system);
  auto memory = std::make_shared<MemorySecretStore>();
  EXPECT_EQ(orvo_config::set_secret_store(memory), system);
  EXPECT_EQ(orvo_config::secret_store(), memory);
  EXPECT_EQ(orvo_config::set_secret_store(nullptr), memory);
  EXPECT_EQ(orvo_config::secret_store(), system);
}

// Without a session bus the platform store never tries to start one: it answers at once that it
// is unavailable, which loading treats as "no stored secrets".
TEST(SecretStoreTest, PlatformStoreWithoutSessionBusIsUnavailable) {
  // An empty folder as XDG_RUNTIME_DIR hides the usual bus socket, and without DISPLAY the X11 way
  // of launching a bus is closed too. The folder is declared before the guards, so it is removed
  // after the variables have been restored.
  orvo_test::TempDir runtime;
  orvo_test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  orvo_test::ScopedEnv run("XDG_RUNTIME_DIR", runtime.path().string());
  orvo_test::ScopedEnv display("DISPLAY", std::nullopt);
  auto store = orvo_config::system_secret_store();
  const auto start = std::chrono::steady_clock::now();
  auto read = store->read("orvo/user");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, SecretError::Kind::Unavailable);
  EXPECT_FALSE(read.error().message.empty());
  EXPECT_FALSE(store->replace("orvo/user", "{}").has_value());
  // Removal reports Unavailable like the other calls. Treating that as already deleted is the
  // decision of the save code, not of the store.
  EXPECT_EQ(store->remove("orvo/user").error().kind, SecretError::Kind::Unavailable);
  // Generous: a refusal without any bus is immediate; this only catches an attempt to launch one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ConfigErrorTest, DisplayTexts) {
  EXPECT_EQ(orvo_config::ConfigError::no_dirs().to_string(),
            "no existen los directorios de usuario en esta plataforma");
  // With an empty error code the detail alone makes up the message, and no text for the code is
  // added.
  EXPECT_EQ(orvo_config::ConfigError::io({}, "config path sin parent").to_string(), "io: config path sin parent");
  const auto denied = orvo_config::ConfigError::io(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(denied.to_string().rfind("io: ", 0), 0u);
  // The system's wording varies, so the test asks just for something after the prefix: "io: " is 4
  // characters long, and the text must be longer.
  EXPECT_GT(denied.to_string().size(), 4u);
  EXPECT_EQ(orvo_config::ConfigError::json("EOF while parsing").to_string(), "json: EOF while parsing");
  // The prefix is "watcher", unlike the name of the function that builds the error.
  EXPECT_EQ(orvo_config::ConfigError::watch("inotify_init1: Too many open files").to_string(),
            "watcher: inotify_init1: Too many open files");
  EXPECT_TRUE(orvo_config::ConfigError::no_dirs().is<orvo_config::ConfigError::NoDirs>());
}

}  // namespace
