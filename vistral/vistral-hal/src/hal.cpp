/*
 * Opens the GPU stack (instance, adapter, device, queue), either with no window of its own or
 * rebuilt around one, and tracks whether the current device has been lost. Environment overrides
 * choose the backend, power preference and memory hint; both opening paths then go through the
 * same device request, which installs the error handlers before handing the device on. A
 * generation mark and the global loss flag are shared between those handlers and the rebuild. The
 * rest turns errors into text and counts calls to simulate device losses on demand.
 */
#include "vistral_hal/hal.hpp"

#include <bit>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/unicode.hpp"
#include "vistral_hal/surface.hpp"
#include "vistral_hal/window.hpp"

namespace vistral_hal {

// Raised by the loss callback of the newest generation and lowered by recreate_for_window once a
// replacement device exists.
std::atomic<bool> DEVICE_PERDIDO_GLOBAL{false};

namespace {

// The generation of the newest device given callbacks: a late loss report of an older, replaced
// device must not mark the stack that replaced it as lost.
std::atomic<std::uint64_t> generacion_vigente{0};

// Wraps the text in quotes and escapes it so that a message stays on one line: a"b becomes "a\"b".
// Other bytes, UTF-8 sequences included, pass through unchanged.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string HalError::to_string() const {
  switch (kind_) {
    case Kind::NoAdapter: return "no GPU adapter available";
    case Kind::RequestDevice: return "request_device failed: " + text_;
    case Kind::CreateSurface: return "create_surface failed: " + text_;
  }
  // Reached only if kind_ holds a value outside the enumerators; the switch has no default.
  return {};
}

std::string HalError::debug() const {
  switch (kind_) {
    case Kind::NoAdapter: return "NoAdapter";
    case Kind::RequestDevice: return "RequestDevice(" + debug_quoted(text_) + ")";
    case Kind::CreateSurface: return "CreateSurface(" + debug_quoted(text_) + ")";
  }
  return {};
}

// Releases the stack held so far, in the destructor's order, before taking over the other one, so
// the two are not both held by this object. The self check matters: without it the resets would
// empty the very handles about to be moved.
Hal& Hal::operator=(Hal&& other) noexcept {
  if (this != &other) {
    instance.reset();
    adapter.reset();
    device.reset();
    queue.reset();
    instance = std::move(other.instance);
    adapter = std::move(other.adapter);
    device = std::move(other.device);
    queue = std::move(other.queue);
  }
  return *this;
}

// The explicit resets fix the release order as instance, adapter, device, queue, whatever order
// the members are declared in.
Hal::~Hal() {
  instance.reset();
  adapter.reset();
  device.reset();
  queue.reset();
}

std::shared_ptr<gpu::Instance> instancia(gpu::Backends backends) {
  return std::make_shared<gpu::Instance>(backends, nullptr);
}

std::shared_ptr<gpu::Instance> instancia_con(gpu::Backends backends, std::shared_ptr<Window> window) {
  return std::make_shared<gpu::Instance>(backends, std::move(window));
}

// An empty result means "no preference" and leaves callers free to widen their search; a value
// binds them to it. So "primary" differs from leaving the variable unset: both start with the
// primary backends, but only the unset case goes on to try all of them. An unrecognised name is
// reported and counts as unset.
std::optional<gpu::Backends> backend_override() {
  const auto value = base::env::lowered(VAR_BACKEND);
  if (!value) return std::nullopt;
  const std::string& v = *value;
  if (v == "gl" || v == "gles" || v == "opengl" || v == "egl") return gpu::Backends::gl();
  if (v == "vulkan" || v == "vk") return gpu::Backends::vulkan();
  if (v == "primary") return gpu::Backends::primary();
  if (v == "all") return gpu::Backends::all();
  aviso::escribir(fmt::format("vistral-hal: {}=«{}» no reconocido; uso el default (PRIMARY)", VAR_BACKEND, v));
  return std::nullopt;
}

gpu::PowerPreference power_preference_override() {
  const auto value = base::env::lowered(VAR_POWER);
  if (!value || value->empty()) return gpu::PowerPreference::HighPerformance;
  const std::string& v = *value;
  if (v == "low" || v == "ahorro" || v == "integrada") return gpu::PowerPreference::LowPower;
  if (v == "high" || v == "alto" || v == "discreta") return gpu::PowerPreference::HighPerformance;
  aviso::escribir(fmt::format("vistral-hal: {}=«{}» no reconocido; uso HighPerformance", VAR_POWER, v));
  return gpu::PowerPreference::HighPerformance;
}

// A recognised override wins over detection. Otherwise a software adapter (device type Cpu) gets
// the memory-saving hint and any other type gets Performance.
gpu::MemoryHints resolver_memory_hint(const gpu::Adapter& adapter) {
  if (const auto value = base::env::lowered(VAR_MEMORY); value && !value->empty()) {
    const std::string& v = *value;
    if (v == "low" || v == "min" || v == "ram" || v == "memoria") return gpu::MemoryHints::MemoryUsage;
    if (v == "perf" || v == "performance" || v == "velocidad") return gpu::MemoryHints::Performance;
    aviso::escribir(fmt::format("vistral-hal: {}=«{}» no reconocido; autodetecto", VAR_MEMORY, v));
  }
  return adapter.get_info().device_type == gpu::DeviceType::Cpu ? gpu::MemoryHints::MemoryUsage
                                                                 : gpu::MemoryHints::Performance;
}

gpu::Limits limites_para(const gpu::Adapter& adapter) {
  gpu::Limits limits = gpu::Limits::defaults();
  const gpu::Limits& have = adapter.limits();
  limits.max_texture_dimension_1d = have.max_texture_dimension_1d;
  // Rounded down to a power of two: an adapter offering 20000 yields 16384, while 16384 stays as
  // it is. The 1D and 3D sizes are taken over unrounded, and the remaining limits keep their
  // defaults.
  limits.max_texture_dimension_2d = std::bit_floor(have.max_texture_dimension_2d);
  limits.max_texture_dimension_3d = have.max_texture_dimension_3d;
  return limits;
}

void instalar_handler_errores(gpu::Device& device) {
  const std::uint64_t generation = device.generation();
  // Newer devices only ever raise the mark; an older stack's late installation cannot take over.
  std::uint64_t seen = generacion_vigente.load();
  // A failed exchange reloads seen, so the loop ends once the mark is at least this generation.
  // With the mark at 5, installing generation 3 changes nothing, and a later loss of device 3 is
  // logged without raising the flag.
  while (seen < generation && !generacion_vigente.compare_exchange_weak(seen, generation)) {
  }
  // Captures the generation by value, so the callback holds no reference to the device. The
  // comparison happens when the loss is reported, not at installation, because a newer device may
  // have arrived in between.
  device.set_device_lost_callback([generation](gpu::DeviceLostReason reason, std::string_view message) {
    if (generacion_vigente.load() == generation) DEVICE_PERDIDO_GLOBAL.store(true, std::memory_order_relaxed);
    aviso::escribir(fmt::format("vistral-hal: DEVICE PERDIDO ({}): {}", gpu::lost_reason_name(reason), message));
  });
  device.on_uncaptured_error([](const gpu::Error& error) {
    aviso::escribir(
        fmt::format("vistral-hal: error {} no capturado (no fatal, ignorado): {}", gpu::NOMBRE_CORTO, error.to_string()));
  });
}

namespace {

std::expected<std::pair<std::shared_ptr<gpu::Device>, std::shared_ptr<gpu::Queue>>, HalError> pedir_device(
    const gpu::Adapter& adapter) {
  gpu::DeviceDescriptor desc;
  desc.label = "vistral-hal-device";
  desc.required_limits = limites_para(adapter);
  desc.memory_hints = resolver_memory_hint(adapter);
  desc.trace = false;
  auto got = adapter.request_device(desc);
  if (!got) return std::unexpected(HalError::request_device(got.error().to_string()));
  // Done here so that both ways of opening a stack get the handlers before anyone can use the
  // device.
  instalar_handler_errores(*got->first);
  return *got;
}

}  // namespace

// Without a forced backend the search runs twice, primary backends first and then all of them on a
// fresh instance. A forced backend gets a single attempt, so failure shows up as NoAdapter instead
// of a silent switch to another backend.
std::expected<Hal, HalError> Hal::new_inner(const gpu::NativeSurface* compatible) {
  const gpu::PowerPreference power = power_preference_override();
  const std::optional<gpu::Backends> forced = backend_override();
  auto instance = instancia(forced.value_or(gpu::Backends::primary()));
  const gpu::RequestAdapterOptions options{power, compatible, false};
  auto adapter = instance->request_adapter(options);
  if (!adapter) {
    if (forced) return std::unexpected(HalError::no_adapter());
    instance = instancia(gpu::Backends::all());
    adapter = instance->request_adapter(options);
    if (!adapter) return std::unexpected(HalError::no_adapter());
  }
  auto device = pedir_device(*adapter);
  if (!device) return std::unexpected(device.error());
  return Hal(std::move(instance), std::move(adapter), std::move(device->first), std::move(device->second));
}

std::expected<std::pair<Hal, WindowSurface>, HalError> Hal::recreate_for_window(std::shared_ptr<Window> window) {
  const std::optional<gpu::Backends> forced = backend_override();
  const gpu::PowerPreference power = power_preference_override();
  auto instance = instancia_con(forced.value_or(gpu::Backends::primary()), window);
  // The surface comes before the adapter because the adapter request takes it as the compatibility
  // constraint.
  auto surface = instance->create_surface(window);
  if (!surface) return std::unexpected(HalError::create_surface(surface.error().to_string()));
  auto adapter = instance->request_adapter({power, surface->get(), false});
  if (!adapter) {
    if (forced) return std::unexpected(HalError::no_adapter());
    // Drops the first surface before its instance is replaced and before a second surface is
    // created for the same window.
    surface->reset();
    instance = instancia_con(gpu::Backends::all(), window);
    surface = instance->create_surface(window);
    if (!surface) return std::unexpected(HalError::create_surface(surface.error().to_string()));
    adapter = instance->request_adapter({power, surface->get(), false});
    if (!adapter) return std::unexpected(HalError::no_adapter());
  }
  auto device = pedir_device(*adapter);
  if (!device) return std::unexpected(device.error());
  // Cleared only after the new device's handlers have advanced the generation mark, so a late
  // report from the old device can't raise the flag again. If an earlier step fails, the flag
  // keeps its value.
  DEVICE_PERDIDO_GLOBAL.store(false, std::memory_order_relaxed);
  Hal hal(std::move(instance), std::move(adapter), std::move(device->first), std::move(device->second));
  auto window_surface = WindowSurface::from_surface(hal, std::move(window), std::move(*surface));
  if (!window_surface) return std::unexpected(window_surface.error());
  return std::pair<Hal, WindowSurface>(std::move(hal), std::move(*window_surface));
}

// Accepts decimal digits with surrounding space trimmed and one optional leading plus. Empty text,
// other characters, zero and values beyond 64 bits give nothing; a nonzero result is what lets
// simulate_device_loss_trip divide by it.
std::optional<std::uint64_t> parse_simulation_period(std::string_view value) {
  std::string_view v = base::trim(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With n = 1844674407370955161, a digit of 5 reaches
    // exactly the 64-bit maximum and passes, while a 6 is rejected.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (n == 0) return std::nullopt;
  return n;
}

// Returns true on each call whose number is a multiple of the period: with 3, calls 3, 6 and 9.
// The variable is read once, on the first call, so later changes to it have no effect.
bool simulate_device_loss_trip() {
  static std::once_flag once;
  static std::optional<std::uint64_t> period;
  static std::atomic<std::uint64_t> counter{0};
  std::call_once(once, [] {
    if (auto v = base::env::text(VAR_SIMULATE_DEVICE_LOSS)) period = parse_simulation_period(*v);
  });
  if (!period) return false;
  // The atomic increment gives concurrent callers distinct numbers, so just one of them hits a
  // given multiple.
  const std::uint64_t n = counter.fetch_add(1) + 1;
  return n % *period == 0;
}

}  // namespace vistral_hal
