#pragma once
// CPU kernels that stand in for the GPU's shaders. Texels are RGBA8 unless a function says
// otherwise; a float result is stored as round(clamp(v, 0, 1) × 255).
#include <array>
#include <cstdint>
#include <span>

#include "vistral_hal/gpu.hpp"

namespace vistral_hal::kernels {

// Pixel rectangle [x0, x1) × [y0, y1).
struct Rect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Copies the overlap of an RGBA8 texture into a texture of another format, converting.
void blit(const gpu::Texture& src, gpu::Texture& dst);

// One pass of the separable Gaussian: for each texel of `rect` in `dst`, the weighted sum of the
// texels of `src` at offsets −r … r along the axis (clamped to src's edges), with `weights`
// (2r + 1 of them) already divided by their sum.
void blur_horizontal(const gpu::Texture& src, gpu::Texture& dst, Rect rect, std::span<const float> weights);
void blur_vertical(const gpu::Texture& src, gpu::Texture& dst, Rect rect, std::span<const float> weights);

// out = clamp(row · c + bias) for each channel, c the texel on the 0…1 scale. rows[k] holds the
// four factors of output channel k, bias[k] its bias.
void color_matrix(const gpu::Texture& src, gpu::Texture& dst, Rect rect, const std::array<std::array<float, 4>, 4>& rows,
                  const std::array<float, 4>& bias);

// Stretches all of `src` over the destination rectangle (normalised device coordinates x0, y0
// at texture (0, 0) and x1, y1 at texture (1, 1)) with nearest sampling and blends it.
void overlay(const gpu::Texture& src, gpu::Texture& dst, const std::array<float, 4>& ndc, bool straight_alpha);

}  // namespace vistral_hal::kernels
