#pragma once
// Pieces of node painting used beyond the painting pass itself: the resolved node transform
// (hit testing and the animations resolve it the same way, so what is hit is what is painted)
// and the mask layers that close a masked node's content layer.
#include <optional>
#include <span>
#include <utility>

#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/scene.hpp"

namespace vistral_compositor::render::pintado {

// The transform a node applies to itself and its subtree: `transform` (identity when only a
// translation fraction is given) with the fraction of the node's size added to its translation,
// applied about the origin point (the node's centre by default). Absent when the node has
// neither a transform nor a translation fraction.
std::optional<Affine> resolve_node_transform(
    const std::optional<Affine>& transform,
    const std::optional<std::pair<double, double>>& translate_fraction,
    const std::optional<TransformOrigin>& origin, const vistral_layout::Rect& rect);

// Draws a node's masks over its painted content and closes the mask layer: the first mask, then
// each further one combined by its `MaskCompose`, inside a luminance-mask layer (or, with a
// placement in alpha mode, a layer composited destination-in), clipped to the mask area under
// `transform`. The caller then pops the content layer the masks apply to.
void paint_mask_close(vistral_raster::Scene& scene, const vistral_raster::ImageBrush& mask,
                      std::span<const std::pair<vistral_raster::ImageBrush, MaskCompose>> masks,
                      const vistral_raster::Rect& node_box, const Affine& transform,
                      const std::optional<MaskPlacement>& placement);

// Draws one mask image into the open mask layer: stretched over the origin box without a
// placement, else sized, positioned and tiled inside it. A tile of 0.5 px or less on either side
// draws nothing; a mask needing more than kMaxMaskTiles tiles is drawn as one fill of the area
// the tiles cover, its image repeating along the tiled axes.
void draw_mask_layer(vistral_raster::Scene& scene, const vistral_raster::ImageBrush& image,
                     const vistral_raster::Rect& origin_box, const Affine& transform,
                     const std::optional<MaskPlacement>& placement);

inline constexpr std::size_t kMaxMaskTiles = 4096;

}  // namespace vistral_compositor::render::pintado
