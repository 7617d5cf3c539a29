// The settings watcher: the signal channel, the debounce loop, and the folder watch with its
// file-name filter. Every test has its own settings folder, and timing checks leave wide
// margins: a reload comes no sooner than the quiet period after the last relevant change, and
// "no reload" is judged over three quiet periods and more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "orvo_config/load.hpp"
#include "orvo_config/watcher.hpp"
#include "orvo_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orvo_config::ConfigWatcher;
using orvo_config::OrvoConfig;
using orvo_config::Receiver;

constexpr auto kQuiet = orvo_config::kQuietPeriod;
constexpr auto kSilence = 700ms;       // > 3 quiet periods: long enough to call "no reload"
constexpr auto kArrival = 3000ms;      // how long a test waits for an expected reload
constexpr auto kLateness = 2000ms;     // accepted delay past the quiet period on a loaded machine

// Records every call of a watcher's callback.
struct Calls {
  struct Call {
    Clock::time_point at;
    OrvoConfig config;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Call> calls;

  void add(OrvoConfig config) {
    std::lock_guard lock(mutex);
    calls.push_back({Clock::now(), std::move(config), std::this_thread::get_id()});
    cv.notify_all();
  }
  // Waits until at least n calls arrived or the time is up; returns the count then.
  std::size_t wait_for(std::size_t n, Clock::duration timeout) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, timeout, [&] { return calls.size() >= n; });
    return calls.size();
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  Call at(std::size_t i) {
    std::lock_guard lock(mutex);
    return calls.at(i);
  }
};

// A callback that records calls and, when destroyed, tells that the debounce thread let go of it.
struct Recorder {
  std::shared_ptr<Calls> calls;
  std::shared_ptr<std::promise<void>> released;
  Recorder(std::shared_ptr<Calls> c, std::shared_ptr<std::promise<void>> r)
      : calls(std::move(c)), released(std::move(r)) {}
  Recorder(Recorder&& other) noexcept = default;
  ~Recorder() {
    if (released) released->set_value();
  }
  void operator()(OrvoConfig config) { calls->add(std::move(config)); }
};

// ---- channel ----------------------------------------------------------------------------------

TEST(WatcherChannelTest, SignalsQueueAndTheChannelClosesWithItsLastSender) {
  auto [sender, receiver] = orvo_config::signal_channel();
  EXPECT_EQ(receiver.recv_for(10ms), Receiver::Status::Timeout);
  {
    orvo_config::Sender copy = sender;
    EXPECT_TRUE(copy.send());
    EXPECT_TRUE(sender.send());
  }
  EXPECT_EQ(receiver.recv(), Receiver::Status::Signal);
  EXPECT_EQ(receiver.recv_for(0ms), Receiver::Status::Signal);
  EXPECT_EQ(receiver.recv_for(10ms), Receiver::Status::Timeout);
  sender.send();
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.recv(), Receiver::Status::Signal);  // queued before the close
  EXPECT_EQ(receiver.recv(), Receiver::Status::Closed);
  EXPECT_EQ(receiver.recv_for(1s), Receiver::Status::Closed);
}

TEST(WatcherChannelTest, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = orvo_config::signal_channel();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send());
}

TEST(WatcherChannelTest, ReceiverWakesWhenTheLastSenderGoesFromAnotherThread) {
  auto [sender, receiver] = orvo_config::signal_channel();
  std::thread t([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(50ms);
    { auto gone = std::move(s); }
  });
  EXPECT_EQ(receiver.recv(), Receiver::Status::Closed);
  t.join();
}

// ---- debounce loop ----------------------------------------------------------------------------

class WatcherDebounceTest : public orvo_test::SettingsTest {
 protected:
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  std::shared_ptr<std::promise<void>> released_ = std::make_shared<std::promise<void>>();
  std::future<void> released_future_ = released_->get_future();

  // The loop's logic does not depend on the length of the quiet period; these tests use a longer
  // one where their own sleeps must stay well inside it on a busy machine.
  std::thread start(Receiver receiver, std::chrono::milliseconds quiet = kQuiet) {
    return std::thread([receiver = std::move(receiver), rec = Recorder(calls_, released_), quiet]() mutable {
      orvo_config::debounce_loop(std::move(receiver), std::move(rec), quiet);
    });
  }
};

TEST_F(WatcherDebounceTest, OneReloadAQuietPeriodAfterTheLastSignal) {
  write_setting("config.json", R"({"entrada":{"rueda_raton":"natural"}})");
  constexpr auto quiet = 600ms;
  auto [sender, receiver] = orvo_config::signal_channel();
  std::thread loop = start(std::move(receiver), quiet);
  Clock::time_point last;
  for (int i = 0; i < 6; ++i) {  // a burst: each signal well inside the quiet period
    last = Clock::now();
    sender.send();
    std::this_thread::sleep_for(60ms);
  }
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  const auto call = calls_->at(0);
  EXPECT_GE(call.at - last, quiet);
  EXPECT_LE(call.at - last, quiet + kLateness);
  EXPECT_TRUE(call.config.entrada.raton_natural());
  EXPECT_EQ(calls_->wait_for(2, kSilence), 1u);
  { auto gone = std::move(sender); }
  loop.join();
  EXPECT_EQ(released_future_.wait_for(0s), std::future_status::ready);
}

TEST_F(WatcherDebounceTest, ClosingWhileIdleEndsWithoutACall) {
  auto [sender, receiver] = orvo_config::signal_channel();
  std::thread loop = start(std::move(receiver));
  std::this_thread::sleep_for(50ms);
  { auto gone = std::move(sender); }
  EXPECT_EQ(released_future_.wait_for(kArrival), std::future_status::ready);
  loop.join();
  EXPECT_EQ(calls_->count(), 0u);
}

TEST_F(WatcherDebounceTest, ClosingInsideTheQuietWaitEndsWithoutReloading) {
  auto [sender, receiver] = orvo_config::signal_channel();
  std::thread loop = start(std::move(receiver), 2000ms);
  sender.send();
  std::this_thread::sleep_for(100ms);
  const auto closed_at = Clock::now();
  { auto gone = std::move(sender); }
  EXPECT_EQ(released_future_.wait_for(kArrival), std::future_status::ready);
  loop.join();
  EXPECT_EQ(calls_->count(), 0u);
  EXPECT_LT(Clock::now() - closed_at, kArrival);
}

TEST_F(WatcherDebounceTest, SignalsDuringTheCallbackStartTheNextWait) {
  auto [sender, receiver] = orvo_config::signal_channel();
  auto calls = calls_;
  orvo_config::Sender inner = sender;
  std::atomic<int> seen{0};
  std::thread loop([receiver = std::move(receiver), calls, &inner, &seen]() mutable {
    orvo_config::debounce_loop(std::move(receiver), [calls, &inner, &seen](OrvoConfig c) {
      if (seen.fetch_add(1) == 0) {
        inner.send();  // arrives while the callback runs
        inner.send();
        std::this_thread::sleep_for(100ms);
      }
      calls->add(std::move(c));
    });
  });
  sender.send();
  ASSERT_EQ(calls_->wait_for(2, kArrival * 2), 2u);
  EXPECT_GE(calls_->at(1).at - calls_->at(0).at, kQuiet);
  EXPECT_EQ(calls_->wait_for(3, kSilence), 2u);  // the two queued signals gave one more reload
  { auto gone = std::move(sender); }
  { auto gone = std::move(inner); }
  loop.join();
}

TEST_F(WatcherDebounceTest, ShorterQuietPeriodForCallers) {
  auto [sender, receiver] = orvo_config::signal_channel();
  auto calls = calls_;
  std::thread loop([receiver = std::move(receiver), calls]() mutable {
    orvo_config::debounce_loop(std::move(receiver), [calls](OrvoConfig c) { calls->add(std::move(c)); }, 20ms);
  });
  const auto sent = Clock::now();
  sender.send();
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  EXPECT_GE(calls_->at(0).at - sent, 20ms);
  { auto gone = std::move(sender); }
  loop.join();
}

// ---- the folder watch -------------------------------------------------------------------------

class WatcherTest : public orvo_test::SettingsTest {
 protected:
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  std::shared_ptr<std::promise<void>> released_ = std::make_shared<std::promise<void>>();
  std::future<void> released_future_ = released_->get_future();

  std::optional<ConfigWatcher> spawn() {
    auto w = ConfigWatcher::spawn(Recorder(calls_, released_));
    if (!w) {
      ADD_FAILURE() << w.error().to_string();
      return std::nullopt;
    }
    EXPECT_TRUE(w->has_debounce_thread());
    return std::move(*w);
  }

  // Writes through a temporary sibling renamed over the file, as saving does. Returns the time
  // just before the rename, the only change under the watched name: its signal comes later.
  Clock::time_point save(std::string_view name, std::string_view text) {
    const fs::path target = dir() / std::string(name);
    const fs::path tmp = target.string() + ".tmp";
    orvo_test::write_text(tmp, text);
    const auto before = Clock::now();
    fs::rename(tmp, target);
    return before;
  }
};

TEST_F(WatcherTest, SaveThroughATemporaryFileGivesOneReload) {
  fs::create_directories(dir());
  auto watcher = spawn();
  ASSERT_TRUE(watcher);
  EXPECT_EQ(calls_->wait_for(1, kSilence), 0u);  // nothing before the first change
  const auto saved = save("config.json", R"({"entrada":{"rueda_touchpad":"natural"}})");
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  const auto call = calls_->at(0);
  EXPECT_GE(call.at - saved, kQuiet);
  EXPECT_LE(call.at - saved, kQuiet + kLateness);
  EXPECT_TRUE(call.config.entrada.touchpad_natural());
  EXPECT_FALSE(call.config.entrada.raton_natural());
  EXPECT_NE(call.thread, std::this_thread::get_id());
  EXPECT_EQ(calls_->wait_for(2, kSilence), 1u);
}

TEST_F(WatcherTest, ChangesInsideTheQuietPeriodRestartIt) {
  fs::create_directories(dir());
  // The two writes must land well inside one quiet period; a machine too busy to keep the test's
  // own 100 ms gap short gets another try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto calls = std::make_shared<Calls>();
    auto watcher = ConfigWatcher::spawn([calls](OrvoConfig c) { calls->add(std::move(c)); });
    ASSERT_TRUE(watcher.has_value()) << watcher.error().to_string();
    const auto first = Clock::now();
    orvo_test::write_text(dir() / "context.json", R"({"lang":"en-US"})");
    const auto first_done = Clock::now();
    std::this_thread::sleep_for(100ms);
    const auto second = Clock::now();  // taken before the write, whose signals come after it
    orvo_test::write_text(dir() / "context.json", R"({"lang":"qu-PE"})");
    if (second - first_done > 150ms) continue;
    ASSERT_EQ(calls->wait_for(1, kArrival), 1u);
    const auto call = calls->at(0);
    EXPECT_GE(call.at - second, kQuiet);
    EXPECT_GE(call.at - first, kQuiet + 100ms);
    EXPECT_EQ(call.config.lang, "qu-PE");
    EXPECT_EQ(calls->wait_for(2, kSilence), 1u);
    return;
  }
  FAIL() << "the machine never kept a 100 ms gap under 150 ms";
}

TEST_F(WatcherTest, OtherNamesGiveNoReload) {
  fs::create_directories(dir() / "sub");
  auto watcher = spawn();
  ASSERT_TRUE(watcher);
  orvo_test::write_text(dir() / "credenciales.json", R"({"lang":"en-US"})");
  orvo_test::write_text(dir() / "otro.json", "{}");
  orvo_test::write_text(dir() / "Config.json", "{}");
  orvo_test::write_text(dir() / "CONTEXT.JSON", "{}");
  orvo_test::write_text(dir() / "config.json.tmp", "{}");
  orvo_test::write_text(dir() / "sub" / "config.json", "{}");
  fs::create_directories(dir() / "sub" / "context.json");
  store_->replace("orvo/user", R"({"lang":"qu-PE"})");
  EXPECT_EQ(calls_->wait_for(1, kSilence), 0u);
  // Those changes are picked up by the next reload that a watched file causes.
  orvo_test::write_text(dir() / "config.json", "{}");
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  EXPECT_EQ(calls_->at(0).config.lang, "qu-PE");
}

TEST_F(WatcherTest, RemovalAndRenameReload) {
  write_setting("config.json", R"({"accent":"config"})");
  write_setting("context.json", R"({"lang":"en-US"})");
  auto watcher = spawn();
  ASSERT_TRUE(watcher);
  fs::remove(dir() / "context.json");
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  EXPECT_EQ(calls_->at(0).config.lang, "es-PE");
  EXPECT_EQ(calls_->at(0).config.accent, "config");
  fs::rename(dir() / "config.json", dir() / "config.json.bak");
  ASSERT_EQ(calls_->wait_for(2, kArrival), 2u);
  EXPECT_EQ(calls_->at(1).config, OrvoConfig::defaults());
}

TEST_F(WatcherTest, CreatesTheMissingFolder) {
  ASSERT_FALSE(fs::exists(dir()));
  auto watcher = spawn();
  ASSERT_TRUE(watcher);
  EXPECT_TRUE(fs::is_directory(dir()));
  orvo_test::write_text(dir() / "config.json", R"({"entrada":{"rueda_raton":" natural "}})");
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  EXPECT_TRUE(calls_->at(0).config.entrada.raton_natural());
}

TEST_F(WatcherTest, UndecodableChangeDeliversTheDefaults) {
  write_setting("config.json", R"({"entrada":{"rueda_raton":"natural","rueda_touchpad":"natural"}})");
  auto watcher = spawn();
  ASSERT_TRUE(watcher);
  orvo_test::write_text(dir() / "context.json", R"({"lang":5})");
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  const auto call = calls_->at(0);
  EXPECT_EQ(call.config, OrvoConfig::defaults());
  EXPECT_FALSE(call.config.entrada.raton_natural());
  EXPECT_FALSE(call.config.entrada.touchpad_natural());
}

TEST_F(WatcherTest, DroppingWhileIdleEndsTheThreadWithoutACall) {
  fs::create_directories(dir());
  auto watcher = spawn();
  ASSERT_TRUE(watcher);
  const auto start = Clock::now();
  watcher.reset();
  // The destructor waited for the thread, which let go of the callback on its way out.
  EXPECT_EQ(released_future_.wait_for(0s), std::future_status::ready);
  EXPECT_LT(Clock::now() - start, kArrival);
  EXPECT_EQ(calls_->count(), 0u);
  orvo_test::write_text(dir() / "config.json", "{}");
  EXPECT_EQ(calls_->wait_for(1, kSilence), 0u);
}

TEST_F(WatcherTest, DroppingInsideTheQuietPeriodEndsWithoutReloading) {
  fs::create_directories(dir());
  // The drop must come well inside the quiet period that the write started; a machine too busy
  // for that gets another try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto calls = std::make_shared<Calls>();
    auto released = std::make_shared<std::promise<void>>();
    auto released_future = released->get_future();
    std::optional<ConfigWatcher> watcher;
    {
      auto w = ConfigWatcher::spawn(Recorder(calls, released));
      ASSERT_TRUE(w.has_value()) << w.error().to_string();
      watcher.emplace(std::move(*w));
    }
    const auto before = Clock::now();
    orvo_test::write_text(dir() / "config.json", R"({"lang":"en-US"})");
    std::this_thread::sleep_for(50ms);
    if (Clock::now() - before > 100ms) continue;
    watcher.reset();
    if (Clock::now() - before > kQuiet) continue;  // the drop itself took too long to judge
    EXPECT_EQ(released_future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(calls->wait_for(1, kSilence), 0u);
    return;
  }
  FAIL() << "the machine never dropped the watcher within the quiet period";
}

TEST_F(WatcherTest, DroppingFromInsideTheCallbackDoesNotHang) {
  fs::create_directories(dir());
  auto holder = std::make_shared<std::optional<ConfigWatcher>>();
  auto done = std::make_shared<std::promise<void>>();
  auto w = ConfigWatcher::spawn([holder, done](OrvoConfig) {
    holder->reset();  // the last owner goes away on the debounce thread itself
    done->set_value();
  });
  ASSERT_TRUE(w.has_value());
  holder->emplace(std::move(*w));
  orvo_test::write_text(dir() / "context.json", "{}");
  EXPECT_EQ(done->get_future().wait_for(kArrival), std::future_status::ready);
}

TEST_F(WatcherTest, MovingTheWatcherKeepsItWatching) {
  fs::create_directories(dir());
  auto first = spawn();
  ASSERT_TRUE(first);
  ConfigWatcher moved = std::move(*first);
  first.reset();
  orvo_test::write_text(dir() / "config.json", R"({"lang":"en-US"})");
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  EXPECT_EQ(calls_->at(0).config.lang, "en-US");
}

TEST_F(WatcherTest, StartFailures) {
  {
    orvo_test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    orvo_test::ScopedEnv home("HOME", std::nullopt);
    auto w = ConfigWatcher::spawn([](OrvoConfig) {});
    ASSERT_FALSE(w.has_value());
    EXPECT_TRUE(w.error().is<orvo_config::ConfigError::NoDirs>());
  }
  {
    // The settings folder would have to be made inside a plain file.
    orvo_test::write_text(config_home_.path() / "archivo", "");
    orvo_test::ScopedEnv xdg("XDG_CONFIG_HOME", (config_home_.path() / "archivo").string());
    auto w = ConfigWatcher::spawn([](OrvoConfig) {});
    ASSERT_FALSE(w.has_value());
    EXPECT_TRUE(w.error().is<orvo_config::ConfigError::Io>()) << w.error().to_string();
    EXPECT_EQ(w.error().to_string().rfind("io: ", 0), 0u);
  }
}

TEST_F(WatcherTest, LayerWatcherArguments) {
  auto [sender, receiver] = orvo_config::signal_channel();
  auto no_parent = orvo_config::spawn_layer_watcher("config.json", sender, true);
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(no_parent.error().to_string(), "io: config path sin parent");

  auto absent = orvo_config::spawn_layer_watcher(dir() / "no" / "config.json", sender, false);
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().to_string(), "io: directorio de capa de sistema ausente");
  ASSERT_TRUE(absent.error().is<orvo_config::ConfigError::Io>());
  EXPECT_EQ(std::get<orvo_config::ConfigError::Io>(absent.error().value).code, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir() / "no"));

  fs::create_directories(dir());
  auto existing = orvo_config::spawn_layer_watcher(dir() / "capa.json", sender, false);
  ASSERT_TRUE(existing.has_value()) << existing.error().to_string();
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.recv_for(50ms), Receiver::Status::Timeout);  // the watch holds a sender
  orvo_test::write_text(dir() / "otra.json", "{}");
  EXPECT_EQ(receiver.recv_for(kSilence), Receiver::Status::Timeout);
  orvo_test::write_text(dir() / "capa.json", "{}");
  EXPECT_EQ(receiver.recv_for(kArrival), Receiver::Status::Signal);
  existing->reset();  // joins the reader and releases its sender
  while (receiver.recv_for(0ms) == Receiver::Status::Signal) {
  }
  EXPECT_EQ(receiver.recv_for(0ms), Receiver::Status::Closed);
}

TEST_F(WatcherTest, MetadataChangesCount) {
  write_setting("config.json", R"({"lang":"en-US"})");
  auto watcher = spawn();
  ASSERT_TRUE(watcher);
  fs::permissions(dir() / "config.json", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(calls_->wait_for(1, kArrival), 1u);
  EXPECT_EQ(calls_->at(0).config.lang, "en-US");
}

}  // namespace
