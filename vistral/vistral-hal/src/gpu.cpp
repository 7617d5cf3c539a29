/*
 * A GPU interface in the style of WebGPU whose commands run on the CPU. An instance picks an
 * adapter from the installed provider's list, the adapter yields a device and its queue, and work
 * reaches the textures as closures that the encoder records and the queue runs inside submit.
 * Failures of textures, buffer writes and surface configuration are not thrown but handed to the
 * device, which gives them to a matching error scope or to the uncaptured-error handler. A surface
 * hands out textures only after a configuration has succeeded.
 */
#include "vistral_hal/gpu.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "kernels.hpp"
#include "vistral_hal/window.hpp"

namespace vistral_hal::gpu {

// The switch has no default, so compilers that check enumerations can warn when a new enumerator
// lacks a name; the return after it serves values outside the enumeration. The other name
// functions built on a switch work the same way.
std::string_view backend_name(Backend b) {
  switch (b) {
    case Backend::Vulkan: return "Vulkan";
    case Backend::Metal: return "Metal";
    case Backend::Dx12: return "Dx12";
    case Backend::BrowserWebGpu: return "BrowserWebGpu";
    case Backend::Gl: return "Gl";
  }
  return "Gl";
}

std::string_view device_type_name(DeviceType t) {
  switch (t) {
    case DeviceType::Other: return "Other";
    case DeviceType::IntegratedGpu: return "IntegratedGpu";
    case DeviceType::DiscreteGpu: return "DiscreteGpu";
    case DeviceType::VirtualGpu: return "VirtualGpu";
    case DeviceType::Cpu: return "Cpu";
  }
  return "Other";
}

std::string_view format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::R16Float: return "R16Float";
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case TextureFormat::Rgb10a2Unorm: return "Rgb10a2Unorm";
    case TextureFormat::Rgba16Float: return "Rgba16Float";
    case TextureFormat::Rgba32Float: return "Rgba32Float";
  }
  return "Rgba8Unorm";
}

std::uint32_t bytes_per_texel(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::R16Float: return 2;
    case TextureFormat::Rgba16Float: return 8;
    case TextureFormat::Rgba32Float: return 16;
    // Covers the formats with four 8-bit channels and Rgb10a2Unorm, which packs into 32 bits. A
    // new format of another size needs its own case, because Texture derives its stride and
    // storage from this number.
    default: return 4;
  }
}

std::string format_list(std::span<const TextureFormat> formats) {
  std::string out = "[";
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) out += ", ";
    out += format_name(formats[i]);
  }
  out += "]";
  return out;
}

std::string_view present_mode_name(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Mailbox: return "Mailbox";
    case PresentMode::Immediate: return "Immediate";
  }
  return "Fifo";
}

std::string_view lost_reason_name(DeviceLostReason r) {
  return r == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

std::string_view surface_status_name(SurfaceStatus s) {
  switch (s) {
    case SurfaceStatus::Good: return "Good";
    case SurfaceStatus::Suboptimal: return "Suboptimal";
    case SurfaceStatus::Timeout: return "Timeout";
    case SurfaceStatus::Outdated: return "Outdated";
    case SurfaceStatus::Lost: return "Lost";
    case SurfaceStatus::Occluded: return "Occluded";
    case SurfaceStatus::Validation: return "Validation";
  }
  return "Validation";
}

std::string Error::to_string() const {
  switch (kind) {
    case ErrorFilter::Validation: return "Validation Error: " + message;
    case ErrorFilter::OutOfMemory: return "Out of Memory: " + message;
    case ErrorFilter::Internal: return "Internal Error: " + message;
  }
  return message;
}

// ---------------------------------------------------------------------------------------------
// Adapters

namespace {
std::mutex provider_mutex;
// A function-local static is built on first use, so the slot is ready even if another file's
// static initialiser installs a provider. Access it only with provider_mutex held.
AdapterProvider& provider_slot() {
  static AdapterProvider provider;
  return provider;
}
std::vector<AdapterSpec> current_adapters() {
  AdapterProvider p;
  {
    std::lock_guard lock(provider_mutex);
    // The provider is copied under the lock and called after it is released, so it may itself call
    // set_adapter_provider without deadlock.
    p = provider_slot();
  }
  // Only a missing provider brings in the software adapter; a provider that returns an empty list
  // leaves no adapter at all.
  if (!p) return {software_adapter()};
  return p();
}
}  // namespace

AdapterSpec software_adapter() {
  AdapterSpec desc;
  desc.info = {"vistral-soft", Backend::Gl, DeviceType::Cpu};
  desc.limits.max_texture_dimension_1d = 16384;
  desc.limits.max_texture_dimension_2d = 16384;
  desc.limits.max_texture_dimension_3d = 2048;
  return desc;
}

// Returns the provider that was installed before, so a caller can put it back later. Passing an
// empty one brings the software adapter back.
AdapterProvider set_adapter_provider(AdapterProvider provider) {
  std::lock_guard lock(provider_mutex);
  return std::exchange(provider_slot(), std::move(provider));
}

// Fails with the adapter's own preset error if it has one, else at the first limit asked for
// beyond what the adapter offers. Against the software adapter, a 2D dimension of 32768 fails
// because 32768 > 16384, while exactly 16384 passes.
std::expected<std::pair<std::shared_ptr<Device>, std::shared_ptr<Queue>>, Error> Adapter::request_device(
    const DeviceDescriptor& desc) const {
  if (desc_.device_error) return std::unexpected(Error{ErrorFilter::Internal, *desc_.device_error});
  const Limits& have = desc_.limits;
  const Limits& want = desc.required_limits;
  const std::pair<const char*, std::pair<std::uint64_t, std::uint64_t>> checks[] = {
      {"max_texture_dimension_1d", {want.max_texture_dimension_1d, have.max_texture_dimension_1d}},
      {"max_texture_dimension_2d", {want.max_texture_dimension_2d, have.max_texture_dimension_2d}},
      {"max_texture_dimension_3d", {want.max_texture_dimension_3d, have.max_texture_dimension_3d}},
      {"max_texture_array_layers", {want.max_texture_array_layers, have.max_texture_array_layers}},
      {"max_buffer_size", {want.max_buffer_size, have.max_buffer_size}},
  };
  for (const auto& [name, values] : checks) {
    if (values.first > values.second)
      return std::unexpected(Error{ErrorFilter::Validation, fmt::format("Limit '{}' value {} is better than allowed {}",
                                                                        name, values.first, values.second)});
  }
  auto device = std::make_shared<Device>(desc, desc_.info);
  // The queue refers to its device weakly and does not keep it alive, so the caller has to hold
  // both handles of the pair.
  auto queue = std::make_shared<Queue>(device);
  return std::pair{device, queue};
}

// A missing window is a validation error; a refusal by the window system comes back as an internal
// error with its text.
std::expected<std::shared_ptr<NativeSurface>, Error> Instance::create_surface(
    const std::shared_ptr<Window>& window) const {
  if (!window) return std::unexpected(Error{ErrorFilter::Validation, "no window to make a surface for"});
  auto surface = window->create_native_surface();
  if (!surface) return std::unexpected(Error{ErrorFilter::Internal, surface.error()});
  return *surface;
}

namespace {
// Ranks a device type for the wanted power preference. Low power puts a CPU adapter (1) ahead of a
// discrete GPU (2); otherwise the discrete GPU comes first (0) and the CPU falls behind a virtual
// GPU (3 against 2).
int power_rank(DeviceType t, PowerPreference p) {
  // Lower is better.
  if (p == PowerPreference::LowPower) {
    switch (t) {
      case DeviceType::IntegratedGpu: return 0;
      case DeviceType::Cpu: return 1;
      case DeviceType::DiscreteGpu: return 2;
      case DeviceType::VirtualGpu: return 3;
      case DeviceType::Other: return 4;
    }
  }
  switch (t) {
    case DeviceType::DiscreteGpu: return 0;
    case DeviceType::IntegratedGpu: return 1;
    case DeviceType::VirtualGpu: return 2;
    case DeviceType::Cpu: return 3;
    case DeviceType::Other: return 4;
  }
  return 4;
}
}  // namespace

// Drops adapters whose back-end is not in the instance's set or that cannot present to the given
// surface, then takes the lowest rank. Returns null when none is left.
std::shared_ptr<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  std::optional<AdapterSpec> best;
  int best_rank = 0;
  for (auto& desc : current_adapters()) {
    if (!backends_.contains(desc.info.backend)) continue;
    if (options.compatible_surface != nullptr &&
        (!desc.presents || !options.compatible_surface->compatible_with(desc.info)))
      continue;
    const int rank = power_rank(desc.info.device_type, options.power_preference);
    // The strict comparison keeps the earlier adapter on a tie, so the provider's order decides
    // between equals.
    if (!best || rank < best_rank) {
      best = std::move(desc);
      best_rank = rank;
    }
  }
  if (!best) return nullptr;
  return std::make_shared<Adapter>(std::move(*best));
}

// ---------------------------------------------------------------------------------------------
// Device

namespace {
// Shared by all devices of the process, so each gets a different number, which an address could
// not promise once a device is freed.
std::atomic<std::uint64_t> next_generation{1};
}

Device::Device(DeviceDescriptor desc, AdapterInfo adapter)
    : desc_(std::move(desc)), adapter_(std::move(adapter)), generation_(next_generation.fetch_add(1)) {}

// Scopes form a stack that belongs to the device and not to a thread: an error reported from
// another thread meanwhile can land in the scope opened here. Pair each push with one pop.
void Device::push_error_scope(ErrorFilter filter) {
  std::lock_guard lock(mutex_);
  scopes_.emplace_back(filter, std::nullopt);
}

// None means either that the innermost scope caught nothing or that no scope was open; the caller
// cannot tell the two apart.
std::optional<Error> Device::pop_error_scope() {
  std::lock_guard lock(mutex_);
  if (scopes_.empty()) return std::nullopt;
  auto caught = std::move(scopes_.back().second);
  scopes_.pop_back();
  return caught;
}

void Device::on_uncaptured_error(UncapturedErrorHandler handler) {
  std::lock_guard lock(mutex_);
  uncaptured_ = std::move(handler);
}

void Device::set_device_lost_callback(LostHandler handler) {
  std::lock_guard lock(mutex_);
  lost_handler_ = std::move(handler);
}

// Searches from the innermost scope outwards for one with the error's kind. An out-of-memory error
// passes through an inner validation scope and stops at an outer out-of-memory one.
void Device::report(Error error) {
  UncapturedErrorHandler handler;
  {
    std::lock_guard lock(mutex_);
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      if (it->first != error.kind) continue;
      // A scope keeps its first error. Later ones of the same kind are swallowed here and do not
      // reach the handler either.
      if (!it->second) it->second = std::move(error);
      return;
    }
    handler = uncaptured_;
  }
  // Called with the mutex released, because a handler may use device methods that lock it.
  if (handler) handler(error);
}

void Device::lose(DeviceLostReason reason, std::string message) {
  LostHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Loss is final and announced once: only the first call sets the flag and reaches the handler,
    // with its own reason and message.
    if (lost_) return;
    lost_ = true;
    handler = lost_handler_;
  }
  if (handler) handler(reason, message);
}

bool Device::is_lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

// The result is never null. On a problem the error is reported and an invalid texture without
// storage comes back, so users must check valid() before touching the pixels.
std::shared_ptr<Texture> Device::create_texture(const TextureDescriptor& desc) {
  std::optional<std::string> problem;
  // The bound is the limit the device was requested with, which may be lower than what the adapter
  // offers.
  const std::uint32_t max2d = desc_.required_limits.max_texture_dimension_2d;
  if (is_lost())
    problem = "Parent device is lost";
  else if (desc.width == 0 || desc.height == 0 || desc.depth == 0)
    problem = fmt::format("Dimension X, Y or Z is zero in texture size {}x{}x{}", desc.width, desc.height, desc.depth);
  else if (desc.width > max2d || desc.height > max2d)
    problem = fmt::format("Texture size {}x{} exceeds the limit {}", desc.width, desc.height, max2d);
  else if (desc.depth != 1 || desc.mip_level_count != 1 || desc.sample_count != 1)
    problem = "Only single-layer, single-level, single-sample textures are supported";
  if (problem) {
    report(Error{ErrorFilter::Validation, fmt::format("In Device::create_texture, label = '{}': {}", desc.label, *problem)});
    return std::make_shared<Texture>(desc, false);
  }
  ++textures_created_;
  return std::make_shared<Texture>(desc, true);
}

std::shared_ptr<Buffer> Device::create_buffer(std::string label, std::uint64_t size, std::uint32_t usage) {
  return std::make_shared<Buffer>(std::move(label), size, usage);
}

// ---------------------------------------------------------------------------------------------
// Textures, encoders, queue

Texture::Texture(const TextureDescriptor& desc, bool valid) : desc_(desc), valid_(valid) {
  if (!valid_) return;
  stride_ = desc.width * bytes_per_texel(desc.format);
  // Rounds each row up to a multiple of 4 bytes. Five R8Unorm texels take 5 bytes, and (5 + 3) &
  // ~3 gives 8; formats of 4 bytes or more per texel are unaffected. Walk the rows by the stride,
  // not by width times texel size.
  stride_ = (stride_ + 3u) & ~3u;
  storage_.assign(static_cast<std::size_t>(stride_) * desc.height, 0);
  data_ = storage_.data();
}

// Wraps pixels that belong to someone else: storage_ stays empty and nothing is copied, so the
// external memory must outlive the texture.
Texture::Texture(const TextureDescriptor& desc, std::uint8_t* external, std::uint32_t stride)
    : desc_(desc), valid_(true), stride_(stride), data_(external) {}

// Only stores the closure. It runs during Queue::submit, when the recording function's locals may
// be gone, so captures should be by value or by shared pointer.
void CommandEncoder::record(std::string pass_label, std::function<void()> run) {
  buffer_.passes.emplace_back(std::move(pass_label), std::move(run));
}

void Queue::write_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset,
                         std::span<const std::uint8_t> data) {
  if (!buffer) return;
  // A write that does not fit is dropped whole: 16 bytes at offset 8 of a 16-byte buffer need 24,
  // so nothing is staged. The error is lost if the device no longer exists.
  if (offset + data.size() > buffer->bytes().size()) {
    if (auto device = device_.lock())
      device->report(Error{ErrorFilter::Validation,
                           fmt::format("Copy of {} bytes at offset {} overruns buffer '{}' of {} bytes", data.size(),
                                       offset, buffer->label(), buffer->bytes().size())});
    return;
  }
  std::lock_guard lock(mutex_);
  // The bytes are copied now, so the caller may reuse its memory at once, but the buffer shows
  // them only after the next submit.
  staged_.push_back({buffer, offset, std::vector<std::uint8_t>(data.begin(), data.end())});
}

void Queue::submit(CommandBuffer buffer) {
  std::vector<CommandBuffer> one;
  one.push_back(std::move(buffer));
  submit(std::move(one));
}

// Applies the staged writes in the order they were made, then runs the passes of each buffer in
// turn on the calling thread. An empty list still applies the writes.
void Queue::submit(std::vector<CommandBuffer> buffers) {
  submitted_.fetch_add(buffers.size(), std::memory_order_relaxed);
  std::vector<Write> writes;
  {
    std::lock_guard lock(mutex_);
    // Takes the writes out under the lock and works on them without it, so a pass may call
    // write_buffer; such a write waits for the next submit. On a lost device the writes taken here
    // are discarded.
    writes.swap(staged_);
  }
  auto device = device_.lock();
  if (device && device->is_lost()) return;  // a lost device runs nothing
  for (auto& w : writes) std::memcpy(w.buffer->bytes().data() + w.offset, w.data.data(), w.data.size());
  for (auto& b : buffers)
    for (auto& [label, run] : b.passes) run();
}

// ---------------------------------------------------------------------------------------------
// Surfaces

bool NativeSurface::compatible_with(const AdapterInfo&) const { return true; }

SurfaceCapabilities NativeSurface::get_capabilities(const Adapter&) const { return capabilities(); }

// Checks the request against the surface's capabilities and the device's limits. The actual
// do_configure comes last in the chain, so it sees only a request that passed the other checks.
void NativeSurface::configure(Device& device, const SurfaceConfiguration& config) {
  const SurfaceCapabilities caps = capabilities();
  std::optional<std::string> problem;
  const std::uint32_t max2d = device.limits().max_texture_dimension_2d;
  if (device.is_lost())
    problem = "Parent device is lost";
  else if (std::find(caps.formats.begin(), caps.formats.end(), config.format) == caps.formats.end())
    problem = fmt::format("Requested format {} is not in list of supported formats: {}", format_name(config.format),
                          format_list(caps.formats));
  else if (std::find(caps.present_modes.begin(), caps.present_modes.end(), config.present_mode) ==
           caps.present_modes.end())
    problem = fmt::format("Requested present mode {} is not supported", present_mode_name(config.present_mode));
  else if (std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), config.alpha_mode) == caps.alpha_modes.end())
    problem = "Requested alpha mode is not supported";
  else if (config.width == 0 || config.height == 0 || config.width > max2d || config.height > max2d)
    problem = fmt::format("Surface size {}x{} is outside 1..{}", config.width, config.height, max2d);
  else if (auto failure = do_configure(config))
    problem = std::move(failure);
  if (problem) {
    device.report(Error{ErrorFilter::Validation, fmt::format("In Surface::configure: {}", *problem)});
    return;
  }
  // Reached only on success. After a failure the previous configuration stays recorded, and a
  // surface that never had one keeps answering Validation in get_current_texture.
  config_ = config;
}

SurfaceTexture NativeSurface::get_current_texture() {
  if (!config_) return {SurfaceStatus::Validation, nullptr};
  return acquire_texture(*config_);
}

void NativeSurface::present(SurfaceTexture texture) {
  // Presenting the empty result of a failed acquisition is a silent no-op.
  if (!config_ || !texture.texture) return;
  present_texture(*texture.texture, *config_);
}

// ---------------------------------------------------------------------------------------------
// Blitter

void TextureBlitter::copy(CommandEncoder& encoder, const TextureView& source, const TextureView& target) const {
  auto src = source.texture;
  auto dst = target.texture;
  encoder.record("vistral-blit-pass", [src, dst] {
    // Validity is checked when the pass runs. An invalid texture from create_texture has already
    // been reported there, so the copy is skipped without a second error.
    if (src && dst && src->valid() && dst->valid()) kernels::blit(*src, *dst);
  });
}

}  // namespace vistral_hal::gpu
