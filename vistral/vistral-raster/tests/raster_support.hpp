#pragma once
// Helpers shared by the rasteriser tests: rendering small scenes, reading texels, keeping PNGs of
// failed pixel checks, and a real font.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "vistral_raster/renderer.hpp"
#include "vistral_raster/scene.hpp"

namespace raster_test {

using Rgba = std::array<std::uint8_t, 4>;

// Renders scene into a fresh width × height texture over base (opaque white by default).
vistral_raster::Texture render(const vistral_raster::Scene& scene, std::uint32_t width, std::uint32_t height,
                               vistral_raster::BaseColor base = {1, 1, 1, 1});

// Writes the texture as a PNG (straight alpha) into a fresh temporary folder and returns the path.
std::filesystem::path save_png(const vistral_raster::Texture& tex, const std::string& name);

// True when every channel of a is within tol of b.
bool near(const Rgba& a, const Rgba& b, int tol = 2);

// The DejaVu Sans font of the system.
const vistral_raster::Font& dejavu();
std::uint32_t dejavu_glyph(char32_t ch);

// A fresh empty temporary folder.
std::filesystem::path temp_dir(const std::string& name);

}  // namespace raster_test

// Checks the texel at (x, y) against an expected colour; on failure the texture is kept as a PNG.
#define EXPECT_TEXEL(tex, x, y, ...)                                                                     \
  do {                                                                                                   \
    const ::raster_test::Rgba got_ = (tex).at((x), (y));                                                 \
    const ::raster_test::Rgba want_ = __VA_ARGS__;                                                       \
    if (!::raster_test::near(got_, want_)) {                                                             \
      ADD_FAILURE() << "texel (" << (x) << ", " << (y) << ") is " << int(got_[0]) << "," << int(got_[1]) \
                    << "," << int(got_[2]) << "," << int(got_[3]) << " instead of " << int(want_[0])     \
                    << "," << int(want_[1]) << "," << int(want_[2]) << "," << int(want_[3])              \
                    << "; picture: " << ::raster_test::save_png((tex), "failed").string();                \
    }                                                                                                    \
  } while (0)
