// Window surfaces of SDL2 windows: the swap-chain texture is the window surface's own memory
// when its layout matches, so presenting is one conversion and SDL_UpdateWindowSurface.
#include <SDL.h>

#include <chrono>
#include <thread>

#include "vistral_hal/window.hpp"

namespace vistral_hal {

namespace {

using gpu::TextureFormat;

// SDL names these packed formats from the high bits down, so on a little-endian machine ARGB8888
// lies in memory as B, G, R, A. The 888 variants have the same layout with an unused fourth byte.
bool bgra_layout(Uint32 f) { return f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888; }
bool rgba_layout(Uint32 f) { return f == SDL_PIXELFORMAT_BGR888 || f == SDL_PIXELFORMAT_ABGR8888; }

bool is_bgra(TextureFormat f) { return f == TextureFormat::Bgra8Unorm || f == TextureFormat::Bgra8UnormSrgb; }
bool is_rgba(TextureFormat f) { return f == TextureFormat::Rgba8Unorm || f == TextureFormat::Rgba8UnormSrgb; }

// Fifo waits for a vertical blank; without a display to follow, blanks come every 1/60 s of the
// monotonic clock, so redraw chains are paced instead of spinning.
void wait_for_vblank() {
  using clock = std::chrono::steady_clock;
  // Set on the first call and shared by later ones, so the simulated blanks stay on one fixed
  // grid.
  static const clock::time_point epoch = clock::now();
  constexpr auto period = std::chrono::nanoseconds(16'666'667);
  const auto since = clock::now() - epoch;
  // Rounds up to the next blank: 40 ms after the epoch, the division gives 2, so the sleep ends at
  // blank 3, about 50 ms. Time already spent on the frame shortens the wait.
  const auto blanks = since / period + 1;
  std::this_thread::sleep_until(epoch + blanks * period);
}

class SdlSurface final : public gpu::NativeSurface {
 public:
  explicit SdlSurface(SDL_Window* window) : window_(window) {}

 protected:
  // Offers only the channel order of the window's own pixels, which lets acquire_texture hand out
  // that memory directly. BGRA is the answer when the window surface can't be obtained.
  gpu::SurfaceCapabilities capabilities() const override {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    gpu::SurfaceCapabilities caps;
    if (s != nullptr && rgba_layout(s->format->format))
      caps.formats = {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm};
    else
      caps.formats = {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm};
    caps.present_modes = {gpu::PresentMode::Fifo, gpu::PresentMode::Immediate};
    caps.alpha_modes = {gpu::AlphaMode::Opaque};
    return caps;
  }

  // The configured size isn't applied to the window; acquire_texture compares the two on each
  // frame.
  std::optional<std::string> do_configure(const gpu::SurfaceConfiguration&) override {
    if (SDL_GetWindowSurface(window_) == nullptr) return std::string(SDL_GetError());
    return std::nullopt;
  }

  gpu::SurfaceTexture acquire_texture(const gpu::SurfaceConfiguration& config) override {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // Reported before the window surface is touched, so a hidden or minimised window costs no
    // drawing.
    if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) return {gpu::SurfaceStatus::Occluded, nullptr};
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (s == nullptr) return {gpu::SurfaceStatus::Lost, nullptr};
    acquired_ = s;
    gpu::TextureDescriptor desc;
    desc.label = "vistral-swapchain";
    desc.width = config.width;
    desc.height = config.height;
    desc.format = config.format;
    desc.usage = config.usage;
    const Uint32 f = s->format->format;
    const bool same_size = static_cast<std::uint32_t>(s->w) == config.width &&
                           static_cast<std::uint32_t>(s->h) == config.height;
    const bool layout = (is_bgra(config.format) && bgra_layout(f)) || (is_rgba(config.format) && rgba_layout(f));
    // Drawing straight into the window needs equal size, equal channel order, no locking and a
    // pitch of whole four-byte texels. If one of these fails, a separate texture is handed out and
    // present_texture converts it.
    if (same_size && layout && !SDL_MUSTLOCK(s) && s->pitch % 4 == 0) {
      direct_ = true;
      return {gpu::SurfaceStatus::Good,
              std::make_shared<gpu::Texture>(desc, static_cast<std::uint8_t*>(s->pixels), static_cast<std::uint32_t>(s->pitch))};
    }
    direct_ = false;
    // Suboptimal still carries a usable texture; it tells the caller that the window and the
    // configuration differ in size.
    return {same_size ? gpu::SurfaceStatus::Good : gpu::SurfaceStatus::Suboptimal,
            std::make_shared<gpu::Texture>(desc, true)};
  }

  void present_texture(gpu::Texture& texture, const gpu::SurfaceConfiguration& config) override {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (s == nullptr) return;
    // Direct pixels are already in place, but only while SDL still returns the surface and the
    // pixel address seen at acquire.
    if (!(direct_ && s == acquired_ && texture.data() == s->pixels)) {
      if (direct_) return;  // the window's memory went away with a resize: nothing to show
      // Copies the common area only: an 800x600 texture on a 640x700 window copies 640x600.
      const int w = std::min<int>(static_cast<int>(texture.width()), s->w);
      const int h = std::min<int>(static_cast<int>(texture.height()), s->h);
      const Uint32 from = is_rgba(config.format) ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_BGRA32;
      if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
      SDL_ConvertPixels(w, h, from, texture.data(), static_cast<int>(texture.stride()), s->format->format, s->pixels,
                        s->pitch);
      if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    }
    SDL_UpdateWindowSurface(window_);
    if (config.present_mode == gpu::PresentMode::Fifo || config.present_mode == gpu::PresentMode::FifoRelaxed)
      wait_for_vblank();
  }

 private:
  // Not owned: the window has to outlive this surface.
  SDL_Window* window_;
  SDL_Surface* acquired_ = nullptr;
  bool direct_ = false;
};

}  // namespace

SdlWindow::~SdlWindow() {
  // Windows that were only borrowed are left open.
  if (owned_ && window_ != nullptr) SDL_DestroyWindow(window_);
}

// Size in pixels rather than screen coordinates, which differ on high-DPI displays. Negative
// values become 0 before the unsigned cast.
PhysicalSize SdlWindow::inner_size() const {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

std::expected<std::shared_ptr<gpu::NativeSurface>, std::string> SdlWindow::create_native_surface() {
  if (window_ == nullptr) return std::unexpected(std::string("the window is gone"));
  return std::make_shared<SdlSurface>(window_);
}

}  // namespace vistral_hal
