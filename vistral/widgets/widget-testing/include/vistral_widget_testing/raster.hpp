#pragma once
// Small rasters for painter tests: a scene rendered by the toolkit's own renderer into a few
// texels, read back, with checks that keep a PNG of the picture when they fail.
//
//   SmallRaster r(scene, 64, 48);
//   EXPECT_TRUE(r.texel_near(30, 30, {255, 0, 0, 255}));
//   EXPECT_TRUE(r.ink_only_inside({22, 20, 46, 44}));
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vistral_raster/renderer.hpp"
#include "vistral_raster/scene.hpp"

namespace vistral_widget_testing {

// R, G, B, A with premultiplied alpha, as the renderer writes them.
using Rgba = std::array<std::uint8_t, 4>;

// Texels [x0, x1) × [y0, y1).
struct PixelBox {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
  bool contains(std::uint32_t x, std::uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  bool operator==(const PixelBox&) const = default;
};

class SmallRaster {
 public:
  // Renders the scene over `base` (transparent by default); a renderer failure throws.
  SmallRaster(const vistral_raster::Scene& scene, std::uint32_t width, std::uint32_t height,
              vistral_raster::BaseColor base = {0.0F, 0.0F, 0.0F, 0.0F});

  std::uint32_t width() const { return tex_.width; }
  std::uint32_t height() const { return tex_.height; }
  const vistral_raster::Texture& texture() const { return tex_; }
  Rgba at(std::uint32_t x, std::uint32_t y) const { return tex_.at(x, y); }
  // What an untouched texel holds: the base colour as rendered.
  const Rgba& base() const { return base_; }

  // Ink: a texel that differs from the base in some channel by more than `threshold`.
  bool inked(std::uint32_t x, std::uint32_t y, int threshold = 0) const;
  std::size_t ink_count(int threshold = 0) const;
  std::size_t ink_count_in(const PixelBox& box, int threshold = 0) const;
  // The smallest box holding all ink; none on a blank raster.
  std::optional<PixelBox> ink_bounds(int threshold = 0) const;

  // Checks for EXPECT_TRUE; on failure the message says what differs and where the PNG went.
  ::testing::AssertionResult texel_near(std::uint32_t x, std::uint32_t y, Rgba want, int tolerance = 2) const;
  ::testing::AssertionResult ink_only_inside(const PixelBox& box, int threshold = 0) const;
  ::testing::AssertionResult blank(int threshold = 0) const;

  // Writes the picture (straight alpha, enlarged `zoom` times; 0 picks a zoom that makes it at
  // least 256 texels across) under the temporary folder's "vistral-widget-testing", named after
  // the running test and `name`, and returns the path.
  std::filesystem::path save_png(std::string_view name, std::uint32_t zoom = 0) const;

 private:
  vistral_raster::Texture tex_;
  Rgba base_{};
};

}  // namespace vistral_widget_testing
