#pragma once
// Scene fingerprint: a fixed-seed 64-bit hash over the encoded streams, resources and counters,
// identical in every run and process for the same drawing calls.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_raster/scene.hpp"

namespace vistral_raster::huella {

// Fast non-cryptographic streaming hash of 64-bit values with fixed seeds.
class Hasher {
 public:
  void write(std::uint64_t v) {
    const unsigned __int128 p = static_cast<unsigned __int128>(state_ ^ v) * kMul;
    state_ = static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
    ++count_;
  }
  std::uint64_t finish() const;

 private:
  static constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;
  std::uint64_t state_ = 0x243f6a8885a308d3ull;
  std::uint64_t count_ = 0;
};

std::optional<std::uint64_t> huella_escena(const Scene& scene);
void hash_resources(const Resources& resources, Hasher& hasher);
void hash_transform(const EncodedTransform& transform, Hasher& hasher);
std::vector<float> coords_de_paths(const Scene& scene);
std::vector<std::pair<std::string_view, std::uint64_t>> huella_por_tramo(const Scene& scene);

}  // namespace vistral_raster::huella
