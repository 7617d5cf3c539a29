/*
 * Blends single pixels in floating point and blurs coverage masks in fixed point, keeping no state
 * between calls. blend_pixel divides the alpha out of both colours, has mix_rgb combine them, and
 * weights the outcome with Porter-Duff factors. mix_rgb works channel by channel through
 * mix_channel, except for the four hue, saturation, colour and luminosity modes, which need whole
 * colours and go through set_sat and set_lum. pack turns a result into a Cairo word, while
 * gaussian_blur_a8 stands apart and filters rows first, then columns.
 */
#include "pixel_ops.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vistral_raster::detail {

namespace {

// NaN is caught first because std::clamp would hand it through, and rounding it to an integer in
// pack has no defined result.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

float soft_light_d(float cb) {
  // The two pieces meet at 0.25, where the polynomial and the square root both give 0.5, so there
  // is no visible step.
  return cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
}

float mix_channel(Mix m, float cb, float cs) {
  switch (m) {
    case Mix::Multiply:
      return cb * cs;
    case Mix::Screen:
      return cb + cs - cb * cs;
    case Mix::Overlay:  // hard light with the layers swapped
      return cb <= 0.5f ? cs * 2.0f * cb : 1.0f - (1.0f - cs) * (1.0f - (2.0f * cb - 1.0f));
    case Mix::Darken:
      return std::min(cb, cs);
    case Mix::Lighten:
      return std::max(cb, cs);
    case Mix::ColorDodge:
      // The order of the tests matters: a black backdrop stays black even under a full source, and
      // the second test keeps the division below away from zero.
      if (cb == 0.0f) return 0.0f;
      if (cs >= 1.0f) return 1.0f;
      return std::min(1.0f, cb / (1.0f - cs));
    case Mix::ColorBurn:
      // Mirror of the dodge: a white backdrop stays white even under a black source, which would
      // otherwise divide by zero.
      if (cb >= 1.0f) return 1.0f;
      if (cs <= 0.0f) return 0.0f;
      return 1.0f - std::min(1.0f, (1.0f - cb) / cs);
    case Mix::HardLight:
      return cs <= 0.5f ? cb * 2.0f * cs : 1.0f - (1.0f - cb) * (1.0f - (2.0f * cs - 1.0f));
    case Mix::SoftLight:
      return cs <= 0.5f ? cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb)
                        : cb + (2.0f * cs - 1.0f) * (soft_light_d(cb) - cb);
    case Mix::Difference:
      return std::fabs(cb - cs);
    case Mix::Exclusion:
      return cb + cs - 2.0f * cb * cs;
    default:
      return cs;
  }
}

using Rgb = std::array<float, 3>;

float lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

// Pulls the channels towards the luminosity l until they fit 0..1, which leaves l itself
// unchanged. For {1.2, 0.5, 0.5}, l is 0.71 and the result is about {1, 0.586, 0.586}. The
// difference checks avoid dividing by zero when the colour is grey.
Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float x = std::max({c[0], c[1], c[2]});
  if (n < 0.0f && l - n != 0.0f)
    for (float& v : c) v = l + (v - l) * l / (l - n);
  if (x > 1.0f && x - l != 0.0f)
    for (float& v : c) v = l + (v - l) * (1.0f - l) / (x - l);
  return c;
}

Rgb set_lum(Rgb c, float l) {
  // The weights in lum add up to 1, so adding d to all three channels moves the luminosity by
  // exactly d, though perhaps out of range.
  const float d = l - lum(c);
  for (float& v : c) v += d;
  return clip_color(c);
}

float sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

Rgb set_sat(Rgb c, float s) {
  int imax = 0, imin = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[imax]) imax = i;
    if (c[i] < c[imin]) imin = i;
  }
  // The indices coincide only when all channels are equal: a grey has no hue to stretch.
  if (imax == imin) return {0.0f, 0.0f, 0.0f};
  // The indices add up to 3, which leaves the middle one. With {0.2, 0.6, 0.4} and s = 0.8 the
  // result is {0, 0.8, 0.4}.
  const int imid = 3 - imax - imin;
  Rgb out{};
  out[imid] = (c[imid] - c[imin]) * s / (c[imax] - c[imin]);
  out[imax] = s;
  out[imin] = 0.0f;
  return out;
}

Rgb mix_rgb(Mix m, const Rgb& cb, const Rgb& cs) {
  switch (m) {
    case Mix::Hue:
      // Saturation is set before luminosity, because set_sat moves the lowest channel to 0 and so
      // changes the luminosity.
      return set_lum(set_sat(cs, sat(cb)), lum(cb));
    case Mix::Saturation:
      return set_lum(set_sat(cb, sat(cs)), lum(cb));
    case Mix::Color:
      return set_lum(cs, lum(cb));
    case Mix::Luminosity:
      return set_lum(cb, lum(cs));
    default:
      return {mix_channel(m, cb[0], cs[0]), mix_channel(m, cb[1], cs[1]), mix_channel(m, cb[2], cs[2])};
  }
}

}  // namespace

std::uint32_t pack(const Px& p) {
  const auto q = [](float v) { return static_cast<std::uint32_t>(std::lround(clamp01(v) * 255.0f)); };
  const std::uint32_t a = q(p[3]);
  // Premultiplied channels never exceed alpha.
  const std::uint32_t r = std::min(q(p[0]), a), g = std::min(q(p[1]), a), b = std::min(q(p[2]), a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

Px blend_pixel(const Px& b, const Px& s, Mix mix, Compose compose) {
  const float ab = b[3], as = s[3];
  // Straight colours for the mix.
  const Rgb cb = ab > 0.0f ? Rgb{b[0] / ab, b[1] / ab, b[2] / ab} : Rgb{0, 0, 0};
  Rgb cs = as > 0.0f ? Rgb{s[0] / as, s[1] / as, s[2] / as} : Rgb{0, 0, 0};
  if (mix != Mix::Normal) {
    const Rgb m = mix_rgb(mix, cb, cs);
    // The mix counts only as far as the backdrop is there: with ab = 0 the source keeps its own
    // colour, with ab = 1 it is replaced by the mix.
    for (int i = 0; i < 3; ++i) cs[i] = (1.0f - ab) * cs[i] + ab * clamp01(m[i]);
  }
  float fa = 0.0f, fb = 0.0f;
  // fa and fb are the shares of source and backdrop that remain. Source-over with as = 0.25 keeps
  // the whole source and 0.75 of the backdrop.
  switch (compose) {
    case Compose::Clear: fa = 0; fb = 0; break;
    case Compose::Copy: fa = 1; fb = 0; break;
    case Compose::Dest: fa = 0; fb = 1; break;
    case Compose::SrcOver: fa = 1; fb = 1 - as; break;
    case Compose::DestOver: fa = 1 - ab; fb = 1; break;
    case Compose::SrcIn: fa = ab; fb = 0; break;
    case Compose::DestIn: fa = 0; fb = as; break;
    case Compose::SrcOut: fa = 1 - ab; fb = 0; break;
    case Compose::DestOut: fa = 0; fb = 1 - as; break;
    case Compose::SrcAtop: fa = ab; fb = 1 - as; break;
    case Compose::DestAtop: fa = 1 - ab; fb = as; break;
    case Compose::Xor: fa = 1 - ab; fb = 1 - as; break;
    case Compose::Plus:
    case Compose::PlusLighter: fa = 1; fb = 1; break;
  }
  Px out{};
  // cs is straight and needs its alpha multiplied in, while b is still premultiplied. The clamp
  // matters for the additive modes, whose sums can pass 1.
  for (int i = 0; i < 3; ++i) out[i] = clamp01(as * fa * cs[i] + fb * b[i]);
  out[3] = clamp01(as * fa + ab * fb);
  for (int i = 0; i < 3; ++i) out[i] = std::min(out[i], out[3]);
  return out;
}

void gaussian_blur_a8(std::span<std::uint8_t> pixels, int width, int height, int stride, double sigma) {
  // Written as a negated comparison so that a NaN sigma returns here as well.
  if (width <= 0 || height <= 0 || !(sigma > 0.0)) return;
  // Box widths whose three passes approximate the Gaussian.
  constexpr int n = 3;
  const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  int wl = static_cast<int>(std::floor(ideal));
  // An odd width centres the box on its pixel. For sigma = 2 the ideal is about 4.12, so wl is 3,
  // wu is 5, m is 2 and the radii are 1, 1 and 2.
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const double m_ideal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
  const int m = static_cast<int>(std::lround(m_ideal));
  std::array<int, n> radii{};
  for (int i = 0; i < n; ++i) radii[i] = ((i < m ? wl : wu) - 1) / 2;

  const int longest = std::max(width, height);
  std::vector<std::uint16_t> line(static_cast<std::size_t>(longest));
  std::vector<std::uint16_t> tmp(static_cast<std::size_t>(longest));
  // One pass over a line of len values (kept at 8 fractional bits in 16 bits to limit rounding).
  const auto box = [&](int len, int r) {
    // A tiny sigma ends here: 0.3 gives three radii of 0 and leaves the image unchanged.
    if (r <= 0) return;
    const int span = 2 * r + 1;
    std::uint32_t sum = 0;
    // Positions beyond the line count as 0 while the divisor stays the full span, so coverage
    // fades at the borders unless the caller leaves a margin.
    for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < len) ? line[i] : 0;
    for (int i = 0; i < len; ++i) {
      tmp[i] = static_cast<std::uint16_t>((sum + span / 2) / span);
      // The window slides by dropping one value and adding one, so the cost per pixel does not
      // grow with the radius. Results go to tmp because line[out] must still hold its unblurred
      // value.
      const int out = i - r, in = i + r + 1;
      if (out >= 0) sum -= line[out];
      if (in < len) sum += line[in];
    }
    std::copy_n(tmp.begin(), len, line.begin());
  };
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * stride;
    // The largest value, 255 << 8 = 65280, still fits in 16 bits.
    for (int x = 0; x < width; ++x) line[x] = static_cast<std::uint16_t>(row[x] << 8);
    for (int r : radii) box(width, r);
    for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>((line[x] + 128) >> 8);
  }
  // The columns read what the row passes wrote back; a Gaussian splits into these two directions.
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) line[y] = static_cast<std::uint16_t>(pixels[static_cast<std::size_t>(y) * stride + x] << 8);
    for (int r : radii) box(height, r);
    for (int y = 0; y < height; ++y)
      pixels[static_cast<std::size_t>(y) * stride + x] = static_cast<std::uint8_t>(std::min(255, (line[y] + 128) >> 8));
  }
}

}  // namespace vistral_raster::detail
