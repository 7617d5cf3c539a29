// The per-frame cost of the animation registries on a window of keyed nodes, each frame at a
// new instant as the redraw drives them:
//   reconcile_static:   2 000 keyed nodes (boxes with a text, a third of them exit-flagged, a
//                       third content-keyed), nothing changing
//   reconcile_running:  the same with 200 of them in the middle of a look animation
//   hero_reconcile:     500 hero nodes, nothing moving
//   replay_ghosts:      20 ghosts (each the recording of a card with a title, a border and a
//                       shadow) appended over a frame, the scene building alone
//   raster_frame / raster_frame_ghosts: rasterising the 1200 × 800 frame without and with those
//                       20 ghosts, so the ghosts' raster cost is the difference
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vistral_compositor/anim_registry.hpp"
#include "vistral_compositor/hero.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_compositor/render/rango.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_raster/renderer.hpp"

namespace {

using namespace vistral_compositor;
using std::chrono::milliseconds;
using vistral_layout::Style;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::Position;

struct Msg {
  int what = 0;
};
using V = View<Msg>;

constexpr float kW = 1200.0F;
constexpr float kH = 800.0F;
constexpr Color kCard{0.16F, 0.17F, 0.21F, 1.0F};
constexpr Color kEdge{0.35F, 0.38F, 0.45F, 1.0F};
constexpr Color kInk{0.9F, 0.9F, 0.92F, 1.0F};

Style at(float x, float y, float w, float h) {
  Style s;
  s.position = Position::Absolute;
  s.inset.left = Dimension::length(x);
  s.inset.top = Dimension::length(y);
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

const anim::Instant kT0 = anim::Instant{} + std::chrono::hours(1);

// A grid of n keyed cards (40 × 16 px cells) with a label each.
V cards(std::size_t n, bool hero) {
  std::vector<V> kids;
  kids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i % 30) * 40.0F;
    const float y = static_cast<float>(i / 30) * 12.0F;
    V card = V::make().style(at(x, y, 38, 11)).background(kCard).radius(3).children(
        V::make().style(at(2, 0, 34, 11)).text(std::to_string(i), 8.0F, kInk));
    if (hero) {
      card = std::move(card).hero(HeroSpec{i + 1, &anim::ease_out_cubic, milliseconds(300)});
    } else {
      AnimSpec a;
      a.key = i + 1;
      a.duration = milliseconds(300);
      if (i % 3 == 1) a.exit = true;
      if (i % 3 == 2) a.content_key = 7;
      card = std::move(card).enter_exit(a);
    }
    kids.push_back(std::move(card));
  }
  return V::make().style(at(0, 0, kW, kH)).children(std::move(kids));
}

struct Mounted {
  vistral_layout::LayoutTree tree;
  vistral_compositor::Mounted m;
  vistral_layout::ComputedLayout layout;
};

vistral_text::Typesetter& typesetter() {
  static vistral_text::Typesetter ts;
  return ts;
}

Mounted mount(V view) {
  Mounted out;
  out.m = render::montaje::mount(out.tree, std::move(view));
  render::medicion::MeasureCallback measure(typesetter(), out.m);
  out.layout = *out.tree.compute_with_measure_reciclando(out.m.root, kW, kH, measure, std::nullopt);
  return out;
}

void reconcile_static(benchmark::State& state) {
  Mounted f = mount(cards(2000, false));
  anim::AnimRegistry reg;
  reg.reconcile(f.m.nodes, kT0);
  anim::Instant now = kT0 + milliseconds(1000);
  for (auto _ : state) {
    now += milliseconds(16);
    benchmark::DoNotOptimize(reg.reconcile(f.m.nodes, now));
  }
}
BENCHMARK(reconcile_static)->Unit(benchmark::kMicrosecond);

void reconcile_running(benchmark::State& state) {
  Mounted f = mount(cards(2000, false));
  anim::AnimRegistry reg;
  reg.reconcile(f.m.nodes, kT0);
  // 200 cards, spread over the list, change colour with an animation that outlasts the run.
  std::vector<std::size_t> moving;
  for (std::size_t i = 1; i < f.m.nodes.size() && moving.size() < 200; i += 20) {
    auto& n = f.m.nodes[i];
    auto plan = *n.rare().enter_exit;
    plan.duration = std::chrono::hours(1);
    n.rare_mut().enter_exit = plan;
    n.background = Color{0.3F, 0.6F, 0.9F, 1.0F};
    moving.push_back(i);
  }
  reg.reconcile(f.m.nodes, kT0 + milliseconds(1));
  const Color target{0.3F, 0.6F, 0.9F, 1.0F};
  anim::Instant now = kT0 + milliseconds(2);
  for (auto _ : state) {
    now += milliseconds(16);
    // A frame mounts the view's looks again; reconcile then writes the animated ones.
    for (const std::size_t i : moving) f.m.nodes[i].background = target;
    benchmark::DoNotOptimize(reg.reconcile(f.m.nodes, now));
  }
  if (!reg.reconcile(f.m.nodes, now)) state.SkipWithError("nothing was running");
}
BENCHMARK(reconcile_running)->Unit(benchmark::kMicrosecond);

void hero_reconcile(benchmark::State& state) {
  Mounted f = mount(cards(500, true));
  hero::HeroRegistry reg;
  reg.reconcile(f.m.nodes, f.layout, kT0);
  anim::Instant now = kT0;
  for (auto _ : state) {
    now += milliseconds(16);
    benchmark::DoNotOptimize(reg.reconcile(f.m.nodes, f.layout, now));
  }
}
BENCHMARK(hero_reconcile)->Unit(benchmark::kMicrosecond);

// A registry holding 20 ghosts, and the frame they are replayed over.
struct Ghosts {
  anim::AnimRegistry reg;
  vistral_raster::Scene frame;
  anim::Instant now;
};

Ghosts make_ghosts() {
  Ghosts g;
  // 20 cards with a title, a border and a shadow, recorded as the redraw records live exits.
  const auto view = [](bool shown) {
    std::vector<V> kids;
    kids.push_back(V::make().style(at(0, 0, kW, kH)).background(Color{0.08F, 0.08F, 0.1F, 1.0F}));
    for (std::size_t i = 0; i < 20 && shown; ++i) {
      const float x = 20.0F + static_cast<float>(i % 5) * 230.0F;
      const float y = 40.0F + static_cast<float>(i / 5) * 180.0F;
      kids.push_back(V::make()
                         .style(at(x, y, 210, 160))
                         .background(kCard)
                         .radius(8)
                         .border(1.0, kEdge)
                         .shadow(Shadow{Color{0, 0, 0, 0.5F}, 6.0, 0.0, 3.0, 0.0})
                         .animated_inout(i + 1, milliseconds(400))
                         .children(V::make().style(at(12, 10, 186, 20)).text(std::to_string(i + 1) + ". sección", 14.0F, kInk),
                                   V::make().style(at(12, 40, 186, 100)).background(kEdge).radius(4)));
    }
    return V::make().style(at(0, 0, kW, kH)).children(std::move(kids));
  };
  Mounted shown = mount(view(true));
  g.reg.reconcile(shown.m.nodes, kT0);
  for (const auto& live : g.reg.live_exit_nodes(shown.m.nodes)) {
    vistral_raster::Scene rec;
    render::rango::paint_range(rec, shown.m.nodes, shown.layout, typesetter(), std::nullopt, std::nullopt,
                               live.index, live.end, Affine::identity(), render::rango::OverRoot::Paint);
    auto r = *shown.layout.get(shown.m.nodes[live.index].layout_id);
    g.reg.store_live_exit(live.key, std::move(rec), r.x + r.width / 2, r.y + r.height / 2,
                          *shown.m.nodes[live.index].rare().enter_exit);
  }
  Mounted gone = mount(view(false));
  g.now = kT0 + milliseconds(1000);
  g.reg.reconcile(gone.m.nodes, g.now);
  render::rango::paint_range(g.frame, gone.m.nodes, gone.layout, typesetter(), std::nullopt, std::nullopt, 0,
                             gone.m.nodes.size(), Affine::identity(), render::rango::OverRoot::Paint);
  g.now += milliseconds(150);  // mid-fade
  return g;
}

void replay_ghosts(benchmark::State& state) {
  Ghosts g = make_ghosts();
  if (g.reg.ghosts.size() != 20) state.SkipWithError("expected 20 ghosts");
  vistral_raster::Scene scene;
  for (auto _ : state) {
    scene.reset();
    benchmark::DoNotOptimize(g.reg.replay_ghosts(scene, g.now, static_cast<std::uint32_t>(kW),
                                                 static_cast<std::uint32_t>(kH)));
  }
}
BENCHMARK(replay_ghosts)->Unit(benchmark::kMicrosecond);

void raster(benchmark::State& state, bool with_ghosts) {
  Ghosts g = make_ghosts();
  vistral_raster::Scene scene = g.frame;
  if (with_ghosts) g.reg.replay_ghosts(scene, g.now, static_cast<std::uint32_t>(kW), static_cast<std::uint32_t>(kH));
  auto renderer = vistral_raster::Renderer::create();
  if (!renderer) {
    state.SkipWithError("no renderer");
    return;
  }
  auto tex = vistral_raster::Texture::create(static_cast<std::uint32_t>(kW), static_cast<std::uint32_t>(kH));
  for (auto _ : state) {
    auto r = renderer->render_to_view(scene, tex.view(), static_cast<std::uint32_t>(kW),
                                      static_cast<std::uint32_t>(kH), {0, 0, 0, 1});
    benchmark::DoNotOptimize(r);
  }
}
void raster_frame(benchmark::State& state) { raster(state, false); }
void raster_frame_ghosts(benchmark::State& state) { raster(state, true); }
BENCHMARK(raster_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(raster_frame_ghosts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
