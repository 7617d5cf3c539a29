#include "kernels.hpp"

#include "pool.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

// Hot loops get an AVX2 build beside the baseline one, picked by the loader. A ThreadSanitizer
// build goes without: the loader runs the picker before the sanitizer's runtime is up.
#ifndef MELVO_NO_TARGET_CLONES
#define HAL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define HAL_VECTOR_CLONES
#endif

namespace vistral_hal::kernels {

namespace {

inline std::uint8_t to_unorm8(float v255) {
  // v255 is on the 0…255 scale; NaN fails both comparisons and ends at 0.
  if (!(v255 > 0.0f)) return 0;
  if (v255 >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v255 + 0.5f);
}

// c / 255 for every byte value: the same floats as the division, without dividing.
const std::array<float, 256>& unit() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
    return t;
  }();
  return table;
}

std::uint8_t srgb_encode(std::uint8_t linear) {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
      t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
    }
    return t;
  }();
  return table[linear];
}

std::uint16_t to_half(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  int exp = static_cast<int>((x >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mant = x & 0x7FFFFFu;
  if (exp <= 0) {
    if (exp < -10) return static_cast<std::uint16_t>(sign);
    mant |= 0x800000u;
    const int shift = 14 - exp;
    std::uint32_t h = mant >> shift;
    if ((mant >> (shift - 1)) & 1u) ++h;
    return static_cast<std::uint16_t>(sign | h);
  }
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
  std::uint32_t h = (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
  if (mant & 0x1000u) ++h;  // rounds up; a carry into the exponent is still the right value
  return static_cast<std::uint16_t>(sign | h);
}

// The inner loop of both blur passes: out[j] = Σ_t w[t] · rows[t][j] for j in [0, n), n a
// multiple of kBlock and the number of taps odd. Each block keeps its sums in registers while
// the taps stream through.
constexpr std::size_t kBlock = 32;

// Eight floats as one value, read and written in place at any float's address. No function
// takes or returns one: for the default clone that would be an AVX argument without AVX, which
// clang refuses and g++ only warns about.
typedef float v8f __attribute__((vector_size(32), aligned(alignof(float)), may_alias));
#define VISTRAL_AT8(p) (*reinterpret_cast<v8f*>(p))
#define VISTRAL_AT8C(p) (*reinterpret_cast<const v8f*>(p))

// The kernel is symmetric (w[t] = w[taps − 1 − t]), so mirrored rows are added before the
// multiplication: half the products for the same sum.
HAL_VECTOR_CLONES void weighted_rows(const float* const* rows, const float* w,
                                                                    std::size_t taps, float* out, std::size_t n) {
  const std::size_t half = taps / 2;  // taps is odd: half pairs and the centre
  for (std::size_t j = 0; j < n; j += kBlock) {
    const float wc = w[half];
    const v8f wcs = {wc, wc, wc, wc, wc, wc, wc, wc};
    const float* c = rows[half] + j;
    v8f a0 = wcs * VISTRAL_AT8C(c), a1 = wcs * VISTRAL_AT8C(c + 8), a2 = wcs * VISTRAL_AT8C(c + 16),
        a3 = wcs * VISTRAL_AT8C(c + 24);
    for (std::size_t t = 0; t < half; ++t) {
      const float wt = w[t];
      const v8f ws = {wt, wt, wt, wt, wt, wt, wt, wt};
      const float* p = rows[t] + j;
      const float* q = rows[taps - 1 - t] + j;
      a0 += ws * (VISTRAL_AT8C(p) + VISTRAL_AT8C(q));
      a1 += ws * (VISTRAL_AT8C(p + 8) + VISTRAL_AT8C(q + 8));
      a2 += ws * (VISTRAL_AT8C(p + 16) + VISTRAL_AT8C(q + 16));
      a3 += ws * (VISTRAL_AT8C(p + 24) + VISTRAL_AT8C(q + 24));
    }
    VISTRAL_AT8(out + j) = a0;
    VISTRAL_AT8(out + j + 8) = a1;
    VISTRAL_AT8(out + j + 16) = a2;
    VISTRAL_AT8(out + j + 24) = a3;
  }
}
#undef VISTRAL_AT8C
#undef VISTRAL_AT8

HAL_VECTOR_CLONES void bytes_to_floats(const std::uint8_t* in, float* out,
                                                                      std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

HAL_VECTOR_CLONES void floats_to_bytes(const float* in, std::uint8_t* out,
                                                                      std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    float v = in[i];
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    out[i] = static_cast<std::uint8_t>(static_cast<int>(v + 0.5f));
  }
}

static_assert(std::endian::native == std::endian::little, "texel words are read little-endian");

// R, G, B, A → B, G, R, A on whole texels, as 32-bit words so the loop vectorises.
HAL_VECTOR_CLONES void swap_red_blue(const std::uint8_t* src, std::uint8_t* dst,
                                                                    std::size_t texels) {
  for (std::size_t i = 0; i < texels; ++i) {
    std::uint32_t v;
    std::memcpy(&v, src + 4 * i, 4);
    v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    std::memcpy(dst + 4 * i, &v, 4);
  }
}

std::size_t round_up(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// Rows per task handed to the pool.
constexpr std::uint32_t kRowsPerTask = 8;

std::size_t tasks_for(std::uint32_t rows) { return (rows + kRowsPerTask - 1) / kRowsPerTask; }

}  // namespace

void blit(const gpu::Texture& src, gpu::Texture& dst) {
  const std::uint32_t w = std::min(src.width(), dst.width());
  const std::uint32_t h = std::min(src.height(), dst.height());
  const gpu::TextureFormat f = dst.format();
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* s = src.row(y);
    std::uint8_t* d = dst.row(y);
    switch (f) {
      case gpu::TextureFormat::Rgba8Unorm:
        std::memcpy(d, s, static_cast<std::size_t>(w) * 4);
        break;
      case gpu::TextureFormat::Bgra8Unorm:
        swap_red_blue(s, d, w);
        break;
      case gpu::TextureFormat::Rgba8UnormSrgb:
      case gpu::TextureFormat::Bgra8UnormSrgb: {
        const bool bgra = f == gpu::TextureFormat::Bgra8UnormSrgb;
        for (std::uint32_t x = 0; x < w; ++x) {
          d[4 * x + 0] = srgb_encode(s[4 * x + (bgra ? 2 : 0)]);
          d[4 * x + 1] = srgb_encode(s[4 * x + 1]);
          d[4 * x + 2] = srgb_encode(s[4 * x + (bgra ? 0 : 2)]);
          d[4 * x + 3] = s[4 * x + 3];
        }
        break;
      }
      case gpu::TextureFormat::Rgb10a2Unorm:
        for (std::uint32_t x = 0; x < w; ++x) {
          auto ten = [&](int c) { return static_cast<std::uint32_t>(std::lround(s[4 * x + c] * (1023.0 / 255.0))); };
          const std::uint32_t a = static_cast<std::uint32_t>(std::lround(s[4 * x + 3] * (3.0 / 255.0)));
          const std::uint32_t v = ten(0) | (ten(1) << 10) | (ten(2) << 20) | (a << 30);
          std::memcpy(d + 4 * x, &v, 4);
        }
        break;
      case gpu::TextureFormat::Rgba16Float:
        for (std::uint32_t x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) {
            const std::uint16_t half = to_half(s[4 * x + c] / 255.0f);
            std::memcpy(d + 8 * x + 2 * c, &half, 2);
          }
        break;
      default:
        return;  // the blitter writes only colour formats with four channels
    }
  }
}

void blur_horizontal(const gpu::Texture& src, gpu::Texture& dst, Rect rect, std::span<const float> weights) {
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1 || weights.empty()) return;
  const std::size_t r = (weights.size() - 1) / 2;
  const std::size_t n = rect.x1 - rect.x0;
  const std::size_t span_texels = n + 2 * r;
  const std::size_t out_floats = round_up(n * 4);
  const std::int64_t last = static_cast<std::int64_t>(src.width()) - 1;
  const std::int64_t first = static_cast<std::int64_t>(rect.x0) - static_cast<std::int64_t>(r);
  const std::int64_t inside_end = std::min<std::int64_t>(first + static_cast<std::int64_t>(span_texels), last + 1);
  pool::parallel_for(tasks_for(rect.y1 - rect.y0), [&](std::size_t task) {
    std::vector<float> in(out_floats + 8 * r + kBlock, 0.0f);
    std::vector<float> out(out_floats);
    std::vector<std::uint8_t> gathered(span_texels * 4);
    std::vector<const float*> rows(weights.size());
    for (std::size_t t = 0; t < weights.size(); ++t) rows[t] = in.data() + 4 * t;
    const std::uint32_t y_begin = rect.y0 + static_cast<std::uint32_t>(task) * kRowsPerTask;
    const std::uint32_t y_end = std::min(rect.y1, y_begin + kRowsPerTask);
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
      const std::uint8_t* s = src.row(y);
      // Texels left of the frame and right of it repeat the edge texel.
      std::size_t k = 0;
      for (; k < span_texels && first + static_cast<std::int64_t>(k) < 0; ++k) std::memcpy(&gathered[4 * k], s, 4);
      if (first + static_cast<std::int64_t>(k) < inside_end) {
        const std::size_t count = static_cast<std::size_t>(inside_end - (first + static_cast<std::int64_t>(k)));
        std::memcpy(&gathered[4 * k], s + 4 * (first + static_cast<std::int64_t>(k)), 4 * count);
        k += count;
      }
      for (; k < span_texels; ++k) std::memcpy(&gathered[4 * k], s + 4 * last, 4);
      bytes_to_floats(gathered.data(), in.data(), gathered.size());
      weighted_rows(rows.data(), weights.data(), weights.size(), out.data(), out_floats);
      floats_to_bytes(out.data(), dst.row(y) + 4 * rect.x0, n * 4);
    }
  });
}

void blur_vertical(const gpu::Texture& src, gpu::Texture& dst, Rect rect, std::span<const float> weights) {
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1 || weights.empty()) return;
  const std::int64_t r = static_cast<std::int64_t>((weights.size() - 1) / 2);
  const std::size_t n = rect.x1 - rect.x0;
  const std::size_t floats = round_up(n * 4);
  const std::int64_t height = src.height();
  // Every source row the taps can reach, as floats, once.
  const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(rect.y0) - r, 0);
  const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(rect.y1) + r, height);
  std::vector<float> cache(static_cast<std::size_t>(hi - lo) * floats, 0.0f);
  pool::parallel_for(tasks_for(static_cast<std::uint32_t>(hi - lo)), [&](std::size_t task) {
    const std::int64_t begin = lo + static_cast<std::int64_t>(task * kRowsPerTask);
    const std::int64_t end = std::min<std::int64_t>(hi, begin + kRowsPerTask);
    for (std::int64_t y = begin; y < end; ++y)
      bytes_to_floats(src.row(static_cast<std::uint32_t>(y)) + 4 * rect.x0,
                      cache.data() + static_cast<std::size_t>(y - lo) * floats, n * 4);
  });
  pool::parallel_for(tasks_for(rect.y1 - rect.y0), [&](std::size_t task) {
    std::vector<float> out(floats);
    std::vector<const float*> rows(weights.size());
    const std::uint32_t y_begin = rect.y0 + static_cast<std::uint32_t>(task) * kRowsPerTask;
    const std::uint32_t y_end = std::min(rect.y1, y_begin + kRowsPerTask);
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
      for (std::int64_t t = -r; t <= r; ++t) {
        const std::int64_t sy = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + t, 0, height - 1);
        rows[static_cast<std::size_t>(t + r)] = cache.data() + static_cast<std::size_t>(sy - lo) * floats;
      }
      weighted_rows(rows.data(), weights.data(), weights.size(), out.data(), floats);
      floats_to_bytes(out.data(), dst.row(y) + 4 * rect.x0, n * 4);
    }
  });
}

void color_matrix(const gpu::Texture& src, gpu::Texture& dst, Rect rect, const std::array<std::array<float, 4>, 4>& rows,
                  const std::array<float, 4>& bias) {
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
  const auto& u = unit();
  pool::parallel_for(tasks_for(rect.y1 - rect.y0), [&](std::size_t task) {
    const std::uint32_t y_begin = rect.y0 + static_cast<std::uint32_t>(task) * kRowsPerTask;
    const std::uint32_t y_end = std::min(rect.y1, y_begin + kRowsPerTask);
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
      const std::uint8_t* s = src.row(y);
      std::uint8_t* d = dst.row(y);
      for (std::uint32_t x = rect.x0; x < rect.x1; ++x) {
        const float c[4] = {u[s[4 * x]], u[s[4 * x + 1]], u[s[4 * x + 2]], u[s[4 * x + 3]]};
        for (int k = 0; k < 4; ++k) {
          const auto& m = rows[static_cast<std::size_t>(k)];
          const float v = m[0] * c[0] + m[1] * c[1] + m[2] * c[2] + m[3] * c[3] + bias[static_cast<std::size_t>(k)];
          d[4 * x + static_cast<std::uint32_t>(k)] = to_unorm8(v * 255.0f);
        }
      }
    }
  });
}

void overlay(const gpu::Texture& src, gpu::Texture& dst, const std::array<float, 4>& ndc, bool straight_alpha) {
  const float W = static_cast<float>(dst.width());
  const float H = static_cast<float>(dst.height());
  if (src.width() == 0 || src.height() == 0 || W == 0.0f || H == 0.0f) return;
  // Pixel positions of the texture's (0, 0) and (1, 1) corners.
  const float px0 = (ndc[0] + 1.0f) * 0.5f * W, px1 = (ndc[2] + 1.0f) * 0.5f * W;
  const float py0 = (1.0f - ndc[1]) * 0.5f * H, py1 = (1.0f - ndc[3]) * 0.5f * H;
  if (!(px0 != px1) || !(py0 != py1)) return;  // degenerate (or NaN): no pixel centre is covered
  // A pixel is drawn when its centre lies in [min, max) on both axes.
  auto range = [](float a, float b, float limit) {
    const float lo = std::min(a, b), hi = std::max(a, b);
    const float first = std::ceil(lo - 0.5f), end = std::ceil(hi - 0.5f);
    const std::int64_t f = static_cast<std::int64_t>(std::clamp(first, 0.0f, limit));
    const std::int64_t e = static_cast<std::int64_t>(std::clamp(end, 0.0f, limit));
    return std::pair{f, e};
  };
  const auto [xs, xe] = range(px0, px1, W);
  const auto [ys, ye] = range(py0, py1, H);
  const float sw = static_cast<float>(src.width()), sh = static_cast<float>(src.height());
  const auto& u = unit();
  std::vector<std::uint32_t> columns(static_cast<std::size_t>(std::max<std::int64_t>(xe - xs, 0)));
  for (std::int64_t x = xs; x < xe; ++x) {
    const float u = (static_cast<float>(x) + 0.5f - px0) / (px1 - px0);
    columns[static_cast<std::size_t>(x - xs)] =
        static_cast<std::uint32_t>(std::clamp(std::floor(u * sw), 0.0f, sw - 1.0f));
  }
  if (ys >= ye || xs >= xe) return;
  pool::parallel_for(tasks_for(static_cast<std::uint32_t>(ye - ys)), [&](std::size_t task) {
    const std::int64_t y_begin = ys + static_cast<std::int64_t>(task * kRowsPerTask);
    const std::int64_t y_end = std::min<std::int64_t>(ye, y_begin + kRowsPerTask);
    for (std::int64_t y = y_begin; y < y_end; ++y) {
      const float v = (static_cast<float>(y) + 0.5f - py0) / (py1 - py0);
      const std::uint32_t sy = static_cast<std::uint32_t>(std::clamp(std::floor(v * sh), 0.0f, sh - 1.0f));
      const std::uint8_t* s = src.row(sy);
      std::uint8_t* d = dst.row(static_cast<std::uint32_t>(y));
      for (std::int64_t x = xs; x < xe; ++x) {
        const std::uint8_t* t = s + 4 * columns[static_cast<std::size_t>(x - xs)];
        // A texel of four zeros adds nothing in either blend: the destination stays as it is.
        if ((t[0] | t[1] | t[2] | t[3]) == 0) continue;
        std::uint8_t* o = d + 4 * x;
        const float sa = u[t[3]];
        const float keep = 1.0f - sa;
        for (int c = 0; c < 3; ++c) {
          const float sc = u[t[c]];
          o[c] = to_unorm8(((straight_alpha ? sc * sa : sc) + u[o[c]] * keep) * 255.0f);
        }
        o[3] = to_unorm8((sa + u[o[3]] * keep) * 255.0f);
      }
    }
  });
}

}  // namespace vistral_hal::kernels
