// What input and the frames share: the layout of a selectable text and the tree the pointer is
// over.
#include "vistral_compositor/render/hit.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui::eventloop::input {

namespace hit = vistral_compositor::render::hit;

vistral_text::Layout build_selectable_layout(vistral_text::Typesetter& typesetter,
                                             const vistral_compositor::TextSpec& text, float width) {
  return typesetter.layout(text.content, text.size, width, text.align, text.line_height, text.italic, text.family,
                           text.weight, text.underline, text.strikethrough, text.letter_spacing, text.word_spacing);
}

bool overlay_takes_pointer(std::span<const vistral_compositor::MountedNode> overlay,
                           const vistral_layout::ComputedLayout& layout, float x, float y) {
  return hit::hit_test_pred(overlay, layout, x, y, hit::Pred::TakesPointer).has_value();
}

PointerTree pointer_tree(const RenderCache& cache, float x, float y) {
  if (cache.overlay && overlay_takes_pointer(cache.overlay->mounted.nodes, cache.overlay->layout, x, y))
    return {cache.overlay->mounted.nodes, &cache.overlay->layout, true};
  return {cache.main.nodes, &cache.main_layout, false};
}

}  // namespace vistral_ui::eventloop::input
