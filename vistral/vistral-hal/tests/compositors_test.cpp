/*
 * Checks the blur, colour filter and overlay passes texel by texel, mostly against values worked
 * out by hand. The fixture opens a Hal and builds small textures whose texels are written straight
 * into memory. A compositor then records passes into a command encoder, and the texels change only
 * when that encoder is submitted, so results are read after the submission. The blur and the
 * colour filter also keep a scratch texture between calls, whose creation, reuse and size the
 * tests follow.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "hal_support.hpp"
#include "vistral_hal/compositors.hpp"
#include "vistral_hal/hal.hpp"

namespace {

using namespace vistral_hal;
using Px = std::array<std::uint8_t, 4>;

class Compositors : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = Hal::new_inner();
    ASSERT_TRUE(h.has_value());
    hal = std::move(*h);
  }

  // Leaves the format at the descriptor's default; set, at and bytes count on it taking 4 bytes
  // per texel.
  gpu::TextureView texture(std::uint32_t w, std::uint32_t h, Px fill) {
    gpu::TextureDescriptor d;
    d.label = "test";
    d.width = w;
    d.height = h;
    d.usage = gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::RENDER_ATTACHMENT;
    auto t = hal.device->create_texture(d);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) set(gpu::TextureView{t}, x, y, fill);
    return gpu::TextureView{t};
  }
  // Writes at once, without the queue, so a test can prepare texels with no submission. x is not
  // checked against the width.
  static void set(const gpu::TextureView& v, std::uint32_t x, std::uint32_t y, Px p) {
    std::copy(p.begin(), p.end(), v.texture->row(y) + 4 * x);
  }
  static Px at(const gpu::TextureView& v, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* s = v.texture->row(y) + 4 * x;
    return {s[0], s[1], s[2], s[3]};
  }
  // Copies stride × height bytes, padding included. Tests that index the copy as (y × width + x) ×
  // 4 rely on rows without padding.
  static std::vector<std::uint8_t> bytes(const gpu::TextureView& v) {
    return {v.texture->data(), v.texture->data() + static_cast<std::size_t>(v.texture->stride()) * v.height()};
  }
  void submit(gpu::CommandEncoder& e) { hal.queue->submit(e.finish()); }

  // Gives each blur an encoder and a submission of its own, so the result can be read as soon as
  // this returns.
  void blur(BlurCompositor& c, const gpu::TextureView& t, std::uint32_t w, std::uint32_t h, RectF r, float sigma) {
    gpu::CommandEncoder e("test");
    c.blur(*hal.device, *hal.queue, e, t, w, h, r, sigma);
    submit(e);
  }

  Hal hal;
};

TEST_F(Compositors, RadiusAndRectangleClamping) {
  // The values fit three sigma, rounded up and held to 1…32: 0.1 gives 0.3 → 1, 10.5 gives 31.5 →
  // 32, and 12 gives 36 → 32.
  EXPECT_EQ(blur_radius(20.0f), 32.0f);
  EXPECT_EQ(blur_radius(0.1f), 1.0f);
  EXPECT_EQ(blur_radius(1.0f), 3.0f);
  EXPECT_EQ(blur_radius(12.0f), 32.0f);
  EXPECT_EQ(blur_radius(10.5f), 32.0f);
  EXPECT_EQ(blur_radius(2.0f), 6.0f);

  // Starts are truncated and ends held to the frame: x runs from -5.5 to 14.5 and becomes 0…10, y
  // runs from 2.7 to 102.7 and becomes 2…8. The end is exclusive, as it may equal the frame size.
  auto r = clamp_rect({-5.5f, 2.7f, 20.0f, 100.0f}, 10, 8);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->x0, 0u);
  EXPECT_EQ(r->x1, 10u);
  EXPECT_EQ(r->y0, 2u);
  EXPECT_EQ(r->y1, 8u);
  EXPECT_FALSE(clamp_rect({-10, 0, 5, 5}, 10, 8).has_value());   // left of the frame
  EXPECT_FALSE(clamp_rect({0, -10, 5, 5}, 10, 8).has_value());   // above it
  EXPECT_FALSE(clamp_rect({12, 0, 5, 5}, 10, 8).has_value());    // right of it
  EXPECT_FALSE(clamp_rect({3, 3, 0.5f, 4}, 10, 8).has_value());  // narrower than a pixel after truncation
  // min and max ignore a NaN operand, so a NaN rectangle spans the frame.
  auto nan = clamp_rect({NAN, NAN, NAN, NAN}, 10, 8);
  ASSERT_TRUE(nan.has_value());
  EXPECT_EQ(nan->x1, 10u);
  EXPECT_EQ(nan->y1, 8u);
}

TEST_F(Compositors, DegenerateBlursLeaveTheTargetAlone) {
  BlurCompositor c(*hal.device);
  auto t = texture(6, 6, {10, 20, 30, 255});
  set(t, 2, 2, {255, 255, 255, 255});
  const auto before = bytes(t);
  struct Case {
    std::uint32_t w, h;
    RectF r;
    float sigma;
  };
  // Three kinds of blur that must do nothing: a sigma that is zero, negative or NaN, a frame with
  // no width or height, and a rectangle wholly outside the frame.
  const Case cases[] = {
      {6, 6, {0, 0, 6, 6}, 0.0f},   {6, 6, {0, 0, 6, 6}, -1.0f},  {6, 6, {0, 0, 6, 6}, NAN},
      {0, 6, {0, 0, 6, 6}, 2.0f},   {6, 0, {0, 0, 6, 6}, 2.0f},   {6, 6, {-10, 0, 5, 6}, 2.0f},
      {6, 6, {0, -10, 6, 5}, 2.0f},
  };
  for (const auto& k : cases) {
    gpu::CommandEncoder e("test");
    c.blur(*hal.device, *hal.queue, e, t, k.w, k.h, k.r, k.sigma);
    EXPECT_EQ(e.pass_count(), 0u);
    submit(e);
    EXPECT_EQ(bytes(t), before);
  }
  // The scratch is made only when a blur really records passes, so after these refused calls there
  // is still none.
  EXPECT_FALSE(c.scratch().has_value());
}

TEST_F(Compositors, BlurOfAnImpulseMatchesTheHandComputedKernel) {
  // Weights for sigma 1: exp(-i²/2) for i = -3…3; sum 2.505960. 255 × w / sum:
  // centre 101.76 → 102, ±1 61.72 → 62, ±2 13.77 → 14, ±3 1.13 → 1.
  BlurCompositor c(*hal.device);
  // The frame is one texel high, so the vertical pass reads the same texel at each tap and, with
  // weights that add up to one, changes nothing. The row therefore shows the horizontal kernel
  // alone.
  auto t = texture(9, 1, {0, 0, 0, 255});
  set(t, 4, 0, {255, 0, 0, 255});
  blur(c, t, 9, 1, {0, 0, 9, 1}, 1.0f);
  // Texels 0 and 8 lie four away from the impulse, past the radius of 3, and stay exactly 0.
  const std::uint8_t want[9] = {0, 1, 14, 62, 102, 62, 14, 1, 0};
  for (std::uint32_t x = 0; x < 9; ++x) {
    EXPECT_EQ(at(t, x, 0)[0], want[x]) << x;
    EXPECT_EQ(at(t, x, 0)[3], 255) << x;
  }
  // Vertically the same kernel.
  auto v = texture(1, 9, {0, 0, 0, 255});
  set(v, 0, 4, {0, 255, 0, 255});
  blur(c, v, 1, 9, {0, 0, 1, 9}, 1.0f);
  for (std::uint32_t y = 0; y < 9; ++y) EXPECT_EQ(at(v, 0, y)[1], want[y]) << y;
}

TEST_F(Compositors, EdgesRepeatTheEdgeTexel) {
  // At x = 0, taps left of the frame read texel 0 (value 255): weights of i = -3…0 on 255,
  // i = 1…3 on 0: 255 × (0.011109 + 0.135335 + 0.606531 + 1) / 2.505960 = 178.36 → 178.
  BlurCompositor c(*hal.device);
  auto t = texture(7, 1, {0, 0, 0, 255});
  set(t, 0, 0, {255, 255, 255, 255});
  blur(c, t, 7, 1, {0, 0, 7, 1}, 1.0f);
  EXPECT_EQ(at(t, 0, 0)[0], 178);
}

TEST_F(Compositors, RadiusIsCappedAtThirtyTwoTaps) {
  BlurCompositor c(*hal.device);
  auto t = texture(101, 1, {0, 0, 0, 255});
  set(t, 50, 0, {255, 255, 255, 255});
  // Three sigma would be 60 texels, so the cap decides here.
  blur(c, t, 101, 1, {0, 0, 101, 1}, 20.0f);
  // The last tap still counts: exp(-32²/800) = 0.278 over a sum of about 44.9 gives 255 × 0.0062 =
  // 1.6, which rounds to 2. One texel further the Gaussian is hardly smaller, so the 0 expected
  // there comes from the cap and not from rounding.
  EXPECT_GT(at(t, 50 - 32, 0)[0], 0);
  EXPECT_GT(at(t, 50 + 32, 0)[0], 0);
  EXPECT_EQ(at(t, 50 - 33, 0)[0], 0);
  EXPECT_EQ(at(t, 50 + 33, 0)[0], 0);
}

TEST_F(Compositors, UniformAreaStaysUniformWithoutFringes) {
  BlurCompositor c(*hal.device);
  const Px colour{200, 100, 50, 255};
  auto t = texture(40, 40, colour);
  // At sigma 3 the taps reach 9 texels past the rectangle. If one pass read scratch texels there
  // that the other had not filled, the border would take on a foreign colour, hence the exact
  // comparison of each texel.
  blur(c, t, 40, 40, {10, 10, 20, 20}, 3.0f);
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) ASSERT_EQ(at(t, x, y), colour) << x << "," << y;
  // A later blur elsewhere sees nothing of the earlier one left in the scratch.
  auto other = texture(40, 40, {0, 0, 0, 255});
  const Px green{0, 180, 0, 255};
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) set(other, x, y, green);
  // The frame size is unchanged, so the scratch is kept and may still hold the first colour. Taps
  // now reach 15 texels out, and a stale texel among them would bring red into the pure green.
  blur(c, other, 40, 40, {12, 12, 20, 20}, 5.0f);
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) ASSERT_EQ(at(other, x, y), green) << x << "," << y;
}

TEST_F(Compositors, RectanglePastTheEdgesIsBlurredUpToThem) {
  BlurCompositor c(*hal.device);
  auto t = texture(20, 20, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x)
      if ((x + y) % 2 == 0) set(t, x, y, {255, 255, 255, 255});
  const auto before = bytes(t);
  std::vector<std::uint8_t> copy = before;
  // The rectangle asks for 10…110 on both axes and is cut to 10…20, which is why the check below
  // tests only the lower bounds.
  blur(c, t, 20, 20, {10, 10, 100, 100}, 2.0f);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 10 && y >= 10;
      const Px was{copy[(y * 20 + x) * 4], copy[(y * 20 + x) * 4 + 1], copy[(y * 20 + x) * 4 + 2], 255};
      if (!inside) {
        ASSERT_EQ(at(t, x, y), was) << x << "," << y;
      } else {
        // A checkerboard blurs towards grey.
        ASSERT_GT(at(t, x, y)[0], 60) << x << "," << y;
        // Repeated edge texels upset the even mix of black and white near the border, so a wide
        // band around the middle is accepted instead of one value.
        ASSERT_LT(at(t, x, y)[0], 195) << x << "," << y;
      }
    }
}

TEST_F(Compositors, ScratchIsReusedAndRemadeOnResize) {
  BlurCompositor c(*hal.device);
  auto t = texture(16, 16, {1, 2, 3, 255});
  blur(c, t, 16, 16, {0, 0, 8, 8}, 1.0f);
  ASSERT_TRUE(c.scratch().has_value());
  // Kept so that the later comparisons can tell a reused scratch from a new one.
  auto first = c.scratch()->texture;
  EXPECT_EQ(first->label(), "vistral-blur-scratch");
  EXPECT_EQ(first->width(), 16u);
  // Another rectangle and another sigma, but the same frame size: only the frame size decides
  // whether the scratch is remade.
  blur(c, t, 16, 16, {4, 4, 8, 8}, 2.0f);
  EXPECT_EQ(c.scratch()->texture, first);
  auto big = texture(24, 12, {1, 2, 3, 255});
  // 24 × 12 is wider but lower than 16 × 16, so the scratch has to follow the frame exactly; one
  // that only ever grew would keep a height of 16.
  blur(c, big, 24, 12, {0, 0, 8, 8}, 1.0f);
  EXPECT_NE(c.scratch()->texture, first);
  EXPECT_EQ(c.scratch_width(), 24u);
  EXPECT_EQ(c.scratch_height(), 12u);
}

TEST_F(Compositors, BlurRecordsTwoPassesThatRunAtSubmit) {
  BlurCompositor c(*hal.device);
  auto t = texture(9, 1, {0, 0, 0, 255});
  set(t, 4, 0, {255, 0, 0, 255});
  gpu::CommandEncoder e("test");
  c.blur(*hal.device, *hal.queue, e, t, 9, 1, {0, 0, 9, 1}, 1.0f);
  // One pass for each axis, even where the frame is a single texel high.
  EXPECT_EQ(e.pass_count(), 2u);
  EXPECT_EQ(at(t, 4, 0)[0], 255);  // nothing ran yet
  submit(e);
  // The centre weight of the sigma 1 kernel: 255 / 2.505960 = 101.76 → 102.
  EXPECT_EQ(at(t, 4, 0)[0], 102);
  EXPECT_EQ(c.pipeline().label, "vistral-blur-pipe");
  EXPECT_EQ(c.sampler().label, "vistral-blur-sampler");
  EXPECT_EQ(c.sampler().mag_filter, gpu::FilterMode::Linear);
}

// Four rows of five, one row per output channel: the factors for red, green, blue and alpha, then
// a bias. Row r has its bias at index 5r + 4.
std::array<float, 20> identity() {
  return {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
}

TEST_F(Compositors, ColourFilterIdentityRedBiasAndGreyscale) {
  ColorFilterCompositor c(*hal.device);
  auto t = texture(6, 4, {100, 150, 201, 255});
  set(t, 1, 1, {7, 99, 250, 128});
  const auto before = bytes(t);
  {
    gpu::CommandEncoder e("test");
    // Texel (1, 1) has colour above its alpha, which premultiplied data could not have. That its
    // bytes survive shows that the filter neither limits colour to alpha nor loses precision on
    // the way through the scratch.
    c.apply(*hal.device, *hal.queue, e, t, 6, 4, {0, 0, 6, 4}, identity());
    submit(e);
    EXPECT_EQ(bytes(t), before);
  }
  {
    auto m = identity();
    // The bias is in units where 1 is full intensity: red 100 gives 100/255 + 1.5 = 1.89, which
    // clamps to 1 and is stored as 255.
    m[4] = 1.5f;  // bias of the red row
    gpu::CommandEncoder e("test");
    c.apply(*hal.device, *hal.queue, e, t, 6, 4, {2, 1, 2, 2}, m);
    submit(e);
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 6; ++x) {
        // The rectangle (2, 1, 2, 2) covers columns 2 and 3 and rows 1 and 2; its far edges are
        // exclusive.
        const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
        EXPECT_EQ(at(t, x, y)[0], inside ? 255 : before[(y * 6 + x) * 4]) << x << "," << y;
        EXPECT_EQ(at(t, x, y)[2], before[(y * 6 + x) * 4 + 2]);
      }
  }
  {
    // Luma row: (0.3 × 100 + 0.59 × 150 + 0.11 × 201) / 255 → 140.61 → 141; alpha row keeps 1.
    const std::array<float, 20> grey = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                                        0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};
    auto g = texture(2, 2, {100, 150, 201, 255});
    gpu::CommandEncoder e("test");
    c.apply(*hal.device, *hal.queue, e, g, 2, 2, {0, 0, 2, 2}, grey);
    submit(e);
    EXPECT_EQ(at(g, 1, 1), (Px{141, 141, 141, 255}));
  }
  {
    // Negative results clamp to 0.
    auto m = identity();
    // Red 50 becomes -50/255 = -0.196, which must be stored as 0 and not wrap round to a large
    // byte.
    m[0] = -1.0f;
    auto n = texture(1, 1, {50, 60, 70, 255});
    gpu::CommandEncoder e("test");
    c.apply(*hal.device, *hal.queue, e, n, 1, 1, {0, 0, 1, 1}, m);
    submit(e);
    EXPECT_EQ(at(n, 0, 0), (Px{0, 60, 70, 255}));
  }
  EXPECT_EQ(c.scratch()->texture->label(), "vistral-color-filter-scratch");
  gpu::CommandEncoder none("test");
  // A frame without width, and then a rectangle that ends at x = -3, left of the frame: neither
  // may record a pass.
  c.apply(*hal.device, *hal.queue, none, t, 0, 4, {0, 0, 6, 4}, identity());
  c.apply(*hal.device, *hal.queue, none, t, 6, 4, {-9, 0, 6, 4}, identity());
  EXPECT_EQ(none.pass_count(), 0u);
}

TEST_F(Compositors, OverlayPremultipliedAndStraightBlends) {
  // Removes a value the surrounding environment may hold, so that the default, premultiplied
  // blending, is what gets tested.
  hal_test::EnvVar unset("VISTRAL_OVERLAY_BLEND", std::nullopt);
  OverlayCompositor premul(*hal.device);
  EXPECT_FALSE(premul.straight_alpha());
  auto src = texture(1, 1, {128, 0, 0, 128});
  auto dst = texture(2, 2, {0, 0, 255, 255});
  gpu::CommandEncoder e("test");
  premul.composite(*hal.device, *hal.queue, e, dst, src);
  submit(e);
  // r = 128/255 + 0 = 128; b = 255 × (1 − 128/255) = 127; a = 128/255 + 127/255 = 255.
  EXPECT_EQ(at(dst, 1, 1), (Px{128, 0, 127, 255}));

  // Case and surrounding blanks do not matter. The guards are destroyed in reverse order, each
  // putting back what it found, so the environment ends as it began.
  hal_test::EnvVar straight("VISTRAL_OVERLAY_BLEND", " STRAIGHT ");
  OverlayCompositor s(*hal.device);
  EXPECT_TRUE(s.straight_alpha());
  auto dst2 = texture(2, 2, {0, 0, 255, 255});
  gpu::CommandEncoder e2("test");
  // Source alpha scales only the colour. Alpha itself adds up as 128 + 127 = 255; scaled by itself
  // too, it would come to 64 + 127 = 191.
  s.composite(*hal.device, *hal.queue, e2, dst2, src);
  submit(e2);
  // r = (128/255)² × 255 = 64.25 → 64.
  EXPECT_EQ(at(dst2, 0, 0), (Px{64, 0, 127, 255}));

  // The whole word has to match; a longer one falls back to premultiplied blending.
  hal_test::EnvVar near("VISTRAL_OVERLAY_BLEND", "straightx");
  EXPECT_FALSE(OverlayCompositor(*hal.device).straight_alpha());
  EXPECT_EQ(premul.pipeline().label, "vistral-overlay-pipe");
  EXPECT_EQ(premul.sampler().label, "vistral-overlay-sampler");
}

TEST_F(Compositors, OverlayStretchesWithNearestTexels) {
  OverlayCompositor c(*hal.device);
  auto src = texture(2, 2, {0, 0, 0, 255});
  set(src, 0, 0, {255, 0, 0, 255});
  set(src, 1, 0, {0, 255, 0, 255});
  set(src, 0, 1, {0, 0, 255, 255});
  set(src, 1, 1, {255, 255, 255, 255});
  auto dst = texture(4, 4, {0, 0, 0, 0});
  gpu::CommandEncoder e("test");
  c.composite(*hal.device, *hal.queue, e, dst, src);
  submit(e);
  // Each source texel fills a 2 × 2 block. The centre of column 1 maps to 1.5 / 4 × 2 = 0.75,
  // texel 0, and that of column 2 to 1.25, texel 1. Linear filtering would mix neighbours and fail
  // the exact match.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(at(dst, x, y), at(src, x / 2, y / 2)) << x << "," << y;
}

TEST_F(Compositors, CompositeRectMatchesCompositeAndGuardsAZeroFrame) {
  OverlayCompositor c(*hal.device);
  auto src = texture(3, 2, {10, 20, 30, 200});
  set(src, 2, 1, {90, 0, 0, 90});
  auto a = texture(7, 5, {40, 50, 60, 255});
  auto b = texture(7, 5, {40, 50, 60, 255});
  gpu::CommandEncoder e("test");
  c.composite(*hal.device, *hal.queue, e, a, src);
  // Stretching 3 × 2 over 7 × 5 gives no whole ratio, so a small difference in how the two calls
  // place texels would show in the bytes.
  c.composite_rect(*hal.device, *hal.queue, e, b, src, {0, 0, 7, 5}, 7, 5);
  submit(e);
  EXPECT_EQ(bytes(a), bytes(b));

  // A frame of 0 × 0 divides by 1: the rectangle (0, 0, 1, 1) is then the whole target.
  auto z1 = texture(4, 4, {0, 0, 0, 255});
  auto z2 = texture(4, 4, {0, 0, 0, 255});
  gpu::CommandEncoder e2("test");
  c.composite_rect(*hal.device, *hal.queue, e2, z1, src, {0, 0, 1, 1}, 0, 0);
  c.composite(*hal.device, *hal.queue, e2, z2, src);
  submit(e2);
  EXPECT_EQ(bytes(z1), bytes(z2));
}

TEST_F(Compositors, EachCompositeLandsAtItsOwnDestinationInOneSubmission) {
  OverlayCompositor c(*hal.device);
  auto red = texture(1, 1, {255, 0, 0, 255});
  auto veil = texture(1, 1, {0, 0, 0, 0});  // fully transparent: keeps what is below
  auto green = texture(1, 1, {0, 64, 0, 64});
  auto dst = texture(10, 10, {0, 0, 0, 255});
  gpu::CommandEncoder e("test");
  // All three destinations must outlast the recording. Were they kept in one buffer written
  // through the queue, the last write would win at the submission and red would cover the whole
  // target, giving 191 outside the small rectangle too.
  c.composite_rect(*hal.device, *hal.queue, e, dst, red, {2, 2, 4, 4}, 10, 10);
  c.composite(*hal.device, *hal.queue, e, dst, veil);
  c.composite(*hal.device, *hal.queue, e, dst, green);
  EXPECT_EQ(e.pass_count(), 3u);
  submit(e);
  // Inside the small rectangle: red under the green veil; outside: black under it.
  // r = 255 × (1 − 64/255) = 191; g = 64; a = 255.
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(at(dst, x, y), (Px{static_cast<std::uint8_t>(inside ? 191 : 0), 64, 0, 255})) << x << "," << y;
    }
}

}  // namespace
