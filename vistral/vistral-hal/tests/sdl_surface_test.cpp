/*
 * Runs WindowSurface against real SDL windows on SDL's dummy video driver and reads the presented
 * pixels back from the window's own surface. A test opens a window, creates a surface for it,
 * acquires a frame, fills the target and presents it. The fixture brings SDL and a Hal up before
 * the test and takes the window down before SDL. Resizing, hidden windows and pacing to the
 * display are covered as well.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>

#include "hal_support.hpp"
#include "vistral_hal/raster.hpp"
#include "vistral_hal/surface.hpp"

namespace {

using namespace vistral_hal;

// Test members are gone before TearDown runs, so surfaces and frames made in a test body do not
// outlive SDL. The fixture keeps its own reference to the window and drops it there.
class SdlSurfaceTest : public ::testing::Test {
 protected:
  // The driver name must be in the environment before SDL_Init, which is when SDL picks its video
  // driver; the dummy one needs no display.
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    DEVICE_PERDIDO_GLOBAL = false;
    auto h = Hal::new_inner();
    ASSERT_TRUE(h.has_value());
    hal = std::move(*h);
  }
  void TearDown() override {
    // The window goes first, because SDL_Quit shuts down the video subsystem it belongs to.
    window.reset();
    SDL_Quit();
  }

  std::shared_ptr<SdlWindow> open(int w, int h, Uint32 flags = SDL_WINDOW_SHOWN) {
    SDL_Window* sdl = SDL_CreateWindow("vistral-hal", 0, 0, w, h, flags);
    EXPECT_NE(sdl, nullptr) << SDL_GetError();
    window = std::make_shared<SdlWindow>(sdl, true);
    return window;
  }

  // These members are constructed before SetUp runs, so Hal::new_inner and the surfaces created
  // later see the three variables as unset.
  hal_test::EnvVar color{"VISTRAL_COLOR", std::nullopt};
  hal_test::EnvVar mode{"VISTRAL_PRESENT_MODE", std::nullopt};
  hal_test::EnvVar sim{VAR_SIMULATE_DEVICE_LOSS, std::nullopt};
  Hal hal;
  std::shared_ptr<SdlWindow> window;
};

// Returns four bytes in memory order and assumes 32-bit pixels. Rows are found through pitch,
// since a row may be longer than its pixels. The coordinates are not checked. The SDL surface
// belongs to the window and goes stale on a resize, so it is fetched anew on each call.
std::array<std::uint8_t, 4> window_pixel(SDL_Window* w, int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(w);
  const std::uint8_t* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(SdlSurfaceTest, PresentsAFrameDrawnByTheRasteriser) {
  auto w = open(64, 48);
  auto ws = WindowSurface::create(hal, w);
  ASSERT_TRUE(ws.has_value()) << ws.error().to_string();
  EXPECT_EQ(ws->configuration().format, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(ws->configuration().present_mode, gpu::PresentMode::Fifo);
  EXPECT_EQ(ws->configuration().alpha_mode, gpu::AlphaMode::Opaque);
  EXPECT_EQ(ws->configuration().width, 64u);

  auto renderer = vistral_raster::Renderer::create();
  ASSERT_TRUE(renderer.has_value());
  vistral_raster::Scene scene;
  scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine{}, vistral_raster::Color{1, 0, 0, 1},
             std::nullopt, vistral_raster::Rect{8, 8, 24, 24});
  auto frame = ws->acquire();
  ASSERT_TRUE(frame.has_value()) << frame.error().to_string();
  ASSERT_TRUE(render(*renderer, hal, scene, *frame, {0, 0, 1, 1}).has_value());
  ws->present(std::move(*frame), hal);

  SDL_Surface* s = SDL_GetWindowSurface(w->sdl());
  // The byte positions used below hold for this 32-bit format on a little-endian machine, so the
  // format is checked before the pixels are.
  ASSERT_EQ(s->format->format, SDL_PIXELFORMAT_RGB888);
  // Blue outside the filled square, red inside; the window's bytes are B, G, R, X.
  const auto outside = window_pixel(w->sdl(), 2, 2);
  const auto inside = window_pixel(w->sdl(), 16, 16);
  EXPECT_EQ(outside[0], 255);
  EXPECT_EQ(outside[2], 0);
  EXPECT_EQ(inside[0], 0);
  EXPECT_EQ(inside[2], 255);
}

TEST_F(SdlSurfaceTest, HiddenWindowIsOccluded) {
  auto w = open(16, 16, SDL_WINDOW_HIDDEN);
  auto ws = WindowSurface::create(hal, w);
  ASSERT_TRUE(ws.has_value());
  auto frame = ws->acquire();
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error().kind(), SurfaceError::Kind::Occluded);
  // Showing the window is enough: the same surface delivers a frame again without being rebuilt.
  SDL_ShowWindow(w->sdl());
  EXPECT_TRUE(ws->acquire().has_value());
}

TEST_F(SdlSurfaceTest, ResizedWindowPresentsAtItsNewSize) {
  // Replaces the fixture's unset value and must come before create, which chooses the present
  // mode. It also spares this test the wait for a blank.
  hal_test::EnvVar immediate("VISTRAL_PRESENT_MODE", "immediate");
  auto w = open(32, 32);
  auto ws = WindowSurface::create(hal, w);
  ASSERT_TRUE(ws.has_value());
  EXPECT_EQ(ws->configuration().present_mode, gpu::PresentMode::Immediate);
  SDL_SetWindowSize(w->sdl(), 80, 20);
  // SDL already knows the new size, but the surface learns it through resize, so the runtime has
  // to pass it on.
  const auto size = w->inner_size();
  ws->resize(size.width, size.height);
  EXPECT_EQ(ws->configuration().width, 80u);
  auto frame = ws->acquire();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 80u);
  EXPECT_EQ(frame->swapchain_view.width(), 80u);
  // Texels are written through row(y), in R, G, B, A order.
  auto* t = frame->target_view.texture.get();
  for (std::uint32_t y = 0; y < t->height(); ++y)
    for (std::uint32_t x = 0; x < t->width(); ++x) {
      std::uint8_t* p = t->row(y) + 4 * x;
      p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 255;
    }
  ws->present(std::move(*frame), hal);
  // The last pixel of the 80x20 window, so a present that stopped at the old 32x32 size would miss
  // it. The target holds red first and the window blue first, hence 30 comes back where 10 was
  // written.
  const auto px = window_pixel(w->sdl(), 79, 19);
  EXPECT_EQ(px[0], 30);
  EXPECT_EQ(px[1], 20);
  EXPECT_EQ(px[2], 10);
}

TEST_F(SdlSurfaceTest, WindowResizedBeforeTheSurfaceStillPresentsTheOverlap) {
  hal_test::EnvVar immediate("VISTRAL_PRESENT_MODE", "immediate");
  auto w = open(16, 16);
  auto ws = WindowSurface::create(hal, w);
  ASSERT_TRUE(ws.has_value());
  SDL_SetWindowSize(w->sdl(), 24, 8);  // the runtime has not called resize yet
  auto frame = ws->acquire();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 16u);
  auto* t = frame->target_view.texture.get();
  for (std::uint32_t y = 0; y < t->height(); ++y)
    for (std::uint32_t x = 0; x < t->width(); ++x) {
      std::uint8_t* p = t->row(y) + 4 * x;
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
    }
  ws->present(std::move(*frame), hal);
  // The surface is 16x16 and the window 24x8, so the common area is 16x8 and (15, 7) is its last
  // pixel.
  const auto px = window_pixel(w->sdl(), 15, 7);
  EXPECT_EQ(px[0], 50);
  EXPECT_EQ(px[1], 100);
  EXPECT_EQ(px[2], 200);
}

TEST_F(SdlSurfaceTest, FifoWaitsForTheNextVirtualBlank) {
  auto w = open(8, 8);
  auto ws = WindowSurface::create(hal, w);
  ASSERT_TRUE(ws.has_value());
  ASSERT_EQ(ws->configuration().present_mode, gpu::PresentMode::Fifo);
  auto first = ws->acquire();
  ASSERT_TRUE(first.has_value());
  ws->present(std::move(*first), hal);
  // The first present lies outside the measurement. Timing can begin partway through a blank
  // period, so of the three waits two are sure to be whole: twice 16.7 ms gives the 33 ms limit.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    auto f = ws->acquire();
    ASSERT_TRUE(f.has_value());
    ws->present(std::move(*f), hal);
  }
  // Three blanks at 60 Hz lie at least ~33 ms apart from the first; an unpaced present is
  // far quicker than that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(33));
}

}  // namespace
