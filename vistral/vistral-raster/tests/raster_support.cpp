/*
 * Supports the rasteriser tests with rendering, picture saving and a system font. A test passes a
 * scene to render and reads texels from the texture that comes back; EXPECT_TEXEL compares them
 * through near and, on a mismatch, hands the same texture to save_png. That one asks temp_dir for
 * a new folder, so the pictures of several failures stay apart. The font is read from disk once
 * and shared.
 */
#include "raster_support.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace raster_test {

using namespace vistral_raster;

Texture render(const Scene& scene, std::uint32_t width, std::uint32_t height, BaseColor base) {
  auto renderer = Renderer::create();
  EXPECT_TRUE(renderer.has_value());
  Texture tex = Texture::create(width, height);
  // EXPECT does not stop the function, so without a renderer the texture goes back as created.
  if (!renderer) return tex;
  auto res = renderer->render_to_view(scene, tex.view(), width, height, base);
  EXPECT_TRUE(res.has_value()) << (res ? "" : res.error().to_string());
  return tex;
}

std::filesystem::path temp_dir(const std::string& name) {
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vistral-raster-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids get reused, so a folder left by an earlier process is removed first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path save_png(const Texture& tex, const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "raster";
  const auto path = temp_dir(name) / (test + ".png");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(tex.width),
                                                  static_cast<int>(tex.height));
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < tex.height; ++y)
    for (std::uint32_t x = 0; x < tex.width; ++x) {
      const auto p = tex.at(x, y);
      // Cairo's ARGB32 is a native-endian word of premultiplied colour with alpha on top, so {255,
      // 0, 0, 255} becomes 0xFFFF0000.
      const std::uint32_t w = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      std::memcpy(data + y * stride + x * 4, &w, 4);
    }
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

bool near(const Rgba& a, const Rgba& b, int tol) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tol) return false;
  return true;
}

namespace {
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::uint8_t> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

const Font& dejavu() {
  static const Font font = Font::from_bytes(read_bytes(kDejaVu));
  return font;
}

std::uint32_t dejavu_glyph(char32_t ch) {
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  FT_Face face = nullptr;
  const auto& bytes = *dejavu().data();
  std::uint32_t gid = 0;
  // FreeType does not copy these bytes; the static font keeps them alive while the face is open.
  // The result stays 0 if the face cannot be opened.
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
    gid = FT_Get_Char_Index(face, ch);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return gid;
}

}  // namespace raster_test
