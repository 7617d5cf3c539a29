#pragma once
// The repaint cache: subtrees whose root carries a `repaint_boundary` key are recorded once into
// a scene fragment of their own and replayed on later frames for as long as a content hash of
// the subtree is unchanged. Everything between boundaries is painted directly.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/huella.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_compositor::render::cache {

struct RepaintCache {
  struct Entry {
    vistral_raster::Scene fragment;  // recorded relative to the boundary root's corner
    std::uint64_t hash = 0;          // the content hash it was recorded with
  };

  std::unordered_map<std::uint64_t, Entry> entries;  // by repaint-boundary key
  std::unordered_set<std::uint64_t> touched;         // keys used during the current frame
  std::uint64_t hits = 0;                            // replays whose hash matched
  std::uint64_t misses = 0;                          // (re-)recordings

  static RepaintCache make() { return RepaintCache{}; }
  // Starts a frame: no key is touched yet.
  void begin_frame() { touched.clear(); }
  // Drops every entry the frame did not touch, so fragments live only while their key is shown.
  void gc();
  // Drops every entry and the touched set; the counts stay.
  void clear();
};

// Paints the whole list (identity base transform) like `paint_range`, except that each
// repaint-boundary subtree with no layer-pushing or transforming ancestor is replayed from the
// cache when its hash is unchanged, and recorded otherwise. A boundary is painted directly when
// it holds the hovered or pressed node, or something whose drawing changes without its
// attributes changing (painter, GPU painter, over painter, mask, enter/exit animation, ripple,
// hero) or a sticky node without a viewport inside the subtree. An over-layer node is never a
// boundary, and over layers are left to their own pass.
void paint_cached(vistral_raster::Scene& scene, std::span<const MountedNode> nodes,
                  const vistral_layout::ComputedLayout& layout,
                  vistral_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                  std::optional<std::size_t> pressed, RepaintCache& cache);

// A fixed-seed 64-bit hash of everything painting reads in nodes [root, end), positions taken
// relative to (origin x, origin y), so a subtree that only moved hashes the same. Hover and
// pressed fills are left out: a subtree holding the hovered or pressed node is never cached.
std::uint64_t boundary_hash(std::span<const MountedNode> nodes,
                            const vistral_layout::ComputedLayout& layout, std::size_t root,
                            std::size_t end, float origin_x, float origin_y);

// Feeds a colour's four components into the hasher (their 32-bit patterns, two per word).
inline void hash_color(const Color& c, vistral_raster::huella::Hasher& h) {
  h.write(std::bit_cast<std::uint32_t>(c.r) | std::uint64_t{std::bit_cast<std::uint32_t>(c.g)} << 32);
  h.write(std::bit_cast<std::uint32_t>(c.b) | std::uint64_t{std::bit_cast<std::uint32_t>(c.a)} << 32);
}

}  // namespace vistral_compositor::render::cache
