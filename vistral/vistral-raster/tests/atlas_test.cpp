/*
 * Checks a square, one-byte-per-texel atlas: its size and labels on creation, and uploads of a
 * rectangle from an image of the same side. Each upload is compared texel by texel with the
 * source, or with 0 where nothing may have been written.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "vistral_raster/gpu_atlas.hpp"

using vistral_raster::gpu_atlas::AtlasTextura;

namespace {
std::vector<std::uint8_t> ramp(std::uint32_t n) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(n) * n);
  // Starts at 1, so for side 8 the values run from 1 to 64 and none can be mistaken for an
  // untouched texel.
  std::iota(v.begin(), v.end(), std::uint8_t{1});
  return v;
}
}  // namespace

TEST(Atlas, SideZeroMakesOneTexel) {
  const auto a = AtlasTextura::create(0);
  EXPECT_EQ(a.n(), 1u);
  EXPECT_EQ(a.texels().size(), 1u);
  EXPECT_EQ(a.label(), "vistral-raster-gpu-atlas");
  EXPECT_EQ(a.bind_group_label(), "vistral-raster-gpu-atlas-bg");
}

TEST(Atlas, UploadCopiesTheRectangle) {
  auto a = AtlasTextura::create(8);
  const auto img = ramp(8);
  // Position first, then size: columns 2 to 4 and rows 3 to 4.
  a.subir(img, 2, 3, 3, 2);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 5;
      EXPECT_EQ(a.texels()[y * 8 + x], inside ? img[y * 8 + x] : 0) << x << "," << y;
    }
}

TEST(Atlas, UploadClipsAndSkips) {
  auto a = AtlasTextura::create(8);
  const auto img = ramp(8);
  a.subir(img, 8, 0, 4, 4);  // starts at x = n: nothing
  a.subir(img, 0, 8, 4, 4);
  a.subir(img, 1, 1, 0, 4);  // empty
  a.subir(img, 1, 1, 4, 0);
  for (auto t : a.texels()) EXPECT_EQ(t, 0);
  // Overhanging the right and bottom edges: only the part inside.
  a.subir(img, 6, 5, 10, 10);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(a.texels()[y * 8 + x], (x >= 6 && y >= 5) ? img[y * 8 + x] : 0);
  // A CPU image shorter than n × n is not read.
  auto b = AtlasTextura::create(8);
  b.subir(std::vector<std::uint8_t>(10, 9), 0, 0, 2, 2);
  for (auto t : b.texels()) EXPECT_EQ(t, 0);
}
