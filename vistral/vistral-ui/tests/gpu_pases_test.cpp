// The GPU stage of a full frame over the fake application on SDL's dummy driver: blurs, effects,
// GPU callbacks, the over layer with its cached texture, the separate overlay's composite, and
// what the queue was given. Frames are read back from the window.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sonda.hpp"
#include "vistral_hal/gpu.hpp"
#include "vistral_hal/surface.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/gpu_pases.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace vr = vistral_raster;
namespace gpu = vistral_hal::gpu;
namespace gp = vistral_ui::eventloop::gpu_pases;
using namespace vistral_ui_testing;
using vc::render::capas::OverBox;

constexpr vc::Color kDark{0.05F, 0.05F, 0.08F, 1.0F};
constexpr vc::Color kWhite{1.0F, 1.0F, 1.0F, 1.0F};
constexpr vc::Color kOrange{0.95F, 0.55F, 0.10F, 1.0F};
constexpr vc::Color kRed{0.90F, 0.10F, 0.10F, 1.0F};
constexpr vc::Color kBlue{0.10F, 0.20F, 0.90F, 1.0F};
// Texels are written into textures byte by byte, so these are RGBA8 values and not scene colours.
constexpr Rgba kGreenTexel{20, 200, 40, 255};
constexpr Rgba kMagentaTexel{255, 0, 255, 255};

class GpuStage : public ::testing::Test {
 protected:
  // The script and the record are shared by all tests of the process, and the views capture test
  // locals by reference; hence a reset before and after.
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }
};

// The rectangle of pixels that differ between two frames of one size, and how many do.
struct Diff {
  // Starts inside out so that the first differing pixel sets all four sides. x1 and y1 are
  // exclusive: one pixel at (5, 7) gives (5, 7)–(6, 8). With no difference the bounds mean nothing
  // and only count is to be read.
  std::uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
  std::size_t count = 0;
};
Diff diff(const Image& a, const Image& b) {
  Diff d;
  // Walks the size of the first image, so the second must be at least as large.
  for (std::uint32_t y = 0; y < a.height; ++y)
    for (std::uint32_t x = 0; x < a.width; ++x) {
      if (a.at(x, y) == b.at(x, y)) continue;
      ++d.count;
      d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x + 1), d.y1 = std::max(d.y1, y + 1);
    }
  return d;
}

// The colour that the inverting matrix below should produce from an opaque one: 1 - c per channel,
// alpha left at 1.
Rgba inverted(const vc::Color& c) { return scene::pixel_of({1.0F - c.r, 1.0F - c.g, 1.0F - c.b, 1.0F}); }

void save(const Image& image, const std::string& name) {
  // The empty string stands for success. A failed write marks the test as failed but lets its
  // pixel checks run.
  EXPECT_EQ(save_png(image, frames_folder() / (name + ".png")), "");
}

// Fills the rectangle of a texture (RGBA8) with one texel value when the recorded pass runs.
void record_fill(gpu::CommandEncoder& encoder, const gpu::TextureView& target, vistral_layout::Rect rect, Rgba texel) {
  // The pass runs later than this call, so it holds its own copies of the texture pointer, the
  // rectangle and the texel rather than references to the arguments.
  encoder.record("test-fill", [tex = target.texture, rect, texel] {
    // Truncates to whole pixels. The origin must not be negative, since such a float has no
    // defined conversion to an unsigned integer.
    const auto x0 = static_cast<std::uint32_t>(rect.x);
    const auto y0 = static_cast<std::uint32_t>(rect.y);
    // Both loops stop at the texture's edge, so a rectangle that reaches past it is cut and not
    // written out of bounds.
    for (std::uint32_t y = y0; y < y0 + static_cast<std::uint32_t>(rect.height) && y < tex->height(); ++y)
      for (std::uint32_t x = x0; x < x0 + static_cast<std::uint32_t>(rect.width) && x < tex->width(); ++x)
        std::memcpy(tex->row(y) + static_cast<std::size_t>(x) * 4, texel.data(), 4);
  });
}

void poke(gpu::Texture& texture, std::uint32_t x, std::uint32_t y, Rgba texel) {
  // Writes the texel straight into memory, with no command recorded, so the runtime has no sign of
  // a change. Coordinates are not checked.
  std::memcpy(texture.row(y) + static_cast<std::size_t>(x) * 4, texel.data(), 4);
}

// White on the left of x = 300, dark on the right: an edge for blurs to soften.
FakeView edge_background(std::vector<FakeView> above) {
  std::vector<FakeView> kids;
  // The white box spans x = 100 to 300 and comes first among the children, so the nodes passed in
  // lie over it and a backdrop blur among them has the edge behind it.
  kids.push_back(FakeView::make().style(at(100, 100, 200, 200)).background(kWhite));
  for (auto& v : above) kids.push_back(std::move(v));
  return FakeView::make().style(fill()).background(kDark).children(std::move(kids));
}

// ---- The damage rectangle ----

TEST(GpuStageDamage, OverBoxesWidenToTheGridAndClipToTheFrame) {
  // An OverBox is given by its two corners, a Damage by its origin and size.
  struct Case {
    const char* what;
    std::optional<OverBox> main;
    std::optional<OverBox> overlay;
    bool full_frame;
    std::optional<gp::Damage> want;
  };
  const Case cases[] = {
      {"a small box", OverBox{10, 10, 50, 70}, std::nullopt, false, gp::Damage{0, 0, 64, 96}},
      {"on the grid already", OverBox{32, 64, 96, 128}, std::nullopt, false, gp::Damage{32, 64, 64, 64}},
      {"the union of both trees", OverBox{100, 100, 120, 120}, OverBox{300, 20, 310, 40}, false,
       gp::Damage{96, 0, 224, 128}},
      {"the overlay's alone", std::nullopt, OverBox{40, 40, 41, 41}, false, gp::Damage{32, 32, 32, 32}},
      {"clipped at the far edges", OverBox{780, 590, 900, 700}, std::nullopt, false, gp::Damage{768, 576, 32, 24}},
      {"clipped at the near edges", OverBox{-30, -8, 20, 20}, std::nullopt, false, gp::Damage{0, 0, 32, 32}},
      {"entirely outside", OverBox{900, 700, 950, 720}, std::nullopt, false, std::nullopt},
      {"entirely above", OverBox{10, -90, 50, -40}, std::nullopt, false, std::nullopt},
      {"full frame asked for", OverBox{10, 10, 50, 70}, std::nullopt, true, std::nullopt},
      {"no box", std::nullopt, std::nullopt, false, std::nullopt},
  };
  // Near sides go down and far sides up to a multiple of 32, then the frame cuts them. The two
  // trees' boxes join as (100, 20)–(310, 120), which widens to (96, 0)–(320, 128), hence 224 ×
  // 128. An empty result has three causes here: no box, a box outside the frame, or a full frame
  // asked for.
  for (const Case& c : cases) EXPECT_EQ(gp::damage_rect(c.main, c.overlay, 800, 600, c.full_frame), c.want) << c.what;
}

// ---- Frames without GPU work ----

TEST_F(GpuStage, AFrameWithoutGpuWorkSubmitsOnlyItsPresentAndTheNextIdleRedrawIsFast) {
  // The box moves with the counter: an unchanged frame would not be presented at all.
  script().view = [](const FakeState& s) {
    std::vector<FakeView> above;
    above.push_back(FakeView::make().style(at(400.0F + static_cast<float>(s.counter), 400, 50, 50)).background(kWhite));
    return edge_background(std::move(above));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  // Read after the first frame has settled, so the difference below belongs to the next frame
  // alone.
  const auto submitted = st.hal.queue->submitted();
  // The message's number is added to the counter, which moves the box from x = 400 to 401.
  h.post(FakeMsg{"m", 1});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(st.hal.queue->submitted(), submitted + 1) << "the present's copy alone";
  EXPECT_EQ(st.gpu_passes, ui::GpuPasses::No);
  EXPECT_FALSE(st.over_texture);

  // The counter of retained redraws is global to the process, so only its growth is compared.
  const auto retained = ui::eventloop::RETENIDOS.load();
  const auto views = record().views;
  h.redraw();
  EXPECT_EQ(ui::eventloop::RETENIDOS.load(), retained + 1);
  // The fast redraw must not build the view again either.
  EXPECT_EQ(record().views, views);
}

// ---- Backdrop blurs and effects ----

TEST_F(GpuStage, ABackdropBlurChangesItsRectangleAndNothingElseAndForbidsTheFastPath) {
  script().view = [](const FakeState& s) {
    // The node spans x = 250 to 350 and so straddles the white edge at 300; over a flat colour a
    // blur would change nothing.
    auto glass = FakeView::make().style(at(250, 150, 100, 100));
    if (s.counter > 0) glass = std::move(glass).backdrop_blur(6.0F);
    std::vector<FakeView> above;
    above.push_back(std::move(glass));
    return edge_background(std::move(above));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  const Image sharp = h.presented();
  const auto submitted = h.state().hal.queue->submitted();
  h.post(FakeMsg{"blur", 1});
  ASSERT_TRUE(h.settle());
  const Image blurred = h.presented();
  save(blurred, "gpu-backdrop-blur");
  // One submission more than a frame without GPU work, which has only the present.
  EXPECT_EQ(h.state().hal.queue->submitted(), submitted + 2) << "the GPU passes and the present";

  const Diff d = diff(sharp, blurred);
  // Guards the bounds below: with no difference at all, x0 and y0 would pass them by their
  // starting values.
  EXPECT_GT(d.count, 100u);
  EXPECT_GE(d.x0, 250u);
  EXPECT_GE(d.y0, 150u);
  EXPECT_LE(d.x1, 350u);
  EXPECT_LE(d.y1, 250u);
  // Across the edge the blur leaves a ramp: a middle grey just right of x = 300.
  const Rgba mid = blurred.at(301, 200);
  // Unblurred, this pixel would be the dark background, about 13 in red, and its neighbour across
  // the edge 255. The limits of 40 and 220 rule out both.
  EXPECT_GT(mid[0], 40);
  EXPECT_LT(mid[0], 220);

  EXPECT_EQ(h.state().gpu_passes, ui::GpuPasses::Yes);
  // Retaining the last frame is only for frames without GPU passes, so this redraw must leave the
  // counter where it is.
  const auto retained = ui::eventloop::RETENIDOS.load();
  h.redraw();
  EXPECT_EQ(ui::eventloop::RETENIDOS.load(), retained) << "a frame with GPU passes is drawn in full";
}

TEST_F(GpuStage, ABlurNodeInsideABlurNodeIsBlurredOnceByTheOuter) {
  // 0: no blur; 1: the outer alone; 2: the outer and the inner.
  script().view = [](const FakeState& s) {
    // Relative to the outer node, so in the frame it covers (260, 150)–(340, 230) and crosses the
    // edge at x = 300. A second blur would show there.
    auto inner = FakeView::make().style(at(40, 30, 80, 80));
    if (s.counter >= 2) inner = std::move(inner).backdrop_blur(6.0F);
    auto outer = FakeView::make().style(at(220, 120, 180, 160));
    if (s.counter >= 1) outer = std::move(outer).backdrop_blur(6.0F);
    std::vector<FakeView> above;
    above.push_back(std::move(outer).children(std::move(inner)));
    return edge_background(std::move(above));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  const Image sharp = h.presented();
  // Each message adds 1, so the three frames go through the stages 0, 1 and 2 in order.
  h.post(FakeMsg{"outer", 1});
  ASSERT_TRUE(h.settle());
  const Image outer = h.presented();
  h.post(FakeMsg{"inner", 1});
  ASSERT_TRUE(h.settle());
  const Image both = h.presented();
  save(both, "gpu-nested-blur");
  // Shows that the outer blur has a visible result; without it, equal frames below would prove
  // nothing.
  EXPECT_GT(diff(sharp, outer).count, 100u);
  EXPECT_EQ(diff(outer, both).count, 0u) << "the inner node must not be blurred a second time";
}

TEST_F(GpuStage, EffectsLandOnTheirNodesRectangleAndAShadowOnlyListHidesTheSubtree) {
  // Four rows of five: the weights of r, g, b and a, then a constant. The first row gives r' = 1 -
  // r, so orange's 0.95 becomes 0.05; the last row keeps alpha.
  const std::array<float, 20> invert{-1, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0};
  const vc::Shadow shadow{{0, 0, 0, 0.5F}, 4.0, 2.0, 2.0, 0.0};
  // 0: an inverting node over the orange box; 1: the same node inside a parent whose effect list
  // holds a shadow alone.
  script().view = [&](const FakeState& s) {
    // Placed inside the box, so in the frame it covers (150, 120)–(250, 180). The points checked
    // below lie inside it, elsewhere in the box, and 5 pixels past its right edge.
    auto lens = FakeView::make().style(at(50, 20, 100, 60)).effects({vc::Effect::color_matrix(invert)});
    auto box = FakeView::make().style(at(100, 100, 220, 140)).background(kOrange);
    // The lens keeps its own effect. What changes is the parent's list, which holds a shadow and
    // nothing to run as a pass.
    if (s.counter > 0) box = std::move(box).effects({vc::Effect::shadow(shadow)});
    return FakeView::make().style(fill()).background(kDark).children(std::move(box).children(std::move(lens)));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  Image frame = h.presented();
  save(frame, "gpu-effect-invert");
  EXPECT_TRUE(near(frame.at(200, 150), inverted(kOrange), 4)) << "inside the node";
  EXPECT_TRUE(near(frame.at(120, 110), scene::pixel_of(kOrange))) << "the box outside the node";
  EXPECT_TRUE(near(frame.at(255, 150), scene::pixel_of(kOrange))) << "just past the node's right edge";
  EXPECT_TRUE(near(frame.at(600, 400), scene::pixel_of(kDark)));
  EXPECT_EQ(h.state().gpu_passes, ui::GpuPasses::Yes);

  h.post(FakeMsg{"shadow", 1});
  ASSERT_TRUE(h.settle());
  frame = h.presented();
  save(frame, "gpu-effect-hidden-by-shadow");
  EXPECT_TRUE(near(frame.at(200, 150), scene::pixel_of(kOrange))) << "the parent's shadow-only list hides it";
  // The state follows the latest frame and goes back from Yes to No.
  EXPECT_EQ(h.state().gpu_passes, ui::GpuPasses::No) << "nothing left to record";
}

// ---- GPU callbacks and the separate overlay ----

struct GpuCall {
  // Held so that the target's identity can be compared after the frame is done.
  std::shared_ptr<gpu::Texture> target;
  vistral_layout::Rect rect;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

TEST_F(GpuStage, GpuCallbacksGetTheirTargetRectangleAndFrameSizeAndTheOverlayIsCompositedOnTop) {
  // Shared, because the painters are copied into the views and all copies must add to one list.
  auto calls = std::make_shared<std::vector<std::pair<std::string, GpuCall>>>();
  const auto painter = [calls](std::string who, Rgba texel) {
    return [calls, who, texel](gpu::Device&, gpu::Queue&, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                               vistral_layout::Rect rect, std::uint32_t w, std::uint32_t h) {
      // The callback runs while the frame is being recorded, so this list gives the recording
      // order; the fill itself happens when the pass runs.
      calls->push_back({who, GpuCall{target.texture, rect, w, h}});
      record_fill(encoder, target, rect, texel);
    };
  };
  // 0: a GPU node in the overlay alone; 1: a GPU node in the main tree too, so the overlay is
  // rasterised apart and composited.
  script().view = [&](const FakeState& s) {
    auto root = FakeView::make().style(fill()).background(kDark);
    // Without a GPU node in the main tree the overlay needs no texture of its own, and its
    // callback draws straight into the frame.
    if (s.counter == 0) return root;
    return std::move(root).children(FakeView::make().style(at(600, 100, 200, 100)).gpu_paint(painter("main", kGreenTexel)));
  };
  script().overlay = [&](const FakeState&) -> std::optional<FakeView> {
    return FakeView::make().style(fill()).children(
        FakeView::make().style(at(100, 400, 100, 100)).background(kBlue),
        FakeView::make().style(at(300, 400, 100, 100)).gpu_paint(painter("overlay", kMagentaTexel)));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_EQ(calls->at(0).second.target, st.surface->target_view().texture) << "no main GPU node: into the frame";
  EXPECT_TRUE(near(h.presented().at(350, 450), kMagentaTexel));

  // Drops the first frame's call so that index 0 below is the new frame's first.
  calls->clear();
  h.post(FakeMsg{"main gpu", 1});
  ASSERT_TRUE(h.settle());
  const Image frame = h.presented();
  save(frame, "gpu-callbacks-separate-overlay");
  ASSERT_EQ(calls->size(), 2u);
  // The main tree's callbacks come before the overlay's, which is composited over their result.
  EXPECT_EQ(calls->at(0).first, "main");
  const GpuCall& main = calls->at(0).second;
  EXPECT_EQ(main.target, st.surface->target_view().texture);
  // The rectangle is in frame coordinates, and the size passed with it is that of the whole frame,
  // not of the node.
  EXPECT_EQ(main.rect, (vistral_layout::Rect{600, 100, 200, 100}));
  EXPECT_EQ(main.width, 1200u);
  EXPECT_EQ(main.height, 640u);
  EXPECT_EQ(calls->at(1).first, "overlay");
  const GpuCall& over = calls->at(1).second;
  // A texture apart from the frame's, yet the rectangle keeps its frame coordinates: the overlay's
  // texture is not shifted to the node.
  EXPECT_EQ(over.target, st.surface->overlay_view().texture) << "the separate overlay's texture";
  EXPECT_EQ(over.rect, (vistral_layout::Rect{300, 400, 100, 100}));

  EXPECT_TRUE(near(frame.at(700, 150), kGreenTexel)) << "the main callback's pass";
  EXPECT_TRUE(near(frame.at(350, 450), kMagentaTexel)) << "the overlay callback, composited";
  EXPECT_TRUE(near(frame.at(150, 450), scene::pixel_of(kBlue))) << "the overlay's own content, composited";
  EXPECT_TRUE(near(frame.at(900, 500), scene::pixel_of(kDark))) << "the transparent rest of the overlay";
}

// ---- The over layer ----

struct OverProbe {
  // Copies of the probe share one list, so the painter kept in the view and the test see the same
  // entries.
  std::shared_ptr<std::vector<vistral_layout::Rect>> painted = std::make_shared<std::vector<vistral_layout::Rect>>();
};

// A popup over-layer node at (x, y) of w × h and, beside it, a node whose over painter fills its
// rectangle blue.
FakeView popup_view(const OverProbe& probe, float x, float y, float w, float h) {
  // The painter captures this pointer and not the probe, whose reference ends with the call.
  auto painted = probe.painted;
  return FakeView::make().style(fill()).background(kDark).children(
      FakeView::make().style(at(x, y, w, h)).background(kRed).over_layer(true),
      FakeView::make().style(at(x + w + 4, y, 10, 10)).paint_over(
          [painted](vr::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect r) {
            // This rectangle is relative to the over texture's origin, not to the frame, whenever
            // a damage rectangle applies.
            painted->push_back(r);
            scene.fill(vr::FillRule::NonZero, vr::Affine::identity(), kBlue, std::nullopt,
                       vr::Rect::from_origin_size(r.x, r.y, r.width, r.height));
          }));
}

TEST_F(GpuStage, TheOverLayerIsRasterisedIntoItsDamageRectangleAndReusedWhileUnchanged) {
  OverProbe probe;
  // The view reads x and w by reference each time it is built, so assigning them and posting a
  // message is enough to change the popup.
  float x = 106.0F;
  float w = 20.0F;
  script().view = [&](const FakeState&) { return popup_view(probe, x, 110.0F, w, 20.0F); };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  // The box: the popup (106, 110)–(126, 130) and the painter's node (130, 110)–(140, 120), grown
  // by 8 → (98, 102)–(148, 138) → the grid: (96, 96)–(160, 160).
  ASSERT_TRUE(st.over_texture);
  // 160 - 96 = 64 on both axes.
  EXPECT_EQ(st.over_texture->width, 64u);
  EXPECT_EQ(st.over_texture->height, 64u);
  EXPECT_EQ(st.over_texture->texture->label(), "vistral-ui-over-scratch");
  ASSERT_FALSE(probe.painted->empty());
  // The painter's node at (130, 110) less the damage origin (96, 96) gives (34, 14).
  EXPECT_EQ(probe.painted->back(), (vistral_layout::Rect{130 - 96, 110 - 96, 10, 10})) << "moved to the over area";
  Image frame = h.presented();
  save(frame, "gpu-over-layer");
  EXPECT_TRUE(near(frame.at(116, 120), scene::pixel_of(kRed)));
  EXPECT_TRUE(near(frame.at(135, 115), scene::pixel_of(kBlue)));
  // Inside the damage rectangle but outside both nodes: the over texture is transparent there and
  // the background shows through.
  EXPECT_TRUE(near(frame.at(100, 100), scene::pixel_of(kDark)));
  EXPECT_EQ(st.gpu_passes, ui::GpuPasses::Yes);

  // A mark in the cached texture survives a frame that does not rasterise it again.
  const auto texture = st.over_texture->texture;
  // Texel (2, 2) of a texture placed at (96, 96) is pixel (98, 98) of the frame, where neither
  // node draws.
  poke(*texture, 2, 2, kMagentaTexel);
  const auto submitted = st.hal.queue->submitted();
  // Adds 0, so the view is built again and a full frame drawn, but the over scene comes out
  // identical.
  h.post(FakeMsg{"same", 0});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(st.over_texture->texture, texture);
  EXPECT_TRUE(near(h.presented().at(98, 98), kMagentaTexel)) << "composited from the cache, not rasterised";
  // A cache hit saves the rasterising, not the compositing, so the GPU passes are still submitted
  // next to the present.
  EXPECT_EQ(st.hal.queue->submitted(), submitted + 2);

  // Moving by a few pixels keeps the texture but changes the scene: rasterised again.
  x = 110.0F;
  // The grown box is now (102, 102)–(152, 138), which widens to the same (96, 96)–(160, 160), so
  // the size still fits.
  h.post(FakeMsg{"moved", 0});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(st.over_texture->texture, texture);
  frame = h.presented();
  EXPECT_TRUE(near(frame.at(98, 98), scene::pixel_of(kDark))) << "the mark is painted over";
  // Covered by the popup while it began at x = 106, and free now that it begins at 110: no trace
  // of the old position may stay.
  EXPECT_TRUE(near(frame.at(108, 120), scene::pixel_of(kDark)));
  EXPECT_TRUE(near(frame.at(112, 120), scene::pixel_of(kRed)));

  // A new size gets a new texture.
  w = 60.0F;
  // The popup reaches x = 170 and the painter's node 184; grown by 8 that is 192, so the width is
  // 192 - 96 = 96.
  h.post(FakeMsg{"wider", 0});
  ASSERT_TRUE(h.settle());
  EXPECT_NE(st.over_texture->texture, texture);
  EXPECT_EQ(st.over_texture->width, 96u);
  frame = h.presented();
  save(frame, "gpu-over-layer-wider");
  EXPECT_TRUE(near(frame.at(160, 120), scene::pixel_of(kRed)));
  EXPECT_TRUE(near(frame.at(175, 115), scene::pixel_of(kBlue)));

  // A frame without an over layer leaves the texture alone.
  const auto kept = st.over_texture->texture;
  script().view = [](const FakeState&) { return scene::standard_view(); };
  h.post(FakeMsg{"none", 0});
  ASSERT_TRUE(h.settle());
  // The pointer is kept for a later over layer; only gpu_passes says that this frame made no use
  // of it.
  EXPECT_EQ(st.over_texture->texture, kept);
  EXPECT_EQ(st.gpu_passes, ui::GpuPasses::No);
}

TEST_F(GpuStage, AnOverBoxOutsideTheFrameGetsAFrameSizedTexture) {
  OverProbe probe;
  // Both nodes lie beyond the 1200 × 640 frame, so the box has no part inside it and no damage
  // rectangle results.
  script().view = [&](const FakeState&) { return popup_view(probe, 1300.0F, 700.0F, 40.0F, 40.0F); };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  ASSERT_TRUE(st.over_texture);
  EXPECT_EQ(st.over_texture->width, 1200u);
  EXPECT_EQ(st.over_texture->height, 640u);
  ASSERT_FALSE(probe.painted->empty());
  // 1300 + 40 + 4 = 1344, the node's own coordinate with nothing taken off.
  EXPECT_EQ(probe.painted->back().x, 1344.0F) << "no damage rectangle: origin (0, 0)";
  EXPECT_TRUE(near(h.presented().at(600, 320), scene::pixel_of(kDark)));
}

TEST_F(GpuStage, OverLayersOfTheOverlayTreeComeOnTopOfTheMainOnes) {
  OverProbe probe;
  script().view = [&](const FakeState&) { return popup_view(probe, 200.0F, 200.0F, 100.0F, 100.0F); };
  script().overlay = [](const FakeState&) -> std::optional<FakeView> {
    // Shares (250, 250)–(300, 300) with the main popup, so the order of the two trees can be seen
    // there.
    return FakeView::make().style(fill()).children(
        FakeView::make().style(at(250, 250, 100, 100)).background(kOrange).over_layer(true));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  // (192, 192)–(358, 358) → (192, 192)–(384, 384).
  ASSERT_TRUE(st.over_texture);
  EXPECT_EQ(st.over_texture->width, 192u);
  EXPECT_EQ(st.over_texture->height, 192u);
  const Image frame = h.presented();
  save(frame, "gpu-over-layer-overlay");
  EXPECT_TRUE(near(frame.at(220, 220), scene::pixel_of(kRed)));
  // The point in the shared square: the overlay tree's orange has to win over the main tree's red.
  EXPECT_TRUE(near(frame.at(280, 280), scene::pixel_of(kOrange)));
  EXPECT_TRUE(near(frame.at(340, 340), scene::pixel_of(kOrange)));
}

// ---- Switches, each in a process of its own ----

// Probe: the popup drawn twice unchanged with a mark put into the cached texture in between; the
// texture's size, whether the mark survived, and the popup's pixel go to standard output.
TEST(Sonda, OverLayer) {
  // In an ordinary run this returns at once and passes; the body is for the child process that the
  // switch tests start.
  if (!sonda::es("over")) return;
  reset_fake_app();
  OverProbe probe;
  script().view = [&](const FakeState&) { return popup_view(probe, 18.0F, 18.0F, 24.0F, 44.0F); };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  if (st.over_texture) {
    // Each result is a line with its own tag, by which the parent process finds it.
    std::printf("TEX %ux%u\n", st.over_texture->width, st.over_texture->height);
    // Texel (0, 0) lands on pixel (0, 0) with the damage rectangle and with a full-frame texture
    // alike, since both begin at the frame's origin. One check serves every switch.
    poke(*st.over_texture->texture, 0, 0, kMagentaTexel);
  } else {
    std::printf("TEX none\n");
  }
  std::fflush(stdout);
  h.post(FakeMsg{"same", 0});
  ASSERT_TRUE(h.settle());
  const Image frame = h.presented();
  save(frame, "gpu-over-switch");
  // The second frame is unchanged, so the mark lasts only if the texture was not rasterised again.
  std::printf("MARK %s\n", near(frame.at(0, 0), kMagentaTexel) ? "kept" : "gone");
  std::printf("POPUP %s\n", near(frame.at(30, 40), scene::pixel_of(kRed))    ? "red"
                            : near(frame.at(30, 40), scene::pixel_of(kDark)) ? "background"
                                                                              : "other");
  // Printed before the move below, so it counts the calls of the first two frames only.
  std::printf("PAINTER %zu\n", probe.painted->size());
  std::printf("PASSES %d\n", static_cast<int>(st.gpu_passes));
  std::fflush(stdout);
  // Moved left by 4 pixels inside the same grid cells: same size, other coordinates.
  script().view = [&](const FakeState&) { return popup_view(probe, 14.0F, 18.0F, 24.0F, 44.0F); };
  // The box is now (6, 10)–(60, 70), which still widens to 64 × 96. Nothing is printed about this
  // frame; it is there for the debug trace.
  h.post(FakeMsg{"moved", 0});
  ASSERT_TRUE(h.settle());
}

TEST(GpuStageSwitches, EachSwitchChangesTheOverLayerAsItShould) {
  struct Case {
    const char* env;  // none for the defaults
    const char* texture;
    const char* mark;  // whether the second, unchanged frame was composited from the cache
    const char* popup;
    // The number behind the GpuPasses value: 1 when the frame recorded passes, 0 when it did not.
    const char* passes;
  };
  // The popup (18, 18)–(42, 62) and the painter's node (46, 18)–(56, 28), grown by 8: (10, 10)–(64, 70)
  // → (0, 0, 64, 96).
  const Case cases[] = {
      {nullptr, "64x96", "kept", "red", "1"},
      {"VISTRAL_OVER_FULLFRAME=1", "1200x640", "kept", "red", "1"},
      {"VISTRAL_OVER_NOCACHE=", "64x96", "gone", "red", "1"},
      {"VISTRAL_OVER_OFF=0", "none", "gone", "background", "0"},
  };
  // Each case gets a new process, so one switch can't reach the next case. VISTRAL_OVER_OFF=0
  // still turns the layer off: setting the variable is what counts, not the 0.
  for (const Case& c : cases) {
    std::vector<std::string> env;
    if (c.env != nullptr) env.emplace_back(c.env);
    const auto r = sonda::correr("Sonda.OverLayer", "over", env);
    const std::string what = c.env != nullptr ? c.env : "no switch";
    EXPECT_EQ(sonda::linea(r.out, "TEX "), c.texture) << what;
    EXPECT_EQ(sonda::linea(r.out, "MARK "), c.mark) << what;
    EXPECT_EQ(sonda::linea(r.out, "POPUP "), c.popup) << what;
    EXPECT_EQ(sonda::linea(r.out, "PASSES "), c.passes) << what;
    if (std::string_view(what).starts_with("VISTRAL_OVER_OFF")) {
      // Only this case has an exact count to expect; the others leave the number of painter calls
      // open.
      EXPECT_EQ(sonda::linea(r.out, "PAINTER "), "0") << "over painters are not called";
    }
  }
}

TEST(GpuStageSwitches, DebugOverTracesTheDamageRectangleAndTheCacheDecisions) {
  // The same probe, read this time through its standard error, where the trace is written.
  const auto r = sonda::correr("Sonda.OverLayer", "over", {"VISTRAL_DEBUG_OVER=1"});
  std::vector<std::string> recortes;
  std::vector<std::string> cache;
  for (const auto& l : lines_of(r.err)) {
    // Each of the probe's three frames leaves one line of each kind, the rectangle and the cache
    // decision, so the index is the frame.
    if (l.starts_with("[over] recorte ")) recortes.push_back(l);
    if (l.find(" scratch ") != std::string::npos && l.starts_with("[over] ")) cache.push_back(l);
  }
  ASSERT_EQ(recortes.size(), 3u) << r.err;
  // 64 × 96 is 6144 of the 768000 pixels of a 1200 × 640 frame, or 0.8%.
  EXPECT_EQ(recortes[0], "[over] recorte 64x96 en (0,0) — 0.8% del frame 1200x640");
  ASSERT_EQ(cache.size(), 3u) << r.err;
  // The first frame has nothing to compare with and is a miss. Only the start of the list of
  // changed streams is fixed here.
  EXPECT_TRUE(cache[0].starts_with("[over] falla   scratch 64x96 reusa=false cambió: path_tags,path_data,"))
      << cache[0];
  EXPECT_EQ(cache[1], "[over] ACIERTO scratch 64x96 reusa=true cambió: ninguno | ");
  // Moved left by 4: the same streams but for the path data, whose x coordinates moved.
  EXPECT_TRUE(cache[2].starts_with("[over] falla   scratch 64x96 reusa=false cambió: path_data")) << cache[2];
  // The painter's node moves from x = 18 + 24 + 4 = 46 to 14 + 24 + 4 = 42 and its right side from
  // 56 to 52; the trace shows each with its index in the path data.
  EXPECT_NE(cache[2].find("| [0] 46→42 [2] 56→52 "), std::string::npos) << cache[2];
}

}  // namespace
