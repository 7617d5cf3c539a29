#include "orvo_config/watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <fmt/format.h>
#include <system_error>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "orvo_config/load.hpp"

namespace orvo_config {

namespace fs = std::filesystem;

// ---- signal channel ---------------------------------------------------------------------------

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t pending = 0;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

std::pair<Sender, Receiver> signal_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {Sender(state), Receiver(state)};
}

Sender::Sender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

Sender::Sender(const Sender& other) : state_(other.state_) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

Sender::Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}

Sender& Sender::operator=(Sender other) noexcept {
  release();
  state_ = std::move(other.state_);
  return *this;
}

Sender::~Sender() { release(); }

void Sender::release() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->cv.notify_all();
  }
  state_.reset();
}

bool Sender::send() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  ++state_->pending;
  state_->cv.notify_all();
  return true;
}

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

Receiver::~Receiver() { release(); }

void Receiver::release() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->pending = 0;
  }
  state_.reset();
}

Receiver::Status Receiver::recv() {
  if (!state_) return Status::Closed;
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->pending > 0 || state_->senders == 0; });
  if (state_->pending == 0) return Status::Closed;
  --state_->pending;
  return Status::Signal;
}

Receiver::Status Receiver::recv_for(std::chrono::steady_clock::duration timeout) {
  if (!state_) return Status::Closed;
  std::unique_lock lock(state_->mutex);
  const bool woke =
      state_->cv.wait_for(lock, timeout, [&] { return state_->pending > 0 || state_->senders == 0; });
  if (!woke) return Status::Timeout;
  if (state_->pending == 0) return Status::Closed;
  --state_->pending;
  return Status::Signal;
}

// ---- one folder watch -------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;

std::string errno_text(int err) { return std::system_category().message(err); }

void warn_watcher_error(const std::string& error) {
  base::log::warn(kLogTarget, "orvo-config: watcher error", {{"error", error}});
}

}  // namespace

class FileWatcher::Impl {
 public:
  Impl(int inotify_fd, int wake_fd, std::optional<std::string> filter, Sender sender)
      : inotify_fd_(inotify_fd), wake_fd_(wake_fd), filter_(std::move(filter)), sender_(std::move(sender)) {}

  ~Impl() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      // The eventfd counter cannot overflow from one write, so this only fails on a broken fd,
      // in which case the poll below has already returned with an error.
      [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
      thread_.join();
    }
    ::close(inotify_fd_);
    ::close(wake_fd_);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void start() {
    thread_ = std::jthread([this] { run(); });
  }

 private:
  void run() {
    // Large enough for any single event: header plus the longest name.
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buf{};
    for (;;) {
      pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        warn_watcher_error(errno_text(errno));
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const ssize_t n = ::read(inotify_fd_, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        // A broken descriptor would report the same failure forever: warn once and stop.
        warn_watcher_error(errno_text(errno));
        return;
      }
      handle_events(buf.data(), static_cast<std::size_t>(n));
    }
  }

  void handle_events(const char* data, std::size_t size) {
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= size) {
      inotify_event event;
      std::memcpy(&event, data + offset, sizeof event);
      const char* name_bytes = data + offset + sizeof(inotify_event);
      offset += sizeof(inotify_event) + event.len;
      if (event.mask & IN_Q_OVERFLOW) {
        // The kernel dropped events, possibly ours: reloading once is cheaper than missing a change.
        sender_.send();
        continue;
      }
      if (event.len == 0) continue;  // an event of the folder itself names no file
      const std::string_view name(name_bytes, ::strnlen(name_bytes, event.len));
      if (filter_ && name != *filter_) continue;
      if (event.mask & kWatchMask) sender_.send();  // a failed send means the debounce thread is gone
    }
  }

  int inotify_fd_;
  int wake_fd_;
  std::optional<std::string> filter_;
  Sender sender_;
  std::jthread thread_;  // declared last: started after everything it reads exists
};

FileWatcher::FileWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileWatcher::~FileWatcher() = default;

std::expected<std::unique_ptr<FileWatcher>, ConfigError> spawn_layer_watcher(const fs::path& path, Sender sender,
                                                                             bool create_folder) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return std::unexpected(ConfigError::io({}, "config path sin parent"));
  std::error_code ec;
  if (create_folder) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ConfigError::io(ec));
  } else {
    const auto status = fs::status(folder, ec);
    if (ec || !fs::exists(status)) {
      return std::unexpected(ConfigError::io(std::make_error_code(std::errc::no_such_file_or_directory),
                                             "directorio de capa de sistema ausente"));
    }
  }
  std::optional<std::string> filter;
  if (path.has_filename()) filter = path.filename().string();

  const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return std::unexpected(ConfigError::watch(fmt::format("inotify_init1: {}", errno_text(errno))));
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    const int err = errno;
    ::close(inotify_fd);
    return std::unexpected(ConfigError::watch(fmt::format("eventfd: {}", errno_text(err))));
  }
  auto impl = std::make_unique<FileWatcher::Impl>(inotify_fd, wake_fd, std::move(filter), std::move(sender));
  // Not recursive: changes inside subfolders are not reported at all.
  if (::inotify_add_watch(inotify_fd, folder.c_str(), kWatchMask) < 0) {
    return std::unexpected(
        ConfigError::watch(fmt::format("{}: {}", folder.string(), errno_text(errno))));  // impl closes both fds
  }
  try {
    impl->start();
  } catch (const std::system_error& e) {
    return std::unexpected(ConfigError::watch(e.what()));
  }
  return std::make_unique<FileWatcher>(std::move(impl));
}

// ---- debounce ---------------------------------------------------------------------------------

void debounce_loop(Receiver receiver, ConfigCallback callback, std::chrono::milliseconds quiet) {
  for (;;) {
    if (receiver.recv() == Receiver::Status::Closed) return;
    // Every further signal restarts the quiet wait; a close inside it ends without reloading.
    for (;;) {
      const auto status = receiver.recv_for(quiet);
      if (status == Receiver::Status::Closed) return;
      if (status == Receiver::Status::Timeout) break;
    }
    callback(OrvoConfig::load());
  }
}

// ---- ConfigWatcher ----------------------------------------------------------------------------

std::expected<ConfigWatcher, ConfigError> ConfigWatcher::spawn(ConfigCallback callback) {
  auto [sender, receiver] = signal_channel();
  ConfigWatcher watcher;
  auto user_path = user_config_path();
  if (!user_path) return std::unexpected(ConfigError::no_dirs());
  auto user = spawn_layer_watcher(*user_path, sender, true);
  if (!user) return std::unexpected(std::move(user.error()));
  watcher.watchers_.push_back(std::move(*user));
  if (auto context_path = context_config_path()) {
    auto context = spawn_layer_watcher(*context_path, sender, true);
    if (!context) return std::unexpected(std::move(context.error()));  // drops the user watch
    watcher.watchers_.push_back(std::move(*context));
  }
  try {
    watcher.debounce_ = std::jthread(
        [receiver = std::move(receiver), callback = std::move(callback)](std::stop_token) mutable {
          // The system keeps 15 bytes of a thread's name.
          ::pthread_setname_np(::pthread_self(), "orvo-config-deb");
          debounce_loop(std::move(receiver), std::move(callback));
        });
  } catch (const std::system_error&) {
    // Without the thread the signals go nowhere and the callback is never called; the watches
    // stay, as the caller may still hold the watcher.
  }
  return watcher;  // our own sender goes with this scope, so the channel closes with the watches
}

ConfigWatcher& ConfigWatcher::operator=(ConfigWatcher&& other) noexcept {
  if (this != &other) {
    shut_down();
    watchers_ = std::move(other.watchers_);
    debounce_ = std::move(other.debounce_);
  }
  return *this;
}

ConfigWatcher::~ConfigWatcher() { shut_down(); }

void ConfigWatcher::shut_down() noexcept {
  watchers_.clear();  // ends the watches and releases their senders: the channel closes
  if (debounce_.joinable()) {
    if (debounce_.get_id() == std::this_thread::get_id()) {
      debounce_.detach();  // dropped from inside the callback: the loop ends once it returns
    } else {
      debounce_.join();
    }
  }
}

}  // namespace orvo_config
