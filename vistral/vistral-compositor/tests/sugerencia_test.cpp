// Boundary suggestions and the layer probe.
#include "vistral_compositor/sugerencia.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "paint_support.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/rango.hpp"

namespace vistral_compositor {
namespace {

using namespace paint_test;
using sugerencia::DetectorBoundaries;
using sugerencia::describir;
using sugerencia::SugerenciaBoundary;
namespace vr = vistral_raster;

// root 0 → a clock text that changes every frame (1) and a panel of `size` nodes (2): the label
// (3), a group of three (4, 5, 6) and small leaves.
Frame tree(int frame_no, std::size_t size, const std::string& label = "Mezcla",
           const std::function<V(V)>& panel_extra = [](V v) { return v; }) {
  // The clock's text follows frame_no, so root 0 differs on each frame while the panel stays the
  // same as long as size and label do. panel_extra receives the finished panel, children included,
  // and can put one more attribute on it.
  std::vector<V> leaves;
  leaves.push_back(V::make().style(at(0, 0, 100, 20)).text(label, 12, kBlack));
  leaves.push_back(V::make().style(at(100, 0, 50, 20)).background(kBlue).children(
      V::make().style(at(0, 0, 5, 5)).background(kRed), V::make().style(at(10, 0, 5, 5)).background(kRed)));
  // Starts at 5 because the panel, its label and the group of three already make five nodes. With
  // size 16 the loop adds 11 leaves, each one pixel tall on its own row, and the panel's subtree
  // comes to exactly 16.
  for (std::size_t i = 5; i < size; ++i) {
    leaves.push_back(V::make().style(at(0, 20.0F + i, 10, 1)).background(kRed));
  }
  return frame(V::make().style(fixed(400, 300)).children(
      V::make().style(at(0, 0, 100, 20)).text(std::to_string(frame_no), 12, kBlack),
      panel_extra(V::make().style(at(10, 30, 200, 150)).background(kGreen).children(std::move(leaves)))));
}

// A default detector needs 16 nodes and 30 equal observations. Frames 1 to 29 must give nothing,
// and frame 30 gives the first suggestion. Frame 31 must give it again with the count raised to
// 31, so a suggestion is repeated for as long as the subtree stays quiet and is not reported just
// once.
TEST(DetectorBoundaries, AQuietSubtreeOfSixteenNodesIsSuggestedAtItsThirtiethObservation) {
  DetectorBoundaries d;
  for (int n = 1; n <= 29; ++n) {
    Frame f = tree(n, 16);
    EXPECT_TRUE(d.observar(f.nodes(), f.layout, std::nullopt, std::nullopt).empty()) << "frame " << n;
  }
  for (int n = 30; n <= 31; ++n) {
    Frame f = tree(n, 16);
    const auto s = d.observar(f.nodes(), f.layout, std::nullopt, std::nullopt);
    ASSERT_EQ(s.size(), 1U);
    EXPECT_EQ(s[0], (SugerenciaBoundary{"Mezcla", 2, 16, {10, 30, 200, 150}, static_cast<std::uint32_t>(n)}));
  }
  // Fifteen nodes are never enough.
  DetectorBoundaries small;
  // Runs to 40, well past the thirty frames needed, so the missing sixteenth node is the only
  // thing that can hold the suggestion back.
  for (int n = 1; n <= 40; ++n) {
    Frame f = tree(n, 15);
    EXPECT_TRUE(small.observar(f.nodes(), f.layout, std::nullopt, std::nullopt).empty());
  }
}

TEST(DetectorBoundaries, AChangeRestartsTheCount) {
  // Same node minimum as the default, but two quiet frames are enough, which keeps the sequence
  // below short.
  DetectorBoundaries d = DetectorBoundaries::con(16, 2);
  const auto quiet = [&](int n, const std::string& label) {
    Frame f = tree(n, 16, label);
    const auto s = d.observar(f.nodes(), f.layout, std::nullopt, std::nullopt);
    // Zero stands for no suggestion at all. A subtree that has been quiet for one frame therefore
    // also reads as 0 here, not as 1.
    return s.empty() ? 0U : s[0].cuadros_quieto;
  };
  EXPECT_EQ(quiet(1, "Mezcla"), 0U);  // one quiet frame: below the minimum of two
  EXPECT_EQ(quiet(2, "Mezcla"), 2U);
  EXPECT_EQ(quiet(3, "Mezcla"), 3U);
  EXPECT_EQ(quiet(4, "Mezclas"), 0U);  // back to 1
  EXPECT_EQ(quiet(5, "Mezclas"), 2U);
  // Frame 6 shows the same label as frame 5, so without clear() the count would go on to 3.
  // Getting 0 and then 2 shows that the detector forgot the earlier frames.
  d.clear();
  EXPECT_EQ(quiet(6, "Mezclas"), 0U);
  EXPECT_EQ(quiet(7, "Mezclas"), 2U);
}

// Each case alters the panel or the hovered node and lists the roots expected after two frames.
// The small leaves are single nodes, below the minimum of 3, so 2 and 4 are the only roots that
// can appear.
TEST(DetectorBoundaries, WhichSubtreesAreSuggested) {
  // Thresholds of 3 nodes and 2 frames: the root never qualifies (its clock changes), the panel
  // (2) and the group inside it (4) may.
  const auto painter = [](vr::Scene&, vistral_text::Typesetter&, vistral_layout::Rect) {};
  struct Case {
    const char* name;
    std::function<V(V)> panel;
    std::optional<std::size_t> hovered;
    std::vector<std::uint64_t> roots;
  };
  const auto same = [](V v) { return v; };
  const std::vector<Case> cases{
      {"the outermost quiet subtree claims what it holds", same, std::nullopt, {2}},
      {"a keyed subtree and everything in it are left alone",
       [](V v) { return std::move(v).repaint_boundary(5); }, std::nullopt, {}},
      {"a subtree holding the hovered node is not suggested", same, 3, {4}},
      {"nor is anything under an opacity node", [](V v) { return std::move(v).alpha(0.9F); }, 3, {}},
      {"a subtree with a painter is not suggested", [&](V v) { return std::move(v).paint_with(painter); },
       std::nullopt, {4}},
      {"an over layer is not, nor anything in it", [](V v) { return std::move(v).over_layer(true); }, std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetectorBoundaries d = DetectorBoundaries::con(3, 2);
    std::vector<SugerenciaBoundary> s;
    // Two frames just reach the minimum. Each pass overwrites s, so the roots compared below are
    // those of the second frame.
    for (int n = 1; n <= 2; ++n) {
      Frame f = tree(n, 16, "Mezcla", c.panel);
      s = d.observar(f.nodes(), f.layout, c.hovered, std::nullopt);
    }
    std::vector<std::uint64_t> roots;
    for (const SugerenciaBoundary& b : s) roots.push_back(b.raiz);
    EXPECT_EQ(roots, c.roots);
  }
}

TEST(Describir, OneLineWithTheLabelCutToTwentyEightCharacters) {
  SugerenciaBoundary s{std::nullopt, 12, 40, {10.4F, 20.6F, 300, 200.5F}, 31};
  EXPECT_EQ(describir(s), "  nodo 12 · 40 nodos · (10,21 300×200) · 31 cuadros quieto");
  s.etiqueta = "Pistas";
  EXPECT_EQ(describir(s), "  nodo 12 · 40 nodos · (10,21 300×200) · 31 cuadros quieto «Pistas»");
  // The 28 characters kept take 32 bytes in UTF-8, as ñ, ó, á and ñ need two each. A cut at 28
  // bytes would stop right after "compás ".
  s.etiqueta = "añadir sección de compás ñandú y más";  // cut by characters, not bytes
  EXPECT_EQ(describir(s), "  nodo 12 · 40 nodos · (10,21 300×200) · 31 cuadros quieto «añadir sección de compás ñan»");
}

// ---- The layer probe, in child processes (the switch is read once per process) ----

// Moves the probe's clock back, as if that much time had passed since its first report.
void age_probe(std::chrono::milliseconds by) {
  render::medicion::reporte_capas::T0.fetch_sub(std::chrono::nanoseconds(by).count());
}

// root 0 → clip 1 → image 2; opacity 3
Frame probe_tree() {
  return frame(V::make().style(fixed(100, 100)).children(
      V::make().style(at(0, 0, 50, 50)).clip_children(true).children(
          V::make().style(at(0, 0, 10, 10)).image(image(2, 2, [](auto, auto) { return kRedPx; }))),
      V::make().style(at(50, 0, 50, 50)).alpha(0.5F)));
}

// The range is half open: 0 to 4 paints the whole tree and 3 to 4 only the opacity node. These are
// the "4n" and "1n" groups in the summaries.
void paint_range_of(const Frame& f, std::size_t start, std::size_t end) {
  vr::Scene scene;
  render::rango::paint_range(scene, f.nodes(), f.layout, typesetter(), std::nullopt, std::nullopt, start, end,
                             Affine::identity(), render::rango::OverRoot::Skip);
}

// Ends the child process with the code the parent's EXPECT_EXIT checks. The text goes to stderr so
// that a failing child shows what it wrote.
[[noreturn]] void finish(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(ok ? 0 : 1);
}

[[noreturn]] void probe_on_child() {
  const Frame f = probe_tree();
  const std::string err = capture_stderr([&] {
    // If the probe is off, nothing is painted, the captured text stays empty, and the comparison
    // below makes the child fail.
    if (!render::medicion::sonda_capas_activa()) return;
    paint_range_of(f, 0, 4);
    paint_range_of(f, 3, 4);
    age_probe(std::chrono::milliseconds(2000));
    // This paint is counted in the summary it sets off. Together with the first one it makes 4n×2,
    // and the single paint of node 3 makes 1n×1.
    paint_range_of(f, 0, 4);  // a second has passed: the summary
    for (int i = 0; i < 50; ++i) paint_range_of(f, 0, 4);  // the same second: nothing
    age_probe(std::chrono::milliseconds(1100));
    paint_range_of(f, 3, 4);  // the next second
  });
  // The second line counts only the 50 repeats and the last paint, so the counts start again after
  // each summary, while "pico histórico" carries on.
  const std::string want =
      "vistral-capas · en 1s por árbol: 4n×2 img 2/2 prof 2 | 1n×1 img 0/0 prof 1 · pico histórico 2\n"
      "vistral-capas · en 1s por árbol: 4n×50 img 50/50 prof 2 | 1n×1 img 0/0 prof 1 · pico histórico 2\n";
  finish(err == want, "probe wrote:\n" + err);
}

[[noreturn]] void probe_off_child() {
  const Frame f = probe_tree();
  // Starts at -1 so that the final check for 0 holds only if the clock was really read inside the
  // capture.
  std::int64_t t0 = -1;
  const std::string err = capture_stderr([&] {
    paint_range_of(f, 0, 4);
    t0 = render::medicion::reporte_capas::T0.load();  // still 0: nothing was reported
    age_probe(std::chrono::milliseconds(5000));       // a report now would write at once
    paint_range_of(f, 0, 4);
  });
  finish(!render::medicion::sonda_capas_activa() && err.empty() && t0 == 0,
         "probe on or wrote:\n" + err);
}

TEST(CapasProbe, WritesAtMostOneSummaryASecondWhenVistralDebugCapasIsOn) {
  // In this style the child runs the test binary again instead of carrying on from a fork. It
  // therefore reads the variable afresh, with the value EnvGuard has set for this case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty value switches the probe on just as "1" does. Of the values tried here, only "0" and
  // an unset variable leave it off.
  for (const char* on : {"1", ""}) {
    SCOPED_TRACE(on);
    EnvGuard env("VISTRAL_DEBUG_CAPAS", on);
    EXPECT_EXIT(probe_on_child(), ::testing::ExitedWithCode(0), "");
  }
  // The cast gives both elements the type const char*. A bare nullptr next to a string literal
  // would leave the list's element type undeducible.
  for (const char* off : {static_cast<const char*>(nullptr), "0"}) {
    SCOPED_TRACE(off ? off : "unset");
    EnvGuard env("VISTRAL_DEBUG_CAPAS", off);
    EXPECT_EXIT(probe_off_child(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace vistral_compositor
