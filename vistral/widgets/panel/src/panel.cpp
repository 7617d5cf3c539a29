/*
 * Turns a panel style into at most two fills in a scene, the gradient box first and the accent
 * line over it. The painter callback only forwards to the same paint function, so direct and
 * attached painting give the same result. Nothing is kept between calls.
 */
#include "vistral_widget_panel/panel.hpp"

#include <cmath>

#include "vistral_raster/scene.hpp"

namespace vistral_widget_panel {
namespace {

using vistral_raster::Color;

// A NaN channel comes out as 0, since fmax returns its other argument.
float channel(float c) { return std::fmin(1.0F, std::fmax(0.0F, c)); }

Color shifted(const Color& c, float by) { return {channel(c.r + by), channel(c.g + by), channel(c.b + by), c.a}; }

}  // namespace

Color PanelStyle::bg_top() const { return shifted(bg, shade); }

Color PanelStyle::bg_bot() const { return shifted(bg, -shade); }

void paint_panel(vistral_raster::Scene& scene, const PanelStyle& style, const vistral_layout::Rect& rect) {
  // Written as a negated test so that a NaN width or height is rejected too.
  if (!(rect.width > 0.0F && rect.height > 0.0F)) return;
  const double x = rect.x;
  const double y = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  // A radius of 100 on a 40 × 30 panel gives 15; −8 gives 8.
  const double r = std::fmin(std::fabs(style.radius), 0.5 * std::fmin(w, h));
  vistral_raster::Gradient fill;
  fill.kind = vistral_raster::LinearGradient{{x, y}, {x, y + h}};
  fill.stops = {{0.0F, style.bg_top()}, {1.0F, style.bg_bot()}};
  scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(), vistral_raster::Brush{fill},
             std::nullopt,
             vistral_raster::RoundedRect{vistral_raster::Rect::from_origin_size(x, y, w, h),
                                         vistral_raster::RoundedRectRadii::all(r)});
  // With radius 10, width 24 draws no line, while 24.5 leaves one 4.5 px long.
  if (style.line > 0.0F && w > 2.0 * style.radius + 4.0) {
    // Inset by the stored radius (not the drawn one), taken as at least 0: a negative radius
    // must not push the line past the panel's sides.
    const double inset = std::fmax(style.radius, 0.0);
    Color accent = style.accent;
    accent.a *= style.line;
    scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(), vistral_raster::Brush{accent},
               std::nullopt, vistral_raster::Rect{x + inset, y, x + w - inset, y + 1.0});
  }
}

vistral_compositor::Callback<vistral_compositor::PaintSig> panel_signature_painter(const PanelStyle& style) {
  // Capturing by value lets the callback outlive the caller's style.
  return vistral_compositor::make_callback<vistral_compositor::PaintSig>(
      [style](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
        paint_panel(scene, style, rect);
      });
}

}  // namespace vistral_widget_panel
