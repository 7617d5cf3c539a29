#pragma once
// The look of a floating panel: a vertical gradient a little lighter at the top and darker at the
// bottom than one base colour, with an optional 1-px accent line along the top edge between the
// corners. Callers attach the painter to their panel's view with `paint_with`.
#include "vistral_compositor/callback.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/paint.hpp"

namespace vistral_raster {
class Scene;
}  // namespace vistral_raster

namespace vistral_widget_panel {

struct PanelStyle {
  vistral_raster::Color bg;      // the panel's base colour
  vistral_raster::Color accent;  // the accent line's colour
  double radius = 0.0;           // corner radius
  float line = 0.0F;             // the accent line's alpha is accent alpha × line; 0 draws none
  float shade = 0.0F;            // how much lighter the top and darker the bottom are than bg

  // bg with shade added to (bg_top) or taken from (bg_bot) red, green and blue, each kept within
  // 0..1; alpha stays bg's.
  vistral_raster::Color bg_top() const;
  vistral_raster::Color bg_bot() const;
  bool operator==(const PanelStyle&) const = default;
};

// Paints the panel into the rectangle: the rounded box (radius at most half the shorter side)
// filled with the gradient, then the accent line when `line` > 0 and the panel is wider than
// 2 × radius + 4. Nothing when the rectangle has no area.
void paint_panel(vistral_raster::Scene& scene, const PanelStyle& style, const vistral_layout::Rect& rect);

// A painter of its own copy of the style, for `paint_with`.
vistral_compositor::Callback<vistral_compositor::PaintSig> panel_signature_painter(const PanelStyle& style);

}  // namespace vistral_widget_panel
