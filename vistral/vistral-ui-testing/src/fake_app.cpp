/*
 * Lets a test script an application: the static functions the runtime calls count or record
 * certain calls, then hand over to the matching function of the script, or to a default when it is
 * empty. Script and record are shared by the whole process and by both variants of the
 * application, so a test calls reset_fake_app before it sets up its own script.
 */
#include "vistral_ui_testing/fake_app.hpp"

namespace vistral_ui_testing {

Script& script() {
  static Script s;
  return s;
}

Record& record() {
  static Record r;
  return r;
}

void reset_fake_app() {
  // Assigning keeps the same objects, so references obtained earlier stay valid and see the fresh
  // contents.
  script() = Script{};
  record() = Record{};
}

FakeView empty_view() {
  vistral_layout::Style style;
  style.size = {vistral_layout::flex::Dimension::percent(1.0F), vistral_layout::flex::Dimension::percent(1.0F)};
  return FakeView::make().style(style);
}

template <bool C>
FakeState BasicFakeApp<C>::init(const FakeHandle& handle) {
  ++record().inits;
  FakeState state;
  if (script().init) script().init(state, handle);
  return state;
}

template <bool C>
FakeState BasicFakeApp<C>::update(State state, Msg message, const FakeHandle& handle) {
  record().updates.push_back(message);
  // The state is brought up to date before the script runs: with counter at 2, a message of value
  // 3 shows the script 5.
  state.counter += message.value;
  state.applied.push_back(message);
  if (script().update) script().update(state, message, handle);
  return state;
}

template <bool C>
FakeView BasicFakeApp<C>::view(const State& state) {
  ++record().views;
  return script().view ? script().view(state) : empty_view();
}

template <bool C>
std::optional<FakeView> BasicFakeApp<C>::view_overlay(const State& state) {
  // Counts the question, even when there is no overlay to show.
  ++record().overlays;
  if (!script().overlay) return std::nullopt;
  return script().overlay(state);
}

template <bool C>
std::optional<FakeMsg> BasicFakeApp<C>::on_key(const State& state, const vistral_entrada::KeyEvent& key) {
  return script().on_key ? script().on_key(state, key) : std::nullopt;
}

template <bool C>
std::optional<FakeMsg> BasicFakeApp<C>::on_file_drop(const State& state, std::filesystem::path path) {
  return script().on_file_drop ? script().on_file_drop(state, path) : std::nullopt;
}

template <bool C>
std::optional<FakeMsg> BasicFakeApp<C>::on_wheel(const State& state, std::int32_t lines) {
  return script().on_wheel ? script().on_wheel(state, lines) : std::nullopt;
}

template <bool C>
std::optional<FakeMsg> BasicFakeApp<C>::on_close(const State& state)
  requires C
{
  return script().on_close ? script().on_close(state) : std::nullopt;
}

template <bool C>
std::string BasicFakeApp<C>::title() {
  return script().title;
}

template <bool C>
FakeView BasicFakeApp<C>::view_window(const State& state, std::uint64_t id) {
  record().window_views.push_back(id);
  // The default here is a plain node, without the full-window size of empty_view.
  return script().view_window ? script().view_window(state, id) : FakeView::make();
}

template <bool C>
bool BasicFakeApp<C>::inert(const State& state, const Msg& message) {
  return script().inert ? script().inert(state, message) : false;
}

template struct BasicFakeApp<true>;
// The header declares both instances extern, so they must be instantiated here, where the member
// definitions are. This one has no on_close, because its constraint is not met.
template struct BasicFakeApp<false>;

}  // namespace vistral_ui_testing
