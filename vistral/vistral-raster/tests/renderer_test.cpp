// The renderer's bookkeeping of image refreshes.
#include <gtest/gtest.h>

#include <random>

#include "raster_support.hpp"

using namespace vistral_raster;

namespace {

struct Fixture {
  Renderer r = *Renderer::create();
  Texture tex = Texture::create(16, 16);
  void draw(const Scene& s) { ASSERT_TRUE(r.render_to_view(s, tex.view(), 16, 16, {1, 1, 1, 1}).has_value()); }
};

Scene with_image(const Image& img) {
  Scene s;
  s.draw_image(ImageBrush{img}, Affine::scale(4));
  return s;
}

Scene with_text() {
  Scene s;
  s.draw_glyphs(GlyphRun{.font = raster_test::dejavu(), .font_size = 10.0f, .transform = Affine::translate(0, 12),
                         .glyphs = {{raster_test::dejavu_glyph(U'x'), 0, 0}}});
  return s;
}

Scene plain() {
  Scene s;
  s.fill(FillRule::NonZero, Affine{}, Color{0, 0, 0, 1}, std::nullopt, Rect{0, 0, 2, 2});
  return s;
}

}  // namespace

TEST(ImageRefresh, OncePerIdentityUntilASceneWithoutPatches) {
  const Image img = *Image::create(2, 2, ImageFormat::Rgba8, ImageAlphaType::Alpha, std::vector<std::uint8_t>(16, 200));
  Fixture f;
  f.draw(with_image(img));
  EXPECT_EQ(f.r.images_marked_changed(), 1u);
  EXPECT_EQ(f.r.refreshed_images(), (std::vector<std::uint64_t>{img.id()}));
  f.draw(with_text());  // has a patch (its glyph run): the list stays
  f.draw(with_image(img));
  EXPECT_EQ(f.r.images_marked_changed(), 1u);
  EXPECT_EQ(f.r.image_uploads(), 1u);
  f.draw(plain());  // no patch at all: the list empties
  EXPECT_TRUE(f.r.refreshed_images().empty());
  f.draw(with_image(img));
  EXPECT_EQ(f.r.images_marked_changed(), 2u);
  EXPECT_EQ(f.r.image_uploads(), 2u);
  // 200 straight over white: 200·200/255 + 255·55/255.
  EXPECT_TRUE(raster_test::near(f.tex.at(2, 2), {212, 212, 212, 255}));
}

TEST(ImageRefresh, EachNewImageIsRefreshedOnce) {
  const Image a = *Image::create(1, 1, ImageFormat::Rgba8, ImageAlphaType::Alpha, {0, 0, 0, 255});
  const Image b = *Image::create(1, 1, ImageFormat::Rgba8, ImageAlphaType::Alpha, {255, 0, 0, 255});
  Fixture f;
  Scene s = with_image(a);
  s.append(with_image(b));
  s.append(with_image(a));
  f.draw(s);
  EXPECT_EQ(f.r.refreshed_images(), (std::vector<std::uint64_t>{a.id(), b.id()}));
  EXPECT_EQ(f.r.images_marked_changed(), 2u);
  f.draw(s);
  EXPECT_EQ(f.r.images_marked_changed(), 2u);
}

// A whole frame's texels do not depend on what the view held before: where the first draw is an
// opaque rectangle over everything the base is not written under it, and anywhere else it is.
// Random first draws, covering or falling just short, opaque or not, straight or turned, filled or
// stroked, then a few more shapes; drawn onto a fresh view and onto one full of noise.
TEST(WholeFrame, TexelsDoNotDependOnThePreviousContents) {
  constexpr std::uint32_t W = 37, H = 23;
  std::mt19937 rng(11);
  const auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const auto colour = [&](bool opaque) {
    return Color{static_cast<float>(real(0, 1)), static_cast<float>(real(0, 1)), static_cast<float>(real(0, 1)),
                 opaque ? 1.0f : static_cast<float>(real(0, 1))};
  };
  Renderer r = *Renderer::create();
  for (int i = 0; i < 300; ++i) {
    Scene s;
    const int kind = i % 6;
    // Covering by whole texels, by a fraction past the edge, or short of one edge by a little.
    const double slack = kind == 0 ? 0.0 : kind == 1 ? real(0, 3) : -real(0.01, 1.5);
    Rect first{-real(0, 2) * (kind == 0 ? 0 : 1) - std::max(0.0, slack), -std::max(0.0, slack),
               W + std::max(0.0, slack), H + std::max(0.0, slack)};
    if (slack < 0) (rng() % 2 ? first.x1 : first.y1) += slack;
    const bool opaque = rng() % 4 != 0;
    Affine t = Affine{};
    if (rng() % 5 == 0) t = Affine::translate(W / 2.0, H / 2.0) * Affine::rotate(real(-0.1, 0.1)) *
                            Affine::translate(-W / 2.0, -H / 2.0);
    // The same box as a rectangle, as a rounded one of no radius (its start written twice), or as
    // an outline that runs out and back along three sides and so encloses nothing.
    Shape shape = first;
    if (i % 7 == 3) shape = RoundedRect{first, RoundedRectRadii::all(0.0)};
    if (i % 7 == 5) {
      BezPath folded;
      folded.move_to({first.x0, first.y0});
      folded.line_to({first.x1, first.y0});
      folded.line_to({first.x1, first.y1});
      folded.line_to({first.x1, first.y0});
      folded.line_to({first.x0, first.y0});
      folded.close_path();
      shape = folded;
    }
    if (rng() % 6 == 0)
      s.stroke(Stroke{}, t, colour(opaque), std::nullopt, shape);
    else
      s.fill(FillRule::NonZero, t, colour(opaque), std::nullopt, shape);
    for (int k = 0; k < 3; ++k)
      s.fill(FillRule::NonZero, Affine{}, colour(rng() % 2 == 0), std::nullopt,
             RoundedRect{Rect{real(-5, W), real(-5, H), real(0, W + 5), real(0, H + 5)}, RoundedRectRadii::all(real(0, 4))});
    const BaseColor base{static_cast<float>(real(0, 1)), 0.5f, 0.25f, static_cast<float>(real(0, 1))};
    Texture clean = Texture::create(W, H);
    Texture noisy = Texture::create(W, H);
    for (std::uint8_t& b : noisy.pixels) b = static_cast<std::uint8_t>(rng());
    ASSERT_TRUE(r.render_to_view(s, clean.view(), W, H, base).has_value());
    ASSERT_TRUE(r.render_to_view(s, noisy.view(), W, H, base).has_value());
    ASSERT_EQ(clean.pixels, noisy.pixels) << "case " << i << " (kind " << kind << ")";
  }
}
