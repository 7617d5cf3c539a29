#pragma once
// Layout shorthands of the main window's canvas views (overview, recording keyboard, wave
// editor): sizes in pixels or fractions, fixed and growing boxes, and the switch buttons' family.
#include <string>
#include <utility>

#include <vistral_compositor/view.hpp>
#include <vistral_layout/style.hpp>
#include <vistral_theme/theme.hpp>
#include <vistral_widget_button/button.hpp>

#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::estilo {

using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::LengthPercentage;
using vistral_layout::flex::Style;

inline Dimension px(float v) { return Dimension::length(v); }
inline Dimension pct(float fraction) { return Dimension::percent(fraction); }
inline LengthPercentage lp(float v) { return LengthPercentage::length(v); }

inline Style fixed(Style s) {
  s.flex_grow = 0.0F;
  s.flex_shrink = 0.0F;
  return s;
}
inline Style grows(Style s) {
  s.flex_grow = 1.0F;
  s.flex_shrink = 1.0F;
  return s;
}
inline Style sized(Dimension w, Dimension h) {
  Style s;
  s.size = {w, h};
  return s;
}
inline Style column(Style s) {
  s.flex_direction = FlexDirection::Column;
  return s;
}
inline Style pad(Style s, float left, float right, float top, float bottom) {
  s.padding = {lp(left), lp(right), lp(top), lp(bottom)};
  return s;
}
inline Style gap(Style s, float g) {
  s.gap = {lp(g), lp(g)};
  return s;
}
inline Style centred_y(Style s) {
  s.align_items = AlignItems::Center;
  return s;
}
// A canvas box: `width` × `height`, minimum 0 × 0, growing and shrinking.
inline Style canvas(Dimension width, Dimension height) {
  Style s = grows(sized(width, height));
  s.min_size = {px(0.0F), px(0.0F)};
  return s;
}

inline vistral_raster::Color with_alpha(vistral_raster::Color c, float a) {
  c.a = a;
  return c;
}

// The switch family: a fixed `width` × `cell_height` cell holding the standard button (radius 5),
// in the accent colours (15 on 0) while active, else 5, hover 6, text 9.
inline vistral_compositor::View<msg::Msg> switch_cell(std::string label, float width, float cell_height,
                                                      bool active, const vistral_theme::Theme& theme,
                                                      msg::Msg message) {
  const auto& c = theme.colors;
  const vistral_widget_button::ButtonPalette palette =
      active ? vistral_widget_button::ButtonPalette{c[15], c[15], c[0], 5.0}
             : vistral_widget_button::ButtonPalette{c[5], c[6], c[9], 5.0};
  return vistral_compositor::View<msg::Msg>::make()
      .style(fixed(sized(px(width), px(cell_height))))
      .children(vistral_widget_button::button_view<msg::Msg>(label, palette, std::move(message)));
}

}  // namespace melvo_app_vistral::estilo
