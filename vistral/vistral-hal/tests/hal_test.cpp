/*
 * Exercises the building of a graphics stack through Hal::new_inner, first the pieces that steer
 * it (error texts, back end, power, memory and limit choices) and then the whole. The tests set
 * variables with EnvVar, replace the adapter list with Adapters and collect output with
 * StderrLines, so a case can pin down both the result and the exact lines written.
 * DEVICE_PERDIDO_GLOBAL belongs to the whole process, so the tests that read it reset it first.
 * Simulated device loss is checked in child processes that print a bit mask, which the parent
 * reads through a pipe.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "hal_support.hpp"
#include "vistral_hal/hal.hpp"
#include "vistral_hal/surface.hpp"

namespace {

using namespace vistral_hal;
using gpu::Backend;
using gpu::Backends;
using gpu::DeviceType;
using hal_test::Adapters;
using hal_test::EnvVar;
using hal_test::StderrLines;

TEST(HalError, DisplayAndDebugTexts) {
  EXPECT_EQ(HalError::no_adapter().to_string(), "no GPU adapter available");
  EXPECT_EQ(HalError::no_adapter().debug(), "NoAdapter");
  EXPECT_EQ(HalError::request_device("x").to_string(), "request_device failed: x");
  // The debug form quotes the message and escapes the quotes inside it, while to_string inserts
  // the message unchanged.
  EXPECT_EQ(HalError::request_device("a \"b\"").debug(), "RequestDevice(\"a \\\"b\\\"\")");
  EXPECT_EQ(HalError::create_surface("y").to_string(), "create_surface failed: y");
  EXPECT_EQ(HalError::create_surface("y").debug(), "CreateSurface(\"y\")");
}

TEST(BackendOverride, RecognisedValues) {
  // Matching ignores case and surrounding white space, tabs and newlines included, so "\tALL\n"
  // selects all back ends just as "all" would.
  const std::pair<const char*, Backends> cases[] = {
      {"gl", Backends::gl()},         {"GLES", Backends::gl()},     {"opengl", Backends::gl()},
      {"egl", Backends::gl()},        {" VK ", Backends::vulkan()}, {"Vulkan", Backends::vulkan()},
      {"primary", Backends::primary()}, {"\tALL\n", Backends::all()},
  };
  for (const auto& [value, want] : cases) {
    EnvVar v(VAR_BACKEND, value);
    StderrLines err;
    EXPECT_EQ(backend_override(), std::optional(want)) << value;
    // A recognised value must stay silent; a line here would mean it also went down the warning
    // path.
    EXPECT_TRUE(err.take().empty()) << value;
  }
}

TEST(BackendOverride, UnsetIsSilentAndOtherValuesWarn) {
  {
    EnvVar v(VAR_BACKEND, std::nullopt);
    StderrLines err;
    EXPECT_EQ(backend_override(), std::nullopt);
    EXPECT_TRUE(err.take().empty());
  }
  // The warning quotes the value after trimming and lower-casing, so " Metal " is shown as metal
  // and two blanks are shown as nothing. A variable that is set but empty warns, unlike one that
  // is not set at all.
  const std::pair<const char*, const char*> cases[] = {
      {"", "vistral-hal: VISTRAL_BACKEND=«» no reconocido; uso el default (PRIMARY)"},
      {"  ", "vistral-hal: VISTRAL_BACKEND=«» no reconocido; uso el default (PRIMARY)"},
      {" Metal ", "vistral-hal: VISTRAL_BACKEND=«metal» no reconocido; uso el default (PRIMARY)"},
  };
  for (const auto& [value, line] : cases) {
    EnvVar v(VAR_BACKEND, value);
    StderrLines err;
    // The caller gets the same empty result as for an unset variable, so the line on stderr is the
    // sole sign that a value was rejected.
    EXPECT_EQ(backend_override(), std::nullopt);
    EXPECT_EQ(err.take(), std::vector<std::string>{line});
  }
}

TEST(PowerPreference, ValuesDefaultAndWarning) {
  // Unlike the back end variable, an empty value here counts as unset and gives no warning.
  // Spanish and English words share one table, and the high performance words give the same answer
  // as the default.
  const std::pair<std::optional<std::string>, gpu::PowerPreference> silent[] = {
      {std::nullopt, gpu::PowerPreference::HighPerformance}, {"", gpu::PowerPreference::HighPerformance},
      {"Discreta", gpu::PowerPreference::HighPerformance},   {"alto", gpu::PowerPreference::HighPerformance},
      {"HIGH", gpu::PowerPreference::HighPerformance},       {"low", gpu::PowerPreference::LowPower},
      {" Ahorro", gpu::PowerPreference::LowPower},           {"integrada", gpu::PowerPreference::LowPower},
  };
  for (const auto& [value, want] : silent) {
    EnvVar v(VAR_POWER, value);
    StderrLines err;
    EXPECT_EQ(power_preference_override(), want) << value.value_or("<unset>");
    EXPECT_TRUE(err.take().empty());
  }
  // An unknown word falls back to the default, so the result alone could not tell it from an unset
  // variable; the line is what has to be checked.
  EnvVar v(VAR_POWER, "eco");
  StderrLines err;
  EXPECT_EQ(power_preference_override(), gpu::PowerPreference::HighPerformance);
  EXPECT_EQ(err.take(), std::vector<std::string>{"vistral-hal: VISTRAL_POWER=«eco» no reconocido; uso HighPerformance"});
}

TEST(MemoryHint, VariableThenAdapterType) {
  // Three adapters with different automatic answers: without a usable variable the Cpu one gets
  // MemoryUsage, while the discrete and integrated ones get Performance.
  const gpu::Adapter cpu(hal_test::adapter(Backend::Gl, DeviceType::Cpu));
  const gpu::Adapter discrete(hal_test::adapter(Backend::Vulkan, DeviceType::DiscreteGpu));
  const gpu::Adapter integrated(hal_test::adapter(Backend::Vulkan, DeviceType::IntegratedGpu));
  struct Case {
    std::optional<std::string> value;
    const gpu::Adapter* adapter;
    gpu::MemoryHints want;
    std::vector<std::string> lines;
  };
  const std::string fast = "vistral-hal: VISTRAL_MEMORY=«fast» no reconocido; autodetecto";
  // Recognised words are paired with the adapter whose automatic answer is the opposite, so a pass
  // shows that the variable won: "RAM" on the discrete card, "perf" on the Cpu one. "fast" runs on
  // two adapters to show that a rejected value leads back to the adapter type and not to one fixed
  // hint.
  const Case cases[] = {
      {"RAM", &discrete, gpu::MemoryHints::MemoryUsage, {}},
      {"min", &discrete, gpu::MemoryHints::MemoryUsage, {}},
      {"memoria", &discrete, gpu::MemoryHints::MemoryUsage, {}},
      {"perf", &cpu, gpu::MemoryHints::Performance, {}},
      {" Velocidad ", &cpu, gpu::MemoryHints::Performance, {}},
      {"fast", &cpu, gpu::MemoryHints::MemoryUsage, {fast}},
      {"fast", &discrete, gpu::MemoryHints::Performance, {fast}},
      {"", &cpu, gpu::MemoryHints::MemoryUsage, {}},
      {std::nullopt, &cpu, gpu::MemoryHints::MemoryUsage, {}},
      {std::nullopt, &integrated, gpu::MemoryHints::Performance, {}},
  };
  for (const auto& c : cases) {
    EnvVar v(VAR_MEMORY, c.value);
    StderrLines err;
    EXPECT_EQ(resolver_memory_hint(*c.adapter), c.want) << c.value.value_or("<unset>");
    EXPECT_EQ(err.take(), c.lines);
  }
}

// The three texture dimensions follow the adapter, but the 2D one is lowered to a power of two:
// 15000 lies between 8192 and 16384, so 8192 is requested. The 1D value of 15000 and the 3D value
// of 1000 pass through unrounded.
TEST(Limits, TextureDimensionsFromTheAdapterTwoDReducedToAPowerOfTwo) {
  auto desc = hal_test::adapter(Backend::Vulkan, DeviceType::DiscreteGpu, 15000);
  desc.limits.max_texture_dimension_1d = 15000;
  desc.limits.max_texture_dimension_3d = 1000;
  desc.limits.max_bind_groups = 8;  // better than the default: not asked for
  const gpu::Limits l = limites_para(gpu::Adapter(desc));
  EXPECT_EQ(l.max_texture_dimension_2d, 8192u);
  EXPECT_EQ(l.max_texture_dimension_1d, 15000u);
  EXPECT_EQ(l.max_texture_dimension_3d, 1000u);
  EXPECT_EQ(l.max_bind_groups, 4u);
  EXPECT_EQ(l.max_texture_array_layers, 256u);
  EXPECT_EQ(l.max_uniform_buffer_binding_size, 65536u);
  EXPECT_EQ(l.max_storage_buffer_binding_size, 134217728u);
  EXPECT_EQ(l.max_buffer_size, 268435456u);
  EXPECT_EQ(l.max_compute_workgroup_size_z, 64u);
  EXPECT_EQ(l.max_compute_workgroups_per_dimension, 65535u);
  EXPECT_EQ(l.max_immediate_size, 0u);
  EXPECT_EQ(l.max_non_sampler_bindings, 1000000u);

  // Rounding goes down, because a device cannot be granted more than its adapter has: 16385 gives
  // 16384, 3 gives 2 and 4097 gives 4096. Exact powers stay as they are, including 1, the
  // smallest.
  for (std::uint32_t have : {16384u, 16385u, 1u, 3u, 4096u, 4097u}) {
    const std::uint32_t want = have == 16385u ? 16384u : have == 3u ? 2u : have == 4097u ? 4096u : have;
    EXPECT_EQ(limites_para(gpu::Adapter(hal_test::adapter(Backend::Gl, DeviceType::Cpu, have))).max_texture_dimension_2d,
              want)
        << have;
  }
}

// With no adapter list installed, the search over the primary back ends comes up empty and a
// second instance over all of them finds the software adapter. That is why backends() reports the
// full set even though nobody asked for it.
TEST(HalNewInner, SoftwareAdapterIsFoundOnTheSecondInstance) {
  // All three variables are cleared because a value inherited from the shell would change the
  // adapter, the hint or the expected silence.
  EnvVar b(VAR_BACKEND, std::nullopt), p(VAR_POWER, std::nullopt), m(VAR_MEMORY, std::nullopt);
  StderrLines err;
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value()) << hal.error().to_string();
  EXPECT_EQ(hal->instance->backends(), Backends::all());
  EXPECT_EQ(hal->adapter->get_info().name, "vistral-soft");
  EXPECT_EQ(hal->adapter->get_info().device_type, DeviceType::Cpu);
  EXPECT_EQ(hal->device->label(), "vistral-hal-device");
  EXPECT_EQ(hal->device->memory_hints(), gpu::MemoryHints::MemoryUsage);
  EXPECT_EQ(hal->device->limits(), limites_para(*hal->adapter));
  EXPECT_TRUE(hal->queue != nullptr);
  // Falling back to the second instance is normal behaviour, so nothing is written about it.
  EXPECT_TRUE(err.take().empty());
}

TEST(HalNewInner, ForcedBackendWithoutAdapterFailsAtOnce) {
  // The list does hold an adapter that a wider search would find, so the failure shows that a
  // forced back end is not quietly replaced by another one.
  Adapters list({hal_test::adapter(Backend::Gl, DeviceType::Cpu)});
  EnvVar b(VAR_BACKEND, "vulkan");
  auto hal = Hal::new_inner();
  ASSERT_FALSE(hal.has_value());
  EXPECT_EQ(hal.error().kind(), HalError::Kind::NoAdapter);
  EXPECT_EQ(list.requests(), 1);  // no second try with every back end
}

TEST(HalNewInner, NoAdapterAnywhereAfterTheRetry) {
  Adapters list({});
  EnvVar b(VAR_BACKEND, std::nullopt);
  auto hal = Hal::new_inner();
  ASSERT_FALSE(hal.has_value());
  EXPECT_EQ(hal.error().to_string(), "no GPU adapter available");
  // One request goes to the primary instance and one to the instance with all back ends; after
  // that the search gives up.
  EXPECT_EQ(list.requests(), 2);
}

TEST(HalNewInner, ForcedBackendKeepsItsInstance) {
  Adapters list({hal_test::adapter(Backend::Gl, DeviceType::Cpu, 16384, "gl"),
                 hal_test::adapter(Backend::Vulkan, DeviceType::IntegratedGpu, 16384, "vk")});
  EnvVar b(VAR_BACKEND, " VK ");
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  EXPECT_EQ(hal->instance->backends(), Backends::vulkan());
  EXPECT_EQ(hal->adapter->get_info().name, "vk");
  EXPECT_EQ(hal->device->memory_hints(), gpu::MemoryHints::Performance);
}

TEST(HalNewInner, PrimaryInstanceWhenItHasAnAdapterAndPowerChoosesAmongThem) {
  // The integrated adapter comes first in the list, so picking "discreta" shows that the power
  // preference outweighs list order. Both Vulkan entries are visible to the primary instance,
  // hence a single request.
  Adapters list({hal_test::adapter(Backend::Vulkan, DeviceType::IntegratedGpu, 16384, "integrada"),
                 hal_test::adapter(Backend::Vulkan, DeviceType::DiscreteGpu, 16384, "discreta"),
                 hal_test::adapter(Backend::Gl, DeviceType::Cpu, 16384, "soft")});
  EnvVar b(VAR_BACKEND, std::nullopt);
  {
    EnvVar p(VAR_POWER, std::nullopt);
    auto hal = Hal::new_inner();
    ASSERT_TRUE(hal.has_value());
    EXPECT_EQ(hal->instance->backends(), Backends::primary());
    EXPECT_EQ(hal->adapter->get_info().name, "discreta");
    EXPECT_EQ(list.requests(), 1);
  }
  // Same list, opposite preference: the choice moves to the integrated adapter, with nothing but
  // the variable changed.
  EnvVar p(VAR_POWER, "low");
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  EXPECT_EQ(hal->adapter->get_info().name, "integrada");
}

TEST(HalNewInner, LimitsFollowTheAdapter) {
  // Checks that the reduced limit reaches the real device request and is not just computed: 15000
  // on the adapter becomes 8192 on the device.
  Adapters list({hal_test::adapter(Backend::Vulkan, DeviceType::DiscreteGpu, 15000)});
  EnvVar b(VAR_BACKEND, std::nullopt);
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  EXPECT_EQ(hal->device->limits().max_texture_dimension_2d, 8192u);
}

TEST(HalNewInner, RefusedDeviceRequest) {
  auto desc = hal_test::adapter(Backend::Vulkan, DeviceType::DiscreteGpu);
  // The adapter is found as usual and fails when asked for a device. The text gains one prefix per
  // layer: "Internal Error: " from the gpu side, then "request_device failed: " from HalError.
  desc.device_error = "sin memoria";
  Adapters list({desc});
  EnvVar b(VAR_BACKEND, std::nullopt);
  auto hal = Hal::new_inner();
  ASSERT_FALSE(hal.has_value());
  EXPECT_EQ(hal.error().to_string(), "request_device failed: Internal Error: sin memoria");
  EXPECT_EQ(hal.error().debug(), "RequestDevice(\"Internal Error: sin memoria\")");
}

// An unknown back end name is not treated as a forced one, so the retry over all back ends stays
// open and a stack still comes out. The memory line is last because that hint needs the chosen
// adapter as its fallback. Each variable warns once, even though two instances may be tried.
TEST(HalNewInner, UnknownVariableValuesWarnInOrderAndStillGiveAStack) {
  EnvVar b(VAR_BACKEND, "dx11"), p(VAR_POWER, "eco"), m(VAR_MEMORY, "fast");
  StderrLines err;
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  EXPECT_EQ(err.take(), (std::vector<std::string>{
                            "vistral-hal: VISTRAL_POWER=«eco» no reconocido; uso HighPerformance",
                            "vistral-hal: VISTRAL_BACKEND=«dx11» no reconocido; uso el default (PRIMARY)",
                            "vistral-hal: VISTRAL_MEMORY=«fast» no reconocido; autodetecto",
                        }));
}

TEST(Callbacks, DeviceLossWritesALineAndSetsTheFlag) {
  EnvVar b(VAR_BACKEND, std::nullopt);
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  // Another test in the same process may have left the flag set, so it is cleared before the loss
  // and again at the end.
  DEVICE_PERDIDO_GLOBAL = false;
  StderrLines err;
  hal->device->lose(gpu::DeviceLostReason::Unknown, "boom");
  hal->device->lose(gpu::DeviceLostReason::Unknown, "otra vez");  // a device is lost once
  EXPECT_EQ(err.take(), std::vector<std::string>{"vistral-hal: DEVICE PERDIDO (Unknown): boom"});
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL);
  DEVICE_PERDIDO_GLOBAL = false;
}

TEST(Callbacks, LateLossOfAReplacedDeviceDoesNotMarkTheNewOne) {
  EnvVar b(VAR_BACKEND, std::nullopt);
  auto old_hal = Hal::new_inner();
  // Building the second stack makes its device the one the flag stands for. From here on, a loss
  // of the first device is still reported on stderr but must leave the flag alone, or a rebuilt
  // stack would look lost at once.
  auto new_hal = Hal::new_inner();
  ASSERT_TRUE(old_hal && new_hal);
  DEVICE_PERDIDO_GLOBAL = false;
  StderrLines err;
  // Destroying a device counts as a loss with the reason Destroyed, which is how a replaced device
  // can report late.
  old_hal->device->destroy();
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL);
  EXPECT_EQ(err.take(), std::vector<std::string>{"vistral-hal: DEVICE PERDIDO (Destroyed): Device was destroyed."});
  // The counterpart: losing the current device does raise the flag, so the check above does not
  // pass merely because the flag is dead.
  new_hal->device->lose(gpu::DeviceLostReason::Unknown, "de verdad");
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL);
  DEVICE_PERDIDO_GLOBAL = false;
}

TEST(Callbacks, UncapturedErrorsBecomeWarningsAndScopedOnesDoNot) {
  EnvVar b(VAR_BACKEND, std::nullopt);
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  gpu::TextureDescriptor d;
  d.label = "vacía";
  // A zero width makes the descriptor invalid; the other dimensions stay at 1, which gives the
  // 0x1x1 in the message.
  d.width = 0;
  StderrLines err;
  // Creation still returns a texture object, marked as not valid. The error itself travels to the
  // uncaptured error callback, which writes the line.
  auto t = hal->device->create_texture(d);
  EXPECT_FALSE(t->valid());
  // The same bad descriptor is used again inside a scope. The scope keeps this error, so the list
  // below holds one line for two failed creations, and pop_error_scope returns the other.
  hal->device->push_error_scope(gpu::ErrorFilter::Validation);
  (void)hal->device->create_texture(d);
  auto caught = hal->device->pop_error_scope();
  EXPECT_EQ(err.take(), std::vector<std::string>{
                            "vistral-hal: error vistral-soft no capturado (no fatal, ignorado): Validation Error: In "
                            "Device::create_texture, label = 'vacía': Dimension X, Y or Z is zero in texture size 0x1x1"});
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->kind, gpu::ErrorFilter::Validation);
}

TEST(Hal, ReleasesItsHandlesInFieldOrder) {
  EnvVar b(VAR_BACKEND, std::nullopt);
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  // Weak pointers watch the instance and device without keeping them alive. The stack is moved
  // into a block and dies at its end; if a callback or another handle still held a strong
  // reference, expired() would be false.
  std::weak_ptr<gpu::Instance> instance = hal->instance;
  std::weak_ptr<gpu::Device> device = hal->device;
  { Hal moved = std::move(*hal); }
  EXPECT_TRUE(instance.expired());
  EXPECT_TRUE(device.expired());
}

TEST(SimulatedLoss, PeriodParsing) {
  // One leading plus and surrounding blanks are accepted, and zero means no simulation.
  // 18446744073709551615 is the largest 64-bit value; the next number is rejected and does not
  // wrap around to 0.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"3", 3},          {"+3", 3},           {" 7\n", 7},        {"18446744073709551615", 18446744073709551615ull},
      {"0", std::nullopt}, {"-3", std::nullopt}, {"3x", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"-", std::nullopt},  {"++3", std::nullopt}, {"18446744073709551616", std::nullopt},
      {"+0", std::nullopt}, {"3 4", std::nullopt},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(parse_simulation_period(value), want) << value;
}

// The period is read once per process, so each case runs in a fresh process: the test binary
// started again for the child test below, which reports which acquisitions lost the device.
constexpr const char* kChildVar = "VISTRAL_HAL_TEST_ACQUISITIONS";

TEST(SimulatedLossChild, Acquisitions) {
  // The variable is set by acquisitions_in_child, so an ordinary run of the whole binary skips
  // this test.
  const char* count_text = std::getenv(kChildVar);
  if (count_text == nullptr) GTEST_SKIP() << "runs only as the child of EveryNthAcquisitionOverAllSurfaces";
  const int count = std::atoi(count_text);
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  auto s1 = WindowSurface::create(*hal, std::make_shared<hal_test::FakeWindow>(8, 8));
  auto s2 = WindowSurface::create(*hal, std::make_shared<hal_test::FakeWindow>(8, 8));
  ASSERT_TRUE(s1 && s2);
  // Bit i stands for acquisition i, counted from 0. The mask has 64 bits, so the count passed in
  // must not exceed 64.
  std::uint64_t mask = 0;
  for (int i = 0; i < count; ++i) {
    if (i == 1) setenv(VAR_SIMULATE_DEVICE_LOSS, "1", 1);  // read already: no effect
    auto& s = (i % 2 == 0) ? *s1 : *s2;                   // both windows count together
    auto frame = s.acquire();
    // A simulated loss is reported for that one acquisition and the loop carries on with the same
    // surfaces. A different error ends the test before the mask is printed, which the parent sees
    // as a failure.
    if (!frame) {
      ASSERT_EQ(frame.error().kind(), SurfaceError::Kind::DeviceLost);
      mask |= 1ull << i;
    }
  }
  // The leading newline puts the marker at the start of a line even if other output came before
  // it, and the parent searches for exactly that.
  std::printf("\nmask=%llu\n", static_cast<unsigned long long>(mask));
}

// Runs the child test in a new process with the variable set (or unset); the mask of the
// acquisitions that reported a lost device, or nothing when the child failed.
std::optional<std::uint64_t> acquisitions_in_child(const char* value, int count) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  // Empties the stdio buffers so that the forked copy starts with no pending output of the parent.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // Runs after the fork, so the parent's own environment is untouched. It must come before
    // execl, since the new program image inherits these variables.
    if (value) setenv(VAR_SIMULATE_DEVICE_LOSS, value, 1); else unsetenv(VAR_SIMULATE_DEVICE_LOSS);
    unsetenv(VAR_BACKEND);
    setenv(kChildVar, std::to_string(count).c_str(), 1);
    execl("/proc/self/exe", "vistral_hal_tests", "--gtest_filter=SimulatedLossChild.Acquisitions", nullptr);
    // Reached when execl fails. _exit ends the copy without running the parent's exit handlers,
    // and the status 127 makes the caller return nothing.
    _exit(127);
  }
  // The parent has to give up its write end; while it stays open, read would not see the end of
  // the data and the loop below would hang.
  close(out[1]);
  std::string text;
  char buf[512];
  // The pipe is drained before waitpid, because a child that fills the pipe blocks until somebody
  // reads, and waiting first could then block both.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const auto at = text.find("\nmask=");
  if (at == std::string::npos) return std::nullopt;
  // Skips the six characters of the marker, newline included; parsing stops at the newline after
  // the number.
  return std::strtoull(text.c_str() + at + 6, nullptr, 10);
}

TEST(SimulatedLoss, EveryNthAcquisitionOverAllSurfaces) {
  // Acquisitions 3, 6 and 9 of the process (indices 2, 5, 8), alternating between two windows.
  EXPECT_EQ(acquisitions_in_child("+3", 10), (1ull << 2) | (1ull << 5) | (1ull << 8));
  // Zero and malformed values switch the simulation off. The expected 0 is a real mask from a
  // child that succeeded, distinct from the empty result of a failed child.
  for (const char* off : {"0", "-3", "3x", ""}) EXPECT_EQ(acquisitions_in_child(off, 6), 0u) << off;
  EXPECT_EQ(acquisitions_in_child(nullptr, 6), 0u);
}

}  // namespace
