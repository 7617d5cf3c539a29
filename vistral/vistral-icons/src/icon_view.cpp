/*
 * Supplies an absolutely positioned layout style for an icon view and a paint callback that passes
 * its rectangle to paint_icon.
 */
#include "vistral_icons/icon_view.hpp"

namespace vistral_icons {

vistral_layout::Style icon_view_style() {
  using vistral_layout::flex::Dimension;
  vistral_layout::Style s;
  s.position = vistral_layout::flex::Position::Absolute;
  s.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  return s;
}

vistral_compositor::Callback<vistral_compositor::PaintSig> icon_painter(Icon icon,
                                                                        vistral_raster::Color colour,
                                                                        float stroke_width) {
  // The icon, colour and width are captured by value, so the callback holds no reference to this
  // call's parameters once it has returned.
  return vistral_compositor::make_callback<vistral_compositor::PaintSig>(
      [icon, colour, stroke_width](vistral_raster::Scene& scene, vistral_text::Typesetter&,
                                   vistral_layout::Rect rect) {
        paint_icon(scene, rect, icon, colour, stroke_width);
      });
}

}  // namespace vistral_icons
