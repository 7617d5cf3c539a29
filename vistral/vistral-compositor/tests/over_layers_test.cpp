// Over layers: painted once, above everything, by their own pass; and the damage box of that
// pass.
#include "vistral_compositor/render/capas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "paint_support.hpp"
#include "vistral_compositor/render/cache.hpp"
#include "vistral_compositor/render/rango.hpp"

namespace vistral_compositor {
namespace {

using namespace paint_test;
using render::capas::OverBox;
using render::capas::over_bbox;
using render::capas::paint_over_layers_at;
using render::rango::OverRoot;
using render::rango::paint_range;
namespace vr = vistral_raster;

// Keeps fills only, in the order they were issued, so comparing the result checks both which nodes
// were painted and which lies on top.
std::vector<Color> fill_colours(const vr::Scene& scene) {
  std::vector<Color> out;
  for (const Op& op : of_kind(ops(scene), Op::Kind::Fill)) out.push_back(op.colour);
  return out;
}

// root 0 → over layer 1 (red) → 2 (blue); 3 (green)
Frame with_over_layer() {
  // Nodes are numbered in tree order, so the over layer with its child is the half-open range
  // 1..3, and 3 is the first index after that subtree.
  return frame(root(400, 300).children(
      V::make().style(at(10, 10, 50, 50)).over_layer(true).background(kRed).children(
          V::make().style(at(5, 5, 10, 10)).background(kBlue)),
      V::make().style(at(100, 10, 50, 50)).background(kGreen)));
}

TEST(OverLayers, ARangeStartingAtAnOverRootPaintsItOnlyWhenAsked) {
  const Frame f = with_over_layer();
  struct Case {
    std::size_t start, end;
    OverRoot over_root;
    std::vector<Color> want;
  };
  const std::vector<Case> cases{
      {1, 3, OverRoot::Paint, {kRed, kBlue}},  // the over pass, exit snapshots
      {1, 3, OverRoot::Skip, {}},              // stretches of the main scene
      {1, 4, OverRoot::Skip, {kGreen}},
      {0, 4, OverRoot::Paint, {kGreen}},        // over roots inside a range are skipped
      {0, 4, OverRoot::Skip, {kGreen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << (c.over_root == OverRoot::Paint ? " paint" : " skip"));
    // A new scene for each case, since painting appends and earlier fills would otherwise be
    // counted again.
    vr::Scene scene;
    paint_range(scene, f.nodes(), f.layout, typesetter(), std::nullopt, std::nullopt, c.start, c.end,
                Affine::identity(), c.over_root);
    EXPECT_EQ(fill_colours(scene), c.want);
  }
}

TEST(OverLayers, TheRepaintCacheLeavesOverRootsOutOfTheMainScene) {
  // The whole tree is one over layer.
  Frame whole = frame(root(200, 200).over_layer(true).background(kRed).children(
      V::make().style(at(0, 0, 10, 10)).background(kBlue)));
  render::cache::RepaintCache cache;
  vr::Scene scene;
  render::cache::paint_cached(scene, whole.nodes(), whole.layout, typesetter(), std::nullopt, std::nullopt, cache);
  // Skipping an over root skips its whole subtree, so the blue child is missing too, although it
  // is not an over layer itself.
  EXPECT_TRUE(fill_colours(scene).empty());

  // A keyed over root, and a stretch that begins at an over root after a boundary.
  Frame keyed = frame(root(400, 300).children(
      V::make().style(at(0, 0, 50, 50)).background(kGreen).repaint_boundary(1),
      V::make().style(at(10, 10, 50, 50)).over_layer(true).repaint_boundary(2).background(kRed).children(
          V::make().style(at(5, 5, 10, 10)).background(kBlue)),
      V::make().style(at(100, 10, 50, 50)).background(kBlack)));
  // The first round has to record boundary 1 and the second has to replay it. Both must give the
  // same fills, because a cached fragment may not change what is seen.
  for (int frame_no = 0; frame_no < 2; ++frame_no) {
    vr::Scene main;
    render::cache::paint_cached(main, keyed.nodes(), keyed.layout, typesetter(), std::nullopt, std::nullopt, cache);
    // Black is node 4. The stretch after boundary 1 begins at node 2, the over root, so it must
    // step over nodes 2 and 3 and still reach 4. Ending the stretch at the over root would lose
    // black.
    EXPECT_EQ(fill_colours(main), (std::vector<Color>{kGreen, kBlack}));
  }
  // The tree has two repaint boundaries, but key 2 is on the over root, which the main scene never
  // paints, so it must leave no entry behind.
  EXPECT_EQ(cache.entries.size(), 1U);
  EXPECT_TRUE(cache.entries.contains(1));
  // The counters run over all three calls on this cache. The first tree has no boundary and adds
  // nothing; then boundary 1 misses in round one and hits in round two.
  EXPECT_EQ(cache.misses, 1U);
  EXPECT_EQ(cache.hits, 1U);

  // The over pass paints it, once.
  vr::Scene over;
  // The result tells whether anything was painted. This pass is not handed the cache, so the
  // boundary key on the over root plays no part here.
  EXPECT_TRUE(paint_over_layers_at(over, keyed.nodes(), keyed.layout, typesetter(), std::nullopt, std::nullopt, 0, 0));
  EXPECT_EQ(fill_colours(over), (std::vector<Color>{kRed, kBlue}));
}

TEST(OverLayers, OverLayersArePaintedMovedByTheOrigin) {
  Frame f = frame(root(400, 300).children(
      V::make().style(at(120, 60, 40, 30)).over_layer(true).background(kRed),
      V::make().style(at(0, 0, 40, 30)).background(kGreen),
      V::make().style(at(200, 100, 10, 10)).over_layer(true).background(kBlue)));
  vr::Scene scene;
  // The origin is subtracted from every position, as for a target whose top left corner lies at
  // (100, 50) of the tree. The green node between the two over layers stays out of this pass.
  EXPECT_TRUE(paint_over_layers_at(scene, f.nodes(), f.layout, typesetter(), std::nullopt, std::nullopt, 100, 50));
  const auto fills = of_kind(ops(scene), Op::Kind::Fill);
  ASSERT_EQ(fills.size(), 2U);
  // 120 − 100 = 20 and 60 − 50 = 10, with the 40 × 30 size unchanged. The second layer goes from
  // (200, 100) to (100, 50), and the two keep their tree order.
  EXPECT_EQ(describe(fills[0]), "fill 0x1 [20,10,60,40]");
  EXPECT_EQ(describe(fills[1]), "fill 0x1 [100,50,110,60]");

  Frame none = frame(root(400, 300).children(V::make().style(at(0, 0, 40, 30)).background(kGreen)));
  vr::Scene empty;
  // With no over layer the call returns false and leaves the scene untouched, so a caller can tell
  // that there is nothing to show.
  EXPECT_FALSE(paint_over_layers_at(empty, none.nodes(), none.layout, typesetter(), std::nullopt, std::nullopt, 0, 0));
  EXPECT_TRUE(ops(empty).empty());
}

TEST(OverLayers, TheOverPassShowsTheHoverFillOfAnOverNode) {
  Frame f = frame(root(100, 100).children(
      V::make().style(at(10, 10, 50, 50)).over_layer(true).background(kRed).hover_background(kBlue)));
  vr::Scene scene;
  // The 1 is the hovered node and the argument after it the pressed one. Indices count from the
  // root of the whole tree, not from the over layer.
  paint_over_layers_at(scene, f.nodes(), f.layout, typesetter(), 1, std::nullopt, 0, 0);
  EXPECT_EQ(fill_colours(scene), std::vector<Color>{kBlue});
}

void expect_box(const std::optional<OverBox>& got, const OverBox& want) {
  // A failed ASSERT returns from this helper only, which keeps the lines below from reading an
  // empty optional; the calling test goes on with its next block.
  ASSERT_TRUE(got.has_value());
  // The tolerance absorbs rounding, for instance from the sine and cosine of the quarter turn.
  EXPECT_NEAR(got->x0, want.x0, 1e-3);
  EXPECT_NEAR(got->y0, want.y0, 1e-3);
  EXPECT_NEAR(got->x1, want.x1, 1e-3);
  EXPECT_NEAR(got->y1, want.y1, 1e-3);
}

TEST(OverBbox, CoversWhatTheOverPassDraws) {
  const Shadow shadow{kBlack, 2, 5, 0, 1};  // reaches 3 × 2 + 1 = 7 around the moved box
  const auto over_root = [] { return V::make().style(at(10, 10, 100, 50)).over_layer(true); };

  {
    Frame f = frame(root(100, 100).children(V::make().style(at(0, 0, 10, 10)).background(kRed)));
    // No over layer and no over painter gives no box at all, which is not the same as an empty
    // box.
    EXPECT_EQ(over_bbox(f.nodes(), f.layout), std::nullopt);
  }
  {
    Frame f = frame(root(400, 300).children(over_root()));
    // The node covers 10,10 to 110,60. The expected box is 8 px larger on each side, and the cases
    // below carry the same margin.
    expect_box(over_bbox(f.nodes(), f.layout), {2, 2, 118, 68});
  }
  {
    Frame f = frame(root(400, 300).children(over_root().shadow(shadow)));
    // The shadow moves the box 5 px right, to 15..115. Its reach of 7 makes that 8..122, and the
    // margin of 8 gives 0..130. Vertically 10..60 becomes 3..67 and then -5..75.
    expect_box(over_bbox(f.nodes(), f.layout), {0, -5, 130, 75});
  }
  {
    Frame f = frame(root(400, 300).children(over_root().effects({Effect::blur(4), Effect::shadow(shadow)})));
    // A shadow given as an effect counts exactly like the node's own, and the blur effect beside
    // it adds nothing.
    expect_box(over_bbox(f.nodes(), f.layout), {0, -5, 130, 75});
  }
  {
    // Turned a quarter about its centre (60, 35): 50 wide and 100 high.
    Frame f = frame(root(400, 300).children(
        over_root().transform(Affine::rotate(std::numbers::pi / 2)).children(
            V::make().style(at(0, 0, 10, 10)).background(kRed))));
    // The turned box spans 35..85 by -15..85, and the 8 px margin goes on after the turn. The
    // small child lies inside and does not widen it.
    expect_box(over_bbox(f.nodes(), f.layout), {27, -23, 93, 93});
  }
  {
    // A child moved out of its over layer's box counts where it is painted.
    Frame f = frame(root(400, 300).children(
        over_root().children(V::make().style(at(0, 0, 10, 10)).transform(Affine::translate(200, 0)))));
    // The child is laid out at 10..20 and painted at 210..220, so only the right edge moves: 220 +
    // 8 = 228.
    expect_box(over_bbox(f.nodes(), f.layout), {2, 2, 228, 68});
  }
  {
    // An over painter keeps its plain rectangle, even under a transform.
    Frame f = frame(root(400, 300).children(
        V::make().style(at(300, 200, 20, 10)).transform(Affine::scale(3)).paint_over(
            [](vr::Scene&, vistral_text::Typesetter&, vistral_layout::Rect) {})));
    // The node is no over layer, yet its painter is enough to give a box. That box comes from the
    // layout rectangle plus 8 px, since what the painter will draw cannot be known beforehand.
    expect_box(over_bbox(f.nodes(), f.layout), {292, 192, 328, 218});
  }
}

// Runs in a child process, where the switch is read for the first time.
[[noreturn]] void trace_child() {
  Frame f = frame(root(400, 300).children(
      V::make().style(at(120, 60, 40, 30)).over_layer(true).background(kRed).children(
          V::make().style(at(0, 0, 5, 5))),
      V::make().style(at(0, 0, 40, 30)).background(kGreen)));
  // Only the over pass runs inside the capture, so the text compared below holds nothing from
  // building the tree.
  const std::string err = capture_stderr([&] {
    vr::Scene scene;
    paint_over_layers_at(scene, f.nodes(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, 0);
  });
  // `subtree_end` is exclusive: layer 1 has one child, node 2, so it reads 3. The total counts
  // painted over layers, while `nodos` counts the whole tree, root included.
  const std::string want =
      "[over] capa #0 idx=1 subtree_end=3 rect=(120,60 40×30)\n"
      "[over] total capas over pintadas: 1 (nodos=4)\n";
  if (err != want) {
    // The text is printed before leaving with 1, because the parent sees only the exit code and
    // the child's stderr.
    std::fprintf(stderr, "trace was:\n%s", err.c_str());
    std::exit(1);
  }
  std::exit(0);
}

[[noreturn]] void quiet_child() {
  // The tree does hold an over layer, so silence here comes from the switch and not from having
  // nothing to report.
  Frame f = frame(root(400, 300).children(V::make().style(at(120, 60, 40, 30)).over_layer(true)));
  const std::string err = capture_stderr([&] {
    vr::Scene scene;
    paint_over_layers_at(scene, f.nodes(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, 0);
  });
  // Whatever was captured is passed on to the real stderr, so a failure shows the unexpected
  // lines.
  std::fprintf(stderr, "%s", err.c_str());
  std::exit(err.empty() ? 0 : 1);
}

TEST(OverLayersTrace, OneLinePerLayerAndATotalWhenVistralDebugOverIsSet) {
  // The threadsafe style runs the test binary afresh for each child instead of going on from a
  // forked copy, so a switch value remembered by this process cannot reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    EnvGuard env("VISTRAL_DEBUG_OVER", "");  // set at all, even empty
    EXPECT_EXIT(trace_child(), ::testing::ExitedWithCode(0), "");
  }
  {
    // The guard's scope must enclose EXPECT_EXIT, since the child takes its environment from the
    // moment it is started.
    EnvGuard env("VISTRAL_DEBUG_OVER", nullptr);
    EXPECT_EXIT(quiet_child(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace vistral_compositor
