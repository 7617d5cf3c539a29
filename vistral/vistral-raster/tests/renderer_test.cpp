// The renderer's bookkeeping of image refreshes.
#include <gtest/gtest.h>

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
