#pragma once
// An in-process broadcast channel: every subscriber receives its own copy of each event
// published after it subscribed, in one order shared by all subscribers; publishing never waits
// for a subscriber.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <variant>

#include "app_bus/menu.hpp"

namespace app_bus {

// The bus never looks inside an event.
struct AppFocused {
  std::string app;
  bool operator==(const AppFocused&) const = default;
};
struct MenuPublished {
  std::string app;
  AppMenu menu;
  bool operator==(const MenuPublished&) const = default;
};
struct AppClosed {
  std::string app;
  bool operator==(const AppClosed&) const = default;
};
struct MenuCommand {
  std::string app;
  std::string command;
  bool operator==(const MenuCommand&) const = default;
};
using BusEvent = std::variant<AppFocused, MenuPublished, AppClosed, MenuCommand>;

enum class RecvError {
  Empty,         // try_recv: nothing queued
  Timeout,       // recv_for: nothing arrived in time
  Disconnected,  // nothing queued and the bus is gone, so nothing ever will be
};

namespace detail {
struct Channel;
}

// The receiving end of one subscription: an unbounded first-in first-out queue read by one
// thread at a time. Dropping it unsubscribes; the next publish removes it from the bus.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::Channel> channel);
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver();

  // Waits for the next event.
  std::expected<BusEvent, RecvError> recv();
  std::expected<BusEvent, RecvError> recv_for(std::chrono::milliseconds timeout);
  std::expected<BusEvent, RecvError> try_recv();

 private:
  void disconnect();
  std::shared_ptr<detail::Channel> channel_;
};

// Copies share one subscriber list; the list (and every subscription's sending end) goes when
// the last copy does.
class Bus {
 public:
  Bus();

  Receiver subscribe() const;
  // Sends a copy of the event to every subscriber, drops the subscribers whose receiver is gone
  // and returns how many remain.
  std::size_t publish(BusEvent event) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace app_bus
