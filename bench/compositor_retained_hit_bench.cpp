// Retained mounting, memo splicing and hit testing over an application-like tree: a scrolling
// list of track rows, each with a selectable row, a name, mute/solo/arm buttons, a volume
// slider, a pan knob that scrolls, a level meter and a lane of four clips (25 views a row,
// 7 of them text).
//   fresh_mount_layout:  a cleared layout tree, a fresh mount and a full layout pass
//   fresh_layout:        only the full layout pass of a freshly mounted tree
//   retained_same:       the same tree again through mount_incremental_reciclando and a layout
//                        pass; `allocs` counts heap allocations inside the timed part
//   retained_one_text:   as retained_same with one clip label changed each frame
//   splice_memo:         splice_memos of one unchanged 500-node memo (timed alone, in the
//                        thread's CPU time) into a main tree of the given size, the placeholder
//                        first (every main node moves once to make room) or last (1)
//   hit_pred, scroll_chain: one query at a point (64 points over the window, in turn) over the
//                        point-query table, as the runtime asks; hit_pred_records the same
//                        query over the node records; hit_table_build the table's one-off cost
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
std::atomic<std::uint64_t> g_allocs{0};
void* counted_alloc(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#include "vistral_compositor/render/hit.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/memo.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_compositor/render/retenido.hpp"
#include "vistral_compositor/view.hpp"

namespace {

using namespace vistral_compositor;
using vistral_layout::ComputedLayout;
using vistral_layout::LayoutTree;
using vistral_layout::Style;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::LengthPercentage;

struct Msg {
  int kind = 0;
  int track = 0;
};
using V = View<Msg>;

constexpr float kWidth = 1600.0F;
constexpr float kHeight = 1000.0F;
constexpr Color kPanel{0.12F, 0.13F, 0.16F, 1.0F};
constexpr Color kButton{0.2F, 0.22F, 0.27F, 1.0F};
constexpr Color kHover{0.25F, 0.27F, 0.33F, 1.0F};
constexpr Color kInk{0.9F, 0.9F, 0.92F, 1.0F};
constexpr Color kAccent{0.35F, 0.6F, 0.95F, 1.0F};

Style box(float w, float h) {
  Style s;
  if (w > 0) s.size.width = Dimension::length(w);
  if (h > 0) s.size.height = Dimension::length(h);
  return s;
}

Style row_style(float pad, float gap) {
  Style s;
  s.flex_direction = FlexDirection::Row;
  s.align_items = AlignItems::Center;
  s.padding = {LengthPercentage::length(pad), LengthPercentage::length(pad),
               LengthPercentage::length(pad / 2), LengthPercentage::length(pad / 2)};
  s.gap.width = LengthPercentage::length(gap);
  return s;
}

V text(std::string s) {
  return V::make().text_aligned(std::move(s), 12.0F, kInk, vistral_text::TextAlign::Start);
}

V button(const char* label, int kind, int track) {
  return V::make().style(row_style(6, 0)).background(kButton).hover_background(kHover).radius(4)
      .cursor(CursorShape::Pointer).on_click(Msg{kind, track}).children(text(label));
}

// One track row: 25 views.
V track_row(int t, const std::string& clip_suffix) {
  auto drag = [t](std::uint8_t, float dx, float, float, float) -> std::optional<Msg> {
    return Msg{static_cast<int>(dx), t};
  };
  auto pan = [t](float, float dy) -> std::optional<Msg> { return Msg{static_cast<int>(dy), t}; };
  std::vector<V> clips;
  for (int c = 0; c < 4; ++c) {
    clips.push_back(V::make().style(row_style(6, 0)).background(kAccent).radius(3)
                        .draggable_at(drag).children(
                            text("Toma " + std::to_string(t * 4 + c) + clip_suffix)));
  }
  return V::make().style(row_style(8, 8)).background(kPanel).hover_background(kHover).radius(6)
      .focus_id(static_cast<std::uint64_t>(t) + 1).on_click(Msg{1, t}).children(
          V::make().style(box(140, 0)).children(text("Pista " + std::to_string(t))),
          button("M", 2, t), button("S", 3, t), button("R", 4, t),
          V::make().style(box(120, 6)).background(kButton).radius(3).draggable_at(drag).children(
              V::make().style(box(70, 6)).background(kAccent).radius(3),
              V::make().style(box(10, 10)).background(kInk).radius(5)),
          V::make().style(box(24, 24)).background(kButton).radius(12).on_scroll(pan)
              .cursor(CursorShape::NsResize),
          V::make().style(box(8, 24)).children(V::make().style(box(3, 24)).background(kAccent),
                                                V::make().style(box(3, 16)).background(kAccent)),
          V::make().style(row_style(2, 4)).children(std::move(clips)));
}

// A scrolling list of rows with at least `views` views; `changed` gives one clip label of the
// middle row a different text.
V app(std::size_t views, bool changed = false, std::optional<V> memo = std::nullopt,
      bool memo_last = false) {
  const std::size_t rows = (views + 24) / 25;
  std::vector<V> list;
  list.reserve(rows + 1);
  if (memo && !memo_last) list.push_back(std::move(*memo));
  for (std::size_t r = 0; r < rows; ++r) {
    const bool mid = changed && r == rows / 2;
    list.push_back(track_row(static_cast<int>(r), mid ? "*" : ""));
  }
  if (memo && memo_last) list.push_back(std::move(*memo));
  Style col;
  col.flex_direction = FlexDirection::Column;
  col.gap.height = LengthPercentage::length(2);
  Style root = box(kWidth, kHeight);
  return V::make().style(root).clip_children(true)
      .on_scroll_rest([](float dx, float dy) { return ScrollRest<Msg>{Msg{9, 0}, dx / 2, dy / 2}; })
      .children(V::make().style(col).children(std::move(list)));
}

std::size_t count(const V& v) {
  std::pair<std::size_t, std::size_t> c{0, 0};
  censo_rec(v, c);
  return c.first;
}

vistral_text::Typesetter& typesetter() {
  static vistral_text::Typesetter ts;
  return ts;
}

ComputedLayout lay_out(LayoutTree& tree, const Mounted& m, std::optional<ComputedLayout>&& previous) {
  const render::medicion::MeasureCallback measure(typesetter(), m);
  auto out = tree.compute_with_measure_reciclando(m.root, kWidth, kHeight, measure, std::move(previous));
  if (!out) std::abort();
  return std::move(*out);
}

// A frame pipeline as the runtime keeps it.
struct Frames {
  LayoutTree tree;
  std::optional<render::retenido::RetainedLayout> retained;
  std::optional<Mounted> mounted;
  std::optional<ComputedLayout> layout;
  render::memo::MemoRegistry registry;
  std::vector<render::memo::MemoBuilder> records;

  // Leaves room after the placeholders when there are memos to splice, as the runtime does.
  void mount(V v) {
    auto r = render::retenido::mount_incremental_reciclando(tree, std::move(v), std::move(retained),
                                                            std::move(mounted), records.empty() ? nullptr : &registry);
    mounted = std::move(r.mounted);
    retained = std::move(r.retained);
  }
  void lay_out_now() { layout = lay_out(tree, *mounted, std::move(layout)); }
};

void per_view(benchmark::State& state, std::size_t views) {
  state.counters["views"] = static_cast<double>(views);
  state.counters["per_view"] = benchmark::Counter(
      static_cast<double>(views),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A fresh frame: a cleared tree, a fresh mount and a full layout pass; with `layout_only`
// only the layout pass is timed.
void fresh(benchmark::State& state, bool layout_only) {
  const auto n = static_cast<std::size_t>(state.range(0));
  LayoutTree tree;
  std::optional<ComputedLayout> table;
  const std::size_t views = count(app(n));
  for (auto _ : state) {
    state.PauseTiming();
    V v = app(n);
    if (!layout_only) state.ResumeTiming();
    tree.clear();
    Mounted m = render::montaje::mount(tree, std::move(v));
    if (layout_only) state.ResumeTiming();
    table = lay_out(tree, m, std::move(table));
    state.PauseTiming();
    { Mounted dropped = std::move(m); }
    state.ResumeTiming();
  }
  per_view(state, views);
}

void BM_FreshMountLayout(benchmark::State& state) { fresh(state, false); }
void BM_FreshLayout(benchmark::State& state) { fresh(state, true); }

void retained(benchmark::State& state, bool one_text) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Frames f;
  bool changed = false;
  // Two frames, so that the spare buffers exist.
  for (int k = 0; k < 2; ++k) {
    f.mount(app(n));
    f.lay_out_now();
  }
  std::uint64_t allocs = 0;
  std::uint64_t recycled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (one_text) changed = !changed;
    V v = app(n, changed);
    const std::uint64_t before = g_allocs.load(std::memory_order_relaxed);
    state.ResumeTiming();
    auto r = render::retenido::mount_incremental_reciclando(f.tree, std::move(v), std::move(f.retained),
                                                            std::move(f.mounted));
    recycled += r.recycled ? 1 : 0;
    f.layout = lay_out(f.tree, r.mounted, std::move(f.layout));
    f.mounted = std::move(r.mounted);
    f.retained = std::move(r.retained);
    state.PauseTiming();
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
    state.ResumeTiming();
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["recycled"] = benchmark::Counter(static_cast<double>(recycled), benchmark::Counter::kAvgIterations);
  per_view(state, f.mounted->nodes.size());
}

void BM_RetainedSame(benchmark::State& state) { retained(state, false); }
void BM_RetainedOneText(benchmark::State& state) { retained(state, true); }

// A memo whose content is 500 views: rows of a clip list.
V memo_placeholder() {
  Style s = box(800, 400);
  s.flex_shrink = 0;
  return V::make().style(s).memo(77, 1, [] {
    std::vector<V> rows;
    for (int r = 0; r < 16; ++r) rows.push_back(track_row(1000 + r, ""));
    Style col;
    col.flex_direction = FlexDirection::Column;
    std::vector<V> extra;
    // 16 rows of 25, the column, this row and its 98 leaves: 500.
    for (int k = 0; k < 98; ++k) extra.push_back(V::make().style(box(2, 2)));
    rows.push_back(V::make().style(row_style(0, 0)).children(std::move(extra)));
    return V::make().style(col).children(std::move(rows));
  });
}

// The thread's own CPU time: on a machine shared with other work, the wall time of a sub-
// millisecond step mostly measures when the scheduler let it run.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_SpliceMemo(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool last = state.range(1) != 0;
  Frames f;
  std::size_t content = 0;
  for (auto _ : state) {
    V v = app(n, false, memo_placeholder(), last);
    f.records.clear();
    render::memo::take_memo_builders(v, f.records);
    f.mount(std::move(v));
    f.lay_out_now();
    // The room mounting left for the memo is part of its content, not of the main tree.
    std::size_t room = 0;
    for (const MemoRoom& r : f.mounted->rooms) room += r.count;
    const std::size_t before = f.mounted->nodes.size() - room;
    const double t0 = thread_seconds();
    render::memo::splice_memos(*f.mounted, *f.layout, f.records, f.registry, typesetter());
    state.SetIterationTime(thread_seconds() - t0);
    content = f.mounted->nodes.size() - before;
  }
  state.counters["memo_nodes"] = static_cast<double>(content);
  state.counters["main_nodes"] = static_cast<double>(f.mounted->nodes.size() - content);
}

struct HitSetup {
  LayoutTree tree;
  Mounted mounted;
  ComputedLayout layout;
  std::vector<std::pair<float, float>> points;
  explicit HitSetup(std::size_t n) {
    mounted = render::montaje::mount(tree, app(n));
    layout = lay_out(tree, mounted, std::nullopt);
    for (int k = 0; k < 64; ++k) {
      points.emplace_back(static_cast<float>((k * 397) % 1600), static_cast<float>((k * 211) % 1000));
    }
  }
};

// Click queries at the setup's points in turn, through `query(setup, x, y)`.
template <class Query>
void click_queries(benchmark::State& state, const HitSetup& s, Query&& query) {
  std::size_t k = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto& [x, y] = s.points[k++ % s.points.size()];
    auto hit = query(x, y);
    found += hit ? 1 : 0;
    benchmark::DoNotOptimize(hit);
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
  per_view(state, s.mounted.nodes.size());
}

// A point query as the runtime makes it: over the table its render cache keeps.
void BM_HitPred(benchmark::State& state) {
  HitSetup s(static_cast<std::size_t>(state.range(0)));
  const render::hit::HitTable table(s.mounted.nodes, s.layout);
  click_queries(state, s, [&](float x, float y) {
    return render::hit::hit_test_pred(table, s.mounted.nodes, s.layout, x, y, render::hit::Pred::Click);
  });
}

// The same query straight over the node records and the layout's rectangle map.
void BM_HitPredRecords(benchmark::State& state) {
  HitSetup s(static_cast<std::size_t>(state.range(0)));
  click_queries(state, s, [&](float x, float y) {
    return render::hit::hit_test_pred(s.mounted.nodes, s.layout, x, y, render::hit::Pred::Click);
  });
}

// What the first pointer query after a frame pays once: building the table.
void BM_HitTableBuild(benchmark::State& state) {
  HitSetup s(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    render::hit::HitTable table(s.mounted.nodes, s.layout);
    benchmark::DoNotOptimize(table.bits().data());
  }
  per_view(state, s.mounted.nodes.size());
}

void BM_ScrollChain(benchmark::State& state) {
  HitSetup s(static_cast<std::size_t>(state.range(0)));
  const render::hit::HitTable table(s.mounted.nodes, s.layout);
  std::size_t k = 0;
  std::size_t messages = 0;
  for (auto _ : state) {
    const auto& [x, y] = s.points[k++ % s.points.size()];
    const auto chain = render::hit::hit_test_scroll_chain(table, s.mounted.nodes, s.layout, x, y);
    const auto msgs = render::hit::consume_scroll_chain(s.mounted.nodes, chain, 0, 40);
    messages += msgs.size();
    benchmark::DoNotOptimize(msgs.data());
  }
  state.counters["messages"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
  per_view(state, s.mounted.nodes.size());
}

BENCHMARK(BM_FreshMountLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetainedSame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetainedOneText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpliceMemo)
    ->Args({100, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitPred)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitPredRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTableBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollChain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
