#pragma once
// Painting a laid-out mounted tree into a vector scene: one contiguous pre-order range of nodes
// (a whole tree, one subtree, one over layer) in a single forward pass with small stacks, so
// that layers, transforms and sticky viewports close exactly where a subtree ends.
#include <cstddef>
#include <optional>
#include <span>

#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_compositor::render::rango {

// Whether an over-layer root at the start of the range is painted. Over layers are painted once,
// above everything, by their own pass (and by exit snapshots and windows without an over pass):
// every other range leaves them out, also when one begins the range.
enum class OverRoot : bool { Skip = false, Paint = true };

// Paints nodes [start, end) under `base`: per node its underlay, sticky shift and transform, its
// blend, opacity and mask layers (each clipped to the node box), shadows, background or brush,
// border, image, painter, text, and a clip layer for its descendants (at most three take
// effect). Other over-layer roots are skipped with their subtrees; a node without a rectangle
// paints nothing, its descendants do. Every layer pushed is popped before returning, also when
// the range ends inside a subtree. Painters draw in layout coordinates: neither transforms nor
// sticky shifts apply to them, only the open clip and opacity layers.
// Requires start <= end <= nodes.size().
void paint_range(vistral_raster::Scene& scene, std::span<const MountedNode> nodes,
                 const vistral_layout::ComputedLayout& layout,
                 vistral_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                 std::optional<std::size_t> pressed, std::size_t start, std::size_t end,
                 const Affine& base, OverRoot over_root);

}  // namespace vistral_compositor::render::rango
