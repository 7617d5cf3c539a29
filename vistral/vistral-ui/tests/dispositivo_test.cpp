// Recovery from a lost GPU device over the fake application on SDL's dummy driver: the rebuild
// and its retries, what the first frame after it draws, secondary windows, a late loss report of
// the replaced device, and the periodic simulated loss in a process of its own.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sonda.hpp"
#include "vistral_hal/gpu.hpp"
#include "vistral_hal/hal.hpp"
#include "vistral_hal/surface.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace gpu = vistral_hal::gpu;
using namespace vistral_ui_testing;

constexpr vc::Color kRed{0.90F, 0.10F, 0.10F, 1.0F};

class DeviceLoss : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  void TearDown() override {
    gpu::set_adapter_provider({});
    vistral_hal::DEVICE_PERDIDO_GLOBAL.store(false);
    reset_fake_app();
  }
};

// The warning lines written while `run` runs.
template <class F>
std::vector<std::string> warnings_of(F&& run) {
  testing::internal::CaptureStderr();
  run();
  return lines_of(testing::internal::GetCapturedStderr());
}

// Exactly one redraw event for the primary window, as the loop delivers it.
void redraw_event(Harness& h) {
  h.runtime().window_event(h.loop(), h.state().window->id(), events::redraw_requested());
}

bool contains(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

FakeView popup_view() {
  return FakeView::make().style(fill()).background(scene::kBackground).children(
      FakeView::make().style(at(200, 200, 60, 40)).background(kRed).over_layer(true));
}

TEST_F(DeviceLoss, ARebuildBeforeTheFirstResumeDoesNothing) {
  Harness h;
  ASSERT_FALSE(h.runtime().window_state);
  const auto lines = warnings_of([&] { h.runtime().rebuild_gpu_after_device_loss(); });
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(h.runtime().window_state);
  ASSERT_TRUE(h.settle()) << "the runtime starts normally afterwards";
  EXPECT_FALSE(h.state().device_lost);
}

TEST_F(DeviceLoss, AFailingRebuildWarnsOnEveryFrameUntilAnAdapterIsBack) {
  script().view = [](const FakeState&) { return scene::standard_view(); };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  const auto old_device = st.hal.device;
  gpu::set_adapter_provider([] { return std::vector<gpu::AdapterSpec>{}; });
  st.device_lost = true;  // as a lost acquisition leaves it
  const auto views = record().views;
  for (int frame = 0; frame < 3; ++frame) {
    const auto lines = warnings_of([&] { redraw_event(h); });
    ASSERT_EQ(lines.size(), 1u) << frame;
    EXPECT_EQ(lines[0],
              "vistral-ui: rebuild de device tras DeviceLost falló: no GPU adapter available; reintento al próximo frame");
    EXPECT_TRUE(st.device_lost) << frame;
    EXPECT_TRUE(h.loop().redraw_pending()) << frame;
    EXPECT_EQ(st.hal.device, old_device) << "the old stack stays in place";
    EXPECT_FALSE(st.surface->has_native_surface()) << "released for the new instance";
  }
  EXPECT_EQ(record().views, views) << "nothing is drawn while the device is lost";

  gpu::set_adapter_provider({});
  const auto lines = warnings_of([&] { redraw_event(h); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "vistral-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+0 "
                      "secundaria/s).");
  EXPECT_FALSE(st.device_lost);
  EXPECT_NE(st.hal.device, old_device);
  EXPECT_TRUE(h.loop().redraw_pending());
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(record().views, views + 1);
  const Image frame = h.presented();
  save_png(frame, frames_folder() / "device-loss-after-retries.png");
  EXPECT_TRUE(near(frame.at(210, 170), scene::pixel_of(scene::kFilledColour)));
}

TEST_F(DeviceLoss, AfterALossTheFirstFrameIsFullAndTheOverLayerIsRasterisedAgain) {
  script().view = [](const FakeState&) { return popup_view(); };
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  ASSERT_TRUE(st.over_texture);
  const auto old_texture = st.over_texture->texture;
  const auto old_device = st.hal.device;
  const auto old_generation = old_device->generation();
  // A mark in the old texture would show if the old texture were composited again.
  std::memcpy(old_texture->row(10) + 10 * 4, std::array<std::uint8_t, 4>{255, 0, 255, 255}.data(), 4);

  // The device goes: the next present notices and holds the frame back, the acquisition after it
  // reports the loss, and the window event's rebuild replaces the stack.
  std::vector<std::string> lines =
      warnings_of([&] { old_device->lose(gpu::DeviceLostReason::Unknown, "driver reset"); });
  EXPECT_TRUE(contains(lines, "vistral-hal: DEVICE PERDIDO (Unknown): driver reset"));
  lines = warnings_of([&] {
    h.redraw();
    h.redraw();
  });
  EXPECT_TRUE(contains(lines, "vistral-hal: device perdido — no presento este frame"));
  EXPECT_TRUE(contains(lines, "stack GPU reconstruido tras DeviceLost")) << testing::PrintToString(lines);
  EXPECT_FALSE(st.device_lost);
  EXPECT_FALSE(st.over_texture) << "the texture of the lost device is dropped";
  EXPECT_FALSE(st.over_fingerprint);
  EXPECT_FALSE(st.render_cache);
  EXPECT_EQ(st.gpu_passes, ui::GpuPasses::Undetermined);
  EXPECT_GT(st.hal.device->generation(), old_generation);

  const auto views = record().views;
  ASSERT_TRUE(h.settle());
  EXPECT_EQ(record().views, views + 1) << "the first frame after the rebuild is a full one";
  ASSERT_TRUE(st.over_texture);
  EXPECT_NE(st.over_texture->texture, old_texture);
  const Image frame = h.presented();
  save_png(frame, frames_folder() / "device-loss-over-layer.png");
  EXPECT_TRUE(near(frame.at(230, 220), scene::pixel_of(kRed)));
  EXPECT_TRUE(near(frame.at(202, 202), scene::pixel_of(kRed))) << "rasterised anew, without the old mark";

  // Replaced once more while it still works (as after eight failed acquisitions), that device's
  // late loss report leaves the newer one alone.
  const auto replaced = st.hal.device;
  st.device_lost = true;
  lines = warnings_of([&] { redraw_event(h); });
  EXPECT_TRUE(contains(lines, "stack GPU reconstruido tras DeviceLost")) << testing::PrintToString(lines);
  ASSERT_NE(st.hal.device, replaced);
  ASSERT_TRUE(h.settle());
  lines = warnings_of([&] { replaced->lose(gpu::DeviceLostReason::Destroyed, "late"); });
  EXPECT_TRUE(contains(lines, "DEVICE PERDIDO (Destroyed): late"));
  EXPECT_FALSE(vistral_hal::DEVICE_PERDIDO_GLOBAL.load());
  const auto frames = record().views;
  lines = warnings_of([&] {
    h.redraw();
    h.redraw();
  });
  EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
  EXPECT_FALSE(st.device_lost);
  EXPECT_EQ(record().views, frames + 2) << "both frames drawn and presented";
  EXPECT_TRUE(near(h.presented().at(230, 220), scene::pixel_of(kRed)));
}

TEST_F(DeviceLoss, SecondaryWindowsGetNewSurfacesAndOneThatFailsKeepsItsOld) {
  Harness h;
  ASSERT_TRUE(h.settle());
  // The new adapter takes textures up to 512 pixels: a small primary window and a small
  // secondary fit, a large secondary does not.
  SDL_SetWindowSize(h.state().window->sdl(), 400, 300);
  ASSERT_TRUE(h.settle());
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"small", 1, 320, 200}});
  h.runtime().user_event(h.loop(), ui::UserEvent{ui::UserEvent::OpenWindow{"large", 2, 600, 400}});
  ASSERT_TRUE(h.settle());
  auto& windows = h.runtime().secondary_windows;
  ASSERT_EQ(windows.size(), 2u);
  const auto small_native = windows[0].surface->native_surface();
  const auto large_native = windows[1].surface->native_surface();
  ASSERT_TRUE(small_native && large_native);

  gpu::AdapterSpec limited = gpu::software_adapter();
  limited.limits.max_texture_dimension_2d = 512;
  gpu::set_adapter_provider([limited] { return std::vector<gpu::AdapterSpec>{limited}; });
  h.state().device_lost = true;
  const auto lines = warnings_of([&] { redraw_event(h); });
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with(
      "vistral-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: create_surface failed:"))
      << lines[0];
  EXPECT_EQ(lines[1], "vistral-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+2 "
                      "secundaria/s).");
  EXPECT_FALSE(h.state().device_lost);
  EXPECT_NE(windows[0].surface->native_surface(), small_native);
  EXPECT_TRUE(windows[0].surface->has_native_surface());
  EXPECT_FALSE(windows[0].render_cache);
  EXPECT_FALSE(windows[1].surface->has_native_surface()) << "released before the failed attempt, kept as it was";
  EXPECT_EQ(h.state().surface->configuration().width, 400u);
}

// Probe: the standard view, then one redraw event at a time; for each, whether the stack was
// rebuilt and whether the frame shows the filled box.
TEST(Sonda, SimulatedLoss) {
  if (!sonda::es("simulada")) return;
  reset_fake_app();
  script().view = [](const FakeState&) { return scene::standard_view(); };
  Harness h;
  ASSERT_TRUE(h.settle());
  for (int i = 0; i < 7; ++i) {
    const auto lines = warnings_of([&] { redraw_event(h); });
    const bool rebuilt = contains(lines, "stack GPU reconstruido tras DeviceLost");
    const bool shown = !rebuilt && near(h.presented().at(210, 170), scene::pixel_of(scene::kFilledColour));
    std::printf("FRAME %d %s\n", i + 2, rebuilt ? "rebuilt" : shown ? "shown" : "other");
  }
  std::fflush(stdout);
}

TEST(DeviceLossSimulated, EveryThirdAcquisitionLosesTheDeviceAndTheFramesBetweenPresent) {
  const auto r = sonda::correr("Sonda.SimulatedLoss", "simulada", {"VISTRAL_SIMULATE_DEVICE_LOSS=3"});
  std::vector<std::string> frames;
  for (const auto& l : lines_of(r.out))
    if (l.starts_with("FRAME ")) frames.push_back(l);
  // The first frame is the one the resume asks for.
  EXPECT_EQ(frames, (std::vector<std::string>{"FRAME 2 shown", "FRAME 3 rebuilt", "FRAME 4 shown", "FRAME 5 shown",
                                              "FRAME 6 rebuilt", "FRAME 7 shown", "FRAME 8 shown"}))
      << r.out << r.err;
}

}  // namespace
