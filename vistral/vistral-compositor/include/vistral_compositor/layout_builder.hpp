#pragma once
// Size-dependent builders: a view can carry, in place of its content, a builder that makes that
// content from the width and height layout gave the view. The runtime lays the tree out once,
// collects each builder node's size in pre-order and expands a second build of the same view
// with those sizes.
#include <cstddef>
#include <span>
#include <utility>

#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_compositor::layout_builder {

// Whether any view of the tree carries a layout builder.
bool has_layout_builder(const ViewNode& view);

// Replaces, in pre-order, the children of every view with a layout builder by the one view its
// builder returns for the next size of `sizes` at `cursor` ((0, 0) once the list is used up),
// advancing the cursor; the builder is taken out and what it returns is not expanded further.
ViewNode expand_rec(ViewNode view, std::span<const vistral_layout::flex::Size<float>> sizes,
                    std::size_t& cursor);
template <class Msg>
View<Msg> expand_rec(View<Msg> view, std::span<const vistral_layout::flex::Size<float>> sizes,
                     std::size_t& cursor) {
  return View<Msg>(expand_rec(std::move(view.node), sizes, cursor));
}

}  // namespace vistral_compositor::layout_builder
