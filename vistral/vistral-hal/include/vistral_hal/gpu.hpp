#pragma once
// The toolkit's GPU interface: a software device shaped like the WebGPU object model. Instances
// choose back ends, adapters report a type and limits, devices carry error scopes and the two
// callbacks (uncaptured errors, device loss), textures hold RGBA8 texels in memory, and command
// encoders record passes that run when their command buffer is submitted.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <expected>

namespace vistral_hal {
class Window;
}

namespace vistral_hal::gpu {

// The interface's short name, written in the line of an uncaptured error.
inline constexpr std::string_view NOMBRE_CORTO = "vistral-soft";

enum class Backend : std::uint8_t { Vulkan, Metal, Dx12, BrowserWebGpu, Gl };
std::string_view backend_name(Backend b);  // "Vulkan", "Metal", "Dx12", "BrowserWebGpu", "Gl"

struct Backends {
  std::uint8_t bits = 0;
  static constexpr Backends of(Backend b) { return {static_cast<std::uint8_t>(1u << static_cast<unsigned>(b))}; }
  static constexpr Backends vulkan() { return of(Backend::Vulkan); }
  static constexpr Backends gl() { return of(Backend::Gl); }
  // Vulkan, Metal, Direct3D 12 and browser WebGPU.
  static constexpr Backends primary() { return {0x0F}; }
  // The primary set and OpenGL: every back end the interface knows.
  static constexpr Backends all() { return {0x1F}; }
  constexpr bool contains(Backend b) const { return (bits & of(b).bits) != 0; }
  bool operator==(const Backends&) const = default;
};

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };
enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
std::string_view device_type_name(DeviceType t);
enum class MemoryHints : std::uint8_t { Performance, MemoryUsage };

struct Limits {
  std::uint32_t max_texture_dimension_1d = 8192;
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_storage_buffers_per_shader_stage = 8;
  std::uint32_t max_storage_textures_per_shader_stage = 4;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint32_t max_uniform_buffer_binding_size = 65536;
  std::uint32_t max_storage_buffer_binding_size = 134217728;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 268435456;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_inter_stage_shader_variables = 16;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_color_attachment_bytes_per_sample = 32;
  std::uint32_t max_compute_workgroup_storage_size = 16384;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroup_size_x = 256;
  std::uint32_t max_compute_workgroup_size_y = 256;
  std::uint32_t max_compute_workgroup_size_z = 64;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
  // Beyond the WebGPU set.
  std::uint32_t max_binding_array_elements_per_shader_stage = 0;
  std::uint32_t max_binding_array_sampler_elements_per_shader_stage = 0;
  std::uint32_t max_binding_array_acceleration_structure_elements_per_shader_stage = 0;
  std::uint32_t max_immediate_size = 0;
  std::uint32_t max_task_workgroup_total_count = 0;
  std::uint32_t max_task_workgroups_per_dimension = 0;
  std::uint32_t max_mesh_output_layers = 0;
  std::uint32_t max_mesh_multiview_view_count = 0;
  std::uint32_t max_blas_primitive_count = 0;
  std::uint32_t max_blas_geometry_count = 0;
  std::uint32_t max_tlas_instance_count = 0;
  std::uint32_t max_acceleration_structures_per_shader_stage = 0;
  std::uint32_t max_multiview_view_count = 0;
  std::uint32_t max_non_sampler_bindings = 1000000;

  // The WebGPU default limits (what a default-constructed value holds).
  static Limits defaults() { return {}; }
  bool operator==(const Limits&) const = default;
};

struct AdapterInfo {
  std::string name;
  Backend backend = Backend::Gl;
  DeviceType device_type = DeviceType::Cpu;
};

// One adapter as the adapter provider reports it.
struct AdapterSpec {
  AdapterInfo info;
  Limits limits;
  // When set, every device request on this adapter fails with this text.
  std::optional<std::string> device_error;
  // Whether the adapter can present to window surfaces.
  bool presents = true;
};

// The machine's adapters. The default provider reports the software adapter alone; tests install
// their own to fabricate adapter lists.
using AdapterProvider = std::function<std::vector<AdapterSpec>()>;
// The software adapter: "vistral-soft", OpenGL back end, CPU type, 2D textures up to 16384.
AdapterSpec software_adapter();
// Installs a provider for the whole process (an empty function restores the default) and
// returns the one it replaces.
AdapterProvider set_adapter_provider(AdapterProvider provider);

enum class TextureFormat : std::uint8_t {
  R8Unorm,
  R16Float,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  Rgba16Float,
  Rgba32Float,
};
std::string_view format_name(TextureFormat f);  // the enumerator's own spelling
std::uint32_t bytes_per_texel(TextureFormat f);
// "[A, B]".
std::string format_list(std::span<const TextureFormat> formats);

enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Mailbox, Immediate };
enum class AlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };
std::string_view present_mode_name(PresentMode m);

namespace texture_usage {
inline constexpr std::uint32_t COPY_SRC = 1, COPY_DST = 2, TEXTURE_BINDING = 4, STORAGE_BINDING = 8,
                               RENDER_ATTACHMENT = 16;
}
namespace buffer_usage {
inline constexpr std::uint32_t COPY_DST = 8, UNIFORM = 64;
}

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

struct Error {
  ErrorFilter kind = ErrorFilter::Validation;
  std::string message;
  // "Validation Error: <message>" (or "Out of Memory" / "Internal Error").
  std::string to_string() const;
};

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };
std::string_view lost_reason_name(DeviceLostReason r);  // "Unknown" or "Destroyed"

struct TextureDescriptor {
  std::string label;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth = 1;
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;
};

// Texels in memory, rows of `stride` bytes (a multiple of 4). A texture made by a device owns its
// zero-initialised texels; a swap-chain texture may show memory that the window system owns.
class Texture {
 public:
  Texture(const TextureDescriptor& desc, bool valid);
  Texture(const TextureDescriptor& desc, std::uint8_t* external, std::uint32_t stride);
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  const std::string& label() const { return desc_.label; }
  std::uint32_t width() const { return desc_.width; }
  std::uint32_t height() const { return desc_.height; }
  TextureFormat format() const { return desc_.format; }
  std::uint32_t usage() const { return desc_.usage; }
  std::uint32_t stride() const { return stride_; }
  // False for a texture whose creation failed validation (it holds no texels).
  bool valid() const { return valid_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t* row(std::uint32_t y) { return data_ + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* row(std::uint32_t y) const { return data_ + static_cast<std::size_t>(y) * stride_; }

 private:
  TextureDescriptor desc_;
  bool valid_;
  std::uint32_t stride_ = 0;
  std::vector<std::uint8_t> storage_;
  std::uint8_t* data_ = nullptr;
};

// A default view: all of the texture, in its own format. Copies share the texture.
struct TextureView {
  std::shared_ptr<Texture> texture;
  explicit operator bool() const { return texture != nullptr; }
  std::uint32_t width() const { return texture ? texture->width() : 0; }
  std::uint32_t height() const { return texture ? texture->height() : 0; }
};

class Buffer {
 public:
  Buffer(std::string label, std::uint64_t size, std::uint32_t usage)
      : label_(std::move(label)), usage_(usage), bytes_(static_cast<std::size_t>(size)) {}
  const std::string& label() const { return label_; }
  std::uint32_t usage() const { return usage_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::span<std::uint8_t> bytes() { return bytes_; }

 private:
  std::string label_;
  std::uint32_t usage_;
  std::vector<std::uint8_t> bytes_;
};

enum class FilterMode : std::uint8_t { Nearest, Linear };

struct SamplerDescriptor {
  std::string label;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::uint16_t anisotropy_clamp = 1;
  // Every axis clamps to the edge; no comparison, no border colour.
};

enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha };
struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  bool operator==(const BlendComponent&) const = default;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
  bool operator==(const BlendState&) const = default;
};

// What a render pipeline was made with. The software device runs kernels instead of shaders; the
// description stays for the labels and the blend state.
struct RenderPipelineDescriptor {
  std::string label;
  std::string layout_label;
  std::string shader_label;
  std::string bind_group_layout_label;
  std::string vertex_entry = "vs";
  std::string fragment_entry = "fs";
  TextureFormat target_format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
};

// A command buffer: the passes recorded by an encoder, run in order at submission.
struct CommandBuffer {
  std::string label;
  std::vector<std::pair<std::string, std::function<void()>>> passes;
};

class CommandEncoder {
 public:
  explicit CommandEncoder(std::string label) : buffer_{std::move(label), {}} {}
  // Records one pass; `run` is called when the finished buffer is submitted.
  void record(std::string pass_label, std::function<void()> run);
  std::size_t pass_count() const { return buffer_.passes.size(); }
  CommandBuffer finish() { return std::move(buffer_); }

 private:
  CommandBuffer buffer_;
};

class Device;

class Queue {
 public:
  explicit Queue(std::weak_ptr<Device> device) : device_(std::move(device)) {}
  // Staged: the bytes reach the buffer at the next submission, before its passes run.
  void write_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset, std::span<const std::uint8_t> data);
  void submit(CommandBuffer buffer);
  void submit(std::vector<CommandBuffer> buffers);
  // Command buffers handed to submit so far, a lost device's included.
  std::uint64_t submitted() const { return submitted_.load(std::memory_order_relaxed); }

 private:
  struct Write {
    std::shared_ptr<Buffer> buffer;
    std::uint64_t offset;
    std::vector<std::uint8_t> data;
  };
  std::weak_ptr<Device> device_;
  std::mutex mutex_;
  std::vector<Write> staged_;
  std::atomic<std::uint64_t> submitted_{0};
};

struct DeviceDescriptor {
  std::string label;
  Limits required_limits;
  MemoryHints memory_hints = MemoryHints::Performance;
  bool trace = false;
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  using UncapturedErrorHandler = std::function<void(const Error&)>;
  using LostHandler = std::function<void(DeviceLostReason, std::string_view)>;

  Device(DeviceDescriptor desc, AdapterInfo adapter);
  const std::string& label() const { return desc_.label; }
  const Limits& limits() const { return desc_.required_limits; }
  MemoryHints memory_hints() const { return desc_.memory_hints; }
  const AdapterInfo& adapter_info() const { return adapter_; }
  // Distinct for every device of the process, growing in creation order.
  std::uint64_t generation() const { return generation_; }

  void push_error_scope(ErrorFilter filter);
  // The first error caught by the innermost scope, or none.
  std::optional<Error> pop_error_scope();
  void on_uncaptured_error(UncapturedErrorHandler handler);
  void set_device_lost_callback(LostHandler handler);
  // Hands an error to the innermost scope of its kind, else to the uncaptured-error handler.
  void report(Error error);

  // Reports the loss once: later calls do nothing.
  void lose(DeviceLostReason reason, std::string message);
  void destroy() { lose(DeviceLostReason::Destroyed, "Device was destroyed."); }
  bool is_lost() const;

  // Validation: a size of 0 or above the limit, a depth, level or sample count other than 1.
  // An invalid texture is returned all the same, empty, after the error was reported.
  std::shared_ptr<Texture> create_texture(const TextureDescriptor& desc);
  std::shared_ptr<Buffer> create_buffer(std::string label, std::uint64_t size, std::uint32_t usage);

  std::uint64_t textures_created() const { return textures_created_; }

 private:
  DeviceDescriptor desc_;
  AdapterInfo adapter_;
  std::uint64_t generation_;
  mutable std::mutex mutex_;
  std::vector<std::pair<ErrorFilter, std::optional<Error>>> scopes_;
  UncapturedErrorHandler uncaptured_;
  LostHandler lost_handler_;
  bool lost_ = false;
  std::uint64_t textures_created_ = 0;
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<AlphaMode> alpha_modes;
};

struct SurfaceConfiguration {
  std::uint32_t usage = texture_usage::RENDER_ATTACHMENT;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  std::uint32_t desired_maximum_frame_latency = 2;
  AlphaMode alpha_mode = AlphaMode::Opaque;
  std::vector<TextureFormat> view_formats;
};

enum class SurfaceStatus : std::uint8_t { Good, Suboptimal, Timeout, Outdated, Lost, Occluded, Validation };
std::string_view surface_status_name(SurfaceStatus s);

struct SurfaceTexture {
  SurfaceStatus status = SurfaceStatus::Good;
  std::shared_ptr<Texture> texture;  // present for Good and Suboptimal
};

class Adapter;

// A presentation surface of a window (the swap chain). Platform surfaces implement the protected
// part; configuration checks are common.
class NativeSurface {
 public:
  virtual ~NativeSurface() = default;
  SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
  virtual bool compatible_with(const AdapterInfo& adapter) const;

  // Validation errors (format, present mode or alpha mode not offered, a size of 0 or above the
  // device's limit, a lost device, or a failure of the window system) go to the device.
  void configure(Device& device, const SurfaceConfiguration& config);
  const std::optional<SurfaceConfiguration>& configuration() const { return config_; }
  // A surface that was never configured answers Validation.
  SurfaceTexture get_current_texture();
  void present(SurfaceTexture texture);

 protected:
  virtual SurfaceCapabilities capabilities() const = 0;
  // The window system's part of configuring; an error text on failure.
  virtual std::optional<std::string> do_configure(const SurfaceConfiguration& config) = 0;
  virtual SurfaceTexture acquire_texture(const SurfaceConfiguration& config) = 0;
  virtual void present_texture(Texture& texture, const SurfaceConfiguration& config) = 0;

 private:
  std::optional<SurfaceConfiguration> config_;
};

class Adapter {
 public:
  explicit Adapter(AdapterSpec desc) : desc_(std::move(desc)) {}
  const AdapterInfo& get_info() const { return desc_.info; }
  const Limits& limits() const { return desc_.limits; }
  // A required limit better than the adapter's, or a refusing adapter, gives the error's text.
  std::expected<std::pair<std::shared_ptr<Device>, std::shared_ptr<Queue>>, Error> request_device(
      const DeviceDescriptor& desc) const;

 private:
  AdapterSpec desc_;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  const NativeSurface* compatible_surface = nullptr;
  bool force_fallback_adapter = false;
};

class Instance {
 public:
  Instance(Backends backends, std::shared_ptr<Window> display) : backends_(backends), display_(std::move(display)) {}
  Backends backends() const { return backends_; }
  const std::shared_ptr<Window>& display() const { return display_; }
  std::expected<std::shared_ptr<NativeSurface>, Error> create_surface(const std::shared_ptr<Window>& window) const;
  // Among the provider's adapters on this instance's back ends (and able to present to the
  // surface, when one is given), the best for the power preference; null when none fits.
  std::shared_ptr<Adapter> request_adapter(const RequestAdapterOptions& options) const;

 private:
  Backends backends_;
  std::shared_ptr<Window> display_;
};

// The texture-copy utility: copies an RGBA8 view into a view of its own format, converting.
class TextureBlitter {
 public:
  explicit TextureBlitter(TextureFormat format) : format_(format) {}
  TextureFormat format() const { return format_; }
  void copy(CommandEncoder& encoder, const TextureView& source, const TextureView& target) const;

 private:
  TextureFormat format_;
};

}  // namespace vistral_hal::gpu
