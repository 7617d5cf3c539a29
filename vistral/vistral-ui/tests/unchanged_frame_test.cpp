// Frames the window already shows: a full frame whose scene hashes like the last presented one,
// at the same size, with nothing drawn over it on the GPU and nothing moving, ends after its
// fingerprint; and a message the application calls inert leaves the last frame standing. Each
// test paints a mark straight into the window's pixels after a presented frame: a frame that is
// presented covers it, one that is skipped leaves it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace vr = vistral_raster;
using namespace vistral_ui_testing;

const vc::Color kBar{0.2F, 0.9F, 0.9F, 1.0F};
constexpr float kBarX = 600.0F;  // the bar's place when the counter is 0
const Rgba kMark{255, 0, 255, 255};
constexpr int kMarkX = 900;
constexpr int kMarkY = 500;

class UnchangedFrame : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }
};

// The standard frame's background and filled box with a bar that stands at kBarX plus the
// counter (a "playhead"), and `extra` above them.
FakeView with_bar(const FakeState& s, std::vector<FakeView> extra = {}) {
  const scene::Box& f = scene::kFilled;
  std::vector<FakeView> kids;
  kids.push_back(FakeView::make().style(at(f.x, f.y, f.w, f.h)).background(scene::kFilledColour));
  kids.push_back(
      FakeView::make().style(at(kBarX + static_cast<float>(s.counter), 60.0F, 4.0F, 500.0F)).background(kBar));
  for (auto& v : extra) kids.push_back(std::move(v));
  return FakeView::make().style(fill()).background(scene::kBackground).children(std::move(kids));
}

// A magenta square painted into the window's pixels, behind the runtime's back.
void paint_mark(Harness& h) {
  SDL_Surface* s = SDL_GetWindowSurface(h.state().window->sdl());
  ASSERT_NE(s, nullptr);
  const SDL_Rect r{kMarkX - 10, kMarkY - 10, 20, 20};
  ASSERT_EQ(SDL_FillRect(s, &r, SDL_MapRGB(s->format, kMark[0], kMark[1], kMark[2])), 0);
}

bool mark_shown(Harness& h) { return near(h.presented().at(kMarkX, kMarkY), kMark); }

std::uint64_t skipped() { return ui::eventloop::OMITIDOS.load(); }

TEST_F(UnchangedFrame, TenUnchangedFramesLeaveThePixelsAndTheNextChangeIsDrawn) {
  script().view = [](const FakeState& s) { return with_bar(s); };
  Harness h;
  ASSERT_TRUE(h.settle());
  const Image first = h.presented();
  ASSERT_TRUE(near(first.at(static_cast<int>(kBarX) + 2, 300), scene::pixel_of(kBar)));
  paint_mark(h);

  const auto before = skipped();
  const auto views = record().views;
  for (int i = 0; i < 10; ++i) {
    h.post(FakeMsg{"tick", 0});
    ASSERT_TRUE(h.settle());
  }
  EXPECT_EQ(record().views, views + 10) << "each message still builds its frame";
  EXPECT_EQ(skipped(), before + 10);
  EXPECT_TRUE(mark_shown(h)) << "an unchanged frame presents nothing";
  ASSERT_TRUE(h.state().render_cache) << "input still finds the last frame's tree";
  EXPECT_EQ(h.state().gpu_passes, ui::GpuPasses::No);

  // The playhead moves: that frame is drawn whole, over the mark.
  h.post(FakeMsg{"move", 40});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(skipped(), before + 10);
  const Image moved = h.presented();
  EXPECT_EQ(save_png(moved, frames_folder() / "unchanged-frame-playhead-moved.png"), "");
  EXPECT_FALSE(near(moved.at(kMarkX, kMarkY), kMark));
  EXPECT_TRUE(near(moved.at(kMarkX, kMarkY), scene::pixel_of(scene::kBackground)));
  EXPECT_TRUE(near(moved.at(static_cast<int>(kBarX) + 42, 300), scene::pixel_of(kBar)));
  EXPECT_TRUE(near(moved.at(static_cast<int>(kBarX) + 2, 300), scene::pixel_of(scene::kBackground)));
  EXPECT_TRUE(near(moved.at(210, 170), scene::pixel_of(scene::kFilledColour)));
}

TEST_F(UnchangedFrame, AnExposureAfterASkippedFrameShowsTheKeptScene) {
  script().view = [](const FakeState& s) { return with_bar(s); };
  Harness h;
  ASSERT_TRUE(h.settle());
  const Image first = h.presented();
  h.post(FakeMsg{"tick", 0});
  ASSERT_TRUE(h.settle());
  paint_mark(h);
  const auto retained = ui::eventloop::RETENIDOS.load();
  h.redraw();
  EXPECT_EQ(ui::eventloop::RETENIDOS.load(), retained + 1) << "the fast path";
  const Image again = h.presented();
  EXPECT_FALSE(near(again.at(kMarkX, kMarkY), kMark));
  EXPECT_EQ(again.rgba, first.rgba);
  // The fast path forgets the fingerprint: the next full frame is drawn even when unchanged.
  paint_mark(h);
  const auto before = skipped();
  h.post(FakeMsg{"tick", 0});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(skipped(), before);
  EXPECT_FALSE(mark_shown(h));
}

// Frames whose scene hashes like the last one and that are drawn all the same.
TEST_F(UnchangedFrame, FramesWithGpuWorkANewSizeOrGpuWorkBeforeAreDrawn) {
  struct Case {
    std::string name;
    // The extra nodes of the frame after the counter is `counter` (the scene never changes).
    std::function<std::vector<FakeView>(std::int64_t counter)> extra;
    bool resize = false;
  };
  const auto glass = [](bool on) {
    std::vector<FakeView> out;
    auto v = FakeView::make().style(at(700, 100, 80, 80));
    if (on) v = std::move(v).backdrop_blur(4.0F);
    out.push_back(std::move(v));
    return out;
  };
  const std::vector<Case> cases = {
      {"a backdrop blur", [&](std::int64_t) { return glass(true); }},
      {"the frame after a backdrop blur", [&](std::int64_t c) { return glass(c == 0); }},
      {"an over painter",
       [](std::int64_t) {
         std::vector<FakeView> out;
         out.push_back(FakeView::make().style(at(700, 100, 80, 80)).paint_over(
             [](vr::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect r) {
               scene.fill(vr::FillRule::NonZero, vr::Affine::identity(), vr::Color{0.9F, 0.1F, 0.1F, 1.0F},
                          std::nullopt, vr::Rect{r.x, r.y, r.x + r.width, r.y + r.height});
             }));
         return out;
       }},
      {"a GPU callback",
       [](std::int64_t) {
         std::vector<FakeView> out;
         out.push_back(FakeView::make().style(at(700, 100, 80, 80)).gpu_paint(
             [](vistral_hal::gpu::Device&, vistral_hal::gpu::Queue&, vistral_hal::gpu::CommandEncoder&,
                const vistral_hal::gpu::TextureView&, vistral_layout::Rect, std::uint32_t, std::uint32_t) {}));
         return out;
       }},
      {"a new size", [](std::int64_t) { return std::vector<FakeView>{}; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_fake_app();
    script().view = [&c](const FakeState& s) { return with_bar(FakeState{0, {}, {}}, c.extra(s.applied.size())); };
    Harness h;
    ASSERT_TRUE(h.settle());
    paint_mark(h);
    const auto before = skipped();
    if (c.resize) SDL_SetWindowSize(h.state().window->sdl(), 1100, 600);
    h.post(FakeMsg{"tick", 0});
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(skipped(), before);
    EXPECT_FALSE(mark_shown(h));
    EXPECT_TRUE(near(h.presented().at(210, 170), scene::pixel_of(scene::kFilledColour)));
  }
}

TEST_F(UnchangedFrame, AnInertMessageIsAppliedAndKeepsTheLastFrame) {
  script().view = [](const FakeState& s) { return with_bar(s); };
  script().inert = [](const FakeState&, const FakeMsg& m) { return m.tag == "quieto"; };
  Harness h;
  ASSERT_TRUE(h.settle());
  paint_mark(h);
  const auto views = record().views;
  const auto before = skipped();
  const vc::MountedNode* tree = h.state().render_cache->main.nodes.data();
  for (int i = 0; i < 10; ++i) h.post(FakeMsg{"quieto", 0});
  ASSERT_TRUE(h.settle());
  ASSERT_EQ(record().updates.size(), 10u) << "an inert message still reaches update";
  EXPECT_EQ(record().views, views) << "no frame is built for it";
  EXPECT_EQ(skipped(), before);
  ASSERT_TRUE(h.state().render_cache);
  EXPECT_EQ(h.state().render_cache->main.nodes.data(), tree) << "the last frame's tree stays for input";
  EXPECT_TRUE(mark_shown(h));

  // What update did to the state still shows with the next frame.
  h.post(FakeMsg{"move", 40});
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(record().views, views + 1);
  EXPECT_FALSE(mark_shown(h));
  EXPECT_TRUE(near(h.presented().at(static_cast<int>(kBarX) + 42, 300), scene::pixel_of(kBar)));
}

}  // namespace
