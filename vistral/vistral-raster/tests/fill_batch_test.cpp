// Runs of solid rectangle fills are filled together when their pixels do not touch: the picture
// must be the one of filling them one by one, byte for byte, whatever the clip, layer, transform,
// overlap and colour.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "raster_support.hpp"

using namespace vistral_raster;

namespace {

constexpr std::uint32_t kW = 96;
constexpr std::uint32_t kH = 72;

enum class Clip { None, WholePixels, Fractional, Rounded, AlphaLayer };

struct Draw {
  Affine transform;
  Shape shape;
  Color colour;
  FillRule rule = FillRule::NonZero;
};

struct Case {
  std::vector<std::uint8_t> backdrop;  // straight-alpha RGBA texels under everything
  Clip clip = Clip::None;
  std::vector<Draw> draws;
};

double coordinate(std::mt19937& rng, int grid) {
  const double v = std::uniform_real_distribution<double>(-6.0, 80.0)(rng);
  if (grid == 0) return std::floor(v);
  if (grid == 1) return std::floor(v) + 0.5;
  return v;
}

Case random_case(std::mt19937& rng) {
  Case c;
  c.backdrop.resize(kW * kH * 4);
  for (auto& b : c.backdrop) b = static_cast<std::uint8_t>(rng());
  c.clip = static_cast<Clip>(rng() % 5);
  const std::vector<Color> palette = {Color{0.2F, 0.6F, 0.9F, 1.0F}, Color{0.9F, 0.4F, 0.1F, 0.55F},
                                      Color{0.3F, 0.9F, 0.3F, 0.998F}, Color{1.0F, 1.0F, 1.0F, 0.1F}};
  const std::size_t colours = 1 + rng() % 2;  // one or two colours: long runs and broken ones
  const int grid = static_cast<int>(rng() % 3);
  const std::size_t n = 1 + rng() % 90;  // past the longest batch too
  for (std::size_t k = 0; k < n; ++k) {
    Draw d;
    d.colour = palette[(rng() % colours + k % 2 * (rng() % 2)) % palette.size()];
    d.rule = rng() % 4 == 0 ? FillRule::EvenOdd : FillRule::NonZero;
    switch (rng() % 6) {
      case 0: d.transform = Affine::translate(std::floor(coordinate(rng, 0) / 8), 0.25 * (rng() % 4)); break;
      case 1: d.transform = Affine::scale(rng() % 2 == 0 ? 2.0 : 0.5); break;
      case 2: d.transform = Affine::rotate(0.3); break;  // never joins a batch
      default: break;
    }
    const double x = coordinate(rng, grid), y = coordinate(rng, grid);
    const double w = grid == 0 ? 1.0 + rng() % 12 : std::uniform_real_distribution<double>(0.2, 12.0)(rng);
    const double h = grid == 0 ? 1.0 + rng() % 8 : std::uniform_real_distribution<double>(0.2, 8.0)(rng);
    switch (rng() % 5) {
      case 0: d.shape = RoundedRect{Rect{x, y, x + w, y + h}, RoundedRectRadii::all(0.0)}; break;
      case 1: d.shape = RoundedRect{Rect{x, y, x + w, y + h}, RoundedRectRadii::all(2.0)}; break;
      case 2: d.shape = Rect{x + w, y + h, x, y}; break;  // corners given the other way round
      default: d.shape = Rect{x, y, x + w, y + h}; break;
    }
    c.draws.push_back(d);
  }
  return c;
}

// The case's scene. With `one_by_one`, an invisible fill of another colour follows every draw, so
// no two fills are ever consecutive and each goes to Cairo alone.
Scene scene_of(const Case& c, bool one_by_one) {
  Scene s;
  const Image backdrop = *Image::create(kW, kH, ImageFormat::Rgba8, ImageAlphaType::Alpha, c.backdrop);
  s.draw_image(ImageBrush{backdrop}, Affine{});
  switch (c.clip) {
    case Clip::None: break;
    case Clip::WholePixels: s.push_layer(BlendMode{}, 1.0F, Affine{}, Rect{5, 4, 81, 60}); break;
    case Clip::Fractional: s.push_layer(BlendMode{}, 1.0F, Affine{}, Rect{5.3, 4.6, 80.5, 60.2}); break;
    case Clip::Rounded:
      s.push_layer(BlendMode{}, 1.0F, Affine{}, RoundedRect{Rect{5, 4, 81, 60}, RoundedRectRadii::all(9.0)});
      break;
    case Clip::AlphaLayer: s.push_layer(BlendMode{}, 0.7F, Affine{}, Rect{5, 4, 81, 60}); break;
  }
  for (const Draw& d : c.draws) {
    s.fill(d.rule, d.transform, d.colour, std::nullopt, d.shape);
    if (one_by_one) s.fill(FillRule::NonZero, Affine{}, Color{0.5F, 0.5F, 0.5F, 0.0F}, std::nullopt, Rect{0, 0, 1, 1});
  }
  if (c.clip != Clip::None) s.pop_layer();
  return s;
}

TEST(FillBatch, SameBytesAsFillingOneByOne) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 600; ++i) {
    const Case c = random_case(rng);
    const Texture together = raster_test::render(scene_of(c, false), kW, kH);
    const Texture apart = raster_test::render(scene_of(c, true), kW, kH);
    ASSERT_EQ(together.pixels.size(), apart.pixels.size());
    if (together.pixels == apart.pixels) continue;
    std::size_t at = 0;
    while (together.pixels[at] == apart.pixels[at]) ++at;
    const std::uint32_t texel = static_cast<std::uint32_t>(at / 4);
    FAIL() << "case " << i << " (clip " << static_cast<int>(c.clip) << ", " << c.draws.size()
           << " fills) differs first at texel (" << texel % kW << ", " << texel / kW << "); pictures: "
           << raster_test::save_png(together, "together").string() << ", "
           << raster_test::save_png(apart, "apart").string();
  }
}

// Rectangles that share an edge on a pixel boundary, or overlap, in one colour: the shared and
// overlapped pixels are blended as often as one by one would.
TEST(FillBatch, TouchingAndOverlappingRectangles) {
  const Color colour{0.1F, 0.5F, 0.8F, 0.6F};
  const std::vector<std::vector<Rect>> layouts = {
      {Rect{2, 2, 10, 10}, Rect{10, 2, 20, 10}, Rect{2, 10, 10, 20}},                  // edges on pixel lines
      {Rect{2.5, 2, 10.5, 10}, Rect{10.5, 2, 20.5, 10}},                                // edge inside a pixel
      {Rect{2, 2, 12, 12}, Rect{8, 8, 18, 18}, Rect{30, 30, 40, 40}, Rect{9, 9, 11, 11}},  // overlaps
  };
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    Case c;
    c.backdrop.assign(kW * kH * 4, 255);
    for (const Rect& r : layouts[k]) c.draws.push_back({Affine{}, r, colour});
    EXPECT_EQ(raster_test::render(scene_of(c, false), kW, kH).pixels,
              raster_test::render(scene_of(c, true), kW, kH).pixels)
        << "layout " << k;
  }
}

}  // namespace
