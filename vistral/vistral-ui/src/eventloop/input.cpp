// What input and the frames share: the layout of a selectable text and the tree the pointer is
// over.
#include "vistral_compositor/render/hit.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui::eventloop::input {

namespace hit = vistral_compositor::render::hit;

// Frames and input must both lay the text out through here: with a different width or style, the
// positions input works out would not match the lines and glyphs on screen.
vistral_text::Layout build_selectable_layout(vistral_text::Typesetter& typesetter,
                                             const vistral_compositor::TextSpec& text, float width) {
  return typesetter.layout(text.content, text.size, width, text.align, text.line_height, text.italic, text.family,
                           text.weight, text.underline, text.strikethrough, text.letter_spacing, text.word_spacing);
}

// Searches the nodes directly, for callers that have no hit table at hand.
bool overlay_takes_pointer(std::span<const vistral_compositor::MountedNode> overlay,
                           const vistral_layout::ComputedLayout& layout, float x, float y) {
  return hit::hit_test_pred(overlay, layout, x, y, hit::Pred::TakesPointer).has_value();
}

const hit::HitTable& main_hits(const RenderCache& cache) { return cache.main_hits; }

const hit::HitTable& overlay_hits(const OverlayCache& overlay) { return overlay.hits; }

// The overlay wins only where one of its nodes takes the pointer; elsewhere the pointer falls
// through to the main tree. The result borrows nodes, layout and hit table from the cache, so it
// must not be kept across invalidar_render.
PointerTree pointer_tree(const RenderCache& cache, float x, float y) {
  if (cache.overlay) {
    const hit::HitTable& hits = overlay_hits(*cache.overlay);
    if (hit::hit_test_pred(hits, cache.overlay->mounted.nodes, cache.overlay->layout, x, y, hit::Pred::TakesPointer))
      return {cache.overlay->mounted.nodes, &cache.overlay->layout, true, &hits};
  }
  return {cache.main.nodes, &cache.main_layout, false, &main_hits(cache)};
}

}  // namespace vistral_ui::eventloop::input
