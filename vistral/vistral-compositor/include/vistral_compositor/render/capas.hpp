#pragma once
// Over layers: subtrees flagged `over_layer` are painted apart from the main tree, above it, so
// the redraw can keep them in a texture of their own and re-composite them without repainting
// everything; and the damage rectangle of what that separate pass draws.
#include <cstddef>
#include <optional>
#include <span>

#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_compositor::render::capas {

// Paints every over-layer subtree of the list, in order, each as its own range moved by
// (−origin x, −origin y): the origin is the top-left corner of the area the over pass draws.
// True when at least one was painted. With the over-layer trace on, one line per layer and a
// total go to standard error.
bool paint_over_layers_at(vistral_raster::Scene& scene, std::span<const MountedNode> nodes,
                          const vistral_layout::ComputedLayout& layout,
                          vistral_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                          std::optional<std::size_t> pressed, float origin_x, float origin_y);

struct OverBox {
  float x0 = 0.0F;
  float y0 = 0.0F;
  float x1 = 0.0F;
  float y1 = 0.0F;
  bool operator==(const OverBox&) const = default;
};

// The window area the over pass can draw into, grown by 8 pixels on every side: the union of
// the nodes of every over-layer subtree (each as painting places it, through the transforms
// painting applies inside the subtree, grown by its shadows) and of every node with an over
// painter (its plain rectangle: over painters draw untransformed). Absent when there is no such
// node with a rectangle.
std::optional<OverBox> over_bbox(std::span<const MountedNode> nodes,
                                 const vistral_layout::ComputedLayout& layout);

// Whether VISTRAL_DEBUG_OVER is set (to anything); read once per process.
bool debug_over_enabled();

}  // namespace vistral_compositor::render::capas
