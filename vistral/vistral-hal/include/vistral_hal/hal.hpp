#pragma once
// The toolkit's GPU stack: one instance, one adapter, one device and its queue, chosen by the
// environment, with the device's trouble turned into warning lines.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vistral_hal/aviso.hpp"
#include "vistral_hal/gpu.hpp"

namespace vistral_hal {

class Window;
class WindowSurface;

// The variables that steer the stack, read at each use.
inline constexpr const char* VAR_BACKEND = "VISTRAL_BACKEND";
inline constexpr const char* VAR_POWER = "VISTRAL_POWER";
inline constexpr const char* VAR_MEMORY = "VISTRAL_MEMORY";
inline constexpr const char* VAR_SIMULATE_DEVICE_LOSS = "VISTRAL_SIMULATE_DEVICE_LOSS";

class HalError {
 public:
  enum class Kind : std::uint8_t { NoAdapter, RequestDevice, CreateSurface };
  static HalError no_adapter() { return {Kind::NoAdapter, {}}; }
  static HalError request_device(std::string text) { return {Kind::RequestDevice, std::move(text)}; }
  static HalError create_surface(std::string text) { return {Kind::CreateSurface, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "no GPU adapter available", "request_device failed: …", "create_surface failed: …".
  std::string to_string() const;
  // NoAdapter, RequestDevice("…"), CreateSurface("…").
  std::string debug() const;

 private:
  HalError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

// Set by the loss callback of the current device; read by every window surface's present;
// cleared when the stack is rebuilt.
extern std::atomic<bool> DEVICE_PERDIDO_GLOBAL;

class Hal {
 public:
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Adapter> adapter;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;

  Hal() = default;
  Hal(std::shared_ptr<gpu::Instance> i, std::shared_ptr<gpu::Adapter> a, std::shared_ptr<gpu::Device> d,
      std::shared_ptr<gpu::Queue> q)
      : instance(std::move(i)), adapter(std::move(a)), device(std::move(d)), queue(std::move(q)) {}
  Hal(Hal&&) noexcept = default;
  Hal& operator=(Hal&& other) noexcept;
  Hal(const Hal&) = delete;
  Hal& operator=(const Hal&) = delete;
  // Releases the four handles in field order.
  ~Hal();

  // Creates the stack. The software device answers at once, so the caller's wait is the call.
  // `compatible` is a surface the adapter must be able to present to (none from the runtime).
  static std::expected<Hal, HalError> new_inner(const gpu::NativeSurface* compatible = nullptr);

  // Rebuilds the whole stack for a window whose old surface released its native surface, and a
  // window surface on it. Clears DEVICE_PERDIDO_GLOBAL once the new device exists.
  static std::expected<std::pair<Hal, WindowSurface>, HalError> recreate_for_window(std::shared_ptr<Window> window);
};

// An instance for a back-end set, with no display handle.
std::shared_ptr<gpu::Instance> instancia(gpu::Backends backends);
// The same, with the window as the instance's display handle.
std::shared_ptr<gpu::Instance> instancia_con(gpu::Backends backends, std::shared_ptr<Window> window);

// VISTRAL_BACKEND: "gl", "gles", "opengl", "egl" → OpenGL; "vulkan", "vk" → Vulkan; "primary";
// "all". Unset gives none silently; anything else warns and gives none.
std::optional<gpu::Backends> backend_override();
// VISTRAL_POWER: "low", "ahorro", "integrada" → low power; "high", "alto", "discreta" → high
// performance (also the default; an unknown value warns).
gpu::PowerPreference power_preference_override();
// VISTRAL_MEMORY: "low", "min", "ram", "memoria" → memory usage; "perf", "performance",
// "velocidad" → performance; otherwise a CPU adapter favours memory and any other performance.
gpu::MemoryHints resolver_memory_hint(const gpu::Adapter& adapter);
// WebGPU's default limits with the adapter's texture dimensions, the 2D one reduced to a power
// of two.
gpu::Limits limites_para(const gpu::Adapter& adapter);
// Device loss → DEVICE_PERDIDO_GLOBAL (only while this device is the newest one given callbacks)
// and a warning; uncaptured errors → a warning. Never a stop.
void instalar_handler_errores(gpu::Device& device);

// The period of the device-loss simulation: VISTRAL_SIMULATE_DEVICE_LOSS trimmed, an unsigned
// decimal number with at most one leading "+", above 0. Anything else: off.
std::optional<std::uint64_t> parse_simulation_period(std::string_view value);
// Counts one frame acquisition of any surface while the simulation is on and says whether this
// one loses the device (every N-th). The variable is read at the first call of the process.
bool simulate_device_loss_trip();

}  // namespace vistral_hal
