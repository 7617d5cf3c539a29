/*
 * Blurs or recolours a rectangle of a frame, or blends an overlay texture onto it, with kernels
 * that run on texture memory. A call only prepares the work: it stages its parameters in fresh
 * uniform buffers through the queue and records closures in the encoder, and pixels change when
 * the command buffer is submitted. Blur and colour filter go from the target into a frame-sized
 * scratch texture and back, so their two passes must stay in the order they are recorded. The
 * closures own their textures and buffers by shared pointer and skip the work when a texture is
 * missing or invalid.
 */
#include "vistral_hal/compositors.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/env.hpp"
#include "base/num.hpp"
#include "kernels.hpp"

namespace vistral_hal {

namespace {

gpu::RenderPipelineDescriptor pipeline_desc(std::string label, std::string layout, std::string shader, std::string bgl,
                                            std::optional<gpu::BlendState> blend) {
  gpu::RenderPipelineDescriptor d;
  d.label = std::move(label);
  d.layout_label = std::move(layout);
  d.shader_label = std::move(shader);
  d.bind_group_layout_label = std::move(bgl);
  d.target_format = gpu::TextureFormat::Rgba8Unorm;
  d.blend = blend;
  return d;
}

gpu::SamplerDescriptor sampler_desc(std::string label, gpu::FilterMode filter) {
  gpu::SamplerDescriptor s;
  s.label = std::move(label);
  s.mag_filter = filter;
  s.min_filter = filter;
  s.mipmap_filter = gpu::FilterMode::Nearest;
  return s;
}

// The span points into the argument itself, so it must not outlive it. Passing a local to
// write_buffer is fine because that call copies the bytes before it returns.
template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

// Copies the struct out instead of casting the pointer, so neither alignment nor aliasing of the
// byte storage matters. The buffer must hold at least sizeof(T) bytes; callers size it with the
// same struct they read back.
template <class T>
T read_uniform(const gpu::Buffer& buffer) {
  T value;
  std::memcpy(&value, buffer.bytes().data(), sizeof(T));
  return value;
}

std::shared_ptr<gpu::Buffer> uniform_buffer(gpu::Device& device, std::string label, std::uint64_t size) {
  return device.create_buffer(std::move(label), size, gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST);
}

// The frame-sized scratch: created on first use, again whenever the frame size changes.
void ensure_scratch(gpu::Device& device, std::optional<BlurScratch>& scratch, std::uint32_t& sw, std::uint32_t& sh,
                    std::uint32_t width, std::uint32_t height, const char* label) {
  // The texture is reused without clearing, so it still holds texels of earlier calls. The passes
  // stay correct because the second one reads only what the first one has just written.
  if (scratch && sw == width && sh == height) return;
  gpu::TextureDescriptor d;
  d.label = label;
  d.width = width;
  d.height = height;
  d.format = gpu::TextureFormat::Rgba8Unorm;
  d.usage = gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::RENDER_ATTACHMENT;
  auto texture = device.create_texture(d);
  scratch = BlurScratch{texture, gpu::TextureView{texture}};
  sw = width;
  sh = height;
}

// Device::create_texture returns an invalid texture on failure rather than null, so both states
// have to be tested before a kernel touches the memory.
bool usable(const std::shared_ptr<gpu::Texture>& t) { return t && t->valid(); }

}  // namespace

// Three sigmas, rounded up, hold nearly all of a Gaussian's weight; the cap bounds the cost per
// pixel. A sigma of 2.5 gives ceil(7.5) = 8, while a sigma of 20 would give 60 and is held at 32.
float blur_radius(float sigma) { return std::fmin(std::ceil(3.0f * sigma), 32.0f); }

// Turns a rectangle into half-open pixel ranges inside the frame, or none when nothing is left. In
// a frame 100 wide, x = -5 with width 20 gives 0..15, and x = 90 with width 20 gives 90..100. The
// left edge has no upper clamp: x = 120 gives x0 = 120 against x1 = 100, which the emptiness test
// then rejects.
std::optional<PixelRect> clamp_rect(RectF rect, std::uint32_t frame_width, std::uint32_t frame_height) {
  const float fw = static_cast<float>(frame_width), fh = static_cast<float>(frame_height);
  const auto x0 = base::sat_cast<std::uint32_t>(base::fmax(rect.x, 0.0f));
  const auto x1 = base::sat_cast<std::uint32_t>(base::fmax(base::fmin(rect.x + rect.width, fw), 0.0f));
  const auto y0 = base::sat_cast<std::uint32_t>(base::fmax(rect.y, 0.0f));
  const auto y1 = base::sat_cast<std::uint32_t>(base::fmax(base::fmin(rect.y + rect.height, fh), 0.0f));
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  return PixelRect{x0, y0, x1, y1};
}

// ---------------------------------------------------------------------------------------------
// Blur

BlurCompositor::BlurCompositor(gpu::Device&)
    : pipeline_(pipeline_desc("vistral-blur-pipe", "vistral-blur-pl", "vistral-blur-shader", "vistral-blur-bgl",
                              std::nullopt)),
      sampler_(sampler_desc("vistral-blur-sampler", gpu::FilterMode::Linear)),
      bind_group_layout_("vistral-blur-bgl") {}

void BlurCompositor::blur(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                          const gpu::TextureView& target, std::uint32_t frame_width, std::uint32_t frame_height,
                          RectF rect, float sigma) {
  // Written as a negated comparison so that a NaN sigma is refused along with zero and negative
  // ones; the weights divide by sigma squared.
  if (frame_width == 0 || frame_height == 0 || !(sigma > 0.0f)) return;
  auto clamped = clamp_rect(rect, frame_width, frame_height);
  if (!clamped) return;
  ensure_scratch(device, scratch_, scratch_w_, scratch_h_, frame_width, frame_height, "vistral-blur-scratch");

  const float radius = blur_radius(sigma);
  const float px[2] = {1.0f / static_cast<float>(frame_width), 1.0f / static_cast<float>(frame_height)};
  const BlurParams h{{1.0f, 0.0f}, {px[0], px[1]}, sigma, radius, {0.0f, 0.0f}};
  const BlurParams v{{0.0f, 1.0f}, {px[0], px[1]}, sigma, radius, {0.0f, 0.0f}};
  // Each pass needs a buffer of its own. Queue::submit applies all staged writes before it runs
  // the first pass, so with one shared buffer both passes would see the values written last.
  auto ubo_h = uniform_buffer(device, "vistral-blur-ubo-h", sizeof(BlurParams));
  auto ubo_v = uniform_buffer(device, "vistral-blur-ubo-v", sizeof(BlurParams));
  queue.write_buffer(ubo_h, 0, bytes_of(h));
  queue.write_buffer(ubo_v, 0, bytes_of(v));

  // Builds the 2r + 1 weights of a one-dimensional Gaussian and divides them by their sum, so that
  // cutting the tails off does not darken the picture. For sigma 1 the radius is 3: the seven raw
  // weights run from 0.011 at the ends to 1 in the middle, add up to about 2.506, and the middle
  // one becomes about 0.399.
  auto weights_from = [](const BlurParams& p) {
    const int r = static_cast<int>(p.radius);
    std::vector<float> w(static_cast<std::size_t>(2 * r + 1));
    const float two_s2 = 2.0f * p.sigma * p.sigma;
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i) {
      const float wi = std::exp(-static_cast<float>(i * i) / two_s2);
      w[static_cast<std::size_t>(i + r)] = wi;
      sum += wi;
    }
    for (float& x : w) x /= sum;
    return w;
  };

  const PixelRect pr = *clamped;
  auto src = target.texture;
  // The passes hold the scratch texture itself, not the member: a later call with another frame
  // size may replace scratch_ before these passes run.
  auto scratch = scratch_->texture;
  const std::uint32_t fh = frame_height;
  // The vertical pass reads up to the radius above and below the rectangle, so the horizontal
  // pass covers those rows too: the vertical pass then sees only rows of this call.
  encoder.record("vistral-blur-pass-h", [src, scratch, ubo_h, pr, fh, weights_from] {
    if (!usable(src) || !usable(scratch)) return;
    const BlurParams p = read_uniform<BlurParams>(*ubo_h);
    const auto w = weights_from(p);
    const std::uint32_t r = static_cast<std::uint32_t>(p.radius);
    const std::uint32_t lim_h = std::min({fh, src->height(), scratch->height()});
    const std::uint32_t lim_w = std::min(src->width(), scratch->width());
    // Grows the rows by the radius without leaving the texture. Rows 10..50 with radius 8 become
    // 2..58; with y0 = 5 the subtraction would wrap around in unsigned arithmetic, so the top is
    // set to 0 instead.
    kernels::Rect grown{pr.x0, pr.y0 > r ? pr.y0 - r : 0, std::min(pr.x1, lim_w), std::min(pr.y1 + r, lim_h)};
    kernels::blur_horizontal(*src, *scratch, grown, w);
  });
  // Reads the rows the horizontal pass left in the scratch and writes the result over the target.
  // Only the clamped rectangle is written; the additional rows above and below serve as input
  // alone.
  encoder.record("vistral-blur-pass-v", [src, scratch, ubo_v, pr, weights_from] {
    if (!usable(src) || !usable(scratch)) return;
    const BlurParams p = read_uniform<BlurParams>(*ubo_v);
    const auto w = weights_from(p);
    const std::uint32_t lim_w = std::min(src->width(), scratch->width());
    const std::uint32_t lim_h = std::min(src->height(), scratch->height());
    kernels::Rect rect{pr.x0, pr.y0, std::min(pr.x1, lim_w), std::min(pr.y1, lim_h)};
    kernels::blur_vertical(*scratch, *src, rect, w);
  });
}

// ---------------------------------------------------------------------------------------------
// Colour filter

ColorFilterCompositor::ColorFilterCompositor(gpu::Device&)
    : pipeline_(pipeline_desc("vistral-color-filter-pipe", "vistral-color-filter-pl", "vistral-color-filter-shader",
                              "vistral-color-filter-bgl", std::nullopt)),
      sampler_(sampler_desc("vistral-color-filter-sampler", gpu::FilterMode::Nearest)),
      bind_group_layout_("vistral-color-filter-bgl") {}

// Filters the rectangle into the scratch, then copies it back to the target. Both steps use the
// same matrix kernel and differ in their parameters and direction.
void ColorFilterCompositor::apply(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                  const gpu::TextureView& target, std::uint32_t frame_width,
                                  std::uint32_t frame_height, RectF rect, const std::array<float, 20>& matrix) {
  if (frame_width == 0 || frame_height == 0) return;
  auto clamped = clamp_rect(rect, frame_width, frame_height);
  if (!clamped) return;
  ensure_scratch(device, scratch_, scratch_w_, scratch_h_, frame_width, frame_height, "vistral-color-filter-scratch");

  ColorParams apply{};
  // The matrix is four rows of five, one row per output channel: four factors for r, g, b and a,
  // then a constant. Green is k = 1, so its factors are elements 5 to 8 and its bias is element 9.
  float* rows[4] = {apply.r, apply.g, apply.b, apply.a};
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 4; ++c) rows[k][c] = matrix[static_cast<std::size_t>(5 * k + c)];
    apply.bias[k] = matrix[static_cast<std::size_t>(5 * k + 4)];
  }
  // An identity matrix with no bias makes the second run of the kernel a plain copy.
  const ColorParams copy{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
  auto ubo_apply = uniform_buffer(device, "vistral-color-filter-ubo-apply", sizeof(ColorParams));
  auto ubo_copy = uniform_buffer(device, "vistral-color-filter-ubo-copy", sizeof(ColorParams));
  queue.write_buffer(ubo_apply, 0, bytes_of(apply));
  queue.write_buffer(ubo_copy, 0, bytes_of(copy));

  auto run = [](const gpu::Texture& from, gpu::Texture& to, kernels::Rect r, const ColorParams& p) {
    std::array<std::array<float, 4>, 4> m{};
    const float* src_rows[4] = {p.r, p.g, p.b, p.a};
    for (std::size_t k = 0; k < 4; ++k)
      for (std::size_t c = 0; c < 4; ++c) m[k][c] = src_rows[k][c];
    kernels::color_matrix(from, to, r, m, {p.bias[0], p.bias[1], p.bias[2], p.bias[3]});
  };
  const PixelRect pr = *clamped;
  auto tgt = target.texture;
  auto scratch = scratch_->texture;
  // Both passes take their limits from here, so the copy reads exactly the area that the filter
  // pass wrote.
  auto limited = [pr](const gpu::Texture& a, const gpu::Texture& b) {
    return kernels::Rect{pr.x0, pr.y0, std::min({pr.x1, a.width(), b.width()}), std::min({pr.y1, a.height(), b.height()})};
  };
  encoder.record("vistral-color-filter-pass-apply", [tgt, scratch, ubo_apply, run, limited] {
    if (!usable(tgt) || !usable(scratch)) return;
    run(*tgt, *scratch, limited(*tgt, *scratch), read_uniform<ColorParams>(*ubo_apply));
  });
  encoder.record("vistral-color-filter-pass-copy", [tgt, scratch, ubo_copy, run, limited] {
    if (!usable(tgt) || !usable(scratch)) return;
    run(*scratch, *tgt, limited(*tgt, *scratch), read_uniform<ColorParams>(*ubo_copy));
  });
}

// ---------------------------------------------------------------------------------------------
// Overlay

namespace {
gpu::BlendState overlay_blend() {
  const auto v = base::env::lowered("VISTRAL_OVERLAY_BLEND");
  const bool straight = v && *v == "straight";
  const gpu::BlendComponent alpha{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha};
  const gpu::BlendComponent color{straight ? gpu::BlendFactor::SrcAlpha : gpu::BlendFactor::One,
                                  gpu::BlendFactor::OneMinusSrcAlpha};
  return {color, alpha};
}
}  // namespace

OverlayCompositor::OverlayCompositor(gpu::Device&)
    : pipeline_(pipeline_desc("vistral-overlay-pipe", "vistral-overlay-pl", "vistral-overlay-composite",
                              "vistral-overlay-bgl", overlay_blend())),
      sampler_(sampler_desc("vistral-overlay-sampler", gpu::FilterMode::Nearest)),
      bind_group_layout_("vistral-overlay-bgl") {}

// The corners are in normalised device coordinates, where y points up: callers pass the left top
// corner as (x0, y0) and the right bottom one as (x1, y1), so y0 is normally the larger y.
void OverlayCompositor::composite_ndc(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                      const gpu::TextureView& target, const gpu::TextureView& source, float x0,
                                      float y0, float x1, float y1) {
  // Each composite reads a buffer of its own, so several recorded before one submission each
  // land at their own destination.
  auto ubo = uniform_buffer(device, "vistral-overlay-uniforms", sizeof(Uniforms));
  const Uniforms u{{x0, y0, x1, y1}};
  queue.write_buffer(ubo, 0, bytes_of(u));
  // Fixed when the pass is recorded, so the closure does not consult the compositor again and may
  // run after it is gone.
  const bool straight = straight_alpha();
  auto tgt = target.texture;
  auto src = source.texture;
  encoder.record("vistral-overlay-composite-pass", [tgt, src, ubo, straight] {
    if (!usable(tgt) || !usable(src)) return;
    const Uniforms d = read_uniform<Uniforms>(*ubo);
    kernels::overlay(*src, *tgt, {d.dst[0], d.dst[1], d.dst[2], d.dst[3]}, straight);
  });
}

void OverlayCompositor::composite_rect(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                       const gpu::TextureView& target, const gpu::TextureView& source, RectF rect,
                                       std::uint32_t frame_width, std::uint32_t frame_height) {
  // A frame size of 0 counts as 1 to keep the divisions finite.
  const float W = static_cast<float>(std::max(frame_width, 1u));
  const float H = static_cast<float>(std::max(frame_height, 1u));
  const float left = rect.x / W, top = rect.y / H;
  const float right = (rect.x + rect.width) / W, bottom = (rect.y + rect.height) / H;
  // Maps 0..1 across the frame to -1..1 and flips y, since pixel rows count downwards. In a
  // 200x100 frame, the rectangle at (50, 25) of size 100x50 has edges at 0.25 and 0.75 both ways,
  // which gives the corners (-0.5, 0.5) and (0.5, -0.5).
  composite_ndc(device, queue, encoder, target, source, 2.0f * left - 1.0f, 1.0f - 2.0f * top, 2.0f * right - 1.0f,
                1.0f - 2.0f * bottom);
}

void OverlayCompositor::composite(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                  const gpu::TextureView& target, const gpu::TextureView& source) {
  // These corners span the whole target, whatever its size.
  composite_ndc(device, queue, encoder, target, source, -1.0f, 1.0f, 1.0f, -1.0f);
}

}  // namespace vistral_hal
