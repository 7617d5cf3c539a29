// The runtime's input path on SDL's dummy driver at 1200 × 640, over the fake application showing
// the 2 000-node view of the frame benchmarks. The application's update does nothing, so what is
// timed is the runtime's own work around it.
//   build_hit_cache:  the render cache rebuilt on the spot after a message (view, mount, layout,
//                     no painting); the message itself is not timed. Every message changes the
//                     600 texts, so the first run in a process also shapes texts it never saw;
//                     later repetitions find them shaped
//   build_hit_cache_unchanged, view_only: the same rebuild with nothing changed, and the
//                     application's view alone
//   key_event:        a platform key (from SDL's key code and text) through the window's event
//                     handler, translation, on_key and the dispatch of its message, with the last
//                     frame's render cache present as after a frame
//   wheel_chain/N:    a wheel notch over 20 nested scroll handlers, from the window's event to
//                     the updates, one invalidation and the redraw request; with N = 1 every
//                     handler passes the whole delta on and the outermost takes it, with N = 20
//                     each takes a twentieth and answers with a message
//   cursor_move/N:    a cursor move over two hover nodes with pointer shapes and pointer-move
//                     handlers on top of the view: with N = 0 inside one node (the hover and
//                     pointer-move queries), with N = 1 from one node to the other (the shape's
//                     query and setting too, and the render cache dropped)
//   left_press:       a press on a node with a click message, with the last frame's render cache,
//                     up to the click held for the release (the release is not timed)
//   secondary_frame:  a 400 × 300 secondary window's frame of an empty view: view, acquisition,
//                     mount, layout, painting, rasterising and presenting
// Each iteration is timed alone (the cache it needs is rebuilt outside the timing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include "vistral_compositor/render/hit.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/platform.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "ui_big_view.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace pl = vistral_ui::platform;
using namespace vistral_ui_testing;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void build_hit_cache(benchmark::State& state) {
  reset_fake_app();
  script().view = [](const FakeState& s) { return ui_bench::big_view(s.counter); };
  Harness h;  // the fake application's own update, so every message changes the 600 texts
  h.settle();
  std::int64_t nodes = 0;
  for (auto _ : state) {
    h.runtime().dispatch_model(vc::AnyMsg(FakeMsg{"m", 1}));
    const auto t0 = Clock::now();
    ui::eventloop::input::build_hit_cache(h.state());
    state.SetIterationTime(seconds_since(t0));
    nodes = static_cast<std::int64_t>(h.state().render_cache->main.nodes.size());
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  if (nodes < 2000) state.SkipWithError("the view is smaller than 2 000 nodes");
}
BENCHMARK(build_hit_cache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

// The same rebuild when nothing changed since the last one (the texts are measured again as they
// were), and the application's view alone: the parts of the figure above.
void build_hit_cache_unchanged(benchmark::State& state) {
  reset_fake_app();
  script().view = [](const FakeState& s) { return ui_bench::big_view(s.counter); };
  Harness h;
  h.settle();
  for (auto _ : state) {
    h.state().invalidar_render();
    const auto t0 = Clock::now();
    ui::eventloop::input::build_hit_cache(h.state());
    state.SetIterationTime(seconds_since(t0));
  }
}
BENCHMARK(build_hit_cache_unchanged)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

void view_only(benchmark::State& state) {
  reset_fake_app();
  script().view = [](const FakeState& s) { return ui_bench::big_view(s.counter); };
  Harness h;
  h.settle();
  for (auto _ : state)
    benchmark::DoNotOptimize(ui::eventloop::vigia::aplicar_view(h.runtime().app(), h.state().model_ref()));
}
BENCHMARK(view_only)->Unit(benchmark::kMillisecond);

constexpr std::int32_t kKeyA = 'a';  // SDL's key code of the A key is its character

void key_event(benchmark::State& state) {
  reset_fake_app();
  script().view = [](const FakeState& s) { return ui_bench::big_view(s.counter); };
  std::int64_t keys = 0;
  script().on_key = [&keys](const FakeState&, const vistral_entrada::KeyEvent&) -> std::optional<FakeMsg> {
    ++keys;
    return FakeMsg{"k", 1};
  };
  Harness h(ui_bench::idle_update_app());
  h.settle();
  const pl::WindowId window = h.state().window->id();
  bool pressed = true;
  for (auto _ : state) {
    ui::eventloop::input::build_hit_cache(h.state());
    const auto t0 = Clock::now();
    h.runtime().window_event(h.loop(), window,
                             pl::ev::KeyboardInput{pl::key_input_from_sdl(kKeyA, 0, pressed ? "a" : "",
                                                                          pressed, false)});
    state.SetIterationTime(seconds_since(t0));
    pressed = !pressed;
  }
  if (keys != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("a key missed on_key");
  if (h.state().render_cache) state.SkipWithError("the message did not invalidate the render cache");
}
BENCHMARK(key_event)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

constexpr int kChainDepth = 20;


// 20 nested scroll handlers over (900, 200)–(1100, 400), on top of the view. With `every_one_takes`
// each takes a twentieth of the notch with a message; otherwise they pass everything on and the
// outermost takes the rest.
FakeView scroll_chain(bool every_one_takes) {
  const auto handler = [every_one_takes](int depth) {
    return [every_one_takes, depth](float dx, float dy) {
      if (every_one_takes)
        return vc::ScrollRest<FakeMsg>{FakeMsg{"s", depth}, dx, dy - 1.0F / static_cast<float>(kChainDepth)};
      if (depth == 0) return vc::ScrollRest<FakeMsg>{FakeMsg{"s", depth}, 0.0F, 0.0F};
      return vc::ScrollRest<FakeMsg>{std::nullopt, dx, dy};
    };
  };
  FakeView inner = FakeView::make().style(fill()).on_scroll_rest(handler(kChainDepth - 1));
  for (int depth = kChainDepth - 2; depth >= 1; --depth)
    inner = FakeView::make().style(fill()).on_scroll_rest(handler(depth)).children(std::move(inner));
  return FakeView::make().style(at(900, 200, 200, 200)).on_scroll_rest(handler(0)).children(std::move(inner));
}

void wheel_chain(benchmark::State& state) {
  const bool every_one_takes = state.range(0) == kChainDepth;
  reset_fake_app();
  script().view = [every_one_takes](const FakeState& s) {
    return ui_bench::big_view(s.counter, scroll_chain(every_one_takes), kChainDepth);
  };
  Harness h(ui_bench::idle_update_app());
  h.settle();
  ui::RuntimeState& st = h.state();
  st.cursor_x = 1000;
  st.cursor_y = 300;
  const pl::WindowId window = st.window->id();
  std::size_t chain = 0;
  for (auto _ : state) {
    ui::eventloop::input::build_hit_cache(st);
    if (chain == 0) {
      const auto& cache = *st.render_cache;
      chain = vc::render::hit::hit_test_scroll_chain(cache.main.nodes, cache.main_layout, 1000, 300).size();
    }
    const auto t0 = Clock::now();
    h.runtime().window_event(h.loop(), window, pl::ev::MouseWheel{pl::ev::MouseWheel::Lines{0.0F, -1.0F}});
    state.SetIterationTime(seconds_since(t0));
  }
  state.counters["chain"] = static_cast<double>(chain);
  if (chain != kChainDepth) state.SkipWithError("the scroll chain is not 20 deep");
  if (st.render_cache) state.SkipWithError("the wheel did not reach the chain");
}
BENCHMARK(wheel_chain)->Arg(1)->Arg(kChainDepth)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1000);

// Two hover nodes side by side over (300, 200)–(700, 400), on top of the view; the left one clicks.
FakeView pointer_targets() {
  const auto moved = [](float, float, float, float) { return std::optional<FakeMsg>(); };
  return FakeView::make().style(at(300, 200, 400, 200)).children(
      FakeView::make()
          .style(at(0, 0, 200, 200))
          .hover_background(vc::Color{0.2F, 0.6F, 0.2F, 1.0F})
          .cursor(vc::CursorShape::Pointer)
          .on_click(FakeMsg{"c", 1})
          .on_pointer_move(moved),
      FakeView::make()
          .style(at(200, 0, 200, 200))
          .hover_background(vc::Color{0.6F, 0.2F, 0.2F, 1.0F})
          .cursor(vc::CursorShape::Text)
          .on_pointer_move(moved));
}
constexpr int kTargetNodes = 3;

// The view with the two targets, drawn, the pointer on the left one.
struct OverTargets {
  static const ui::AppTable& scripted() {
    reset_fake_app();
    script().view = [](const FakeState& s) { return ui_bench::big_view(s.counter, pointer_targets(), kTargetNodes); };
    return ui_bench::idle_update_app();
  }
  OverTargets() {
    h.settle();
    window = h.state().window->id();
    h.runtime().window_event(h.loop(), window, pl::ev::CursorMoved{350, 300});
  }
  Harness h{scripted()};
  pl::WindowId window = 0;
};

void cursor_move(benchmark::State& state) {
  const bool across = state.range(0) == 1;
  OverTargets f;
  Harness& h = f.h;
  ui::RuntimeState& st = h.state();
  const pl::WindowId window = f.window;
  bool left = true;
  for (auto _ : state) {
    if (!st.render_cache) ui::eventloop::input::build_hit_cache(st);
    left = !left;
    const double x = across ? (left ? 350.0 : 550.0) : (left ? 350.0 : 351.0);
    const auto t0 = Clock::now();
    h.runtime().window_event(h.loop(), window, pl::ev::CursorMoved{x, 300});
    state.SetIterationTime(seconds_since(t0));
  }
  const auto shapes = st.window->pointer_shape_requests();
  state.counters["shape_sets"] = static_cast<double>(shapes);
  if (across && shapes < static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("the hover did not change");
  if (!across && shapes > 1) state.SkipWithError("the shape was set inside one node");
}
BENCHMARK(cursor_move)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

void left_press(benchmark::State& state) {
  OverTargets f;
  Harness& h = f.h;
  ui::RuntimeState& st = h.state();
  const pl::WindowId window = f.window;
  std::int64_t held = 0;
  for (auto _ : state) {
    if (!st.render_cache) ui::eventloop::input::build_hit_cache(st);
    const auto t0 = Clock::now();
    h.runtime().window_event(h.loop(), window, pl::ev::MouseInput{pl::ev::MouseButton::Left, true});
    state.SetIterationTime(seconds_since(t0));
    held += st.pending_tap ? 1 : 0;
    h.runtime().window_event(h.loop(), window, pl::ev::MouseInput{pl::ev::MouseButton::Left, false});
  }
  if (held != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("a press did not hold its click");
}
BENCHMARK(left_press)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

void secondary_frame(benchmark::State& state) {
  reset_fake_app();
  Harness h(ui_bench::idle_update_app());
  h.settle();
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"secundaria", 1, 400, 300}});
  h.settle();
  if (h.runtime().secondary_windows.size() != 1) {
    state.SkipWithError("the window did not open");
    return;
  }
  for (auto _ : state) {
    const auto t0 = Clock::now();
    h.runtime().render_secondary(0);
    state.SetIterationTime(seconds_since(t0));
  }
  if (!h.runtime().secondary_windows[0].render_cache) state.SkipWithError("no frame was drawn");
}
BENCHMARK(secondary_frame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(500);

}  // namespace

int main(int argc, char** argv) { return ui_bench::run_benchmarks(argc, argv); }
