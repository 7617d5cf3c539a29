#include "app_bus/bus.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace app_bus {
namespace detail {

// One subscription's queue. The bus holds the sending side, the Receiver the receiving side;
// each side marks the channel when it goes, so the other can tell.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<BusEvent> queue;
  int waiting = 0;  // receivers blocked in a wait, so a send only signals when someone listens
  bool receiver_gone = false;
  bool sender_gone = false;
};

}  // namespace detail

namespace {

// The bus's end of one channel; dropping it tells a waiting receiver that nothing more comes.
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::Channel> c) : channel_(std::move(c)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  ~Sender() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->sender_gone = true;
    channel_->ready.notify_all();
  }

  // False when the receiver is gone.
  template <class E>
  bool send(E&& event) {
    std::lock_guard lock(channel_->mutex);
    if (channel_->receiver_gone) return false;
    channel_->queue.push_back(std::forward<E>(event));
    if (channel_->waiting > 0) channel_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<detail::Channel> channel_;
};

}  // namespace

struct Bus::Shared {
  std::mutex mutex;
  std::vector<Sender> senders;  // in subscription order
};

Bus::Bus() : shared_(std::make_shared<Shared>()) {}

Receiver Bus::subscribe() const {
  auto channel = std::make_shared<detail::Channel>();
  std::lock_guard lock(shared_->mutex);
  shared_->senders.emplace_back(channel);
  return Receiver(std::move(channel));
}

std::size_t Bus::publish(BusEvent event) const {
  std::lock_guard lock(shared_->mutex);
  auto& senders = shared_->senders;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < senders.size(); ++i) {
    // The last subscriber can take the event itself; the others get copies.
    const bool delivered = i + 1 == senders.size() ? senders[i].send(std::move(event)) : senders[i].send(event);
    if (!delivered) continue;
    if (kept != i) senders[kept] = std::move(senders[i]);
    ++kept;
  }
  senders.erase(senders.begin() + static_cast<std::ptrdiff_t>(kept), senders.end());
  return kept;
}

Receiver::Receiver(std::shared_ptr<detail::Channel> channel) : channel_(std::move(channel)) {}

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    disconnect();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Receiver::~Receiver() { disconnect(); }

void Receiver::disconnect() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->queue.clear();
}

std::expected<BusEvent, RecvError> Receiver::try_recv() {
  std::lock_guard lock(channel_->mutex);
  if (channel_->queue.empty()) {
    return std::unexpected(channel_->sender_gone ? RecvError::Disconnected : RecvError::Empty);
  }
  BusEvent e = std::move(channel_->queue.front());
  channel_->queue.pop_front();
  return e;
}

std::expected<BusEvent, RecvError> Receiver::recv() {
  std::unique_lock lock(channel_->mutex);
  ++channel_->waiting;
  channel_->ready.wait(lock, [&] { return !channel_->queue.empty() || channel_->sender_gone; });
  --channel_->waiting;
  if (channel_->queue.empty()) return std::unexpected(RecvError::Disconnected);
  BusEvent e = std::move(channel_->queue.front());
  channel_->queue.pop_front();
  return e;
}

std::expected<BusEvent, RecvError> Receiver::recv_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(channel_->mutex);
  ++channel_->waiting;
  const bool ready =
      channel_->ready.wait_for(lock, timeout, [&] { return !channel_->queue.empty() || channel_->sender_gone; });
  --channel_->waiting;
  if (channel_->queue.empty()) {
    return std::unexpected(ready ? RecvError::Disconnected : RecvError::Timeout);
  }
  BusEvent e = std::move(channel_->queue.front());
  channel_->queue.pop_front();
  return e;
}

}  // namespace app_bus
