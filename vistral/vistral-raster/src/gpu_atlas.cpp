#include <algorithm>
#include <cstring>

#include "vistral_raster/gpu_atlas.hpp"

namespace vistral_raster::gpu_atlas {

AtlasTextura AtlasTextura::create(std::uint32_t side) {
  AtlasTextura a;
  a.n_ = std::max<std::uint32_t>(side, 1);
  a.texels_.assign(static_cast<std::size_t>(a.n_) * a.n_, 0);
  a.label_ = "vistral-raster-gpu-atlas";
  a.bind_group_label_ = "vistral-raster-gpu-atlas-bg";
  return a;
}

void AtlasTextura::subir(std::span<const std::uint8_t> cpu_image, std::uint32_t x, std::uint32_t y,
                         std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || x >= n_ || y >= n_) return;
  // Reading past a short image would read foreign memory: upload nothing instead.
  if (cpu_image.size() < static_cast<std::size_t>(n_) * n_) return;
  const std::uint32_t w = std::min(width, n_ - x);
  const std::uint32_t h = std::min(height, n_ - y);
  // The clipped rows travel as one tightly packed block, written at (x, y) with rows of w bytes.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(w) * h);
  for (std::uint32_t r = 0; r < h; ++r)
    std::memcpy(block.data() + static_cast<std::size_t>(r) * w,
                cpu_image.data() + x + static_cast<std::size_t>(n_) * (y + r), w);
  for (std::uint32_t r = 0; r < h; ++r)
    std::memcpy(texels_.data() + x + static_cast<std::size_t>(n_) * (y + r),
                block.data() + static_cast<std::size_t>(r) * w, w);
}

}  // namespace vistral_raster::gpu_atlas
