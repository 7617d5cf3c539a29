#pragma once
// The sealing the seal benchmarks share: 100 versions of the large score, one note changed
// between them, as a musician's session seals them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <melvo_core/codec.hpp>
#include <melvo_core/score.hpp>
#include <melvo_proyecto/proyecto.hpp>

namespace bench_seal {

constexpr int kVersions = 100;

// The change made before sealing version v: one note's velocity, on a track that turns with v.
inline void change(melvo_core::score::Score& s, int v) {
  s.tracks[static_cast<std::size_t>(v) % 16].notes[0].velocity = static_cast<std::uint8_t>(v);
}

// Seals kVersions versions into `p`; returns the objects stored after each, summed.
inline std::size_t seal_into(melvo_proyecto::Proyecto& p) {
  std::size_t stored = 0;
  for (int v = 0; v < kVersions; ++v) {
    change(p.score, v);
    auto id = p.push("melvo", "versión " + std::to_string(v + 1), 1700000000u + static_cast<unsigned>(v));
    if (!id) std::abort();
    stored += p.objetos.size();
  }
  return stored;
}

// The encodings of the kVersions versions of `s`, each changed as seal_into changes them.
inline std::vector<std::vector<std::uint8_t>> encodings(melvo_core::score::Score s) {
  std::vector<std::vector<std::uint8_t>> out;
  for (int v = 0; v < kVersions; ++v) {
    change(s, v);
    out.push_back(melvo_core::codec::encode_score(s));
  }
  return out;
}

}  // namespace bench_seal
