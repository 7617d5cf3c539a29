#pragma once
// What the repaint cache and the boundary detector ask of nodes and subtrees.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_compositor::render::detail {

// A node whose painting pushes a layer or changes the transform for its subtree.
inline bool is_volatile(const MountedNode& n) {
  if (n.clip_children || n.alpha || n.transform || n.over_layer) return true;
  if (!n.has_rare()) return false;
  const ViewRare& r = n.rare();
  return r.blend || r.translate_fraction || r.mask || r.sticky || r.clip_rect || r.clip_ellipse ||
         r.clip_polygon || r.clip_path || r.clip_inset;
}

// A node whose drawing can change without any hashed attribute changing.
inline bool is_uncacheable(const MountedNode& n) {
  if (n.painter) return true;
  if (!n.has_rare()) return false;
  const ViewRare& r = n.rare();
  return r.gpu_paint || r.over_painter || r.mask || r.enter_exit || r.ripple || r.hero;
}

inline bool inside(std::optional<std::size_t> index, std::size_t root, std::size_t end) {
  return index && *index >= root && *index < end;
}

// One step of the walk that decides whether a recording of [root, end) painted on its own shows
// what painting it in place shows, for as long as its hash holds: no uncacheable node, and no
// sticky node whose viewport lies outside the subtree (its shift would follow the subtree's
// absolute position, which the hash leaves out so that moved subtrees are replayed).
// `viewports` holds the subtree ends of the clipping nodes around node j, starting empty.
inline bool recordable_step(const MountedNode& n, std::size_t j, std::vector<std::size_t>& viewports) {
  if (is_uncacheable(n)) return false;
  while (!viewports.empty() && viewports.back() <= j) viewports.pop_back();
  if (n.has_rare() && n.rare().sticky && viewports.empty()) return false;
  if (n.clip_children) viewports.push_back(n.end);
  return true;
}

// The content hash of a subtree that can be recorded (at the corner of its root's rectangle,
// or (0, 0) without one), none when it cannot be.
std::optional<std::uint64_t> recordable_hash(std::span<const MountedNode> nodes,
                                             const vistral_layout::ComputedLayout& layout,
                                             std::size_t root, std::size_t end,
                                             std::vector<std::size_t>& viewports);

}  // namespace vistral_compositor::render::detail
