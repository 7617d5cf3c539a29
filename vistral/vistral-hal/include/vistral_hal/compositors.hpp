#pragma once
// Frame compositors: a Gaussian blur and a colour matrix applied in place to a rectangle of the
// frame, and an overlay that draws a texture into a rectangle of the frame. All work is recorded
// into the caller's command encoder and runs when it is submitted.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vistral_hal/gpu.hpp"

namespace vistral_hal {

// A rectangle in frame pixels from the frame's top-left corner.
struct RectF {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// Uniform layouts, byte for byte.
struct BlurParams {
  float direction[2];
  float pixel_size[2];
  float sigma;
  float radius;
  float pad[2];
};
static_assert(sizeof(BlurParams) == 32);

struct Uniforms {
  float dst[4];  // x0, y0 (top-left), x1, y1 (bottom-right) in normalised device coordinates
};
static_assert(sizeof(Uniforms) == 16);

struct ColorParams {
  float r[4], g[4], b[4], a[4], bias[4];
};
static_assert(sizeof(ColorParams) == 80);

// min(ceil(3 × sigma), 32): the taps on each side of the blur.
float blur_radius(float sigma);

// The clamped pixel rectangle [x0, x1) × [y0, y1); none when it is empty.
struct PixelRect {
  std::uint32_t x0, y0, x1, y1;
};
std::optional<PixelRect> clamp_rect(RectF rect, std::uint32_t frame_width, std::uint32_t frame_height);

struct BlurScratch {
  std::shared_ptr<gpu::Texture> texture;
  gpu::TextureView view;
};

class BlurCompositor {
 public:
  explicit BlurCompositor(gpu::Device& device);
  // Blurs the rectangle of the target in place. Nothing happens for a zero frame size, a sigma
  // of 0 or less, or a rectangle that misses the frame.
  void blur(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
            std::uint32_t frame_width, std::uint32_t frame_height, RectF rect, float sigma);

  const gpu::RenderPipelineDescriptor& pipeline() const { return pipeline_; }
  const gpu::SamplerDescriptor& sampler() const { return sampler_; }
  const std::optional<BlurScratch>& scratch() const { return scratch_; }
  std::uint32_t scratch_width() const { return scratch_w_; }
  std::uint32_t scratch_height() const { return scratch_h_; }

 private:
  gpu::RenderPipelineDescriptor pipeline_;
  gpu::SamplerDescriptor sampler_;
  std::string bind_group_layout_;
  std::optional<BlurScratch> scratch_;
  std::uint32_t scratch_w_ = 0, scratch_h_ = 0;
};

class ColorFilterCompositor {
 public:
  explicit ColorFilterCompositor(gpu::Device& device);
  // `matrix`: four rows (output r, g, b, a) of the input's r, g, b, a factors and a bias on the
  // 0…1 scale. Pixels outside the rectangle are untouched.
  void apply(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
             std::uint32_t frame_width, std::uint32_t frame_height, RectF rect, const std::array<float, 20>& matrix);

  const gpu::RenderPipelineDescriptor& pipeline() const { return pipeline_; }
  const gpu::SamplerDescriptor& sampler() const { return sampler_; }
  const std::optional<BlurScratch>& scratch() const { return scratch_; }
  std::uint32_t scratch_width() const { return scratch_w_; }
  std::uint32_t scratch_height() const { return scratch_h_; }

 private:
  gpu::RenderPipelineDescriptor pipeline_;
  gpu::SamplerDescriptor sampler_;
  std::string bind_group_layout_;
  std::optional<BlurScratch> scratch_;
  std::uint32_t scratch_w_ = 0, scratch_h_ = 0;
};

class OverlayCompositor {
 public:
  // The blend is read from VISTRAL_OVERLAY_BLEND here: "straight" in any ASCII case (after
  // trimming) blends straight alpha, anything else premultiplied.
  explicit OverlayCompositor(gpu::Device& device);
  void composite_ndc(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                     const gpu::TextureView& target, const gpu::TextureView& source, float x0, float y0, float x1,
                     float y1);
  void composite_rect(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                      const gpu::TextureView& target, const gpu::TextureView& source, RectF rect,
                      std::uint32_t frame_width, std::uint32_t frame_height);
  void composite(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                 const gpu::TextureView& source);

  const gpu::RenderPipelineDescriptor& pipeline() const { return pipeline_; }
  const gpu::SamplerDescriptor& sampler() const { return sampler_; }
  bool straight_alpha() const { return pipeline_.blend && pipeline_.blend->color.src == gpu::BlendFactor::SrcAlpha; }

 private:
  gpu::RenderPipelineDescriptor pipeline_;
  gpu::SamplerDescriptor sampler_;
  std::string bind_group_layout_;
};

}  // namespace vistral_hal
