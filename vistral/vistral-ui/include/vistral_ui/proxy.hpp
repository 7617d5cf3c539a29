#pragma once
// The event loop's door for other threads: an unbounded queue of user events that wakes the
// loop. Copies share the queue.
#include <expected>
#include <memory>

#include "vistral_ui/user_event.hpp"

namespace vistral_ui::platform {

class UserQueue;

class Proxy {
 public:
  explicit Proxy(std::shared_ptr<UserQueue> queue) : queue_(std::move(queue)) {}

  // Queues the event and wakes the loop; never blocks on the loop. Once the loop has ended the
  // event is handed back.
  std::expected<void, UserEvent> send(UserEvent event) const;

 private:
  std::shared_ptr<UserQueue> queue_;
};

}  // namespace vistral_ui::platform
