#pragma once
// Running a view's painters as the paint pass does: with a scene to add to, a typesetter and the
// node's rectangle. Also laying a view out with the toolkit's own mounting and layout engine, to
// read the rectangle each node gets and to run every painter with its rectangle.
#include <cstddef>
#include <optional>
#include <vector>

#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_text/typesetter.hpp"
#include "vistral_widget_testing/inspect.hpp"

namespace vistral_widget_testing {

// One typesetter per thread with the program's fonts, made on first use (making one is costly).
vistral_text::Typesetter& typesetter();

// Calls the node's painter (`paint_with`) or over painter (`paint_over`); throws InspectError
// when the node has none.
void run_painter(const Node& node, vistral_raster::Scene& scene, vistral_layout::Rect rect);
vistral_raster::Scene run_painter(const Node& node, vistral_layout::Rect rect);
void run_over_painter(const Node& node, vistral_raster::Scene& scene, vistral_layout::Rect rect);
vistral_raster::Scene run_over_painter(const Node& node, vistral_layout::Rect rect);

// A view mounted and laid out in a window of the given size. Node i of `mounted` (pre-order,
// the order of `Node::preorder_index`) got `rects[i]`.
struct LaidOut {
  vistral_compositor::Mounted mounted;
  std::vector<vistral_layout::Rect> rects;
  vistral_layout::ComputedLayout layout;

  const vistral_layout::Rect& rect(std::size_t preorder) const { return rects.at(preorder); }
  const vistral_layout::Rect& rect(const Node& node) const { return rect(node.preorder_index()); }
};

// Consumes the view (views are moved, never copied): build it a second time to inspect it too.
LaidOut lay_out(vistral_compositor::ViewNode&& view, float width, float height);
template <class Msg>
LaidOut lay_out(vistral_compositor::View<Msg>&& view, float width, float height) {
  return lay_out(std::move(view.node), width, height);
}

// Every painter of the laid-out tree in pre-order, each with its node's rectangle; then, when
// asked, every over painter in the same order. Backgrounds, borders and texts are the paint
// pass's and are not drawn here.
vistral_raster::Scene paint_all(const LaidOut& laid_out, bool with_over_painters = false);

// The whole laid-out tree as the compositor's paint pass draws it (shadows, backgrounds, borders,
// painters, texts, clips and opacity), with the nodes `hovered` and `pressed` (pre-order
// indices) in their hover and pressed fills. Over layers are painted in place.
vistral_raster::Scene paint_frame(const LaidOut& laid_out, std::optional<std::size_t> hovered = std::nullopt,
                                  std::optional<std::size_t> pressed = std::nullopt);

// The lines a plain text node (no colour runs or spans) shows in its laid-out rectangle, laid out
// as the paint pass lays it out: wrapped at the rectangle's width plus one pixel, cut to its
// `max_lines` (with "…" when it asks for one), a path label shortened from its start.
vistral_text::Layout shown_text(const LaidOut& laid_out, const Node& node);

}  // namespace vistral_widget_testing
