/*
 * Follows text from layout to pixels: a Typesetter lays out a word, draw_layout writes it through
 * a RasterTextScene into a renderer scene, and render turns that scene into a small transparent
 * frame. As the frame starts with no ink, counting texels with alpha shows where the text landed,
 * and their colour shows which brush was used. The last test looks at the renderer font made for a
 * run's face.
 */
#include "vistral_text/raster_scene.hpp"

#include <gtest/gtest.h>

#include <any>

#include <vistral_raster/renderer.hpp>

#include "vistral_text/typesetter.hpp"

namespace vt = vistral_text;
namespace vr = vistral_raster;

namespace {

// The frame must hold a 32-pixel word drawn at (10, 5); ink beyond its edges is cut off and cannot
// be counted as outside the box.
constexpr std::uint32_t kW = 240, kH = 60;

// The right and bottom edges are exclusive, so Box{0, 0, kW, kH} covers the whole frame.
struct Box {
  std::uint32_t x0, y0, x1, y1;
};

// Rasterises the scene onto a transparent frame.
vr::Texture render(const vr::Scene& scene) {
  auto renderer = vr::Renderer::create();
  EXPECT_TRUE(renderer.has_value());
  vr::Texture tex = vr::Texture::create(kW, kH);
  EXPECT_TRUE(renderer->render_to_view(scene, tex.view(), kW, kH, vr::BaseColor{}).has_value());
  return tex;
}

// Texels inside `box` with some alpha, and outside it.
std::pair<int, int> inked(const vr::Texture& tex, Box box) {
  int in = 0, out = 0;
  for (std::uint32_t y = 0; y < tex.height; ++y) {
    for (std::uint32_t x = 0; x < tex.width; ++x) {
      // The stride is counted in bytes and a texel takes four, the last of them alpha.
      if (tex.pixels[y * tex.stride + x * 4 + 3] == 0) continue;
      (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1 ? in : out)++;
    }
  }
  return {in, out};
}

vt::Layout hola(vt::Typesetter& ts, bool underline) {
  return ts.layout("Hola", 32.0f, std::nullopt, vt::TextAlign::Start, 1.2f, false, std::nullopt, 400.0f, underline,
                   false, 0.0f, 0.0f);
}

TEST(RasterTextScene, TextLandsWhereTheLayoutSaysInItsColour) {
  vt::Typesetter ts;
  const auto layout = hola(ts, false);
  vr::Scene scene;
  vt::RasterTextScene adapter(scene);
  vt::draw_layout(adapter, layout, {1.0f, 0.0f, 0.0f, 1.0f}, 10.0, 5.0);
  const auto tex = render(scene);
  // The casts drop the fractions of width and height; two extra texels make up for that and leave
  // room for soft edges.
  const Box box{10, 5, 10 + static_cast<std::uint32_t>(layout.width()) + 2,
                5 + static_cast<std::uint32_t>(layout.height()) + 2};
  const auto [in, out] = inked(tex, box);
  EXPECT_GT(in, 100);
  EXPECT_EQ(out, 0);
  // Fully covered texels are pure red (premultiplied).
  int red = 0;
  for (std::size_t i = 0; i < tex.pixels.size(); i += 4) {
    // Texels on soft edges hold red scaled by their alpha, so only those with full alpha can be
    // compared with 255.
    if (tex.pixels[i + 3] == 255) {
      EXPECT_EQ(tex.pixels[i], 255);
      EXPECT_EQ(tex.pixels[i + 1], 0);
      ++red;
    }
  }
  // Without this the loop could pass by never meeting a fully covered texel.
  EXPECT_GT(red, 20);
}

TEST(RasterTextScene, DecorationsAndRendererBrushes) {
  vt::Typesetter ts;
  vr::Scene plain, underlined;
  vt::RasterTextScene a(plain), b(underlined);
  vt::draw_layout(a, hola(ts, false), {0.0f, 0.0f, 0.0f, 1.0f}, 10.0, 5.0);
  vt::draw_layout(b, hola(ts, true), {0.0f, 0.0f, 0.0f, 1.0f}, 10.0, 5.0);
  EXPECT_GT(inked(render(underlined), Box{0, 0, kW, kH}).first, inked(render(plain), Box{0, 0, kW, kH}).first);

  // A renderer brush carried opaquely is used as it is; an unknown one draws nothing.
  const auto layout = hola(ts, false);
  vr::Scene blue, nothing;
  vt::RasterTextScene c(blue), d(nothing);
  vt::draw_layout_brush_xf(c, layout, vt::SceneBrush(std::any(vr::Brush(vr::Color{0.0f, 0.0f, 1.0f, 1.0f}))),
                           vt::Affine::translate(10.0, 5.0));
  vt::draw_layout_brush_xf(d, layout, vt::SceneBrush(std::any(42)), vt::Affine::translate(10.0, 5.0));
  const auto tex = render(blue);
  bool saw_blue = false;
  // Requiring red to be 0 as well rules out white, which also has full blue.
  for (std::size_t i = 0; i < tex.pixels.size(); i += 4) saw_blue |= tex.pixels[i + 2] == 255 && tex.pixels[i] == 0;
  EXPECT_TRUE(saw_blue);
  EXPECT_EQ(inked(render(nothing), Box{0, 0, kW, kH}).first, 0);
}

TEST(RasterTextScene, OneRendererFontPerFace) {
  vt::Typesetter ts;
  const auto layout = hola(ts, false);
  ASSERT_FALSE(layout.lines().empty());
  const auto& run = layout.lines().front().runs.front();
  // Asking twice for one face must give equal fonts, and the size check shows that the whole font
  // file was handed over.
  EXPECT_EQ(vt::raster_font(run.font), vt::raster_font(run.font));
  EXPECT_EQ(vt::raster_font(run.font).data()->size(), run.font.blob->bytes.size());
}

}  // namespace
