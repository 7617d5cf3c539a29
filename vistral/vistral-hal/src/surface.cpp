/*
 * Chooses swap-chain formats and present modes, and runs the frame cycle of two surface kinds: one
 * made from a window, one from a callback. Creation configures the native surface, then makes two
 * intermediate textures of the same size and a blitter for the chosen format. For each frame,
 * acquire hands out the swap-chain texture with both intermediates, and present copies the target
 * into the swap chain before presenting it. An outdated or lost swap chain is first reconfigured
 * and, if that fails, recreated; DeviceLost is the answer when recovery doesn't work.
 */
#include "vistral_hal/surface.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/env.hpp"
#include "vistral_hal/aviso.hpp"

namespace vistral_hal {

using gpu::PresentMode;
using gpu::TextureFormat;

// Message for people; only Other carries text of its own. Occluded is worded as a frame to skip,
// not as a failure.
std::string SurfaceError::to_string() const {
  switch (kind_) {
    case Kind::Lost: return "surface lost";
    case Kind::Outdated: return "surface outdated";
    case Kind::OutOfMemory: return "surface out of memory";
    case Kind::Timeout: return "surface timeout";
    case Kind::Occluded: return "ventana tapada (no es falla: saltear el cuadro)";
    case Kind::DeviceLost: return "device lost (full GPU-stack rebuild required)";
    case Kind::Other: return "surface error: " + text_;
  }
  return {};
}

// Short form with the bare kind name. The text of Other is quoted, with a backslash before quotes
// and backslashes, so a"b becomes Other("a\"b").
std::string SurfaceError::debug() const {
  switch (kind_) {
    case Kind::Lost: return "Lost";
    case Kind::Outdated: return "Outdated";
    case Kind::OutOfMemory: return "OutOfMemory";
    case Kind::Timeout: return "Timeout";
    case Kind::Occluded: return "Occluded";
    case Kind::DeviceLost: return "DeviceLost";
    case Kind::Other: {
      std::string out = "Other(\"";
      for (char c : text_) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\")";
    }
  }
  return {};
}

std::string_view nombre(ObjetivoColor o) {
  switch (o) {
    case ObjetivoColor::Srgb8: return "srgb8";
    case ObjetivoColor::Rgb10: return "rgb10";
    case ObjetivoColor::Float16: return "float16";
  }
  return "srgb8";
}

namespace {

// Within a tier the earlier format wins, so BGRA is preferred to RGBA when both are offered. The
// sRGB variants are left out on purpose of the tiers: they are reached only through the fallback
// in formato_de_swapchain.
constexpr std::array<TextureFormat, 2> kTier8 = {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm};
constexpr std::array<TextureFormat, 1> kTier10 = {TextureFormat::Rgb10a2Unorm};
constexpr std::array<TextureFormat, 1> kTier16 = {TextureFormat::Rgba16Float};

std::span<const TextureFormat> own_tier(ObjetivoColor o) {
  switch (o) {
    case ObjetivoColor::Srgb8: return kTier8;
    case ObjetivoColor::Rgb10: return kTier10;
    case ObjetivoColor::Float16: return kTier16;
  }
  return kTier8;
}

// Tiers to try, from the requested depth downwards. A request is never raised to a deeper format:
// Rgb10 may fall to 8 bits but doesn't try Float16.
std::vector<std::span<const TextureFormat>> tiers(ObjetivoColor o) {
  switch (o) {
    case ObjetivoColor::Srgb8: return {kTier8};
    case ObjetivoColor::Rgb10: return {kTier10, kTier8};
    case ObjetivoColor::Float16: return {kTier16, kTier10, kTier8};
  }
  return {kTier8};
}

bool offered(std::span<const TextureFormat> list, TextureFormat f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

}  // namespace

// An unset or empty variable gives nullopt, which lets callers tell "nothing asked" from an
// explicit srgb8. An unknown value logs a warning and counts as srgb8.
std::optional<ObjetivoColor> objetivo_pedido() {
  const auto value = base::env::lowered("VISTRAL_COLOR");
  if (!value || value->empty()) return std::nullopt;
  const std::string& v = *value;
  if (v == "8" || v == "srgb" || v == "srgb8") return ObjetivoColor::Srgb8;
  if (v == "10" || v == "rgb10" || v == "10bit") return ObjetivoColor::Rgb10;
  if (v == "f16" || v == "hdr" || v == "float16") return ObjetivoColor::Float16;
  aviso::escribir(fmt::format("vistral-hal: VISTRAL_COLOR=«{}» no reconocido; uso srgb8", v));
  return ObjetivoColor::Srgb8;
}

std::string informe_formato(ObjetivoColor objetivo, std::optional<TextureFormat> elegido,
                            std::span<const TextureFormat> ofrecidos) {
  if (!elegido) return fmt::format("VISTRAL_COLOR={}: la surface no ofrece ningún formato", nombre(objetivo));
  const TextureFormat f = *elegido;
  // Granted means the format belongs to the requested tier itself. With Rgb10 asked and Bgra8Unorm
  // chosen, the report says DEGRADADO and lists both the wanted and the offered formats.
  const bool concedido = objetivo == ObjetivoColor::Srgb8   ? offered(kTier8, f)
                         : objetivo == ObjetivoColor::Rgb10 ? f == TextureFormat::Rgb10a2Unorm
                                                            : f == TextureFormat::Rgba16Float;
  if (concedido) return fmt::format("VISTRAL_COLOR={} concedido: {}", nombre(objetivo), gpu::format_name(f));
  return fmt::format("VISTRAL_COLOR={} DEGRADADO a {}: la surface no ofrece ninguno de {}; ofrece {}", nombre(objetivo),
                     gpu::format_name(f), gpu::format_list(own_tier(objetivo)), gpu::format_list(ofrecidos));
}

// The order of the tiers decides, not the order in which the surface lists its formats. For an
// offer of Bgra8UnormSrgb, Bgra8Unorm and a Srgb8 target, the second entry is chosen. Returns
// nullopt when no tier matches.
std::optional<TextureFormat> elegir_formato(std::span<const TextureFormat> ofrecidos, ObjetivoColor objetivo) {
  for (auto tier : tiers(objetivo))
    for (TextureFormat f : tier)
      if (offered(ofrecidos, f)) return f;
  return std::nullopt;
}

std::optional<TextureFormat> formato_de_swapchain(std::span<const TextureFormat> ofrecidos, std::string_view contexto) {
  const auto pedido = objetivo_pedido();
  std::optional<TextureFormat> elegido;
  if (!ofrecidos.empty()) {
    elegido = elegir_formato(ofrecidos, pedido.value_or(ObjetivoColor::Srgb8));
    // A surface offering nothing from the tiers still gets a format, its first one. The result is
    // therefore empty only when the offer is empty.
    if (!elegido) elegido = ofrecidos.front();
  }
  // The outcome is logged only if a colour target was requested; the default choice stays silent.
  if (const auto again = objetivo_pedido())
    aviso::escribir(fmt::format("vistral-hal[{}]: {}", contexto, informe_formato(*again, elegido, ofrecidos)));
  return elegido;
}

// A mode requested through the environment wins only if the surface offers it. An unknown or
// unavailable request falls through silently to the default.
PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos) {
  auto has = [&](PresentMode m) { return std::find(ofrecidos.begin(), ofrecidos.end(), m) != ofrecidos.end(); };
  if (const auto value = base::env::lowered("VISTRAL_PRESENT_MODE")) {
    const std::string& v = *value;
    std::optional<PresentMode> asked;
    if (v == "fifo" || v == "vsync") asked = PresentMode::Fifo;
    else if (v == "fifo_relaxed" || v == "fiforelaxed") asked = PresentMode::FifoRelaxed;
    else if (v == "mailbox") asked = PresentMode::Mailbox;
    else if (v == "immediate" || v == "novsync") asked = PresentMode::Immediate;
    if (asked && has(*asked)) return *asked;
  }
  // Mailbox shows the newest frame without tearing or blocking on the blank. Fifo is returned
  // without checking the offer, so it is also the answer for an empty list.
  return has(PresentMode::Mailbox) ? PresentMode::Mailbox : PresentMode::Fifo;
}

// Turns a validation error raised while configuring into a returned text; nullopt means success.
// The push and the pop must stay paired around the call, or a later check would read the wrong
// scope.
std::optional<std::string> configure_checked(gpu::Device& device, gpu::NativeSurface& surface,
                                             const gpu::SurfaceConfiguration& config) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface.configure(device, config);
  if (auto error = device.pop_error_scope()) return error->to_string();
  return std::nullopt;
}

namespace {
gpu::TextureDescriptor intermediate_desc(std::uint32_t width, std::uint32_t height) {
  gpu::TextureDescriptor d;
  d.label = "vistral-intermediate";
  d.width = width;
  d.height = height;
  // Fixed to RGBA8 whatever the swap chain uses: raster_view accepts only that channel order, and
  // the blitter converts when presenting.
  d.format = TextureFormat::Rgba8Unorm;
  d.usage = gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::STORAGE_BINDING |
            gpu::texture_usage::RENDER_ATTACHMENT;
  return d;
}
}  // namespace

Intermedia create_intermediate(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  auto texture = device.create_texture(intermediate_desc(width, height));
  return {texture, gpu::TextureView{texture}};
}

// Same as create_intermediate, but a validation error comes back as text, so a resize can keep its
// old textures.
std::expected<Intermedia, std::string> create_intermediate_checked(gpu::Device& device, std::uint32_t width,
                                                                   std::uint32_t height) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  auto made = create_intermediate(device, width, height);
  if (auto error = device.pop_error_scope()) return std::unexpected(error->to_string());
  return made;
}

// ---------------------------------------------------------------------------------------------
// Window surface

namespace {

constexpr std::string_view kTypeName = "WindowSurface";

// Shared by both surface kinds. The caller supplies format and alpha mode, while the present mode
// is picked here from the capabilities.
gpu::SurfaceConfiguration configuration_for(const gpu::SurfaceCapabilities& caps, TextureFormat format,
                                            std::uint32_t width, std::uint32_t height, gpu::AlphaMode alpha) {
  gpu::SurfaceConfiguration c;
  c.usage = gpu::texture_usage::RENDER_ATTACHMENT;
  c.format = format;
  // A minimised window can report 0x0, which isn't a valid swap-chain size, so each side is at
  // least 1.
  c.width = std::max(width, 1u);
  c.height = std::max(height, 1u);
  c.present_mode = choose_present_mode(caps.present_modes);
  c.desired_maximum_frame_latency = 2;
  c.alpha_mode = alpha;
  return c;
}

// What the second asking for the current texture (after a recovery) answers.
std::expected<gpu::SurfaceTexture, SurfaceError> second_ask(gpu::NativeSurface& surface) {
  auto t = surface.get_current_texture();
  switch (t.status) {
    case gpu::SurfaceStatus::Good:
    case gpu::SurfaceStatus::Suboptimal: return t;
    case gpu::SurfaceStatus::Timeout: return std::unexpected(SurfaceError::Kind::Timeout);
    case gpu::SurfaceStatus::Occluded: return std::unexpected(SurfaceError::Kind::Occluded);
    case gpu::SurfaceStatus::Outdated:
    // Recovery has just been tried, so another Outdated or Lost is treated as a lost device rather
    // than retried without end.
    case gpu::SurfaceStatus::Lost: return std::unexpected(SurfaceError::Kind::DeviceLost);
    case gpu::SurfaceStatus::Validation: return std::unexpected(SurfaceError(SurfaceError::Kind::Other, "Validation"));
  }
  return std::unexpected(SurfaceError::Kind::DeviceLost);
}

Frame make_frame(gpu::SurfaceTexture texture, const Intermedia& target, const Intermedia& overlay,
                 const gpu::SurfaceConfiguration& config) {
  Frame f;
  // The view must be taken before the next line moves the texture out.
  f.swapchain_view = gpu::TextureView{texture.texture};
  f.surface_texture = std::move(texture);
  f.target_view = target.view;
  f.overlay_view = overlay.view;
  f.width = config.width;
  f.height = config.height;
  return f;
}

}  // namespace

// The window is passed on as well as its surface, because a later recovery creates a new surface
// from it.
std::expected<WindowSurface, HalError> WindowSurface::create(const Hal& hal, std::shared_ptr<Window> window) {
  auto surface = hal.instance->create_surface(window);
  if (!surface) return std::unexpected(HalError::create_surface(surface.error().to_string()));
  return from_surface(hal, std::move(window), std::move(*surface));
}

// Nothing is stored until the format choice and the configuration have succeeded, so a failure
// returns an error and no half-built object.
std::expected<WindowSurface, HalError> WindowSurface::from_surface(const Hal& hal, std::shared_ptr<Window> window,
                                                                   std::shared_ptr<gpu::NativeSurface> surface) {
  const PhysicalSize size = window->inner_size();
  const std::uint32_t width = std::max(size.width, 1u);
  const std::uint32_t height = std::max(size.height, 1u);
  const gpu::SurfaceCapabilities caps = surface->get_capabilities(*hal.adapter);
  const auto format = formato_de_swapchain(caps.formats, "ventana");
  if (!format) return std::unexpected(HalError::create_surface("la superficie de la ventana no expone formatos"));
  const gpu::AlphaMode alpha = caps.alpha_modes.empty() ? gpu::AlphaMode::Auto : caps.alpha_modes.front();
  const gpu::SurfaceConfiguration config = configuration_for(caps, *format, width, height, alpha);
  if (auto error = configure_checked(*hal.device, *surface, config)) return std::unexpected(HalError::create_surface(*error));

  WindowSurface ws;
  ws.window_ = std::move(window);
  ws.surface_ = std::move(surface);
  ws.config_ = config;
  ws.device_ = hal.device;
  // Sized from the configuration, not from the window, so intermediates and swap chain agree even
  // when a zero size was raised to 1.
  ws.target_ = create_intermediate(*hal.device, config.width, config.height);
  ws.overlay_ = create_intermediate(*hal.device, config.width, config.height);
  ws.blitter_.emplace(config.format);
  ws.instance_ = hal.instance;
  ws.device_lost_ = false;
  return ws;
}

// Leaves the object alive without a surface: acquire then answers DeviceLost, and resize only
// records the size.
void WindowSurface::soltar_vk_surface() { surface_.reset(); }

void WindowSurface::resize(std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  // The comparison uses the clamped values, so a resize to 0x0 while already at 1x1 does nothing.
  if (width == config_.width && height == config_.height) return;
  if (!surface_) {
    // Waiting to be replaced: the replacement reads the window's size; nothing else to do.
    config_.width = width;
    config_.height = height;
    return;
  }
  // Both new textures are made before any member changes. If either fails, the old size,
  // configuration and textures stay in use together.
  auto target = create_intermediate_checked(*device_, width, height);
  std::expected<Intermedia, std::string> overlay = std::unexpected(std::string());
  // The second texture isn't attempted after the first has failed; the placeholder error above is
  // then ignored in favour of the first one's message.
  if (target) overlay = create_intermediate_checked(*device_, width, height);
  if (!target || !overlay) {
    const std::string& why = !target ? target.error() : overlay.error();
    aviso::escribir(fmt::format("vistral-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}", width,
                                height, why, config_.width, config_.height));
    return;
  }
  config_.width = width;
  config_.height = height;
  // A failure here is only logged. The new size and textures are kept, and if the next acquire
  // finds the surface outdated or lost, it configures again with that size.
  if (auto error = configure_checked(*device_, *surface_, config_))
    aviso::escribir(fmt::format("vistral-hal: configure en resize falló (surface perdida?): {}", *error));
  target_ = std::move(*target);
  overlay_ = std::move(*overlay);
}

// Returns a frame, or an error that says what the caller can do: Timeout and Occluded leave the
// surface as it was, while DeviceLost calls for a rebuild. Suboptimal counts as success.
std::expected<Frame, SurfaceError> WindowSurface::acquire() {
  if (device_lost_) return std::unexpected(SurfaceError::Kind::DeviceLost);
  if (!surface_) return std::unexpected(SurfaceError::Kind::DeviceLost);
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError::Kind::DeviceLost);

  auto texture = surface_->get_current_texture();
  switch (texture.status) {
    case gpu::SurfaceStatus::Good:
    case gpu::SurfaceStatus::Suboptimal: return make_frame(std::move(texture), target_, overlay_, config_);
    case gpu::SurfaceStatus::Timeout: return std::unexpected(SurfaceError::Kind::Timeout);
    case gpu::SurfaceStatus::Occluded: return std::unexpected(SurfaceError::Kind::Occluded);
    case gpu::SurfaceStatus::Validation: return std::unexpected(SurfaceError(SurfaceError::Kind::Other, "Validation"));
    case gpu::SurfaceStatus::Outdated:
    case gpu::SurfaceStatus::Lost: break;
  }

  const std::string_view status = gpu::surface_status_name(texture.status);
  // Cheapest recovery first: the same surface is configured again, and a new one is made only if
  // that fails.
  if (auto first = configure_checked(*device_, *surface_, config_)) {
    // This reference is dropped before a new surface is requested for the same window. If the
    // recreation fails, surface_ stays null and later acquires answer DeviceLost at once.
    surface_.reset();
    std::optional<std::string> second;
    auto fresh = instance_->create_surface(window_);
    if (!fresh) {
      second = fmt::format("create_surface: {}", fresh.error().to_string());
    } else {
      second = configure_checked(*device_, **fresh, config_);
      // The new surface is adopted only after it has accepted the configuration.
      if (!second) surface_ = std::move(*fresh);
    }
    if (second) {
      aviso::escribir(fmt::format("vistral-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
                                  status, *first, *second));
      return std::unexpected(SurfaceError::Kind::DeviceLost);
    }
    aviso::escribir(fmt::format("vistral-hal: {} RECREADA tras {} (reconfigure falló: {})", kTypeName, status, *first));
  }
  // Reached with a configured surface, old or new. Its format and size are unchanged, so the
  // blitter and the intermediates still fit.
  auto again = second_ask(*surface_);
  if (!again) return std::unexpected(again.error());
  return make_frame(std::move(*again), target_, overlay_, config_);
}

// Consumes the frame. The copy has to be submitted before the swap-chain texture is presented,
// since the drawing sits in the intermediate target until then.
void WindowSurface::present(Frame&& frame, const Hal& hal) {
  gpu::CommandEncoder encoder("vistral-blit");
  blitter_->copy(encoder, frame.target_view, frame.swapchain_view);
  hal.queue->submit(encoder.finish());
  // Checked after the submit, so a loss flagged by then also stops this frame. The flag is copied
  // into device_lost_, which makes the following acquire fail early.
  if (DEVICE_PERDIDO_GLOBAL.load(std::memory_order_relaxed)) {
    device_lost_ = true;
    aviso::escribir("vistral-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
  } else if (surface_) {
    surface_->present(std::move(frame.surface_texture));
  }
  // Drops the frame's references to the textures and views, also when it wasn't presented.
  frame = Frame{};
}

// ---------------------------------------------------------------------------------------------
// Raw surface

namespace {

// Prefers modes that can let what lies behind show through, in this fixed order. If only Opaque is
// offered, the first offered mode is used; an empty list gives Auto.
gpu::AlphaMode raw_alpha(const std::vector<gpu::AlphaMode>& offered_modes) {
  for (auto m : {gpu::AlphaMode::PreMultiplied, gpu::AlphaMode::PostMultiplied, gpu::AlphaMode::Inherit,
                 gpu::AlphaMode::Auto})
    if (std::find(offered_modes.begin(), offered_modes.end(), m) != offered_modes.end()) return m;
  return offered_modes.empty() ? gpu::AlphaMode::Auto : offered_modes.front();
}

}  // namespace

// The callback makes the native surface here and is kept afterwards, because recreate calls it
// again. It must therefore stay callable for as long as this object lives.
std::expected<RawSurface, HalError> RawSurface::create(const Hal& hal, RawHandles handles, std::uint32_t width,
                                                       std::uint32_t height) {
  auto surface = handles();
  if (!surface) return std::unexpected(HalError::create_surface(fmt::format("create_surface_unsafe: {}", surface.error())));
  const gpu::AdapterInfo& info = hal.adapter->get_info();
  const gpu::SurfaceCapabilities caps = (*surface)->get_capabilities(*hal.adapter);
  const auto format = formato_de_swapchain(caps.formats, "layer");
  if (!format) {
    const auto backend = gpu::backend_name(info.backend);
    return std::unexpected(HalError::create_surface(
        fmt::format("la superficie no expone formatos (adapter {}/{}): el compositor no la soporta por {} WSI", backend,
                    gpu::device_type_name(info.device_type), backend)));
  }
  const gpu::SurfaceConfiguration config =
      configuration_for(caps, *format, width, height, raw_alpha(caps.alpha_modes));
  if (auto error = configure_checked(*hal.device, **surface, config)) return std::unexpected(HalError::create_surface(*error));
  RawSurface rs;
  rs.handles_ = std::move(handles);
  rs.surface_ = std::move(*surface);
  rs.config_ = config;
  rs.device_ = hal.device;
  rs.target_ = create_intermediate(*hal.device, config.width, config.height);
  rs.overlay_ = create_intermediate(*hal.device, config.width, config.height);
  rs.blitter_.emplace(config.format);
  return rs;
}

// Returns the reason for a failure, or nullopt once the new surface is configured and in place.
// After a failure surface_ is null, so acquire reports DeviceLost.
std::optional<std::string> RawSurface::recreate() {
  surface_.reset();
  auto fresh = handles_();
  if (!fresh) return fmt::format("create_surface_unsafe: {}", fresh.error());
  if (auto error = configure_checked(*device_, **fresh, config_)) return error;
  surface_ = std::move(*fresh);
  return std::nullopt;
}

// Unlike the window version, the new size is stored at once and equal sizes aren't skipped. A
// failed configuration leads straight to recreation here instead of waiting for acquire.
void RawSurface::resize(std::uint32_t width, std::uint32_t height) {
  config_.width = std::max(width, 1u);
  config_.height = std::max(height, 1u);
  if (surface_) {
    if (auto first = configure_checked(*device_, *surface_, config_)) {
      if (auto second = recreate())
        aviso::escribir(fmt::format("vistral-hal: configure en resize falló ({}); recrear también falló ({})", *first, *second));
      else
        aviso::escribir(fmt::format("vistral-hal: surface RECREADA en resize (reconfigure falló: {})", *first));
    }
  }
  // Done even without a surface, so the intermediates follow the size stored in config_.
  target_ = create_intermediate(*device_, config_.width, config_.height);
  overlay_ = create_intermediate(*device_, config_.width, config_.height);
}

std::expected<Frame, SurfaceError> RawSurface::acquire() {
  if (!surface_) return std::unexpected(SurfaceError::Kind::DeviceLost);
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError::Kind::DeviceLost);
  auto texture = surface_->get_current_texture();
  switch (texture.status) {
    case gpu::SurfaceStatus::Good:
    case gpu::SurfaceStatus::Suboptimal: return make_frame(std::move(texture), target_, overlay_, config_);
    case gpu::SurfaceStatus::Timeout: return std::unexpected(SurfaceError::Kind::Timeout);
    case gpu::SurfaceStatus::Occluded: return std::unexpected(SurfaceError::Kind::Occluded);
    case gpu::SurfaceStatus::Validation: return std::unexpected(SurfaceError(SurfaceError::Kind::Other, "Validation"));
    case gpu::SurfaceStatus::Outdated:
    case gpu::SurfaceStatus::Lost: break;
  }
  const std::string_view status = gpu::surface_status_name(texture.status);
  // Same two steps as for windows, with the stored callback as the source of the new surface. Both
  // error texts go into the log, since the first explains why recreation was needed.
  if (auto first = configure_checked(*device_, *surface_, config_)) {
    if (auto second = recreate()) {
      aviso::escribir(fmt::format("vistral-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
                                  status, *first, *second));
      return std::unexpected(SurfaceError::Kind::DeviceLost);
    }
    aviso::escribir(fmt::format("vistral-hal: surface RECREADA tras {} (reconfigure falló: {})", status, *first));
  }
  auto again = second_ask(*surface_);
  if (!again) return std::unexpected(again.error());
  return make_frame(std::move(*again), target_, overlay_, config_);
}

void RawSurface::present(Frame&& frame, const Hal& hal) {
  gpu::CommandEncoder encoder("vistral-blit-raw");
  blitter_->copy(encoder, frame.target_view, frame.swapchain_view);
  hal.queue->submit(encoder.finish());
  // The copy is submitted in either case, but without a surface there is nothing to present to and
  // the frame is just released.
  if (surface_) surface_->present(std::move(frame.surface_texture));
  frame = Frame{};
}

}  // namespace vistral_hal
