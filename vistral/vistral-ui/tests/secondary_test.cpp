// Secondary windows whose surface is covered, lost or failing, and the redraws a message from one
// of them brings.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "vistral_hal/gpu.hpp"
#include "vistral_hal/surface.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace pl = vistral_ui::platform;
namespace gpu = vistral_hal::gpu;
using namespace vistral_ui_testing;

// A presentation surface that answers each acquisition with the status queued (Good when none is)
// and counts what is presented to it.
class QueuedSurface final : public gpu::NativeSurface {
 public:
  // Used up from the front, one for each acquisition.
  std::deque<gpu::SurfaceStatus> statuses;
  int presents = 0;

 protected:
  gpu::SurfaceCapabilities capabilities() const override {
    gpu::SurfaceCapabilities caps;
    caps.formats = {gpu::TextureFormat::Bgra8UnormSrgb};
    caps.present_modes = {gpu::PresentMode::Immediate};
    caps.alpha_modes = {gpu::AlphaMode::Opaque};
    return caps;
  }
  std::optional<std::string> do_configure(const gpu::SurfaceConfiguration&) override { return std::nullopt; }
  gpu::SurfaceTexture acquire_texture(const gpu::SurfaceConfiguration& config) override {
    // The status is copied before the queue drops it, and an empty queue is never read.
    const gpu::SurfaceStatus status = statuses.empty() ? gpu::SurfaceStatus::Good : statuses.front();
    if (!statuses.empty()) statuses.pop_front();
    // Only Good carries a texture; the others leave it null.
    if (status != gpu::SurfaceStatus::Good) return {status, nullptr};
    gpu::TextureDescriptor d;
    d.label = "cola";
    d.width = config.width;
    d.height = config.height;
    d.format = config.format;
    return {status, std::make_shared<gpu::Texture>(d, true)};
  }
  void present_texture(gpu::Texture&, const gpu::SurfaceConfiguration&) override { ++presents; }
};

// The fake application with secondary window 7 open on a queued surface, its first frame drawn.
class SecondaryTest : public ::testing::Test {
 protected:
  // The order matters. The window first opens and settles on the surface the runtime made for it,
  // then the queued one takes its place, and one frame drawn by hand brings `presents` to 1. Every
  // test counts from there. The last settle leaves no redraw pending, so one seen later was caused
  // by the test.
  void SetUp() override {
    reset_fake_app();
    h = std::make_unique<Harness>();
    ASSERT_TRUE(h->settle());
    h->runtime().user_event(h->loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"segunda", 7, 300, 200}});
    ASSERT_TRUE(h->settle());
    ASSERT_EQ(h->runtime().secondary_windows.size(), 1u);
    ui::SecondaryState& s = secondary();
    auto ws = vistral_hal::WindowSurface::from_surface(h->state().hal, s.window->surface_target(), surface);
    ASSERT_TRUE(ws.has_value());
    s.surface.reset();
    s.surface.emplace(std::move(*ws));
    h->runtime().render_secondary(0);
    ASSERT_EQ(surface->presents, 1);
    ASSERT_TRUE(h->settle());
  }
  // The harness goes first, so the runtime is gone before the script and record it uses are
  // cleared.
  void TearDown() override {
    h.reset();
    reset_fake_app();
  }
  // Looked up afresh on each call, because a reference kept by a test would not survive changes to
  // the list. Index 0 is window 7, the only one open.
  ui::SecondaryState& secondary() { return h->runtime().secondary_windows[0]; }

  std::unique_ptr<Harness> h;
  // Shared with the window's surface, so the count can still be read after the window has let go
  // of it.
  std::shared_ptr<QueuedSurface> surface = std::make_shared<QueuedSurface>();
};

TEST_F(SecondaryTest, AnOccludedSurfaceDrawsNothingAndAsksForNothing) {
  const vc::Mounted* before = &secondary().render_cache->main;
  // The count is taken now, since the cached frame it comes from could be replaced by the call
  // under test.
  const std::size_t nodes = before->nodes.size();
  surface->statuses.push_back(gpu::SurfaceStatus::Occluded);
  h->runtime().render_secondary(0);
  // Still the one frame from SetUp: the covered one was not presented.
  EXPECT_EQ(surface->presents, 1);
  EXPECT_FALSE(h->loop().redraw_pending());
  ASSERT_TRUE(secondary().render_cache);
  EXPECT_EQ(secondary().render_cache->main.nodes.size(), nodes) << "the last frame stays for input";
  EXPECT_FALSE(h->state().device_lost);
}

TEST_F(SecondaryTest, ALostSurfaceMarksTheSharedStackLostAndAsksBothWindowsForAFrame) {
  // Takes the underlying surface away while the window still holds its wrapper, so the next frame
  // finds nothing to draw to.
  secondary().surface->soltar_vk_surface();
  h->runtime().render_secondary(0);
  EXPECT_EQ(surface->presents, 1);
  // Secondary windows draw with the stack kept in the primary window's state, so the loss is
  // marked there and not on the window that met it.
  EXPECT_TRUE(h->state().device_lost) << "the primary window's redraw rebuilds the stack for every window";
  EXPECT_TRUE(h->loop().redraw_pending());
  // Both windows were asked for a frame. The rebuild of the stack is not what is tested here: the
  // secondary window gets a working surface again by hand, and the primary one draws in full.
  auto fresh = std::make_shared<QueuedSurface>();
  auto ws = vistral_hal::WindowSurface::from_surface(h->state().hal, secondary().window->surface_target(), fresh);
  ASSERT_TRUE(ws.has_value());
  secondary().surface.reset();
  secondary().surface.emplace(std::move(*ws));
  // Left set, it would make the primary window's redraw rebuild the stack, surfaces included, and
  // replace the one just put in.
  h->state().device_lost = false;
  h->state().invalidar_render();
  // A full frame asks for the view, so growth in this count shows that the primary window got its
  // redraw; `fresh` shows the same for the secondary one.
  const std::size_t main_views = record().views;
  h->pump();
  EXPECT_GT(record().views, main_views);
  EXPECT_EQ(fresh->presents, 1);
}

TEST_F(SecondaryTest, AnotherFailureReconfiguresAndTriesAgain) {
  // Only one failure is queued, so the retry finds the queue empty and gets Good. `presents` stays
  // at 1 for the failed frame and reaches 2 after settling.
  surface->statuses.push_back(gpu::SurfaceStatus::Timeout);
  h->runtime().render_secondary(0);
  EXPECT_EQ(surface->presents, 1);
  EXPECT_FALSE(h->state().device_lost);
  ASSERT_TRUE(h->loop().redraw_pending());
  ASSERT_TRUE(h->settle());
  EXPECT_EQ(surface->presents, 2) << "the frame asked for came";
}

TEST_F(SecondaryTest, AMessageFromItRedrawsTheMainWindowAndItselfOnlyWhenAsked) {
  // The model is updated before the call returns; only the drawing waits for the loop.
  h->runtime().dispatch_model(vc::AnyMsg(FakeMsg{"uno", 1}));
  EXPECT_EQ(h->state().model_ref().get<FakeState>().counter, 1);
  EXPECT_TRUE(h->loop().redraw_pending());
  EXPECT_FALSE(h->state().render_cache) << "the main window's last frame no longer shows the state";
  EXPECT_EQ(surface->presents, 1) << "dispatching alone leaves secondary windows alone";
  ASSERT_TRUE(h->settle());
  EXPECT_EQ(surface->presents, 1) << "and the main window's frame does not redraw them";

  // Does both at once: the counter goes from 1 to 2, and the secondary frame is presented inside
  // the call, without pumping. The main window's redraw is again only asked for.
  h->runtime().dispatch_and_render_secondary(0, vc::AnyMsg(FakeMsg{"dos", 1}));
  EXPECT_EQ(h->state().model_ref().get<FakeState>().counter, 2);
  EXPECT_EQ(surface->presents, 2);
  EXPECT_TRUE(h->loop().redraw_pending());

  // An index no longer valid (its window gone) only dispatches.
  h->runtime().dispatch_and_render_secondary(3, vc::AnyMsg(FakeMsg{"tres", 1}));
  EXPECT_EQ(h->state().model_ref().get<FakeState>().counter, 3);
  EXPECT_EQ(surface->presents, 2);
}

// GPU callbacks of a secondary window's view: called with the frame's target, their node's
// rectangle and the frame's size, and submitted in one command buffer only when one ran.
TEST(SecondaryGpu, CallbacksDrawOverTheFrameInOneSubmission) {
  // Reset by hand here and at the end, since this test does not use the fixture.
  reset_fake_app();
  struct Call {
    vistral_layout::Rect rect;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  auto calls = std::make_shared<std::vector<Call>>();
  bool with_gpu = false;
  // The hook reads `with_gpu` on each frame, so flipping the flag changes the next view without
  // reopening the window.
  script().view_window = [&](const FakeState&, std::uint64_t) {
    auto root = FakeView::make().style(fill()).background(vc::Color{0.0F, 0.0F, 1.0F, 1.0F});
    if (!with_gpu) return root;
    return std::move(root).children(FakeView::make().style(at(20, 30, 40, 50)).gpu_paint(
        [calls](gpu::Device&, gpu::Queue&, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                vistral_layout::Rect rect, std::uint32_t w, std::uint32_t hh) {
          // Noted when the callback is called, apart from the drawing it records, so the arguments
          // can be checked on their own.
          calls->push_back({rect, w, hh});
          // The recorded work takes the texture and the rectangle by value, so it does not depend
          // on the callback's arguments still being there when it runs.
          encoder.record("prueba", [tex = target.texture, rect] {
            const Rgba red{255, 0, 0, 255};
            for (auto y = static_cast<std::uint32_t>(rect.y); y < static_cast<std::uint32_t>(rect.y + rect.height); ++y)
              for (auto x = static_cast<std::uint32_t>(rect.x); x < static_cast<std::uint32_t>(rect.x + rect.width); ++x)
                std::memcpy(tex->row(y) + static_cast<std::size_t>(x) * 4, red.data(), 4);
          });
        }));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"gpu", 9, 200, 150}});
  ASSERT_TRUE(h.settle());
  const gpu::Queue& queue = *h.state().hal.queue;

  // The number of submissions a plain frame needs is measured, not assumed; the frame with a
  // callback must then need exactly one more.
  auto before = queue.submitted();
  h.runtime().render_secondary(0);
  const auto plain = queue.submitted() - before;
  // No node has a callback yet, so the extra submission must not happen for this frame.
  EXPECT_TRUE(calls->empty());

  with_gpu = true;
  before = queue.submitted();
  h.runtime().render_secondary(0);
  EXPECT_EQ(queue.submitted() - before, plain + 1) << "one command buffer more: the callbacks'";
  ASSERT_EQ(calls->size(), 1u);
  // The node sits at (20, 30) in a root that fills the window, so its rectangle is the same in
  // window coordinates. The size passed along is that of the whole 200 by 150 frame, not of the
  // node.
  EXPECT_EQ(calls->at(0).rect, (vistral_layout::Rect{20, 30, 40, 50}));
  EXPECT_EQ(calls->at(0).width, 200u);
  EXPECT_EQ(calls->at(0).height, 150u);
  const Image shown = window_pixels(*h.runtime().secondary_windows[0].window);
  EXPECT_EQ(save_png(shown, frames_folder() / "secundaria-gpu.png"), "");
  // The red covers x from 20 up to 60 and y from 30 up to 80, so (40, 50) lies inside. (100, 100)
  // lies outside and must keep the root's blue, which shows that the callback's work did not clear
  // the frame.
  EXPECT_TRUE(near(shown.at(40, 50), Rgba{255, 0, 0, 255})) << "drawn over the rasterised frame";
  EXPECT_TRUE(near(shown.at(100, 100), Rgba{0, 0, 255, 255}));
  // The view hook refers to locals of this test, so it is cleared before they go.
  reset_fake_app();
}

}  // namespace
