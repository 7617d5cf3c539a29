// Painting a laid-out, application-like tree of 1 000 views into a vector scene: 300 text
// leaves, 200 bordered rounded boxes, 20 shadows, 5 clipping containers. Ten panels of 80 views
// each (80 % of the tree) carry repaint-boundary keys and hold the content, as the application's
// side panels, lists and dialogs do: 290 of the texts, 190 of the boxes, all shadows and clips.
// Outside them stand the window's chrome, which changes every frame: a toolbar of ten labelled
// buttons and twenty icons, and a status bar of level meters.
//   paint_range:         the whole tree painted directly, the shape cache warm
//   paint_cached_hits:   the same frame through the repaint cache, every boundary unchanged
//   paint_outside:       only the stretches outside the boundaries, painted directly: the part
//                        of an all-hit frame that no cache saves
//   paint_cached_misses: the same frame with every boundary recorded again (a cold cache)
//   boundary_hash:       hashing the ten boundaries; the time per node is the "per_node" counter
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vistral_compositor/render/cache.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_compositor/render/rango.hpp"
#include "vistral_compositor/view.hpp"

namespace {

using namespace vistral_compositor;
using vistral_layout::LayoutTree;
using vistral_layout::Style;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::Position;

struct Msg {
  int what = 0;
};
using V = View<Msg>;

constexpr Color kPage{0.08F, 0.08F, 0.1F, 1.0F};
constexpr Color kPanel{0.12F, 0.13F, 0.16F, 1.0F};
constexpr Color kButton{0.2F, 0.22F, 0.27F, 1.0F};
constexpr Color kEdge{0.35F, 0.38F, 0.45F, 1.0F};
constexpr Color kInk{0.9F, 0.9F, 0.92F, 1.0F};
constexpr Color kAccent{0.3F, 0.6F, 0.9F, 1.0F};
const Shadow kShadow{Color{0, 0, 0, 0.5F}, 6.0, 0.0, 3.0, 0.0};

Style at(float x, float y, float w, float h) {
  Style s;
  s.position = Position::Absolute;
  s.inset.left = Dimension::length(x);
  s.inset.top = Dimension::length(y);
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

const char* const kWords[] = {"pista", "tempo", "acorde", "compás", "sección", "voz",  "bajo", "piano",
                              "mezcla", "lazo", "nota",  "clave",  "ritmo",   "grabar", "volumen"};

std::string label(std::size_t i) { return std::string(kWords[i % 15]) + " " + std::to_string(i % 97); }

struct Counts {
  std::size_t views = 0, texts = 0, bordered = 0, shadows = 0, clips = 0;
};

V text(float x, float y, float w, std::string s, Counts& c) {
  ++c.views;
  ++c.texts;
  return V::make().style(at(x, y, w, 18)).text_aligned(std::move(s), 12.0F, kInk, vistral_text::TextAlign::Start);
}

V bordered(float x, float y, float w, float h, Counts& c) {
  ++c.views;
  ++c.bordered;
  return V::make().style(at(x, y, w, h)).background(kButton).radius(6).border(1.0, kEdge);
}

// Six views: a row (bordered in the panel's first five rows), a bordered button with its label,
// a label, a dot (a small text in two rows) and a level bar.
V row(float y, std::size_t i, Counts& c) {
  std::vector<V> kids;
  kids.push_back(bordered(0, 0, 60, 18, c).children(text(4, 0, 52, label(i), c)));
  kids.push_back(text(66, 0, 90, label(i + 7), c));
  if (i % 13 < 2) {
    kids.push_back(text(160, 0, 10, "•", c));
  } else {
    ++c.views;
    kids.push_back(V::make().style(at(160, 5, 8, 8)).background(kAccent).radius(4));
  }
  ++c.views;
  kids.push_back(V::make().style(at(172, 7, 30, 4)).background(kAccent));
  if (i % 13 < 5) return bordered(6, y, 208, 18, c).children(std::move(kids));
  ++c.views;
  return V::make().style(at(6, y, 208, 18)).children(std::move(kids));
}

// Eighty views: the panel, its title and thirteen rows; the panel and its first button have a
// shadow, every other panel clips its content.
V panel(std::size_t k, Counts& c) {
  std::vector<V> kids;
  kids.push_back(text(8, 4, 200, "Panel " + std::to_string(k), c));
  for (std::size_t r = 0; r < 13; ++r) kids.push_back(row(26.0F + 20.0F * r, k * 13 + r, c));
  c.shadows += 2;
  kids[1].node.children[0].rare_mut().shadow = kShadow;
  V v = bordered(10.0F + 236.0F * (k % 5), 50.0F + 300.0F * (k / 5), 220, 290, c)
            .background(kPanel)
            .radius(10)
            .shadow(kShadow)
            .repaint_boundary(1000 + k)
            .children(std::move(kids));
  if (k % 2 == 0) {
    ++c.clips;
    v = std::move(v).clip_children(true);
  }
  return v;
}

V app(Counts& c) {
  std::vector<V> top;
  // Toolbar: ten labelled buttons and twenty icons.
  std::vector<V> tools;
  for (std::size_t i = 0; i < 10; ++i) {
    tools.push_back(bordered(4.0F + 70.0F * i, 4, 66, 28, c).children(text(4, 5, 58, label(i), c)));
  }
  for (std::size_t i = 0; i < 20; ++i) {
    ++c.views;
    tools.push_back(V::make().style(at(720.0F + 22.0F * i, 10, 16, 16)).background(kAccent).radius(3));
  }
  ++c.views;
  top.push_back(V::make().style(at(0, 0, 1200, 40)).background(kPanel).children(std::move(tools)));
  for (std::size_t k = 0; k < 10; ++k) top.push_back(panel(k, c));
  // Status bar: level meters.
  std::vector<V> meters;
  for (std::size_t i = 0; i < 157; ++i) {
    ++c.views;
    meters.push_back(V::make().style(at(4.0F + 7.5F * i, 4, 5, 12)).background(kAccent));
  }
  ++c.views;
  top.push_back(V::make().style(at(0, 650, 1200, 20)).background(kPanel).children(std::move(meters)));
  ++c.views;
  Style root;
  root.size = {Dimension::length(1200), Dimension::length(680)};
  return V::make().style(root).background(kPage).children(std::move(top));
}

struct Tree {
  Tree();
  vistral_text::Typesetter ts;
  LayoutTree layout_tree;
  Mounted mounted;
  vistral_layout::ComputedLayout layout;
  Counts counts;
  std::vector<std::pair<std::size_t, std::size_t>> boundaries;
};

Tree::Tree() {
  mounted = render::montaje::mount(layout_tree, app(counts));
  render::medicion::MeasureCallback measure(ts, mounted);
  layout = *layout_tree.compute_with_measure_reciclando(mounted.root, 1200, 680, measure, std::nullopt);
  for (std::size_t i = 0; i < mounted.nodes.size(); ++i) {
    if (mounted.nodes[i].rare().repaint_boundary) boundaries.emplace_back(i, mounted.nodes[i].end);
  }
}

void shape(benchmark::State& state, const Tree& t) {
  std::size_t in_boundaries = 0;
  for (const auto& [a, b] : t.boundaries) in_boundaries += b - a;
  state.counters["nodes"] = static_cast<double>(t.mounted.nodes.size());
  state.counters["texts"] = static_cast<double>(t.counts.texts);
  state.counters["bordered"] = static_cast<double>(t.counts.bordered);
  state.counters["shadows"] = static_cast<double>(t.counts.shadows);
  state.counters["clips"] = static_cast<double>(t.counts.clips);
  state.counters["in_boundaries"] = static_cast<double>(in_boundaries);
}

void paint_direct(vistral_raster::Scene& scene, Tree& t) {
  render::rango::paint_range(scene, t.mounted.nodes, t.layout, t.ts, std::nullopt, std::nullopt, 0,
                             t.mounted.nodes.size(), Affine::identity(), render::rango::OverRoot::Skip);
}

void BM_PaintRange(benchmark::State& state) {
  Tree t;
  vistral_raster::Scene scene;
  paint_direct(scene, t);  // warms the shape cache
  for (auto _ : state) {
    scene.reset();
    paint_direct(scene, t);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
  shape(state, t);
  state.counters["draw_objects"] = static_cast<double>(scene.encoding().draw_tags.size());
}

void BM_PaintCachedHits(benchmark::State& state) {
  Tree t;
  render::cache::RepaintCache cache;
  vistral_raster::Scene scene;
  render::cache::paint_cached(scene, t.mounted.nodes, t.layout, t.ts, std::nullopt, std::nullopt, cache);
  const std::uint64_t misses = cache.misses;
  for (auto _ : state) {
    scene.reset();
    render::cache::paint_cached(scene, t.mounted.nodes, t.layout, t.ts, std::nullopt, std::nullopt, cache);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
  if (cache.misses != misses) state.SkipWithError("a boundary was recorded again");
  shape(state, t);
  state.counters["hits_per_frame"] =
      static_cast<double>(cache.hits) / static_cast<double>(state.iterations() + 1);
}

// What an all-hit frame cannot avoid: painting the stretches outside the boundaries directly.
void BM_PaintOutsideBoundaries(benchmark::State& state) {
  Tree t;
  vistral_raster::Scene scene;
  paint_direct(scene, t);
  for (auto _ : state) {
    scene.reset();
    std::size_t from = 0;
    for (const auto& [a, b] : t.boundaries) {
      render::rango::paint_range(scene, t.mounted.nodes, t.layout, t.ts, std::nullopt, std::nullopt, from, a,
                                 Affine::identity(), render::rango::OverRoot::Skip);
      from = b;
    }
    render::rango::paint_range(scene, t.mounted.nodes, t.layout, t.ts, std::nullopt, std::nullopt, from,
                               t.mounted.nodes.size(), Affine::identity(), render::rango::OverRoot::Skip);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
  shape(state, t);
}

void BM_PaintCachedMisses(benchmark::State& state) {
  Tree t;
  render::cache::RepaintCache cache;
  vistral_raster::Scene scene;
  paint_direct(scene, t);
  for (auto _ : state) {
    cache.clear();
    scene.reset();
    render::cache::paint_cached(scene, t.mounted.nodes, t.layout, t.ts, std::nullopt, std::nullopt, cache);
    benchmark::DoNotOptimize(scene.encoding().draw_tags.data());
  }
  shape(state, t);
}

void BM_BoundaryHash(benchmark::State& state) {
  Tree t;
  std::size_t nodes = 0;
  for (const auto& [a, b] : t.boundaries) nodes += b - a;
  for (auto _ : state) {
    std::uint64_t all = 0;
    for (const auto& [a, b] : t.boundaries) {
      const auto r = t.layout.get(t.mounted.nodes[a].layout_id);
      all ^= render::cache::boundary_hash(t.mounted.nodes, t.layout, a, b, r->x, r->y);
    }
    benchmark::DoNotOptimize(all);
  }
  state.counters["per_node"] = benchmark::Counter(
      static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  shape(state, t);
}

BENCHMARK(BM_PaintRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintCachedHits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintOutsideBoundaries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintCachedMisses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundaryHash)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
