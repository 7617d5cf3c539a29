#pragma once
// The application interface and the entry point. An application is a type with static functions
// (no object, no virtual functions):
//
//   struct A {
//     using Msg = ...;    // copyable (its copy is the clone of a fired message), movable, sendable
//     using State = ...;  // movable
//     static State init(const vistral_ui::Handle<Msg>&);
//     static State update(State, Msg, const vistral_ui::Handle<Msg>&);
//     static vistral_compositor::View<Msg> view(const State&);
//     static std::optional<vistral_compositor::View<Msg>> view_overlay(const State&);
//     static std::optional<Msg> on_key(const State&, const vistral_entrada::KeyEvent&);
//     static std::optional<Msg> on_file_drop(const State&, std::filesystem::path);
//     static std::optional<Msg> on_wheel(const State&, std::int32_t lines);  // optional
//     static std::optional<Msg> on_close(const State&);                       // optional
//     static std::string title();
//     static vistral_compositor::View<Msg> view_window(const State&, std::uint64_t id);  // optional
//     static bool inert(const State&, const Msg&);                                      // optional
//   };
//   int main() { return vistral_ui::run<A>(); }
//
// `run<A>` is the one place that names the type: it builds one table of A's functions over boxed
// messages and a boxed state, and everything behind it is compiled once.
//
// `inert(state, msg)` answers, before `msg` is applied, whether applying it now changes nothing
// that `view`, `view_overlay` or the handlers in them read. Such a message still goes through
// `update`, but the last drawn frame stays valid: nothing is rebuilt or drawn for it. A timer
// that fires many times a second with nothing to do then costs one call of `update`.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vistral_compositor/any_msg.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_entrada/entrada.hpp"
#include "vistral_ui/handle.hpp"

namespace vistral_ui {

// The application's state in a box whose type the runtime does not know. Only the functions of
// the application's table look inside.
class AnyState {
 public:
  template <class S>
    requires(!std::same_as<std::remove_cvref_t<S>, AnyState>)
  explicit AnyState(S&& state)
      : box_(std::make_unique<Holder<std::remove_cvref_t<S>>>(std::forward<S>(state))) {}
  AnyState(AnyState&&) noexcept = default;
  AnyState& operator=(AnyState&&) noexcept = default;
  AnyState(const AnyState&) = delete;
  AnyState& operator=(const AnyState&) = delete;
  ~AnyState() = default;

  // The state; S must be the type it was made with.
  template <class S>
  S& get() {
    return static_cast<Holder<S>*>(box_.get())->value;
  }
  template <class S>
  const S& get() const {
    return static_cast<const Holder<S>*>(box_.get())->value;
  }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <class S>
  struct Holder final : Base {
    template <class T>
    explicit Holder(T&& t) : value(std::forward<T>(t)) {}
    S value;
  };
  std::unique_ptr<Base> box_;
};

// One application's functions over boxed messages and state. Optional operations are null when
// the application does not define them.
struct AppTable {
  AnyState (*init)(const HandleCore& handle);
  // Replaces the state by update(state, message); a message of another type is dropped.
  void (*update)(AnyState& state, vistral_compositor::AnyMsg&& message, const HandleCore& handle);
  vistral_compositor::ViewNode (*view)(const AnyState& state);
  std::optional<vistral_compositor::ViewNode> (*view_overlay)(const AnyState& state);
  std::optional<vistral_compositor::AnyMsg> (*on_key)(const AnyState& state,
                                                      const vistral_entrada::KeyEvent& key);
  std::optional<vistral_compositor::AnyMsg> (*on_file_drop)(const AnyState& state,
                                                            std::filesystem::path path);
  std::optional<vistral_compositor::AnyMsg> (*on_wheel)(const AnyState& state, std::int32_t lines);
  std::optional<vistral_compositor::AnyMsg> (*on_close)(const AnyState& state);
  std::string (*title)();
  vistral_compositor::ViewNode (*view_window)(const AnyState& state, std::uint64_t id);
  bool (*inert)(const AnyState& state, const vistral_compositor::AnyMsg& message) = nullptr;
};

template <class A>
concept App =
    requires {
      typename A::Msg;
      typename A::State;
    } && vistral_compositor::MessageType<typename A::Msg> &&
    std::move_constructible<typename A::State> && std::destructible<typename A::State> &&
    requires(const typename A::State& s, typename A::State&& owned, typename A::Msg&& m,
             const Handle<typename A::Msg>& h, const vistral_entrada::KeyEvent& k,
             std::filesystem::path p) {
      { A::init(h) } -> std::same_as<typename A::State>;
      { A::update(std::move(owned), std::move(m), h) } -> std::same_as<typename A::State>;
      { A::view(s) } -> std::same_as<vistral_compositor::View<typename A::Msg>>;
      {
        A::view_overlay(s)
      } -> std::same_as<std::optional<vistral_compositor::View<typename A::Msg>>>;
      { A::on_key(s, k) } -> std::same_as<std::optional<typename A::Msg>>;
      { A::on_file_drop(s, std::move(p)) } -> std::same_as<std::optional<typename A::Msg>>;
      { A::title() } -> std::convertible_to<std::string>;
    };

namespace detail {

template <class A>
concept HasOnWheel = requires(const typename A::State& s, std::int32_t n) {
  { A::on_wheel(s, n) } -> std::same_as<std::optional<typename A::Msg>>;
};
template <class A>
concept HasOnClose = requires(const typename A::State& s) {
  { A::on_close(s) } -> std::same_as<std::optional<typename A::Msg>>;
};
template <class A>
concept HasViewWindow = requires(const typename A::State& s, std::uint64_t id) {
  { A::view_window(s, id) } -> std::same_as<vistral_compositor::View<typename A::Msg>>;
};

template <class A>
concept HasInert = requires(const typename A::State& s, const typename A::Msg& m) {
  { A::inert(s, m) } -> std::same_as<bool>;
};

template <class A>
struct Erased {
  using Msg = typename A::Msg;
  using State = typename A::State;
  static Handle<Msg> typed(const HandleCore& h) { return Handle<Msg>(h); }

  static AnyState init(const HandleCore& h) { return AnyState(A::init(typed(h))); }
  static void update(AnyState& st, vistral_compositor::AnyMsg&& m, const HandleCore& h) {
    std::optional<Msg> msg = std::move(m).template take<Msg>();
    if (!msg) return;
    State& s = st.template get<State>();
    State next = A::update(std::move(s), std::move(*msg), typed(h));
    std::destroy_at(&s);
    std::construct_at(&s, std::move(next));
  }
  static vistral_compositor::ViewNode view(const AnyState& st) {
    return std::move(A::view(st.template get<State>()).node);
  }
  static std::optional<vistral_compositor::ViewNode> view_overlay(const AnyState& st) {
    auto v = A::view_overlay(st.template get<State>());
    if (!v) return std::nullopt;
    return std::move(v->node);
  }
  static std::optional<vistral_compositor::AnyMsg> on_key(const AnyState& st,
                                                          const vistral_entrada::KeyEvent& k) {
    return vistral_compositor::box_msg(A::on_key(st.template get<State>(), k));
  }
  static std::optional<vistral_compositor::AnyMsg> on_file_drop(const AnyState& st,
                                                                std::filesystem::path p) {
    return vistral_compositor::box_msg(A::on_file_drop(st.template get<State>(), std::move(p)));
  }
  static std::optional<vistral_compositor::AnyMsg> on_wheel(const AnyState& st, std::int32_t n) {
    return vistral_compositor::box_msg(A::on_wheel(st.template get<State>(), n));
  }
  static std::optional<vistral_compositor::AnyMsg> on_close(const AnyState& st) {
    return vistral_compositor::box_msg(A::on_close(st.template get<State>()));
  }
  static std::string title() { return std::string(A::title()); }
  static vistral_compositor::ViewNode view_window(const AnyState& st, std::uint64_t id) {
    return std::move(A::view_window(st.template get<State>(), id).node);
  }
  static bool inert(const AnyState& st, const vistral_compositor::AnyMsg& m) {
    const Msg* msg = m.template get<Msg>();
    return msg != nullptr && A::inert(st.template get<State>(), *msg);
  }

  // The optional operations: null when the application does not define them (only a defined
  // operation's wrapper is ever instantiated).
  static constexpr decltype(AppTable::on_wheel) on_wheel_fn() {
    if constexpr (HasOnWheel<A>) return &on_wheel;
    else return nullptr;
  }
  static constexpr decltype(AppTable::on_close) on_close_fn() {
    if constexpr (HasOnClose<A>) return &on_close;
    else return nullptr;
  }
  static constexpr decltype(AppTable::view_window) view_window_fn() {
    if constexpr (HasViewWindow<A>) return &view_window;
    else return nullptr;
  }
  static constexpr decltype(AppTable::inert) inert_fn() {
    if constexpr (HasInert<A>) return &inert;
    else return nullptr;
  }
};

}  // namespace detail

// The table of A's functions, built once.
template <App A>
const AppTable& app_table() {
  using E = detail::Erased<A>;
  static const AppTable table{
      &E::init,
      &E::update,
      &E::view,
      &E::view_overlay,
      &E::on_key,
      &E::on_file_drop,
      E::on_wheel_fn(),
      E::on_close_fn(),
      &E::title,
      E::view_window_fn(),
      E::inert_fn(),
  };
  return table;
}

class Runtime;
namespace platform {
class EventLoop;
class Handler;
}  // namespace platform

// A seam for tests: wraps the runtime in a handler of the test's own before the loop runs it.
struct RunHooks {
  std::function<std::unique_ptr<platform::Handler>(Runtime& runtime, platform::EventLoop& loop)>
      wrap;
};

// Runs the application: 0 after a normal end of the loop; a loop that cannot be created or ends
// with an error ends the process with exit code 3 (one warning line first).
int run_erased(const AppTable& app, const RunHooks* hooks = nullptr);

template <App A>
int run() {
  return run_erased(app_table<A>());
}

}  // namespace vistral_ui
