#pragma once
// A square single-channel texture atlas (one 8-bit unsigned normalised channel per texel) with the
// labels of its texture and binding group, filled from a CPU copy of the atlas one rectangle at a
// time.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vistral_raster::gpu_atlas {

class AtlasTextura {
 public:
  // Side n = max(side, 1); the texels start at zero.
  static AtlasTextura create(std::uint32_t side);

  // Copies the rectangle (x, y, width, height) of the CPU atlas image (n × n bytes, rows of n
  // bytes) into the texture, clipped to the texture. Nothing happens for an empty rectangle, one
  // starting outside the texture, or an image shorter than n × n bytes.
  void subir(std::span<const std::uint8_t> cpu_image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
             std::uint32_t height);

  std::uint32_t n() const { return n_; }
  std::span<const std::uint8_t> texels() const { return texels_; }
  const std::string& label() const { return label_; }
  const std::string& bind_group_label() const { return bind_group_label_; }

 private:
  std::uint32_t n_ = 1;
  std::vector<std::uint8_t> texels_;
  std::string label_;
  std::string bind_group_label_;
};

}  // namespace vistral_raster::gpu_atlas
