/*
 * Replaces each layout builder in a view tree with the view its callback makes for a given size.
 * expand_rec takes the sizes in the order its walk meets the builders, so the caller must list
 * them in that order.
 */
#include "vistral_compositor/layout_builder.hpp"

#include "walk.hpp"

namespace vistral_compositor::layout_builder {

bool has_layout_builder(const ViewNode& view) {
  bool found = false;
  detail::walk_views(view, [&](const ViewNode& v) {
    if (v.rare && v.rare->layout_builder) found = true;
    return !found;
  });
  return found;
}

ViewNode expand_rec(ViewNode view, std::span<const vistral_layout::flex::Size<float>> sizes,
                    std::size_t& cursor) {
  detail::walk_views(view, [&](ViewNode& v) {
    if (!v.rare || !v.rare->layout_builder) return true;
    const Callback<LayoutBuilderSig> builder = std::move(v.rare->layout_builder);
    // Cleared so that has_layout_builder no longer reports this node; the local builder holds the
    // callback during the call.
    v.rare->layout_builder = nullptr;
    vistral_layout::flex::Size<float> size{};
    // With too few sizes the builder gets 0 × 0, and the cursor still advances, so it counts the
    // builders met.
    if (cursor < sizes.size()) size = sizes[cursor];
    ++cursor;
    ViewNode made = (*builder)(size.width, size.height);
    v.children.clear();
    v.children.push_back(std::move(made));
    return false;
  });
  return view;
}

}  // namespace vistral_compositor::layout_builder
