#pragma once
// What the GPU layer needs of a window: its size and a presentation surface for it.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "vistral_hal/gpu.hpp"

struct SDL_Window;

namespace vistral_hal {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

class Window {
 public:
  virtual ~Window() = default;
  // The inner size in physical pixels.
  virtual PhysicalSize inner_size() const = 0;
  // A new presentation surface for the window, or the window system's error text.
  virtual std::expected<std::shared_ptr<gpu::NativeSurface>, std::string> create_native_surface() = 0;
};

// A window of SDL2, presented through its window surface. SDL's video subsystem must be
// initialised by the caller; the window is destroyed with this object only when it is owned.
class SdlWindow final : public Window {
 public:
  SdlWindow(SDL_Window* window, bool owned) : window_(window), owned_(owned) {}
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  SDL_Window* sdl() const { return window_; }
  PhysicalSize inner_size() const override;
  std::expected<std::shared_ptr<gpu::NativeSurface>, std::string> create_native_surface() override;

 private:
  SDL_Window* window_;
  bool owned_;
};

}  // namespace vistral_hal
