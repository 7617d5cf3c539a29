/*
 * Builds the message-free nodes behind the typed templates: one per segment, and the track that
 * holds them. The header's segment_view takes each node from segment_node and adds its click, then
 * segmented_view passes the finished list to control_node, which adopts it as children in the same
 * order. No state is kept between builds, so the selection shows only through the flag given for
 * each segment.
 */
#include "vistral_widget_segmented/segmented.hpp"

#include <string>

#include "vistral_widget_switch/switch.hpp"

namespace vistral_widget_segmented {

namespace {

using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;

// The control's records carry no message; the typed front adds each segment's click.
struct NoMsg {};
using V = vistral_compositor::View<NoMsg>;

// The track's radius of 4 less its 2 px padding, so inner and outer corners share a centre; the
// sheen painter takes the same value to follow the segment's shape.
constexpr double kSegmentRadius = 2.0;

vistral_layout::Style segment_style() {
  vistral_layout::Style s;
  // Every segment starts from the full width and shrinks by the same amount, so a longer label
  // wins no extra room while the labels fit: three in 304 px with 4 px of gaps get 100 each.
  s.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  s.flex_grow = 1.0F;
  s.flex_shrink = 1.0F;
  s.padding.left = LengthPercentage::length(8.0F);
  s.padding.right = LengthPercentage::length(8.0F);
  s.align_items = vistral_layout::flex::AlignItems::Center;
  s.justify_content = vistral_layout::flex::JustifyContent::Center;
  return s;
}

vistral_layout::Style control_style() {
  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::length(28.0F)};
  const LengthPercentage two = LengthPercentage::length(2.0F);
  s.padding = {two, two, two, two};
  s.gap.width = two;
  return s;
}

}  // namespace

namespace detail {

vistral_compositor::ViewNode segment_node(std::string_view label, bool selected, const SegmentedPalette& palette) {
  V segment = V::make()
                  .style(segment_style())
                  .radius(kSegmentRadius)
                  .text(std::string(label), 11.5F, selected ? palette.selected_text : palette.text)
                  .role(vistral_compositor::Role::Tab)
                  .aria_label(label)
                  .aria_pressed(selected);
  if (selected) {
    return std::move(segment)
        .background(palette.selected_bg)
        .paint_with(vistral_widget_switch::top_sheen_painter(kSegmentRadius))
        .node;
  }
  return std::move(segment).hover_background(palette.hover_bg).node;
}

vistral_compositor::ViewNode control_node(std::vector<vistral_compositor::ViewNode> segments,
                                          const SegmentedPalette& palette) {
  vistral_compositor::ViewNode node =
      V::make().style(control_style()).background(palette.track).radius(4.0).node;
  node.children = std::move(segments);
  return node;
}

}  // namespace detail

}  // namespace vistral_widget_segmented
