#pragma once
// The view leaf that shows one icon: it covers the box of the view it is placed in (position
// absolute, 100 % × 100 %) without taking part in that view's flex layout, and paints the icon
// into the largest square centred in that box. A caller sizes an icon by the box it puts it in.
#include "vistral_compositor/view.hpp"
#include "vistral_icons/icon.hpp"

namespace vistral_icons {

// The leaf's style: the default one, but absolute with width and height of 100 %.
vistral_layout::Style icon_view_style();

// A painter that calls `paint_icon` with the node's rectangle and these values.
vistral_compositor::Callback<vistral_compositor::PaintSig> icon_painter(Icon icon,
                                                                        vistral_raster::Color colour,
                                                                        float stroke_width);

// No text, children, handlers, background, role or label: only the style and the painter.
template <class Msg>
vistral_compositor::View<Msg> icon_view(Icon icon, vistral_raster::Color colour, float stroke_width) {
  return vistral_compositor::View<Msg>::make()
      .style(icon_view_style())
      .paint_with(icon_painter(icon, colour, stroke_width));
}

}  // namespace vistral_icons
