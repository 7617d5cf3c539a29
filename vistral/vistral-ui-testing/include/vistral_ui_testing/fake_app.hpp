#pragma once
// A fake application for the runtime's tests: what it shows and answers comes from a per-test
// script, and it records every message `update` received and every call of its views.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_entrada/entrada.hpp"
#include "vistral_ui/app.hpp"
#include "vistral_ui/handle.hpp"

namespace vistral_ui_testing {

struct FakeMsg {
  std::string tag;
  std::int64_t value = 0;
  bool operator==(const FakeMsg&) const = default;
};

using FakeView = vistral_compositor::View<FakeMsg>;
using FakeHandle = vistral_ui::Handle<FakeMsg>;

struct FakeState {
  std::int64_t counter = 0;         // the sum of the values of the messages applied
  std::vector<FakeMsg> applied;     // this state's messages, in order
  std::shared_ptr<void> keep;       // whatever a script wants the state to own
};

// What the fake application does. Every part is optional; by default the view is an empty
// full-window node, there is no overlay and no operation answers.
struct Script {
  std::string title = "vistral · fake app";
  std::function<void(FakeState&, const FakeHandle&)> init;
  // After the message is recorded in the state.
  std::function<void(FakeState&, const FakeMsg&, const FakeHandle&)> update;
  std::function<FakeView(const FakeState&)> view;
  std::function<std::optional<FakeView>(const FakeState&)> overlay;
  std::function<std::optional<FakeMsg>(const FakeState&, const vistral_entrada::KeyEvent&)> on_key;
  std::function<std::optional<FakeMsg>(const FakeState&, const std::filesystem::path&)> on_file_drop;
  std::function<std::optional<FakeMsg>(const FakeState&, std::int32_t)> on_wheel;
  std::function<std::optional<FakeMsg>(const FakeState&)> on_close;
  std::function<FakeView(const FakeState&, std::uint64_t)> view_window;
  // Whether a message would change nothing the views read (by default none is inert).
  std::function<bool(const FakeState&, const FakeMsg&)> inert;
};

// What the fake application saw. Written on the UI thread only.
struct Record {
  std::size_t inits = 0;
  std::size_t views = 0;
  std::size_t overlays = 0;
  std::vector<FakeMsg> updates;  // every message update received, in order
  std::vector<std::uint64_t> window_views;
};

// The one script and record of the process.
Script& script();
Record& record();
// A fresh script and an empty record.
void reset_fake_app();

// A view filling the window, with no attributes.
FakeView empty_view();

// The application. `on_close` exists only when WithClose is true, so tests can run an
// application that does not define it.
template <bool WithClose>
struct BasicFakeApp {
  using Msg = FakeMsg;
  using State = FakeState;

  static State init(const FakeHandle& handle);
  static State update(State state, Msg message, const FakeHandle& handle);
  static FakeView view(const State& state);
  static std::optional<FakeView> view_overlay(const State& state);
  static std::optional<Msg> on_key(const State& state, const vistral_entrada::KeyEvent& key);
  static std::optional<Msg> on_file_drop(const State& state, std::filesystem::path path);
  static std::optional<Msg> on_wheel(const State& state, std::int32_t lines);
  static std::optional<Msg> on_close(const State& state)
    requires WithClose;
  static std::string title();
  static FakeView view_window(const State& state, std::uint64_t id);
  static bool inert(const State& state, const Msg& message);
};

using FakeApp = BasicFakeApp<true>;
using FakeAppWithoutClose = BasicFakeApp<false>;

extern template struct BasicFakeApp<true>;
extern template struct BasicFakeApp<false>;

}  // namespace vistral_ui_testing
