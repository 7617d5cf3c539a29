// Layout passes over trees of about 1 000, 10 000 and 100 000 nodes shaped like the
// application's views: panels (columns) with a header row (icon, label, spacer, value) and a
// wrapping row of chips, text leaves measured by a cheap word-wrapping callback.
//   cold:   every node marked dirty, as after a fresh mount
//   warm:   the same tree again, nothing changed (cached results)
//   one:    one text changed per pass
// Every benchmark also reports the heap bytes per node that the tree holds once built and the
// bytes per node after its first pass (tree, result table and working storage).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// Live heap bytes, counted through the global allocation functions.
namespace {
std::atomic<std::int64_t> g_live_bytes{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);
void* counted_alloc(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = n;
  g_live_bytes.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return p + kHeader;
}
void counted_free(void* q) noexcept {
  if (q == nullptr) return;
  auto* p = static_cast<unsigned char*>(q) - kHeader;
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(p)),
                         std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

#include "vistral_layout/layout.hpp"

namespace {

using namespace vistral_layout;
using flex::AvailableSpace;
using flex::Dimension;
using flex::LengthPercentage;

struct Scene {
  LayoutTree tree;
  NodeId root{};
  std::vector<NodeId> all;
  std::vector<NodeId> texts;
  std::vector<float> text_width;  // by slot index
};

struct CheapMeasure {
  const std::vector<float>* widths;
  flex::Size<float> operator()(flex::Size<std::optional<float>> known,
                               flex::Size<AvailableSpace> available, NodeId id, const void*,
                               const Style&) const {
    const std::uint32_t i = id.index();
    const float w = i < widths->size() ? (*widths)[i] : 0.0F;
    float limit = w;
    if (known.width) {
      limit = *known.width;
    } else if (available.width.kind == AvailableSpace::Kind::Definite) {
      limit = std::fmin(w, available.width.value);
    } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
      limit = std::fmin(w, 48.0F);  // the longest word
    }
    limit = std::fmax(limit, 1.0F);
    const float lines = std::ceil(w / limit);
    return {known.width.value_or(std::fmin(w, limit)), known.height.value_or(16.0F * lines)};
  }
};

Style px_size(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

NodeId text(Scene& sc, float width) {
  NodeId id = *sc.tree.leaf(Style{});
  if (sc.text_width.size() <= id.index()) sc.text_width.resize(id.index() + 1, 0.0F);
  sc.text_width[id.index()] = width;
  sc.texts.push_back(id);
  sc.all.push_back(id);
  return id;
}

NodeId add(Scene& sc, NodeId id) {
  sc.all.push_back(id);
  return id;
}

// One panel: 4 + 3 + chips * 2 + 2 nodes.
NodeId panel(Scene& sc, int chips, int seed) {
  Style header_style;
  header_style.align_items = flex::AlignItems::Center;
  header_style.gap.width = LengthPercentage::length(6);
  Style spacer;
  spacer.flex_grow = 1;
  NodeId icon = add(sc, *sc.tree.leaf(px_size(16, 16)));
  NodeId label = text(sc, 60.0F + static_cast<float>(seed % 7) * 11.0F);
  NodeId gap = add(sc, *sc.tree.leaf(spacer));
  NodeId value = text(sc, 30.0F + static_cast<float>(seed % 3) * 5.0F);
  NodeId header = add(sc, *sc.tree.node(header_style, {icon, label, gap, value}));

  std::vector<NodeId> chip_ids;
  Style chip_style;
  chip_style.padding = {LengthPercentage::length(4), LengthPercentage::length(4),
                        LengthPercentage::length(2), LengthPercentage::length(2)};
  for (int c = 0; c < chips; ++c) {
    NodeId t = text(sc, 20.0F + static_cast<float>((seed + c) % 9) * 9.0F);
    chip_ids.push_back(add(sc, *sc.tree.node(chip_style, {t})));
  }
  Style body_style;
  body_style.flex_wrap = flex::FlexWrap::Wrap;
  body_style.gap = {LengthPercentage::length(4), LengthPercentage::length(4)};
  NodeId body = add(sc, *sc.tree.node(body_style, chip_ids));

  Style panel_style;
  panel_style.flex_direction = flex::FlexDirection::Column;
  panel_style.padding = {LengthPercentage::length(8), LengthPercentage::length(8),
                         LengthPercentage::length(8), LengthPercentage::length(8)};
  panel_style.gap.height = LengthPercentage::length(4);
  panel_style.flex_basis = Dimension::length(280);
  panel_style.flex_grow = 1;
  return add(sc, *sc.tree.node(panel_style, {header, body}));
}

void build(Scene& sc, int target_nodes) {
  std::vector<NodeId> panels;
  panels.reserve(static_cast<std::size_t>(target_nodes) / 26 + 1);
  int seed = 0;
  // 26 nodes per panel (8 chips) plus the root.
  while (static_cast<int>(sc.all.size()) + 26 < target_nodes) panels.push_back(panel(sc, 8, seed++));
  Style root;
  root.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  root.flex_wrap = flex::FlexWrap::Wrap;
  root.align_content = flex::AlignContent::FlexStart;
  root.gap = {LengthPercentage::length(8), LengthPercentage::length(8)};
  sc.root = add(sc, *sc.tree.node(root, panels));
}

void run(benchmark::State& state, int mode) {
  const auto target = static_cast<std::size_t>(state.range(0));
  Scene sc;
  // The scene's own lists are reserved first so that only the tree's storage is counted.
  sc.all.reserve(target);
  sc.texts.reserve(target);
  sc.text_width.reserve(target + 16);
  const std::int64_t before = g_live_bytes.load();
  build(sc, static_cast<int>(target));
  const std::int64_t built = g_live_bytes.load();
  CheapMeasure m{&sc.text_width};
  std::optional<ComputedLayout> table;
  auto pass = [&] {
    auto out = sc.tree.compute_with_measure_reciclando(sc.root, 1200, 640, m, std::move(table));
    if (!out) state.SkipWithError("layout failed");
    table = std::move(*out);
  };
  pass();
  const std::int64_t laid_out = g_live_bytes.load();
  const auto nodes = static_cast<double>(sc.all.size());
  state.counters["tree_bytes_per_node"] = static_cast<double>(built - before) / nodes;
  state.counters["bytes_per_node"] = static_cast<double>(laid_out - before) / nodes;
  std::size_t flip = 0;
  for (auto _ : state) {
    if (mode == 0) {
      // Timed too: pausing the timer costs more than marking (about 1 % of the pass).
      for (NodeId id : sc.all) sc.tree.engine().mark_dirty(id);
    } else if (mode == 2) {
      NodeId t = sc.texts[flip++ % sc.texts.size()];
      sc.text_width[t.index()] += (flip % 2 == 0) ? 3.0F : -3.0F;
      sc.tree.engine().mark_dirty(t);
    }
    pass();
    benchmark::DoNotOptimize(table->rects.size());
  }
  state.counters["nodes"] = static_cast<double>(sc.all.size());
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(sc.all.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LayoutCold(benchmark::State& s) { run(s, 0); }
void BM_LayoutWarm(benchmark::State& s) { run(s, 1); }
void BM_LayoutOneTextChanged(benchmark::State& s) { run(s, 2); }

// With --benchmark_repetitions the fastest repetition is reported too: on a busy machine it is
// the closest to the uncontended cost.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_LayoutCold)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_LayoutWarm)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_LayoutOneTextChanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
