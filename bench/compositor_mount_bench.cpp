// Building, mounting and laying out view trees shaped like the application's: rows of rounded
// buttons around text labels, grouped in panels. About 60 % of the views are containers with a
// background and a radius, 30 % text leaves of 5–30 characters, 10 % leaves with one rare
// attribute.
//   build:         the application's part: building the description
//   mount:         mounting a built tree into a cleared layout tree
//   layout_nodes:  the layout tree's own share of mounting: making the same layout nodes
//                  directly, without views
//   mount_wide:    100 000 leaves under one node against the same leaves in 100 groups, into
//                  a kept layout tree and into a new one
//   mount_layout:  mounting plus a full layout pass with the text-measure callback, the shape
//                  cache warm (the same labels as the frames before; at 10 000 views the labels
//                  outgrow two generations of 512, and the cache grows its generations)
//   mount_layout_cold: the same with the processor's caches emptied before each frame is built:
//                  what a small frame costs when, like a large one, it cannot find the layout
//                  tree, the shape cache and the last frame's records in the caches
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_compositor/view.hpp"

namespace {

using namespace vistral_compositor;
using vistral_layout::LayoutTree;
using vistral_layout::Style;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::FlexWrap;
using vistral_layout::flex::LengthPercentage;

struct Msg {
  int what = 0;
  std::string detail;
};
using V = View<Msg>;

constexpr Color kPanel{0.12F, 0.13F, 0.16F, 1.0F};
constexpr Color kButton{0.2F, 0.22F, 0.27F, 1.0F};
constexpr Color kInk{0.9F, 0.9F, 0.92F, 1.0F};

// Deterministic label texts of 5 to 30 characters.
struct Labels {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::string make() {
    static const char* const kWords[] = {"pista", "tempo", "acorde", "compás", "sección",
                                         "voz",   "bajo",  "piano",  "mezcla", "lazo",
                                         "nota",  "clave", "ritmo",  "grabar", "volumen"};
    const std::size_t len = 5 + next() % 26;
    std::string s;
    while (s.size() < len) {
      if (!s.empty()) s += ' ';
      s += kWords[next() % 15];
      s += std::to_string(next() % 100);
    }
    // Cut at a character boundary at or before `len` bytes.
    std::size_t cut = len;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    return s;
  }
};

Style padded(float h, float v) {
  Style s;
  s.padding = {LengthPercentage::length(h), LengthPercentage::length(h),
               LengthPercentage::length(v), LengthPercentage::length(v)};
  return s;
}

// Ten views: a row, a group, three buttons with their labels, and a wrapped icon that carries
// one rare attribute.
V row(Labels& labels, std::uint64_t k) {
  Style row_style = padded(6, 4);
  row_style.align_items = AlignItems::Center;
  row_style.gap.width = LengthPercentage::length(6);
  Style group_style;
  group_style.gap.width = LengthPercentage::length(4);
  Style icon_style;
  icon_style.size = {Dimension::length(16), Dimension::length(16)};
  auto button = [&] {
    return V::make().style(padded(10, 3)).background(kButton).radius(4).children(
        V::make().text(labels.make(), 13.0F, kInk));
  };
  V icon = V::make().style(icon_style);
  switch (k % 4) {
    case 0: icon = std::move(icon).cursor(CursorShape::Pointer); break;
    case 1: icon = std::move(icon).tooltip("Ayuda"); break;
    case 2: icon = std::move(icon).border(1.0, kInk); break;
    default: icon = std::move(icon).focus_id(k); break;
  }
  return V::make().style(row_style).background(kPanel).radius(6).children(
      V::make().style(group_style).background(kPanel).radius(4).children(button(), button(),
                                                                          button()),
      V::make().style(padded(2, 2)).background(kButton).radius(8).children(std::move(icon)));
}

// A root and panels of rows; `views` is approximate to within one panel's overhead.
V app(std::size_t views) {
  Labels labels;
  Style root;
  root.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  root.flex_wrap = FlexWrap::Wrap;
  root.align_items = AlignItems::FlexStart;
  Style panel = padded(8, 8);
  panel.flex_direction = FlexDirection::Column;
  panel.gap.height = LengthPercentage::length(4);
  std::vector<V> panels;
  std::size_t made = 1;
  std::uint64_t k = 0;
  while (made + 11 <= views) {
    std::vector<V> rows;
    ++made;
    for (int r = 0; r < 10 && made + 10 <= views; ++r, made += 10) rows.push_back(row(labels, k++));
    panels.push_back(V::make().style(panel).background(kPanel).radius(10).children(std::move(rows)));
  }
  return V::make().style(root).children(std::move(panels));
}

std::size_t count(const V& v) {
  std::pair<std::size_t, std::size_t> c{0, 0};
  censo_rec(v, c);
  return c.first;
}

void sizes(benchmark::State& state) {
  state.counters["sizeof_view"] = static_cast<double>(sizeof(V));
  state.counters["sizeof_rare"] = static_cast<double>(sizeof(ViewRare));
  state.counters["sizeof_mounted_node"] = static_cast<double>(sizeof(MountedNode));
  state.counters["sizeof_text_spec"] = static_cast<double>(sizeof(TextSpec));
}

void BM_Build(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::size_t views = 0;
  for (auto _ : state) {
    V v = app(n);
    views = count(v);
    benchmark::DoNotOptimize(v);
  }
  state.counters["views"] = static_cast<double>(views);
  state.counters["per_view"] = benchmark::Counter(
      static_cast<double>(views), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

// Mounts a fresh description per iteration; only the mount is timed: making the description,
// and dropping the mounted list and the emptied description, are not. `Kept`: into the
// same layout tree, emptied, as frames do; one untimed mount first has it grow its tables, so
// every timed mount is alike (otherwise the first one, growing them through fresh pages, costs
// ten times the others and alone makes the figure whenever it outlasts the minimum time).
// `Fresh`: into a new layout tree each time, that growth included. Page faults are counted in
// the timed part only: touching fresh memory is what makes a first mount slow.
enum class TreeUse { Kept, Fresh };
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

template <class Make>
void mount_each(benchmark::State& state, Make&& make, TreeUse tree_kind = TreeUse::Kept) {
  std::optional<LayoutTree> tree;
  tree.emplace();
  long faults = 0;
  if (tree_kind == TreeUse::Kept) {
    Mounted warm = render::montaje::mount(*tree, make());
  }
  for (auto _ : state) {
    state.PauseTiming();
    V v = make();
    if (tree_kind == TreeUse::Fresh) {
      tree.emplace();
    } else {
      tree->clear();
    }
    const long faults_before = minor_faults();
    state.ResumeTiming();
    Mounted m = render::montaje::mount(*tree, std::move(v));
    benchmark::DoNotOptimize(m.root);
    state.PauseTiming();
    faults += minor_faults() - faults_before;
    {
      Mounted dropped = std::move(m);
      V emptied = std::move(v);
    }
    state.ResumeTiming();
  }
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

void BM_Mount(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::size_t views = count(app(n));
  mount_each(state, [&] { return app(n); });
  state.counters["views"] = static_cast<double>(views);
  state.counters["per_view"] = benchmark::Counter(
      static_cast<double>(views), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
  sizes(state);
}

// Makes the layout nodes of node i's subtree bottom-up, as mounting does.
vistral_layout::NodeId remake(LayoutTree& into, const Mounted& m, const std::vector<Style>& styles,
                              std::size_t i, std::vector<vistral_layout::NodeId>& stack) {
  const std::size_t t = stack.size();
  for (std::size_t j = i + 1; j < m.nodes[i].end; j = m.nodes[j].end) {
    const auto id = remake(into, m, styles, j, stack);
    stack.push_back(id);
  }
  auto id = stack.size() == t ? into.leaf(styles[i])
                              : into.node(styles[i], std::span(stack).subspan(t));
  stack.resize(t);
  return *id;
}

void BM_LayoutNodes(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  LayoutTree tree;
  Mounted m = render::montaje::mount(tree, app(n));
  std::vector<Style> styles;
  for (const MountedNode& node : m.nodes) styles.push_back(*tree.engine().style(node.layout_id));
  std::vector<vistral_layout::NodeId> stack;
  for (auto _ : state) {
    tree.clear();
    benchmark::DoNotOptimize(remake(tree, m, styles, 0, stack));
  }
  state.counters["per_view"] = benchmark::Counter(
      static_cast<double>(m.nodes.size()), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

// Writes one byte of every 64-byte line of a 64 MiB buffer, which pushes whatever the last frame
// left in the processor's caches out of them.
void empty_caches() {
  static std::vector<unsigned char> sweep(std::size_t{64} << 20, 1);
  for (std::size_t i = 0; i < sweep.size(); i += 64) {
    sweep[i] = static_cast<unsigned char>(sweep[i] + 1);
  }
  benchmark::ClobberMemory();
}

void mount_layout(benchmark::State& state, bool cold) {
  const auto n = static_cast<std::size_t>(state.range(0));
  LayoutTree tree;
  vistral_text::Typesetter ts;
  std::optional<vistral_layout::ComputedLayout> table;
  std::size_t views = 0;
  std::size_t calls = 0;
  auto frame = [&](V v) {
    tree.clear();
    Mounted m = render::montaje::mount(tree, std::move(v));
    render::medicion::MeasureCallback inner(ts, m);
    auto measure = [&](auto known, auto avail, auto id, const void* c, const Style& st) {
      ++calls;
      return inner(known, avail, id, c, st);
    };
    auto out = tree.compute_with_measure_reciclando(m.root, 1200, 640, measure, std::move(table));
    if (!out) state.SkipWithError("layout failed");
    table = std::move(*out);
    return m;
  };
  // Two frames warm the shape cache with this frame's labels: while the first fills it, its
  // generations grow and may drop labels asked for early in the frame (how many depends on the
  // order the layout asks in), which the second frame shapes again; from then on none is.
  for (int warm = 0; warm < 2; ++warm) {
    V v = app(n);
    views = count(v);
    frame(std::move(v));
  }
  calls = 0;
  const std::size_t misses_before = ts.shape_cache().misses();
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) empty_caches();
    V v = app(n);
    state.ResumeTiming();
    Mounted m = frame(std::move(v));
    state.PauseTiming();
    {
      Mounted dropped = std::move(m);
    }
    state.ResumeTiming();
  }
  state.counters["shaped"] = benchmark::Counter(
      static_cast<double>(ts.shape_cache().misses() - misses_before),
      benchmark::Counter::kAvgIterations);
  state.counters["measure_calls"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  state.counters["views"] = static_cast<double>(views);
  // 0 when the shape cache never dropped a generation: every label stayed cached.
  state.counters["cache_rotations"] = static_cast<double>(ts.shape_cache().rotations());
  state.counters["cache_generation"] = static_cast<double>(ts.shape_cache().capacity());
  state.counters["cached_layouts"] =
      static_cast<double>(ts.shape_cache().hot().size() + ts.shape_cache().cold().size());
}

void BM_MountLayout(benchmark::State& state) { mount_layout(state, false); }
void BM_MountLayoutCold(benchmark::State& state) { mount_layout(state, true); }

// 100 000 small leaves mounted as children of one node (first arg 1) or in 100 groups of 1 000
// (first arg 0): the flat list should cost about what the grouped one does. Second arg 1: each
// into a new layout tree.
void BM_MountWide(benchmark::State& state) {
  const bool flat = state.range(0) == 1;
  const TreeUse tree_kind = state.range(1) == 1 ? TreeUse::Fresh : TreeUse::Kept;
  constexpr int kLeaves = 100000;
  Style leaf_style;
  leaf_style.size = {Dimension::length(20), Dimension::length(10)};
  auto make = [&] {
    std::vector<V> leaves;
    leaves.reserve(kLeaves);
    for (int i = 0; i < kLeaves; ++i) leaves.push_back(V::make().style(leaf_style).background(kButton));
    if (flat) return V::make().children(std::move(leaves));
    std::vector<V> groups;
    for (int g = 0; g < 100; ++g) {
      std::vector<V> part(std::make_move_iterator(leaves.begin() + g * 1000),
                          std::make_move_iterator(leaves.begin() + (g + 1) * 1000));
      groups.push_back(V::make().children(std::move(part)));
    }
    return V::make().children(std::move(groups));
  };
  mount_each(state, make, tree_kind);
  state.counters["leaves"] = kLeaves;
}

BENCHMARK(BM_Build)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mount)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MountLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MountLayoutCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MountWide)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
