/*
 * Delivers messages and quit requests from any holder of a handle, including background threads,
 * to wherever its kind points: the event loop's queue, a lift function or nowhere. Posting and
 * both kinds of spawned work go through post_to, whose false result tells periodic work that the
 * loop is gone.
 */
#include "vistral_ui/handle.hpp"

#include <system_error>
#include <thread>

#include "base/fatal.hpp"

namespace vistral_ui {

using vistral_compositor::AnyMsg;

// A detached thread cannot be joined, so body must own what it uses. Only a failure to start is
// caught here; an exception leaving body terminates the process.
void spawn_detached(std::move_only_function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    base::fatal("failed to spawn thread");
  }
}

// Sets the kind and the proxy together; post_to and quit dereference the proxy on the strength of
// the kind alone.
HandleCore HandleCore::event_loop(platform::Proxy proxy) {
  HandleCore h;
  h.kind_ = Kind::EventLoop;
  h.proxy_.emplace(std::move(proxy));
  return h;
}

HandleCore HandleCore::detached() { return HandleCore(); }

HandleCore HandleCore::lifted(std::shared_ptr<const Lift> lift) {
  HandleCore h;
  h.kind_ = Kind::Lifted;
  h.lift_ = std::move(lift);
  return h;
}

HandleCore HandleCore::with_quit_flag(std::shared_ptr<std::atomic<bool>> flag) const {
  HandleCore h = *this;
  h.quit_ = std::move(flag);
  return h;
}

namespace {

// Posting by kind; false only when the event loop is gone.
bool post_to(HandleCore::Kind kind, const std::optional<platform::Proxy>& proxy,
             const std::shared_ptr<const HandleCore::Lift>& lift, AnyMsg&& message) {
  switch (kind) {
    case HandleCore::Kind::EventLoop:
      return proxy->send(UserEvent{UserEvent::Msg{std::move(message)}}).has_value();
    case HandleCore::Kind::Detached:
      return true;
    case HandleCore::Kind::Lifted:
      (*lift)(std::move(message));
      return true;
  }
  return true;
}

}  // namespace

void HandleCore::post(AnyMsg message) const { (void)post_to(kind_, proxy_, lift_, std::move(message)); }

void HandleCore::quit() const {
  // Raised before the event is sent. On a handle of another kind the flag is the only effect of
  // quitting.
  if (quit_) quit_->exchange(true, std::memory_order_seq_cst);
  if (kind_ == Kind::EventLoop) (void)proxy_->send(UserEvent{UserEvent::Quit{}});
}

void HandleCore::spawn(std::move_only_function<AnyMsg()> work) const {
  // Copies the parts instead of capturing this, so the handle may be destroyed while the work
  // runs.
  spawn_detached([kind = kind_, proxy = proxy_, lift = lift_, work = std::move(work)]() mutable {
    AnyMsg message = work();
    (void)post_to(kind, proxy, lift, std::move(message));
  });
}

void HandleCore::spawn_periodic(std::chrono::nanoseconds period,
                                std::move_only_function<AnyMsg()> tick) const {
  // post_to reports success for a detached handle, so the loop below would never end.
  if (kind_ == Kind::Detached) return;
  spawn_detached([kind = kind_, proxy = proxy_, lift = lift_, period, tick = std::move(tick)]() mutable {
    for (;;) {
      // Sleeping first puts the first tick one period after the call, and the time a tick takes
      // adds to the interval.
      std::this_thread::sleep_for(period);
      if (!post_to(kind, proxy, lift, tick())) return;  // the loop is gone
    }
  });
}

}  // namespace vistral_ui
