/*
 * Checks how a window surface picks its format and present mode, and how WindowSurface and
 * RawSurface live through acquire, present, resize and loss. A shared Script stands behind the
 * fake windows and surfaces: tests queue statuses and refusals in it and read its counters
 * afterwards. Recovery runs in steps, first reconfiguring, then recreating the native surface, and
 * then reporting DeviceLost so that the owner rebuilds the stack. Because entries are queued in
 * call order, where a test fills the script decides which call fails.
 */
#include <gtest/gtest.h>

#include "hal_support.hpp"
#include "vistral_hal/surface.hpp"

namespace {

using namespace vistral_hal;
using gpu::PresentMode;
using gpu::SurfaceStatus;
using gpu::TextureFormat;
using hal_test::EnvVar;
using hal_test::StderrLines;

using F = TextureFormat;

TEST(SurfaceError, DisplayAndDebugTexts) {
  using K = SurfaceError::Kind;
  const std::tuple<K, const char*, const char*> cases[] = {
      {K::Lost, "surface lost", "Lost"},
      {K::Outdated, "surface outdated", "Outdated"},
      {K::OutOfMemory, "surface out of memory", "OutOfMemory"},
      {K::Timeout, "surface timeout", "Timeout"},
      {K::Occluded, "ventana tapada (no es falla: saltear el cuadro)", "Occluded"},
      {K::DeviceLost, "device lost (full GPU-stack rebuild required)", "DeviceLost"},
  };
  for (const auto& [k, display, debug] : cases) {
    EXPECT_EQ(SurfaceError(k).to_string(), display);
    EXPECT_EQ(SurfaceError(k).debug(), debug);
  }
  // Other is the kind that carries a detail; to_string appends it and debug quotes it.
  EXPECT_EQ(SurfaceError(K::Other, "Validation").to_string(), "surface error: Validation");
  EXPECT_EQ(SurfaceError(K::Other, "Validation").debug(), "Other(\"Validation\")");
}

// One row of the format table: the variable's value, the formats in the order the surface offers
// them, the expected pick (empty when nothing is offered) and the exact lines on stderr.
struct FormatCase {
  std::optional<std::string> color;
  std::vector<F> offered;
  std::optional<F> want;
  std::vector<std::string> lines;
};

TEST(SwapchainFormat, TiersReportsAndWarnings) {
  // The rejected value's line is expected twice per call, followed by the report for srgb8, the
  // target used in its place.
  const std::string deep = "vistral-hal: VISTRAL_COLOR=«deep» no reconocido; uso srgb8";
  // A target is tried first with its own formats, then with shallower ones: float16 over
  // Bgra8Unorm and Rgb10a2Unorm gives Rgb10a2Unorm and a DEGRADADO line. Within 8 bits Bgra8Unorm
  // goes before Rgba8Unorm whatever the offer order, and the Srgb variants are passed over. If
  // nothing matches, the first offer is taken, as with R16Float. An unset or blank variable gives
  // the srgb8 result without a report.
  const FormatCase cases[] = {
      {std::nullopt, {F::Rgba8UnormSrgb, F::Rgba8Unorm, F::Bgra8Unorm}, F::Bgra8Unorm, {}},
      {"  ", {F::Rgba8UnormSrgb, F::Rgba8Unorm}, F::Rgba8Unorm, {}},
      {std::nullopt, {F::R16Float, F::Rgba16Float}, F::R16Float, {}},
      {std::nullopt, {}, std::nullopt, {}},
      {"10",
       {F::Bgra8UnormSrgb, F::Bgra8Unorm},
       F::Bgra8Unorm,
       {"vistral-hal[ventana]: VISTRAL_COLOR=rgb10 DEGRADADO a Bgra8Unorm: la surface no ofrece ninguno de "
        "[Rgb10a2Unorm]; ofrece [Bgra8UnormSrgb, Bgra8Unorm]"}},
      {" 10bit ", {F::Bgra8Unorm, F::Rgb10a2Unorm}, F::Rgb10a2Unorm,
       {"vistral-hal[ventana]: VISTRAL_COLOR=rgb10 concedido: Rgb10a2Unorm"}},
      {"deep", {F::Bgra8UnormSrgb, F::Bgra8Unorm}, F::Bgra8Unorm,
       {deep, deep, "vistral-hal[ventana]: VISTRAL_COLOR=srgb8 concedido: Bgra8Unorm"}},
      {"8", {F::R16Float}, F::R16Float,
       {"vistral-hal[ventana]: VISTRAL_COLOR=srgb8 DEGRADADO a R16Float: la surface no ofrece ninguno de [Bgra8Unorm, "
        "Rgba8Unorm]; ofrece [R16Float]"}},
      {"SRGB", {F::Rgba8Unorm, F::Bgra8Unorm}, F::Bgra8Unorm,
       {"vistral-hal[ventana]: VISTRAL_COLOR=srgb8 concedido: Bgra8Unorm"}},
      {"srgb8", {F::Rgba8Unorm}, F::Rgba8Unorm, {"vistral-hal[ventana]: VISTRAL_COLOR=srgb8 concedido: Rgba8Unorm"}},
      {"HDR", {F::Bgra8Unorm, F::Rgb10a2Unorm, F::Rgba16Float}, F::Rgba16Float,
       {"vistral-hal[ventana]: VISTRAL_COLOR=float16 concedido: Rgba16Float"}},
      {"f16", {F::Bgra8Unorm, F::Rgb10a2Unorm}, F::Rgb10a2Unorm,
       {"vistral-hal[ventana]: VISTRAL_COLOR=float16 DEGRADADO a Rgb10a2Unorm: la surface no ofrece ninguno de "
        "[Rgba16Float]; ofrece [Bgra8Unorm, Rgb10a2Unorm]"}},
      {"float16", {F::Rgba8Unorm}, F::Rgba8Unorm,
       {"vistral-hal[ventana]: VISTRAL_COLOR=float16 DEGRADADO a Rgba8Unorm: la surface no ofrece ninguno de "
        "[Rgba16Float]; ofrece [Rgba8Unorm]"}},
      {"10", {}, std::nullopt, {"vistral-hal[ventana]: VISTRAL_COLOR=rgb10: la surface no ofrece ningún formato"}},
  };
  for (const auto& c : cases) {
    EnvVar v("VISTRAL_COLOR", c.color);
    StderrLines err;
    EXPECT_EQ(formato_de_swapchain(c.offered, "ventana"), c.want) << c.color.value_or("<unset>");
    // Comparing the whole list checks the order and number of the lines too, so an extra report
    // for an unset variable would fail here.
    EXPECT_EQ(err.take(), c.lines) << c.color.value_or("<unset>");
  }
}

TEST(SwapchainFormat, TierSearchAloneAndRequestedTarget) {
  // The tier search alone gives up when no known format is offered. Taking the first offer
  // regardless is a step that formato_de_swapchain adds on top.
  const std::vector<F> odd = {F::R16Float, F::R8Unorm};
  EXPECT_EQ(elegir_formato(odd, ObjetivoColor::Float16), std::nullopt);
  const std::vector<F> ten = {F::Bgra8Unorm, F::Rgb10a2Unorm};
  EXPECT_EQ(elegir_formato(ten, ObjetivoColor::Float16), F::Rgb10a2Unorm);
  // The search goes down and not up: 8 bits were asked for, so the deeper format on offer is
  // ignored.
  EXPECT_EQ(elegir_formato(ten, ObjetivoColor::Srgb8), F::Bgra8Unorm);
  {
    EnvVar v("VISTRAL_COLOR", std::nullopt);
    EXPECT_EQ(objetivo_pedido(), std::nullopt);
  }
  EnvVar v("VISTRAL_COLOR", "Rgb10");
  EXPECT_EQ(objetivo_pedido(), ObjetivoColor::Rgb10);
  // The report looks at the format that was picked, not at whether the list contains it:
  // Rgba8Unorm belongs to srgb8, so it counts as granted although this list lacks it. The prefix
  // with the surface's label is added elsewhere.
  EXPECT_EQ(informe_formato(ObjetivoColor::Srgb8, F::Rgba8Unorm, ten), "VISTRAL_COLOR=srgb8 concedido: Rgba8Unorm");
}

TEST(PresentMode, AskedWhenOfferedElseMailboxElseFifo) {
  const std::vector<PresentMode> fifo_mailbox = {PresentMode::Fifo, PresentMode::Mailbox};
  const std::vector<PresentMode> fifo_immediate = {PresentMode::Fifo, PresentMode::Immediate};
  const std::vector<PresentMode> all = {PresentMode::Fifo, PresentMode::FifoRelaxed, PresentMode::Mailbox,
                                        PresentMode::Immediate};
  struct Case {
    std::optional<std::string> value;
    const std::vector<PresentMode>* offered;
    PresentMode want;
  };
  // A recognised mode wins if it is offered; otherwise Mailbox is taken if offered, and Fifo if
  // not. So "immediate" over Fifo and Mailbox gives Mailbox, while "mailbox" over Fifo and
  // Immediate gives Fifo: Immediate, which can tear, is not used unasked.
  const Case cases[] = {
      {"immediate", &fifo_mailbox, PresentMode::Mailbox}, {std::nullopt, &fifo_mailbox, PresentMode::Mailbox},
      {std::nullopt, &fifo_immediate, PresentMode::Fifo}, {"NoVsync", &fifo_immediate, PresentMode::Immediate},
      {"vsync", &all, PresentMode::Fifo},                  {" fifo ", &all, PresentMode::Fifo},
      {"fifo_relaxed", &all, PresentMode::FifoRelaxed},    {"FifoRelaxed", &all, PresentMode::FifoRelaxed},
      {"mailbox", &fifo_immediate, PresentMode::Fifo},     {"turbo", &all, PresentMode::Mailbox},
  };
  for (const auto& c : cases) {
    EnvVar v("VISTRAL_PRESENT_MODE", c.value);
    StderrLines err;
    EXPECT_EQ(choose_present_mode(*c.offered), c.want) << c.value.value_or("<unset>");
    // A value that is unknown, like "turbo", or not offered is passed over without a line, in
    // contrast to VISTRAL_COLOR.
    EXPECT_TRUE(err.take().empty());
  }
}

// The device-loss flag is cleared on both sides of a test, since several tests here set it and the
// rest of the process shares it. The variables are members so that they are already unset when
// SetUp builds the Hal.
class WindowSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DEVICE_PERDIDO_GLOBAL = false;
    auto h = Hal::new_inner();
    ASSERT_TRUE(h.has_value());
    hal = std::move(*h);
  }
  void TearDown() override { DEVICE_PERDIDO_GLOBAL = false; }

  // Builds the surface on the fixture's Hal, so tests that need another adapter list create their
  // own Hal and call WindowSurface::create directly.
  WindowSurface make(std::shared_ptr<hal_test::FakeWindow> w) {
    auto s = WindowSurface::create(hal, w);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().to_string());
    return std::move(*s);
  }

  EnvVar color{"VISTRAL_COLOR", std::nullopt};
  EnvVar mode{"VISTRAL_PRESENT_MODE", std::nullopt};
  EnvVar backend{VAR_BACKEND, std::nullopt};
  EnvVar sim{VAR_SIMULATE_DEVICE_LOSS, std::nullopt};
  Hal hal;
};

TEST_F(WindowSurfaceTest, ConfigurationAndTextures) {
  auto script = std::make_shared<hal_test::Script>();
  script->caps.alpha_modes = {gpu::AlphaMode::PostMultiplied, gpu::AlphaMode::Opaque};
  auto ws = make(std::make_shared<hal_test::FakeWindow>(64, 32, script));
  const auto& c = ws.configuration();
  EXPECT_EQ(c.format, F::Bgra8Unorm);
  EXPECT_EQ(c.present_mode, PresentMode::Fifo);
  EXPECT_EQ(c.alpha_mode, gpu::AlphaMode::PostMultiplied);
  EXPECT_EQ(c.desired_maximum_frame_latency, 2u);
  EXPECT_EQ(c.usage, gpu::texture_usage::RENDER_ATTACHMENT);
  EXPECT_TRUE(c.view_formats.empty());
  EXPECT_EQ(c.width, 64u);
  EXPECT_EQ(c.height, 32u);
  // The target is an intermediate texture in Rgba8Unorm while the swap chain is Bgra8Unorm, so
  // present has to convert between them. The storage usage lets a renderer write it from a compute
  // pass, which the swap chain's attachment usage would not allow.
  const auto& t = *ws.target_view().texture;
  EXPECT_EQ(t.label(), "vistral-intermediate");
  EXPECT_EQ(t.format(), F::Rgba8Unorm);
  EXPECT_EQ(t.usage(), gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::STORAGE_BINDING |
                           gpu::texture_usage::RENDER_ATTACHMENT);
  EXPECT_EQ(t.width(), 64u);
  EXPECT_NE(ws.overlay_view().texture, ws.target_view().texture);
  // Creation configures the surface exactly once; the recovery tests count from this 1.
  EXPECT_EQ(script->configures, 1);
}

// A zero size, as a minimised window may report, is raised to 1 in the configuration and in both
// textures, because a texture with a zero dimension is refused.
TEST_F(WindowSurfaceTest, ZeroSizedWindowGetsOneByOne) {
  auto ws = make(std::make_shared<hal_test::FakeWindow>(0, 0));
  EXPECT_EQ(ws.configuration().width, 1u);
  EXPECT_EQ(ws.configuration().height, 1u);
  EXPECT_EQ(ws.target_view().width(), 1u);
  EXPECT_EQ(ws.overlay_view().height(), 1u);
}

TEST_F(WindowSurfaceTest, CreationFailures) {
  auto script = std::make_shared<hal_test::Script>();
  script->caps.formats.clear();
  auto none = WindowSurface::create(hal, std::make_shared<hal_test::FakeWindow>(8, 8, script));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind(), HalError::Kind::CreateSurface);

  auto refusing = std::make_shared<hal_test::Script>();
  // A queued string makes the next configure fail with that text. It is consumed by create itself,
  // so no surface comes out.
  refusing->configure_results.push_back("no hay swap chain");
  auto bad = WindowSurface::create(hal, std::make_shared<hal_test::FakeWindow>(8, 8, refusing));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(),
            "create_surface failed: Validation Error: In Surface::configure: no hay swap chain");

  auto gone = std::make_shared<hal_test::Script>();
  // The same kind of queue, but for making the native surface, which comes before configuring; the
  // different inner prefix shows which step failed.
  gone->create_results.push_back("sin ventana");
  auto err = WindowSurface::create(hal, std::make_shared<hal_test::FakeWindow>(8, 8, gone));
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().debug(), "CreateSurface(\"Internal Error: sin ventana\")");
}

TEST_F(WindowSurfaceTest, AcquireAndPresentCopiesTheTargetIntoTheSwapChain) {
  auto script = std::make_shared<hal_test::Script>();
  auto ws = make(std::make_shared<hal_test::FakeWindow>(2, 1, script));
  auto frame = ws.acquire();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 2u);
  EXPECT_EQ(frame->height, 1u);
  EXPECT_EQ(frame->target_view.texture, ws.target_view().texture);
  EXPECT_EQ(frame->overlay_view.texture, ws.overlay_view().texture);
  // Two RGBA texels. Presenting swaps red and blue and leaves green and alpha alone, so 10, 20,
  // 30, 40 arrives as 30, 20, 10, 40.
  const std::uint8_t texels[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  std::copy(texels, texels + 8, frame->target_view.texture->data());
  ws.present(std::move(*frame), hal);
  EXPECT_EQ(script->presents, 1);
  EXPECT_EQ(script->last_presented, (std::vector<std::uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));
}

TEST_F(WindowSurfaceTest, StatusesThatAreNotRecovered) {
  auto script = std::make_shared<hal_test::Script>();
  auto ws = make(std::make_shared<hal_test::FakeWindow>(4, 4, script));
  // One status is consumed per request to the surface. The first three become errors for the
  // caller, while Suboptimal still delivers a usable frame.
  script->statuses = {SurfaceStatus::Timeout, SurfaceStatus::Occluded, SurfaceStatus::Validation,
                      SurfaceStatus::Suboptimal};
  EXPECT_EQ(ws.acquire().error(), SurfaceError(SurfaceError::Kind::Timeout));
  EXPECT_EQ(ws.acquire().error(), SurfaceError(SurfaceError::Kind::Occluded));
  EXPECT_EQ(ws.acquire().error(), SurfaceError(SurfaceError::Kind::Other, "Validation"));
  EXPECT_TRUE(ws.acquire().has_value());
}

TEST_F(WindowSurfaceTest, OutdatedSurfaceThatReconfiguresIsSilent) {
  auto script = std::make_shared<hal_test::Script>();
  auto ws = make(std::make_shared<hal_test::FakeWindow>(4, 4, script));
  script->statuses = {SurfaceStatus::Outdated};
  StderrLines err;
  EXPECT_TRUE(ws.acquire().has_value());
  EXPECT_TRUE(err.take().empty());
  // One configure from creation and one from the recovery. The surface count stays at 1, so the
  // native surface was reused and not replaced.
  EXPECT_EQ(script->configures, 2);
  EXPECT_EQ(script->surfaces_created, 1);
}

TEST_F(WindowSurfaceTest, RecreatedWhenReconfiguringFails) {
  auto script = std::make_shared<hal_test::Script>();
  auto ws = make(std::make_shared<hal_test::FakeWindow>(4, 4, script));
  auto old_surface = ws.native_surface();
  script->statuses = {SurfaceStatus::Lost};
  // There is one refusal, so reconfiguring the old surface fails and configuring its replacement
  // finds the queue empty and succeeds. The caller gets a frame from the same acquire.
  script->configure_results = {"caída"};
  StderrLines err;
  EXPECT_TRUE(ws.acquire().has_value());
  EXPECT_EQ(err.take(), std::vector<std::string>{"vistral-hal: WindowSurface RECREADA tras Lost (reconfigure falló: "
                                                 "Validation Error: In Surface::configure: caída)"});
  EXPECT_EQ(script->surfaces_created, 2);
  EXPECT_NE(ws.native_surface(), old_surface);
}

TEST_F(WindowSurfaceTest, FailedRecoveryReportsDeviceLostAndReleasesTheSurface) {
  auto script = std::make_shared<hal_test::Script>();
  auto ws = make(std::make_shared<hal_test::FakeWindow>(4, 4, script));
  script->statuses = {SurfaceStatus::Outdated};
  script->configure_results = {"uno"};
  // Queued after make, so it hits the recreation and not the first surface. Now both recovery
  // steps fail, and the line names both causes in order.
  script->create_results = {"dos"};
  StderrLines err;
  EXPECT_EQ(ws.acquire().error(), SurfaceError(SurfaceError::Kind::DeviceLost));
  EXPECT_EQ(err.take(), std::vector<std::string>{
                            "vistral-hal: reconfigurar tras Outdated falló (Validation Error: In Surface::configure: "
                            "uno); recrear también falló (create_surface: Internal Error: dos) → DeviceLost"});
  EXPECT_FALSE(ws.has_native_surface());
  // Waiting to be replaced: acquiring again and resizing are safe.
  EXPECT_EQ(ws.acquire().error(), SurfaceError(SurfaceError::Kind::DeviceLost));
  // With no native surface left there is nothing to configure, yet the new size is recorded, and
  // acquire keeps reporting DeviceLost.
  ws.resize(9, 7);
  EXPECT_EQ(ws.configuration().width, 9u);
  EXPECT_EQ(ws.configuration().height, 7u);
  EXPECT_EQ(ws.acquire().error(), SurfaceError(SurfaceError::Kind::DeviceLost));
}

TEST_F(WindowSurfaceTest, RecreatedSurfaceThatCannotBeConfigured) {
  auto script = std::make_shared<hal_test::Script>();
  auto ws = make(std::make_shared<hal_test::FakeWindow>(4, 4, script));
  script->statuses = {SurfaceStatus::Lost};
  // "uno" refuses the old surface and "dos" the freshly made replacement. The replacement must be
  // dropped as well, or a surface without a configuration would stay in place.
  script->configure_results = {"uno", "dos"};
  StderrLines err;
  EXPECT_EQ(ws.acquire().error(), SurfaceError(SurfaceError::Kind::DeviceLost));
  EXPECT_EQ(err.take(), std::vector<std::string>{
                            "vistral-hal: reconfigurar tras Lost falló (Validation Error: In Surface::configure: uno); "
                            "recrear también falló (Validation Error: In Surface::configure: dos) → DeviceLost"});
  EXPECT_FALSE(ws.has_native_surface());
}

TEST_F(WindowSurfaceTest, SecondAskAfterRecovery) {
  auto script = std::make_shared<hal_test::Script>();
  auto ws = make(std::make_shared<hal_test::FakeWindow>(4, 4, script));
  // After a successful reconfigure the surface is asked once more, and these are the answers to
  // that second request. Outdated or Lost again ends as DeviceLost, so acquire cannot loop; the
  // other statuses come through as themselves.
  const std::pair<SurfaceStatus, SurfaceError> cases[] = {
      {SurfaceStatus::Outdated, SurfaceError(SurfaceError::Kind::DeviceLost)},
      {SurfaceStatus::Lost, SurfaceError(SurfaceError::Kind::DeviceLost)},
      {SurfaceStatus::Timeout, SurfaceError(SurfaceError::Kind::Timeout)},
      {SurfaceStatus::Occluded, SurfaceError(SurfaceError::Kind::Occluded)},
      {SurfaceStatus::Validation, SurfaceError(SurfaceError::Kind::Other, "Validation")},
  };
  for (const auto& [second, want] : cases) {
    script->statuses = {SurfaceStatus::Outdated, second};
    EXPECT_EQ(ws.acquire().error(), want);
  }
  // Here the reconfigure worked, so the native surface is kept even in the cases that reported
  // DeviceLost, unlike after a failed recovery.
  EXPECT_TRUE(ws.has_native_surface());
}

TEST_F(WindowSurfaceTest, DeviceLossSkipsThePresentThenRebuildWorks) {
  auto script = std::make_shared<hal_test::Script>();
  auto window = std::make_shared<hal_test::FakeWindow>(4, 4, script);
  auto ws = make(window);
  auto frame = ws.acquire();
  ASSERT_TRUE(frame.has_value());
  {
    StderrLines err;
    // The loss falls between acquire and present. The frame's textures belong to the lost device,
    // so present must drop the frame, say so, and leave the error to the next acquire.
    hal.device->lose(gpu::DeviceLostReason::Unknown, "se fue");
    ws.present(std::move(*frame), hal);
    EXPECT_EQ(err.take(), (std::vector<std::string>{
                              "vistral-hal: DEVICE PERDIDO (Unknown): se fue",
                              "vistral-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire"}));
  }
  EXPECT_EQ(script->presents, 0);
  EXPECT_TRUE(ws.device_lost());
  EXPECT_EQ(ws.acquire().error(), SurfaceError(SurfaceError::Kind::DeviceLost));

  // The old native surface is let go before the same window is given a new one.
  ws.soltar_vk_surface();
  EXPECT_FALSE(ws.has_native_surface());
  auto rebuilt = Hal::recreate_for_window(window);
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().to_string();
  // Rebuilding clears the flag; otherwise the new surface would take the earlier loss for its own.
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL);
  auto& [new_hal, new_ws] = *rebuilt;
  EXPECT_NE(new_hal.device, hal.device);
  EXPECT_EQ(new_hal.instance->display(), window);
  auto next = new_ws.acquire();
  ASSERT_TRUE(next.has_value());
  new_ws.present(std::move(*next), new_hal);
  // The count goes from 0 to 1, so the dropped frame did not reach the window later on.
  EXPECT_EQ(script->presents, 1);
}

TEST_F(WindowSurfaceTest, RecreateForWindowFailures) {
  auto window = std::make_shared<hal_test::FakeWindow>(4, 4);
  {
    hal_test::Adapters only_gl({hal_test::adapter(gpu::Backend::Gl, gpu::DeviceType::Cpu)});
    EnvVar forced(VAR_BACKEND, "vk");
    auto r = Hal::recreate_for_window(window);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), HalError::Kind::NoAdapter);
    // The surface is made before an adapter is looked for, so one exists even though the search
    // failed. A forced back end gets no second try and hence no second surface.
    EXPECT_EQ(window->script->surfaces_created, 1);
  }
  {
    // Unforced: the primary set has none, every back end has the GL adapter; a new surface is
    // made on the second instance.
    auto r = Hal::recreate_for_window(window);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->first.instance->backends(), gpu::Backends::all());
    // One surface from the block above plus two here, one for the primary instance and one for the
    // instance with all back ends.
    EXPECT_EQ(window->script->surfaces_created, 3);
  }
  window->script->create_results = {"no"};
  auto r = Hal::recreate_for_window(window);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "create_surface failed: Internal Error: no");
}

TEST_F(WindowSurfaceTest, ResizeToTheSameSizeDoesNothing) {
  auto ws = make(std::make_shared<hal_test::FakeWindow>(16, 8));
  // The texture counter shows that a repeated size allocates nothing, which matters because
  // windows may report the same size many times during a drag.
  const auto before = hal.device->textures_created();
  auto target = ws.target_view().texture;
  ws.resize(16, 8);
  EXPECT_EQ(hal.device->textures_created(), before);
  EXPECT_EQ(ws.target_view().texture, target);
  ws.resize(0, 0);
  EXPECT_EQ(ws.configuration().width, 1u);
  EXPECT_EQ(ws.target_view().width(), 1u);
  EXPECT_EQ(ws.overlay_view().height(), 1u);
}

TEST_F(WindowSurfaceTest, ResizeKeepsTheOldSizeWhenTexturesCannotBeMade) {
  // 1024 is already a power of two, so the device limit is exactly 1024 and a width of 2000 is
  // refused. The fixture's Hal was built before this list existed, so a new one is made.
  hal_test::Adapters small({hal_test::adapter(gpu::Backend::Vulkan, gpu::DeviceType::DiscreteGpu, 1024)});
  auto h = Hal::new_inner();
  ASSERT_TRUE(h.has_value());
  auto ws = WindowSurface::create(*h, std::make_shared<hal_test::FakeWindow>(64, 32));
  ASSERT_TRUE(ws.has_value());
  auto target = ws->target_view().texture;
  StderrLines err;
  ws->resize(2000, 10);
  EXPECT_EQ(err.take(), std::vector<std::string>{
                            "vistral-hal: no se pudo crear la textura intermedia 2000x10 (Validation Error: In "
                            "Device::create_texture, label = 'vistral-intermediate': Texture size 2000x10 exceeds the "
                            "limit 1024); me quedo en 64x32"});
  // A failed resize leaves size and textures matching each other, so the surface can go on drawing
  // at 64x32.
  EXPECT_EQ(ws->configuration().width, 64u);
  EXPECT_EQ(ws->target_view().texture, target);
}

TEST_F(WindowSurfaceTest, ResizeGoesOnWhenConfigureFails) {
  auto script = std::make_shared<hal_test::Script>();
  auto ws = make(std::make_shared<hal_test::FakeWindow>(8, 8, script));
  // Here the textures can be made and configure is what fails. The new size is kept and the
  // failure is logged, with no attempt to recreate the surface during resize.
  script->configure_results = {"perdida"};
  StderrLines err;
  ws.resize(20, 10);
  EXPECT_EQ(err.take(), std::vector<std::string>{"vistral-hal: configure en resize falló (surface perdida?): Validation "
                                                 "Error: In Surface::configure: perdida"});
  EXPECT_EQ(ws.configuration().width, 20u);
  EXPECT_EQ(ws.target_view().width(), 20u);
  EXPECT_EQ(ws.overlay_view().height(), 10u);
}

TEST_F(WindowSurfaceTest, RawSurfaceAlphaRecoveryAndMessages) {
  auto script = std::make_shared<hal_test::Script>();
  script->caps.alpha_modes = {gpu::AlphaMode::Opaque, gpu::AlphaMode::Inherit, gpu::AlphaMode::PostMultiplied};
  int made = 0;
  // Stands in for the callback that makes a native surface, which RawSurface calls again on
  // recovery. It takes one scripted result per call: a string is a failure, and an empty entry or
  // empty queue gives a new surface. It captures the script by reference, so the script must
  // outlive its use.
  RawHandles handles = [&]() -> std::expected<std::shared_ptr<gpu::NativeSurface>, std::string> {
    ++made;
    if (!script->create_results.empty()) {
      auto r = script->create_results.front();
      script->create_results.pop_front();
      if (r) return std::unexpected(*r);
    }
    return std::make_shared<hal_test::FakeSurface>(script);
  };
  auto raw = RawSurface::create(hal, handles, 0, 5);
  ASSERT_TRUE(raw.has_value());
  // PostMultiplied is last in the offered list and is still chosen, so the list is searched and
  // not just read from the front.
  EXPECT_EQ(raw->configuration().alpha_mode, gpu::AlphaMode::PostMultiplied);
  EXPECT_EQ(raw->configuration().width, 1u);

  script->statuses = {SurfaceStatus::Outdated};
  script->configure_results = {"uno"};
  {
    StderrLines err;
    EXPECT_TRUE(raw->acquire().has_value());
    EXPECT_EQ(err.take(), std::vector<std::string>{"vistral-hal: surface RECREADA tras Outdated (reconfigure falló: "
                                                   "Validation Error: In Surface::configure: uno)"});
  }
  // RawSurface goes further than WindowSurface on resize: when configure fails it also tries to
  // recreate the surface. With both refused it is left without one, and the next acquire reports
  // DeviceLost.
  script->configure_results = {"tres"};
  script->create_results = {"cuatro"};
  {
    StderrLines err;
    raw->resize(6, 6);
    EXPECT_EQ(err.take(), std::vector<std::string>{
                              "vistral-hal: configure en resize falló (Validation Error: In Surface::configure: tres); "
                              "recrear también falló (create_surface_unsafe: cuatro)"});
  }
  EXPECT_EQ(raw->acquire().error(), SurfaceError(SurfaceError::Kind::DeviceLost));

  auto empty = std::make_shared<hal_test::Script>();
  empty->caps.formats.clear();
  auto none = RawSurface::create(
      hal, [&]() -> std::expected<std::shared_ptr<gpu::NativeSurface>, std::string> {
        return std::make_shared<hal_test::FakeSurface>(empty);
      },
      4, 4);
  ASSERT_FALSE(none.has_value());
  // The message names the back end and device type of the fixture's adapter, here Gl and Cpu, so
  // that a compositor lacking support can be told apart from a wrong adapter choice.
  EXPECT_EQ(none.error().to_string(),
            "create_surface failed: la superficie no expone formatos (adapter Gl/Cpu): el compositor no la soporta por "
            "Gl WSI");
}

TEST_F(WindowSurfaceTest, RawSurfacePresentsEvenAfterADeviceLoss) {
  auto script = std::make_shared<hal_test::Script>();
  auto raw = RawSurface::create(
      hal, [&]() -> std::expected<std::shared_ptr<gpu::NativeSurface>, std::string> {
        return std::make_shared<hal_test::FakeSurface>(script);
      },
      3, 3);
  ASSERT_TRUE(raw.has_value());
  // The flag is set by hand while the device still works. RawSurface acquires and presents
  // regardless of it, whereas WindowSurface drops its frame after a loss, so code using RawSurface
  // has to watch for device loss itself.
  DEVICE_PERDIDO_GLOBAL = true;
  auto frame = raw->acquire();
  ASSERT_TRUE(frame.has_value());
  raw->present(std::move(*frame), hal);
  EXPECT_EQ(script->presents, 1);
}

}  // namespace
