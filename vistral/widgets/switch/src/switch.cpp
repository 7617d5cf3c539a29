/*
 * Builds the switch from a progress value and supplies the gloss and highlight painters that go
 * with it. switch_node clamps the progress once, and that single number places the knob, mixes the
 * track colour and decides the pressed state, so the three cannot disagree. Painters are callbacks
 * that receive their rectangle when they are called. The common ones are kept as function statics
 * and reused between switches, which works because they hold only fixed values.
 */
#include "vistral_widget_switch/switch.hpp"

#include <cmath>

#include "base/num.hpp"
#include "vistral_raster/scene.hpp"

namespace vistral_widget_switch {

namespace {

using vistral_compositor::Callback;
using vistral_compositor::PaintSig;
using vistral_layout::flex::Dimension;
using vistral_raster::Affine;
using vistral_raster::Brush;
using vistral_raster::FillRule;

// The switch's nodes carry no message until the typed front adds the click; the record is the
// same whatever the message type.
struct NoMsg {};
using V = vistral_compositor::View<NoMsg>;

// Half the track's height of 22, which makes both ends full semicircles.
constexpr double kTrackRadius = 11.0;
constexpr double kSegmentRadius = 2.0;

// NaN fails the comparisons, so it counts as no area.
bool has_area(const vistral_layout::Rect& r) { return r.width > 0.0F && r.height > 0.0F; }

// Holds the radius and alpha by value; the rectangle arrives with each call.
Callback<PaintSig> make_sheen_painter(double radius, float top_alpha) {
  return vistral_compositor::make_callback<PaintSig>(
      [radius, top_alpha](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
        paint_top_sheen(scene, rect, radius, top_alpha);
      });
}

vistral_layout::Style track_style() {
  vistral_layout::Style s;
  s.size = {Dimension::length(40.0F), Dimension::length(22.0F)};
  return s;
}

// The travel is 40 - 18 - 2 × 2 = 18 px, leaving 2 px at either end; t = 0.25 puts the left edge
// at 6.5.
vistral_layout::Style knob_style(float t) {
  vistral_layout::Style s;
  s.position = vistral_layout::flex::Position::Absolute;
  s.inset.left = Dimension::length(2.0F + 18.0F * t);
  s.inset.top = Dimension::length(2.0F);
  s.size = {Dimension::length(18.0F), Dimension::length(18.0F)};
  return s;
}

}  // namespace

float clamp_progress(float progress) { return base::fclamp(progress, 0.0F, 1.0F); }

// Does not clamp t, so a value outside 0..1 extrapolates past the two colours; switch_node passes
// a clamped one.
Color track_colour(const SwitchPalette& p, float t) {
  return Color{p.off.r + t * (p.on.r - p.off.r), p.off.g + t * (p.on.g - p.off.g),
               p.off.b + t * (p.on.b - p.off.b), p.off.a + t * (p.on.a - p.off.a)};
}

void paint_top_sheen(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius,
                     float top_alpha) {
  if (!has_area(rect)) return;
  const double x = rect.x;
  const double y = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  // For a 40 × 22 box, a radius of 500 becomes 11 and -11 becomes 11.
  const double r = std::fmin(std::fabs(radius), 0.5 * std::fmin(w, h));
  vistral_raster::Gradient g;
  // The gradient stops at mid-height while the shape filled is the whole box, so the gloss follows
  // the box's own corners. Both stops are white and differ only in alpha.
  g.kind = vistral_raster::LinearGradient{{x, y}, {x, y + h / 2.0}};
  g.stops = {{0.0F, Color{1.0F, 1.0F, 1.0F, top_alpha}}, {1.0F, Color{1.0F, 1.0F, 1.0F, 0.0F}}};
  scene.fill(FillRule::NonZero, Affine::identity(), Brush{std::move(g)}, std::nullopt,
             vistral_raster::RoundedRect{{x, y, x + w, y + h}, vistral_raster::RoundedRectRadii::all(r)});
}

Callback<PaintSig> top_sheen_painter(double radius, float top_alpha) {
  // Every switch and every selected segment of a frame share these two.
  static const Callback<PaintSig> track = make_sheen_painter(kTrackRadius, kSheenAlpha);
  static const Callback<PaintSig> segment = make_sheen_painter(kSegmentRadius, kSheenAlpha);
  // Exact comparison is enough: a near miss only creates a separate painter with its own values.
  if (top_alpha == kSheenAlpha) {
    if (radius == kTrackRadius) return track;
    if (radius == kSegmentRadius) return segment;
  }
  return make_sheen_painter(radius, top_alpha);
}

void paint_knob_dot(vistral_raster::Scene& scene, const vistral_layout::Rect& rect) {
  if (!has_area(rect)) return;
  const double w = rect.width;
  const double h = rect.height;
  // An 18 px knob gets a radius of 3.24, centred 5.76 below its top; the floor of 1 keeps the dot
  // visible on tiny knobs.
  const vistral_raster::Circle dot{{rect.x + 0.5 * w, rect.y + 0.32 * h}, std::fmax(0.18 * w, 1.0)};
  scene.fill(FillRule::NonZero, Affine::identity(), Brush{Color{1.0F, 1.0F, 1.0F, 70.0F / 255.0F}}, std::nullopt,
             dot);
}

namespace detail {

vistral_compositor::ViewNode switch_node(float progress, const SwitchPalette& palette) {
  // Captures nothing, so one painter serves every knob.
  static const Callback<PaintSig> dot = vistral_compositor::make_callback<PaintSig>(
      [](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
        paint_knob_dot(scene, rect);
      });
  // Must come before the uses below: knob_style and track_colour accept any t and would carry a
  // NaN or an overshoot through.
  const float t = clamp_progress(progress);
  V knob = V::make().style(knob_style(t)).radius(9.0).background(palette.knob).paint_with(dot);
  return V::make()
      .style(track_style())
      .radius(kTrackRadius)
      .background(track_colour(palette, t))
      .paint_with(top_sheen_painter(kTrackRadius))
      .role(vistral_compositor::Role::Button)
      .aria_pressed(t >= 0.5F)
      .children(std::move(knob))
      .node;
}

}  // namespace detail

}  // namespace vistral_widget_switch
