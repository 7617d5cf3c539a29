#pragma once
// The message handle: the cloneable object through which any thread posts a message to the UI
// thread, runs a function on a worker thread and posts what it returns, starts a periodic timer
// thread, or asks the program to quit. `Handle<Msg>` is the typed front; everything it does is
// done once, for every message type, by `HandleCore` over boxed messages.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "vistral_compositor/any_msg.hpp"
#include "vistral_despacho/despachador.hpp"
#include "vistral_ui/proxy.hpp"

namespace vistral_ui {

// Starts an unnamed thread running `body` and detaches it at once; nobody joins it. A platform
// that refuses the thread stops the program ("failed to spawn thread").
void spawn_detached(std::move_only_function<void()> body);

class HandleCore {
 public:
  enum class Kind : std::uint8_t {
    EventLoop,  // posts through the event loop's proxy; the only kind the runtime makes
    Detached,   // drops every message
    Lifted,     // calls a shared function with each message on the posting thread
  };
  using Lift = std::function<void(vistral_compositor::AnyMsg)>;

  static HandleCore event_loop(platform::Proxy proxy);
  static HandleCore detached();
  // `lift` must be safe to call from several threads at once.
  static HandleCore lifted(std::shared_ptr<const Lift> lift);
  // The same target with a quit flag, which `quit` sets.
  HandleCore with_quit_flag(std::shared_ptr<std::atomic<bool>> flag) const;

  Kind kind() const { return kind_; }
  const std::shared_ptr<std::atomic<bool>>& quit_flag() const { return quit_; }

  // Posts by kind; a loop that is gone drops the message silently.
  void post(vistral_compositor::AnyMsg message) const;
  // Sets the quit flag when there is one; the event-loop kind then posts Quit.
  void quit() const;
  // One worker thread that runs `work` and posts its message (detached: drops it after `work`).
  void spawn(std::move_only_function<vistral_compositor::AnyMsg()> work) const;
  // A timer thread that sleeps a period, calls `tick` and posts its message, over and over:
  // until a post fails (event loop), forever (lifted); none for the detached kind.
  void spawn_periodic(std::chrono::nanoseconds period,
                      std::move_only_function<vistral_compositor::AnyMsg()> tick) const;

 private:
  HandleCore() = default;
  Kind kind_ = Kind::Detached;
  std::optional<platform::Proxy> proxy_;
  std::shared_ptr<const Lift> lift_;
  std::shared_ptr<std::atomic<bool>> quit_;
};

template <class Msg>
class Handle final : public vistral_despacho::Despachador<Msg> {
 public:
  explicit Handle(HandleCore core) : core_(std::move(core)) {}
  Handle(const Handle&) = default;
  Handle(Handle&&) noexcept = default;
  Handle& operator=(const Handle&) = default;
  Handle& operator=(Handle&&) noexcept = default;
  ~Handle() override = default;

  // A handle whose messages go nowhere.
  static Handle detached() { return Handle(HandleCore::detached()); }
  // A handle that calls f(Msg) on the posting thread for every message.
  template <class F>
    requires std::is_invocable_v<const std::decay_t<F>&, Msg>
  static Handle lifted(F&& f) {
    auto lift = std::make_shared<const HandleCore::Lift>(
        [g = std::decay_t<F>(std::forward<F>(f))](vistral_compositor::AnyMsg m) {
          if (auto typed = std::move(m).template take<Msg>()) g(std::move(*typed));
        });
    return Handle(HandleCore::lifted(std::move(lift)));
  }
  Handle with_quit_flag(std::shared_ptr<std::atomic<bool>> flag) const {
    return Handle(core_.with_quit_flag(std::move(flag)));
  }

  // A copy sharing the target and the quit flag.
  Handle clone() const { return *this; }
  void dispatch(Msg message) const { core_.post(vistral_compositor::AnyMsg(std::move(message))); }
  void despachar(Msg message) const override { dispatch(std::move(message)); }
  void quit() const { core_.quit(); }

  // Runs f() (returning a Msg) once on a new worker thread and posts its message.
  template <class F>
  void spawn(F&& f) const {
    core_.spawn([g = std::decay_t<F>(std::forward<F>(f))]() mutable {
      return vistral_compositor::AnyMsg(Msg(g()));
    });
  }
  // Calls f() (returning a Msg) once per period on a timer thread and posts each message; the
  // first one period after the start.
  template <class F>
  void spawn_periodic(std::chrono::nanoseconds period, F&& f) const {
    core_.spawn_periodic(period, [g = std::decay_t<F>(std::forward<F>(f))]() mutable {
      return vistral_compositor::AnyMsg(Msg(g()));
    });
  }

  const HandleCore& core() const { return core_; }

 private:
  HandleCore core_;
};

}  // namespace vistral_ui
