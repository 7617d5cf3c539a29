/*
 * Runs painters directly on a given rectangle, or lays a whole view out and paints it from the
 * result. lay_out comes first for the whole-tree functions: it fills a LaidOut whose nodes and
 * rectangles share one pre-order index, which paint_all, paint_frame and shown_text then read.
 * Measuring and painting go through the same per-thread typesetter, so texts are drawn with the
 * fonts they were measured with.
 */
#include "vistral_widget_testing/paint.hpp"

#include <string>
#include <utility>

#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"
#include "vistral_compositor/render/rango.hpp"

namespace vistral_widget_testing {

vistral_text::Typesetter& typesetter() {
  thread_local vistral_text::Typesetter ts;
  return ts;
}

void run_painter(const Node& node, vistral_raster::Scene& scene, vistral_layout::Rect rect) {
  // Checked before the call because the painter is dereferenced next; the error carries the node's
  // path.
  if (!node.raw().painter) throw InspectError(node.path() + ": the node has no painter");
  (*node.raw().painter)(scene, typesetter(), rect);
}

vistral_raster::Scene run_painter(const Node& node, vistral_layout::Rect rect) {
  vistral_raster::Scene scene;
  run_painter(node, scene, rect);
  return scene;
}

void run_over_painter(const Node& node, vistral_raster::Scene& scene, vistral_layout::Rect rect) {
  const auto& over = node.rare().over_painter;
  if (!over) throw InspectError(node.path() + ": the node has no over painter");
  (*over)(scene, typesetter(), rect);
}

vistral_raster::Scene run_over_painter(const Node& node, vistral_layout::Rect rect) {
  vistral_raster::Scene scene;
  run_over_painter(node, scene, rect);
  return scene;
}

LaidOut lay_out(vistral_compositor::ViewNode&& view, float width, float height) {
  vistral_layout::LayoutTree tree;
  LaidOut out;
  // Mounting moves the view into out.mounted and builds the layout nodes in `tree`. It has to
  // precede the measure callback, which is given the mounted nodes.
  out.mounted = vistral_compositor::render::montaje::mount(tree, std::move(view));
  const vistral_compositor::render::medicion::MeasureCallback measure(typesetter(), out.mounted);
  auto layout = tree.compute_with_measure_reciclando(out.mounted.root, width, height, measure, std::nullopt);
  if (!layout) throw InspectError("the view could not be laid out");
  out.rects.reserve(out.mounted.nodes.size());
  for (const vistral_compositor::MountedNode& n : out.mounted.nodes) {
    // Looks each rectangle up by the node's layout id and appends it in mounted order, which is
    // what makes rects[i] belong to node i. A missing one throws rather than being skipped, since
    // a gap would shift all later indices.
    const std::optional<vistral_layout::Rect> r = layout->get(n.layout_id);
    if (!r) throw InspectError("node " + std::to_string(out.rects.size()) + " has no rectangle");
    out.rects.push_back(*r);
  }
  // Moved last, because the loop above still reads rectangles from it.
  out.layout = std::move(*layout);
  return out;
}

vistral_raster::Scene paint_all(const LaidOut& laid_out, bool with_over_painters) {
  vistral_raster::Scene scene;
  const auto& nodes = laid_out.mounted.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].painter) (*nodes[i].painter)(scene, typesetter(), laid_out.rects[i]);
  // A second pass instead of one combined loop, so over painters land on top of every ordinary
  // painter, including those of later nodes.
  if (with_over_painters)
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (const auto& over = nodes[i].rare().over_painter) (*over)(scene, typesetter(), laid_out.rects[i]);
  return scene;
}

vistral_raster::Scene paint_frame(const LaidOut& laid_out, std::optional<std::size_t> hovered,
                                  std::optional<std::size_t> pressed) {
  vistral_raster::Scene scene;
  const auto& nodes = laid_out.mounted.nodes;
  // Covers the full range from 0 to the node count with an identity transform, so the picture
  // stays in window coordinates.
  vistral_compositor::render::rango::paint_range(scene, nodes, laid_out.layout, typesetter(), hovered, pressed, 0,
                                                 nodes.size(), vistral_compositor::Affine::identity(),
                                                 vistral_compositor::render::rango::OverRoot::Paint);
  return scene;
}

vistral_text::Layout shown_text(const LaidOut& laid_out, const Node& node) {
  const vistral_compositor::TextSpec* t = node.text_spec();
  if (!t) throw InspectError(node.path() + ": the node has no text");
  // An empty span list still counts as plain text; colour runs or actual spans are refused because
  // the calls below lay out a single style.
  if (t->runs || (t->spans && !t->spans->empty())) throw InspectError(node.path() + ": not a plain text");
  // A rectangle 80 wide gives a limit of 81.
  const float max_width = laid_out.rect(node).width + 1.0F;
  vistral_text::Typesetter& ts = typesetter();
  if (t->path_label) {
    // The label is already shortened to fit max_width, so it is laid out as one line with the
    // ellipsis and break-anywhere options off.
    return ts.layout_clamped(vistral_compositor::render::medicion::shown_path_label(ts, *t, max_width), t->size,
                             max_width, t->align, t->line_height, t->italic, t->family, t->weight, std::size_t{1},
                             false, t->underline, t->strikethrough, t->letter_spacing, t->word_spacing, false,
                             t->font_features, t->font_variations, t->width);
  }
  return ts.layout_clamped(t->content, t->size, max_width, t->align, t->line_height, t->italic, t->family, t->weight,
                           t->max_lines, t->ellipsis, t->underline, t->strikethrough, t->letter_spacing,
                           t->word_spacing, t->break_anywhere, t->font_features, t->font_variations, t->width);
}

}  // namespace vistral_widget_testing
