/*
 * Paints the subtrees marked as over layers and measures the area they may cover. Both entry
 * points scan the node list, stop at an over-layer root and then jump past its whole subtree, so
 * an over layer nested in another is handled as part of the outer one. Painting goes through
 * rango::paint_range, while the bounding box follows transforms with a TransformFrame and joins
 * the node extents in Extents.
 */
#include "vistral_compositor/render/capas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/fmt.hpp"
#include "marco.hpp"
#include "vistral_compositor/render/rango.hpp"
#include "vistral_hal/aviso.hpp"

namespace vistral_compositor::render::capas {

// The environment is looked up on the first call and the answer kept, so a later change of the
// variable has no effect.
bool debug_over_enabled() {
  static const bool on = base::env::present("VISTRAL_DEBUG_OVER");
  return on;
}

namespace {

std::string rect_text(const std::optional<vistral_layout::Rect>& r) {
  if (!r) return "ninguno";
  return fmt::format("({},{} {}×{})", base::fmt_shortest(r->x), base::fmt_shortest(r->y),
                     base::fmt_shortest(r->width), base::fmt_shortest(r->height));
}

// A union of extents in which a NaN component keeps the value it had.
class Extents {
 public:
  // The first box is taken whole, NaN included. After that fmin and fmax pick the number over the
  // NaN, so a NaN component gives way to the first real value.
  void add(const OverBox& b) {
    if (!box_) {
      box_ = b;
      return;
    }
    box_->x0 = std::fmin(box_->x0, b.x0);
    box_->y0 = std::fmin(box_->y0, b.y0);
    box_->x1 = std::fmax(box_->x1, b.x1);
    box_->y1 = std::fmax(box_->y1, b.y1);
  }
  const std::optional<OverBox>& box() const { return box_; }

 private:
  std::optional<OverBox> box_;
};

OverBox plain(const vistral_layout::Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// The rectangle grown to cover a shadow: moved by its offset, grown by 3 × blur + spread.
void grow_by_shadow(OverBox& e, const vistral_layout::Rect& r, const Shadow& s) {
  // Blur 4 and spread 2 grow by 14: for x = 10, width 20 and offset 3 the shadow spans -1 to 47.
  // The extent is joined with this span, so the rectangle itself stays covered.
  const float g = 3.0F * static_cast<float>(s.blur) + static_cast<float>(s.spread);
  const float ox = static_cast<float>(s.offset_x);
  const float oy = static_cast<float>(s.offset_y);
  e.x0 = std::fmin(e.x0, r.x + ox - g);
  e.y0 = std::fmin(e.y0, r.y + oy - g);
  e.x1 = std::fmax(e.x1, r.x + r.width + ox + g);
  e.y1 = std::fmax(e.y1, r.y + r.height + oy + g);
}

// What painting a node can cover, in its own layout coordinates.
OverBox node_extent(const MountedNode& n, const vistral_layout::Rect& r) {
  OverBox e = plain(r);
  const ViewRare& rare = n.rare();
  // Each shadow is measured from the layout rectangle, not from the extent grown so far, so
  // several shadows do not add up.
  if (rare.shadow) grow_by_shadow(e, r, *rare.shadow);
  for (const Effect& fx : rare.effects) {
    if (const auto* s = std::get_if<Shadow>(&fx.value)) grow_by_shadow(e, r, *s);
  }
  return e;
}

// The bounding box of the four corners under m.
OverBox mapped(const OverBox& e, const Affine& m) {
  if (m == Affine::identity()) return e;
  // All four corners are needed, because under a rotation any of them can become the outermost.
  const std::array<vistral_raster::Point, 4> corners{{{e.x0, e.y0}, {e.x1, e.y0}, {e.x1, e.y1}, {e.x0, e.y1}}};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& c : corners) {
    const vistral_raster::Point p = m.apply(c);
    x0 = std::fmin(x0, p.x);
    y0 = std::fmin(y0, p.y);
    x1 = std::fmax(x1, p.x);
    y1 = std::fmax(y1, p.y);
  }
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
          static_cast<float>(y1)};
}

std::size_t subtree_end(std::span<const MountedNode> nodes, std::size_t i) {
  // At least i + 1, so the loops that jump to this index advance even at a malformed end.
  return std::clamp(nodes[i].end, i + 1, nodes.size());
}

}  // namespace

// Returns whether at least one over layer was found. The origin is subtracted, so layout point
// (origin_x, origin_y) lands at (0, 0) of the scene.
bool paint_over_layers_at(vistral_raster::Scene& scene, std::span<const MountedNode> nodes,
                          const vistral_layout::ComputedLayout& layout,
                          vistral_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                          std::optional<std::size_t> pressed, float origin_x, float origin_y) {
  const bool trace = debug_over_enabled();
  const Affine base = Affine::translate(-static_cast<double>(origin_x), -static_cast<double>(origin_y));
  std::size_t painted = 0;
  std::size_t i = 0;
  while (i < nodes.size()) {
    if (!nodes[i].over_layer) {
      ++i;
      continue;
    }
    const std::size_t end = subtree_end(nodes, i);
    if (trace) {
      vistral_hal::aviso::escribir(fmt::format("[over] capa #{} idx={} subtree_end={} rect={}", painted, i,
                                               nodes[i].end, rect_text(layout.get(nodes[i].layout_id))));
    }
    // OverRoot::Paint is what lets the root through; the main pass uses Skip and leaves these
    // subtrees out.
    rango::paint_range(scene, nodes, layout, typesetter, hovered, pressed, i, end, base,
                       rango::OverRoot::Paint);
    ++painted;
    i = end;
  }
  if (trace) {
    vistral_hal::aviso::escribir(
        fmt::format("[over] total capas over pintadas: {} (nodos={})", painted, nodes.size()));
  }
  return painted > 0;
}

std::optional<OverBox> over_bbox(std::span<const MountedNode> nodes,
                                 const vistral_layout::ComputedLayout& layout) {
  Extents all;
  std::size_t i = 0;
  while (i < nodes.size()) {
    const MountedNode& n = nodes[i];
    if (!n.over_layer) {
      // Outside over layers, a node counts only if it has an over painter, and then with its bare
      // rectangle.
      if (n.rare().over_painter) {
        if (auto r = layout.get(n.layout_id)) all.add(plain(*r));
      }
      ++i;
      continue;
    }
    const std::size_t end = subtree_end(nodes, i);
    // A new frame for each over layer, starting at the identity, so transforms of ancestors
    // outside the layer are not applied.
    detail::TransformFrame frame(Affine::identity());
    for (std::size_t j = i; j < end; ++j) {
      // Leaves finished subtrees before this node is entered; otherwise their transforms would
      // reach it.
      frame.close_until(j);
      const MountedNode& m = nodes[j];
      const auto r = layout.get(m.layout_id);
      if (!r) continue;
      frame.enter(m, *r);
      all.add(mapped(node_extent(m, *r), frame.current()));
      if (m.rare().over_painter) all.add(plain(*r));
    }
    i = end;
  }
  // None means that nothing contributed, unlike a box of size zero.
  if (!all.box()) return std::nullopt;
  OverBox b = *all.box();
  // A margin of 8 on each side, added once to the union and not per node.
  b.x0 -= 8.0F;
  b.y0 -= 8.0F;
  b.x1 += 8.0F;
  b.y1 += 8.0F;
  return b;
}

}  // namespace vistral_compositor::render::capas
