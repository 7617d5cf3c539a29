#pragma once
// A window on the screen through the GPU layer: a swap chain, the frame's target texture and the
// overlay texture, frame acquisition with recovery, and presenting by a copy.
#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vistral_hal/gpu.hpp"
#include "vistral_hal/hal.hpp"
#include "vistral_hal/window.hpp"

namespace vistral_hal {

class SurfaceError {
 public:
  enum class Kind : std::uint8_t { Lost, Outdated, OutOfMemory, Timeout, Occluded, DeviceLost, Other };
  SurfaceError(Kind k, std::string text = {}) : kind_(k), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string to_string() const;
  std::string debug() const;
  bool operator==(const SurfaceError&) const = default;

 private:
  Kind kind_;
  std::string text_;
};

struct Frame {
  gpu::SurfaceTexture surface_texture;
  gpu::TextureView swapchain_view;  // the target of the final copy
  gpu::TextureView target_view;     // what the rasteriser and the compositors draw into
  gpu::TextureView overlay_view;    // what the overlay layer is drawn into
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The operations every presentation surface offers; callers know the concrete type.
template <class S>
concept Surface = requires(S s, Frame f, const Hal& hal, std::uint32_t n) {
  s.resize(n, n);
  { s.acquire() } -> std::same_as<std::expected<Frame, SurfaceError>>;
  s.present(std::move(f), hal);
};

enum class ObjetivoColor : std::uint8_t { Srgb8, Rgb10, Float16 };
std::string_view nombre(ObjetivoColor o);  // "srgb8", "rgb10", "float16"

// VISTRAL_COLOR, read afresh at each call: "8", "srgb", "srgb8" → srgb8; "10", "rgb10", "10bit" →
// rgb10; "f16", "hdr", "float16" → float16; unset or blank → none; anything else warns and
// counts as srgb8.
std::optional<ObjetivoColor> objetivo_pedido();
// The report line (without its prefix) on the format chosen for a requested target.
std::string informe_formato(ObjetivoColor objetivo, std::optional<gpu::TextureFormat> elegido,
                            std::span<const gpu::TextureFormat> ofrecidos);
// The tier search alone: the first format of the target's tiers that is offered.
std::optional<gpu::TextureFormat> elegir_formato(std::span<const gpu::TextureFormat> ofrecidos, ObjetivoColor objetivo);
// The swap-chain format: the tier search, else the first offered format; none only when nothing
// is offered. Writes "vistral-hal[<contexto>]: <report>" when a target was requested.
std::optional<gpu::TextureFormat> formato_de_swapchain(std::span<const gpu::TextureFormat> ofrecidos,
                                                       std::string_view contexto);
// VISTRAL_PRESENT_MODE when offered; else mailbox when offered, else first-in-first-out.
gpu::PresentMode choose_present_mode(std::span<const gpu::PresentMode> ofrecidos);

// Configures inside a validation scope; the caught error's text on failure.
std::optional<std::string> configure_checked(gpu::Device& device, gpu::NativeSurface& surface,
                                             const gpu::SurfaceConfiguration& config);

struct Intermedia {
  std::shared_ptr<gpu::Texture> texture;
  gpu::TextureView view;
};
// "vistral-intermediate": RGBA8 linear, texture binding + storage + render attachment.
Intermedia create_intermediate(gpu::Device& device, std::uint32_t width, std::uint32_t height);
// The same inside a validation scope; the error's text when creation failed.
std::expected<Intermedia, std::string> create_intermediate_checked(gpu::Device& device, std::uint32_t width,
                                                                   std::uint32_t height);

class WindowSurface {
 public:
  // Creates the native surface from the window with the Hal's instance, then from_surface.
  static std::expected<WindowSurface, HalError> create(const Hal& hal, std::shared_ptr<Window> window);
  static std::expected<WindowSurface, HalError> from_surface(const Hal& hal, std::shared_ptr<Window> window,
                                                             std::shared_ptr<gpu::NativeSurface> surface);

  WindowSurface(WindowSurface&&) noexcept = default;
  WindowSurface& operator=(WindowSurface&&) noexcept = default;
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // Releases the native surface; everything else stays until the surface is replaced.
  void soltar_vk_surface();

  // Sizes of 0 become 1. Without a native surface the size is only recorded.
  void resize(std::uint32_t width, std::uint32_t height);
  // Without a native surface (released, or a failed recovery): DeviceLost.
  std::expected<Frame, SurfaceError> acquire();
  void present(Frame&& frame, const Hal& hal);

  const gpu::SurfaceConfiguration& configuration() const { return config_; }
  bool has_native_surface() const { return surface_ != nullptr; }
  const std::shared_ptr<gpu::NativeSurface>& native_surface() const { return surface_; }
  const gpu::TextureView& target_view() const { return target_.view; }
  const gpu::TextureView& overlay_view() const { return overlay_.view; }
  bool device_lost() const { return device_lost_; }
  const std::shared_ptr<Window>& window() const { return window_; }

 private:
  WindowSurface() = default;
  std::shared_ptr<Window> window_;
  std::shared_ptr<gpu::NativeSurface> surface_;
  gpu::SurfaceConfiguration config_;
  std::shared_ptr<gpu::Device> device_;
  Intermedia target_;
  Intermedia overlay_;
  std::optional<gpu::TextureBlitter> blitter_;
  std::shared_ptr<gpu::Instance> instance_;
  bool device_lost_ = false;
};

static_assert(Surface<WindowSurface>);

// Makes a new native surface for the window the raw handles stand for, or the error's text.
using RawHandles = std::function<std::expected<std::shared_ptr<gpu::NativeSurface>, std::string>()>;

// The same kind of surface built from raw window and display handles. Nothing in the toolkit
// creates one; it differs from the window surface in its alpha choice, its recovery and its
// messages, and it always presents.
class RawSurface {
 public:
  static std::expected<RawSurface, HalError> create(const Hal& hal, RawHandles handles, std::uint32_t width,
                                                    std::uint32_t height);
  RawSurface(RawSurface&&) noexcept = default;
  RawSurface& operator=(RawSurface&&) noexcept = default;
  RawSurface(const RawSurface&) = delete;
  RawSurface& operator=(const RawSurface&) = delete;

  // A new native surface from the stored handles, configured; the error's text on failure.
  std::optional<std::string> recreate();
  void resize(std::uint32_t width, std::uint32_t height);
  std::expected<Frame, SurfaceError> acquire();
  void present(Frame&& frame, const Hal& hal);

  const gpu::SurfaceConfiguration& configuration() const { return config_; }
  bool has_native_surface() const { return surface_ != nullptr; }
  const std::shared_ptr<gpu::NativeSurface>& native_surface() const { return surface_; }

 private:
  RawSurface() = default;
  RawHandles handles_;
  std::shared_ptr<gpu::NativeSurface> surface_;
  gpu::SurfaceConfiguration config_;
  std::shared_ptr<gpu::Device> device_;
  Intermedia target_;
  Intermedia overlay_;
  std::optional<gpu::TextureBlitter> blitter_;
};

static_assert(Surface<RawSurface>);

}  // namespace vistral_hal
