/*
 * Renders a scene to a small texture and compares its texels with the base colour to find ink. The
 * constructor does all the rendering; afterwards the raster is only read. The ink queries rest on
 * inked(), and so do the blank and box checks, while texel_near compares with a wanted colour. A
 * failing check saves the picture through save_png and puts its path in the message, except for a
 * texel outside the raster.
 */
#include "vistral_widget_testing/raster.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace vistral_widget_testing {

namespace {

vistral_raster::Renderer& renderer() {
  // One renderer per thread, made on first use and kept for later rasters. If creation throws, the
  // variable stays uninitialised and the next call tries again.
  thread_local vistral_raster::Renderer r = [] {
    auto made = vistral_raster::Renderer::create();
    if (!made) throw std::runtime_error("small raster: " + made.error().to_string());
    return std::move(*made);
  }();
  return r;
}

vistral_raster::Texture render(const vistral_raster::Scene& scene, std::uint32_t w, std::uint32_t h,
                               vistral_raster::BaseColor base) {
  vistral_raster::Texture tex = vistral_raster::Texture::create(w, h);
  auto done = renderer().render_to_view(scene, tex.view(), w, h, base);
  if (!done) throw std::runtime_error("small raster: " + done.error().to_string());
  return tex;
}

std::string rgba_text(const Rgba& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
         std::to_string(c[3]);
}

// Gives save_png a file name stem. Outside a running test there is no test info, so a fixed name
// is used.
std::string running_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "outside-a-test";
  // The '/' is replaced because it would otherwise act as a folder separator in the path.
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised names carry '/'.
  std::replace(name.begin(), name.end(), '/', '-');
  return name;
}

}  // namespace

SmallRaster::SmallRaster(const vistral_raster::Scene& scene, std::uint32_t width, std::uint32_t height,
                         vistral_raster::BaseColor base)
    : tex_(render(scene, width, height, base)) {
  // The base as the renderer writes it, read from an empty texel rather than converted here.
  base_ = render(vistral_raster::Scene{}, 1, 1, base).at(0, 0);
}

// One channel over the threshold is enough, alpha included. The comparison is strict: at threshold
// 2 a difference of 2 is not ink and 3 is. Widening to int keeps the subtraction from wrapping.
// The caller keeps x and y inside the raster.
bool SmallRaster::inked(std::uint32_t x, std::uint32_t y, int threshold) const {
  const Rgba c = at(x, y);
  for (std::size_t i = 0; i < 4; ++i)
    if (std::abs(int{c[i]} - int{base_[i]}) > threshold) return true;
  return false;
}

// Clips the box to the raster, so one that reaches past the edge counts just its visible part and
// an empty or fully outside box gives 0.
std::size_t SmallRaster::ink_count_in(const PixelBox& box, int threshold) const {
  std::size_t n = 0;
  for (std::uint32_t y = box.y0; y < std::min(box.y1, height()); ++y)
    for (std::uint32_t x = box.x0; x < std::min(box.x1, width()); ++x)
      if (inked(x, y, threshold)) ++n;
  return n;
}

std::size_t SmallRaster::ink_count(int threshold) const {
  return ink_count_in({0, 0, width(), height()}, threshold);
}

std::optional<PixelBox> SmallRaster::ink_bounds(int threshold) const {
  std::optional<PixelBox> box;
  for (std::uint32_t y = 0; y < height(); ++y)
    for (std::uint32_t x = 0; x < width(); ++x) {
      if (!inked(x, y, threshold)) continue;
      if (!box) {
        // The far edges are exclusive, hence the + 1: a single inked texel at (5, 7) gives [5, 6)
        // × [7, 8).
        box = PixelBox{x, y, x + 1, y + 1};
      } else {
        box->x0 = std::min(box->x0, x);
        box->y0 = std::min(box->y0, y);
        box->x1 = std::max(box->x1, x + 1);
        box->y1 = std::max(box->y1, y + 1);
      }
    }
  return box;
}

::testing::AssertionResult SmallRaster::texel_near(std::uint32_t x, std::uint32_t y, Rgba want,
                                                   int tolerance) const {
  // Has to come before at(), so that a wrong coordinate fails the check instead of reading outside
  // the texture.
  if (x >= width() || y >= height())
    return ::testing::AssertionFailure() << "texel (" << x << ", " << y << ") lies outside the "
                                         << width() << " × " << height() << " raster";
  const Rgba got = at(x, y);
  // The tolerance is inclusive and applies to each channel alone: with 2, a wanted 255 accepts 253
  // and rejects 252. The first channel that is off ends the check.
  for (std::size_t i = 0; i < 4; ++i)
    if (std::abs(int{got[i]} - int{want[i]}) > tolerance)
      return ::testing::AssertionFailure() << "texel (" << x << ", " << y << ") is " << rgba_text(got)
                                           << " instead of " << rgba_text(want) << " (±" << tolerance
                                           << "); picture: " << save_png("failed").string();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SmallRaster::ink_only_inside(const PixelBox& box, int threshold) const {
  // Scans the whole raster row by row, counting every stray texel but remembering just the first,
  // which is the topmost and then leftmost. A blank raster passes, so a test that expects ink must
  // check for it separately.
  std::size_t outside = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> first;
  for (std::uint32_t y = 0; y < height(); ++y)
    for (std::uint32_t x = 0; x < width(); ++x)
      if (!box.contains(x, y) && inked(x, y, threshold)) {
        if (!first) first = std::pair{x, y};
        ++outside;
      }
  if (outside == 0) return ::testing::AssertionSuccess();
  // `first` holds a value here, as it is set along with the first increment of `outside`.
  return ::testing::AssertionFailure() << outside << " inked texels outside [" << box.x0 << ", " << box.x1
                                       << ") × [" << box.y0 << ", " << box.y1 << "), the first at ("
                                       << first->first << ", " << first->second << ") holding "
                                       << rgba_text(at(first->first, first->second))
                                       << "; picture: " << save_png("failed").string();
}

::testing::AssertionResult SmallRaster::blank(int threshold) const {
  const std::size_t n = ink_count(threshold);
  if (n == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << n << " inked texels on a raster that should be blank; picture: "
                                       << save_png("failed").string();
}

std::filesystem::path SmallRaster::save_png(std::string_view name, std::uint32_t zoom) const {
  // Integer division picks the zoom from the longer side: 64 × 48 gives 256 / 64 = 4, a picture of
  // 256 × 192. The inner max avoids dividing by zero on an empty raster, the outer one keeps the
  // zoom at 1 or more for sides above 256.
  if (zoom == 0) zoom = std::max<std::uint32_t>(1, 256 / std::max<std::uint32_t>(1, std::max(width(), height())));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vistral-widget-testing";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The name depends just on the test and `name`, so saving again with the same pair in one test
  // reuses the same path.
  const std::filesystem::path path = dir / (running_test_name() + "-" + std::string(name) + ".png");
  const int w = static_cast<int>(width() * zoom);
  const int h = static_cast<int>(height() * zoom);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
  // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards,
  // so that it sees the new contents.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Cairo keeps premultiplied ARGB in native words, as the texture does in RGBA bytes.
      const Rgba p = at(static_cast<std::uint32_t>(x) / zoom, static_cast<std::uint32_t>(y) / zoom);
      // Alpha goes in the top byte, then red, green and blue, so opaque red {255, 0, 0, 255}
      // becomes 0xFFFF0000. Rows are addressed through the stride, which may be wider than w * 4.
      const std::uint32_t word = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
                                 (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4, &word, 4);
    }
  cairo_surface_mark_dirty(s);
  // Cairo's PNG writer turns the premultiplied colours into straight alpha, so no conversion is
  // needed in the loop.
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

}  // namespace vistral_widget_testing
