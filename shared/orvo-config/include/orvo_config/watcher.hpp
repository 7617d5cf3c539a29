#pragma once
// Follows the user and context settings files and hands a freshly loaded record to a callback
// once a burst of changes to them has settled.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "orvo_config/config.hpp"
#include "orvo_config/error.hpp"

namespace orvo_config {

// How long the watched files must stay quiet before a reload.
inline constexpr std::chrono::milliseconds kQuietPeriod{200};

namespace detail {
struct ChannelState;
}

// The sending side of the signal channel: copies may live on many threads. The channel closes
// when the last sender is gone.
class Sender {
 public:
  Sender(const Sender& other);
  Sender(Sender&& other) noexcept;
  Sender& operator=(Sender other) noexcept;
  ~Sender();
  // One signal; false when the receiver is gone.
  bool send() const;

 private:
  friend std::pair<Sender, class Receiver> signal_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState> state);
  void release() noexcept;
  std::shared_ptr<detail::ChannelState> state_;
};

// The receiving side: one owner.
class Receiver {
 public:
  enum class Status { Signal, Timeout, Closed };
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept;
  Receiver(const Receiver&) = delete;
  ~Receiver();
  // Waits for a signal with no time limit; Closed once no sender is left and nothing is queued.
  Status recv();
  // Waits at most `timeout`.
  Status recv_for(std::chrono::steady_clock::duration timeout);

 private:
  friend std::pair<Sender, Receiver> signal_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  void release() noexcept;
  std::shared_ptr<detail::ChannelState> state_;
};

// An unbounded channel of empty signals.
std::pair<Sender, Receiver> signal_channel();

// Receives every reloaded record, on the watcher's own thread, never two calls at once.
using ConfigCallback = std::move_only_function<void(OrvoConfig)>;

// Watches one folder (not its subfolders) for changes of one file name and sends a signal for
// each creation, change, rename or removal of that name. Dropping it ends its reader thread
// (joined) and releases its sender.
class FileWatcher {
 public:
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  class Impl;
  explicit FileWatcher(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// A watcher for the folder of `path` filtering on its file name. With `create_folder` the folder
// is created when missing; without it a missing folder is an error.
std::expected<std::unique_ptr<FileWatcher>, ConfigError> spawn_layer_watcher(
    const std::filesystem::path& path, Sender sender, bool create_folder);

// The body of the debounce thread: after a signal, waits until `quiet` passes without another,
// reloads (OrvoConfig::load) and calls the callback; ends when the channel closes, at once and
// without reloading when that happens inside a quiet wait.
void debounce_loop(Receiver receiver, ConfigCallback callback,
                   std::chrono::milliseconds quiet = kQuietPeriod);

class ConfigWatcher {
 public:
  // Watches "config.json" and "context.json" in the settings folder (creating the folder when
  // missing) and starts the debounce thread. The first call of the callback follows the first
  // change, never the start.
  static std::expected<ConfigWatcher, ConfigError> spawn(ConfigCallback callback);

  ConfigWatcher(ConfigWatcher&&) noexcept = default;
  ConfigWatcher& operator=(ConfigWatcher&& other) noexcept;
  ConfigWatcher(const ConfigWatcher&) = delete;
  // Ends the folder watches, which closes the channel, then waits for the debounce thread: it
  // ends at once when idle, without reloading inside a quiet wait, and after the callback returns
  // when inside it. Dropped from within the callback, the thread is left to end by itself.
  ~ConfigWatcher();

  // Whether the debounce thread could be started (without it the callback is never called).
  bool has_debounce_thread() const { return debounce_.joinable(); }

 private:
  ConfigWatcher() = default;
  void shut_down() noexcept;
  std::vector<std::unique_ptr<FileWatcher>> watchers_;
  std::jthread debounce_;
};

}  // namespace orvo_config
