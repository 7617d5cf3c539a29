/*
 * Builds the placeholder as a full-size flex column whose children keep fixed heights, so the
 * spare space is split around them. The strings are taken by value and moved into the text nodes,
 * and the finished tree is handed back as a bare node that the header's template wraps.
 */
#include "vistral_widget_empty/empty.hpp"

#include <utility>
#include <vector>

#include "vistral_icons/icon_view.hpp"

namespace vistral_widget_empty {
namespace {

using vistral_compositor::AnyMsg;
using vistral_compositor::Role;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;

// The placeholder carries no messages, so it is built once here for every message type.
using Built = vistral_compositor::View<AnyMsg>;

vistral_layout::Style fixed(Dimension width, float height) {
  vistral_layout::Style s;
  s.size = {width, Dimension::length(height)};
  // With shrinking off, an area shorter than the content makes the column overflow instead of
  // squashing the icon or the text lines.
  s.flex_shrink = 0.0F;
  return s;
}

}  // namespace

vistral_compositor::ViewNode empty_node(vistral_icons::Icon icon, std::string title, std::optional<std::string> body,
                                        const EmptyPalette& palette) {
  vistral_layout::Style column;
  column.flex_direction = FlexDirection::Column;
  column.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  // The gap falls only between children, so leaving out the body also drops its 14 px.
  column.gap.height = LengthPercentage::length(14.0F);
  column.align_items = AlignItems::Center;
  column.justify_content = JustifyContent::Center;

  std::vector<Built> kids;
  kids.reserve(3);
  kids.push_back(Built::make().style(fixed(Dimension::length(72.0F), 72.0F)).children(
      vistral_icons::icon_view<AnyMsg>(icon, palette.icon, 1.4F)));
  // Copied before the next statement moves the title away; the column's accessible label needs the
  // same text as the heading.
  std::string label = title;
  kids.push_back(Built::make()
                     .style(fixed(Dimension::percent(1.0F), 28.0F))
                     .text(std::move(title), 15.5F, palette.title)
                     .role(Role::Heading));
  // Tests presence, not content: an empty string still adds the 40 px line and its gap.
  if (body) kids.push_back(Built::make().style(fixed(Dimension::length(360.0F), 40.0F)).text(std::move(*body), 12.0F, palette.body));
  return Built::make().style(column).role(Role::Status).aria_label(std::move(label)).children(std::move(kids)).node;
}

}  // namespace vistral_widget_empty
