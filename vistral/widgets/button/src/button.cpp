/*
 * Derives a button's look from its palette and builds the node that carries it. button_look turns
 * the background into a border colour and two gloss strengths; button_node gives the border to the
 * node and the strengths to a painter. When that painter runs, paint_gloss asks gloss_geometry for
 * shapes fitting the current rectangle and fills them in order. Click and cursor are added by the
 * header's templates.
 */
#include "vistral_widget_button/button.hpp"

#include <cmath>

#include "vistral_raster/scene.hpp"

namespace vistral_widget_button {

namespace {

using vistral_compositor::Callback;
using vistral_compositor::PaintSig;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Affine;
using vistral_raster::Brush;
using vistral_raster::FillRule;
using vistral_raster::RoundedRect;
using vistral_raster::RoundedRectRadii;

// The button's record carries no message until the typed front adds the click; it is the same
// whatever the message type.
struct NoMsg {};
using V = vistral_compositor::View<NoMsg>;

// Linear step: 0 returns c, 1 returns the target, so 0.14 moved 16 % towards 1 gives 0.2776.
float toward(float c, float target, float fraction) { return c + (target - c) * fraction; }

}  // namespace

ButtonLook button_look(const Color& bg) {
  ButtonLook look;
  // The weights add up to 1, so a grey's luminance is its own component value.
  const float l = 0.2126F * bg.r + 0.7152F * bg.g + 0.0722F * bg.b;
  look.luminance = l;
  look.dark = l < 0.5F;
  const float target = look.dark ? 1.0F : 0.0F;
  const float fraction = look.dark ? 0.16F : 0.14F;
  look.border = Color{toward(bg.r, target, fraction), toward(bg.g, target, fraction),
                      toward(bg.b, target, fraction), bg.a};
  // For luminance from 0 to 1 the sheen runs from 0.22 down to 0.10 and the line from 0.42 down to
  // 0.22: the darker the fill, the stronger the gloss.
  look.top_alpha = std::fmin(0.12F * (1.0F - l) + 0.10F, 0.22F);
  look.line_alpha = std::fmin(0.20F * (1.0F - l) + 0.22F, 0.50F);
  return look;
}

vistral_compositor::Shadow button_shadow() {
  // After the colour the numbers are blur, x offset, y offset and spread; their order matters.
  return vistral_compositor::Shadow{Color{0.0F, 0.0F, 0.0F, 38.0F / 255.0F}, 5.0, 0.0, 1.5, -1.0};
}

vistral_layout::Style button_view_style() {
  vistral_layout::Style s;
  // percent takes a fraction, so 1.0 is the parent's full width.
  s.size = {Dimension::percent(1.0F), Dimension::length(30.0F)};
  s.padding.left = LengthPercentage::length(10.0F);
  s.padding.right = LengthPercentage::length(10.0F);
  s.align_items = vistral_layout::flex::AlignItems::Center;
  s.justify_content = vistral_layout::flex::JustifyContent::Center;
  return s;
}

std::optional<GlossGeometry> gloss_geometry(const vistral_layout::Rect& rect, double radius) {
  // Negating the positive test also rejects a NaN width or height, which `<= 0` would let through.
  if (!(rect.width > 0.0F && rect.height > 0.0F)) return std::nullopt;
  const double x0 = rect.x;
  const double y0 = rect.y;
  const double x1 = x0 + static_cast<double>(rect.width);
  const double y1 = y0 + static_cast<double>(rect.height);
  GlossGeometry g;
  // A negative radius counts by its size, and half the shorter side is the limit: radius 100 in a
  // 120 × 30 box becomes 15.
  const double r = std::fmin(std::fabs(radius), 0.5 * std::fmin(x1 - x0, y1 - y0));
  g.box = RoundedRect{{x0, y0, x1, y1}, RoundedRectRadii::all(r)};
  // The side inset follows the radius but stays within 0.5 to 1 px: radius 6 gives 1, radius 0.2
  // or -4 gives 0.5.
  const double u = std::fmax(std::fmin(radius, 1.0), 0.5);
  const vistral_raster::Rect line{x0 + u, y0 + 0.6, x1 - u, y0 + 1.8};
  // A button narrower than the line's insets gets no line rather than one drawn inside out.
  if (line.width() > 0.0) {
    // The line is 1.2 px high, so its corner radius never exceeds 0.6.
    const double lr = std::fmin(std::fabs(radius * 0.5), 0.5 * std::fmin(line.width(), line.height()));
    g.line = RoundedRect{line, RoundedRectRadii::all(lr)};
  }
  return g;
}

void paint_gloss(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius,
                 const ButtonLook& look) {
  const std::optional<GlossGeometry> g = gloss_geometry(rect, radius);
  if (!g) return;
  const vistral_raster::Rect& box = g->box.rect;
  vistral_raster::Gradient sheen;
  // Both ends share an x, so the shading is vertical over the full height; a 30 px button is clear
  // at 15 px.
  sheen.kind = vistral_raster::LinearGradient{{box.x0, box.y0}, {box.x0, box.y1}};
  sheen.stops = {{0.0F, Color{1.0F, 1.0F, 1.0F, look.top_alpha}},
                 {0.5F, Color{1.0F, 1.0F, 1.0F, 0.0F}},
                 {1.0F, Color{0.0F, 0.0F, 0.0F, 26.0F / 255.0F}}};
  scene.fill(FillRule::NonZero, Affine::identity(), Brush{std::move(sheen)}, std::nullopt, g->box);
  // Filled after the sheen so that the line lies on top of it.
  if (g->line)
    scene.fill(FillRule::NonZero, Affine::identity(), Brush{Color{1.0F, 1.0F, 1.0F, look.line_alpha}},
               std::nullopt, *g->line);
}

namespace {
// Radius and look are captured by value, so the callback does not depend on the palette staying
// alive.
Callback<PaintSig> make_gloss_painter(double radius, const ButtonLook& look) {
  return vistral_compositor::make_callback<PaintSig>(
      [radius, look](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
        paint_gloss(scene, rect, radius, look);
      });
}
}  // namespace

Callback<PaintSig> gloss_painter(const ButtonPalette& palette) {
  return make_gloss_painter(palette.radius, button_look(palette.background));
}

namespace detail {

vistral_compositor::ViewNode button_node(std::string_view label, const vistral_layout::Style& style,
                                         TextAlign align, const ButtonPalette& palette) {
  // Computed once from the resting background, so border and gloss stay the same while the hover
  // fill shows.
  const ButtonLook look = button_look(palette.background);
  return V::make()
      .style(style)
      .background(palette.background)
      .hover_background(palette.hover)
      .radius(palette.radius)
      .shadow(button_shadow())
      .border(1.0, look.border)
      .paint_with(make_gloss_painter(palette.radius, look))
      .text_aligned(std::string(label), 13.0F, palette.text, align)
      .role(vistral_compositor::Role::Button)
      .aria_label(label)
      .node;
}

}  // namespace detail

}  // namespace vistral_widget_button
