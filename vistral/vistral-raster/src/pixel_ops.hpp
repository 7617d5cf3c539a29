#pragma once
// Per-pixel steps for what Cairo cannot do by itself: a mix mode combined with a composition
// operator other than source-over, luminance masks, sweep gradients and Gaussian blurs.
#include <array>
#include <cstdint>
#include <span>

#include "vistral_raster/paint.hpp"

namespace vistral_raster::detail {

// Premultiplied RGBA, components 0..1.
using Px = std::array<float, 4>;

// The W3C compositing model: the source colour is first mixed with the backdrop, then composed
// with the Porter-Duff operator. b is the backdrop, s the source, both premultiplied.
Px blend_pixel(const Px& b, const Px& s, Mix mix, Compose compose);

// Luminance of a premultiplied colour (Rec. 709 weights), which already carries its alpha.
inline float luminance(const Px& p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// Cairo's native ARGB32 word to premultiplied floats and back.
inline Px unpack(std::uint32_t w) {
  constexpr float k = 1.0f / 255.0f;
  return {static_cast<float>((w >> 16) & 0xff) * k, static_cast<float>((w >> 8) & 0xff) * k,
          static_cast<float>(w & 0xff) * k, static_cast<float>(w >> 24) * k};
}
std::uint32_t pack(const Px& p);

// Three box blurs per direction approximating a Gaussian of standard deviation sigma, in place
// over an 8-bit single-channel image with rows of stride bytes.
void gaussian_blur_a8(std::span<std::uint8_t> pixels, int width, int height, int stride, double sigma);

}  // namespace vistral_raster::detail
