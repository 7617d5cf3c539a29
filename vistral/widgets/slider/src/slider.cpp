/*
 * Maps a value in a range to a slider row, and maps pointer positions, drags and steps back to
 * values. slider_node computes the filled fraction once and hands it to both the fill's layout
 * width and its painter, which must agree for the gradient to line up with the track. paint_fill
 * draws the optional gradient and then adds the gloss from the switch widget. No value is stored
 * here: the drag handler comes from the caller and the row is built from the value passed in.
 */
#include "vistral_widget_slider/slider.hpp"

#include <cmath>

#include "base/fmt.hpp"
#include "base/num.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_switch/switch.hpp"

namespace vistral_widget_slider {

namespace {

using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;

// The row's record carries no message; the typed front hands in the track's drag handler.
struct NoMsg {};
using V = vistral_compositor::View<NoMsg>;

constexpr float kFillSheen = 40.0F / 255.0F;
constexpr float kGradientSheen = 34.0F / 255.0F;

// Shrinking is off so the label, track and value columns keep their widths when the row is narrow.
vistral_layout::Style cell(float width) {
  vistral_layout::Style s;
  s.size = {Dimension::length(width), Dimension::percent(1.0F)};
  s.flex_shrink = 0.0F;
  s.align_items = AlignItems::Center;
  return s;
}

}  // namespace

// Precision follows the unrounded magnitude, so 9.999 still takes the two-decimal branch and reads
// "+10.00". NaN fails both comparisons and reaches its own check; infinities leave through the
// first.
std::string format_value(float x) {
  const double v = x;
  const double mag = std::fabs(v);
  if (mag >= 1000.0) return base::fmt_fixed(v, 0);
  if (mag >= 10.0) return base::fmt_fixed(v, 1);
  if (std::isnan(v)) return "NaN";
  // Zero of either sign is written "+0.00"; negatives carry their own "-".
  if (v == 0.0) return "+0.00";
  std::string s = base::fmt_fixed(v, 2);
  return v > 0.0 ? "+" + s : s;
}

// fmin and fmax put reversed bounds in order and skip a single NaN, so the other bound then serves
// as both ends.
float step_value(float value, float min, float max, float step, std::int32_t steps) {
  const float moved = value + step * static_cast<float>(steps);
  const float lo = std::fmin(min, max);
  const float hi = std::fmax(min, max);
  if (std::isnan(lo)) return moved;  // both bounds NaN: nothing to clamp to
  return base::fclamp(moved, lo, hi);
}

// The signed span lets a reversed range run backwards: x 30 of 120 over 1..-1 gives 1 - 2 × 0.25 =
// 0.5.
float value_at_x(float x, float width, float min, float max) {
  return min + (max - min) * base::fclamp(x / std::fmax(width, kEpsilon), 0.0F, 1.0F);
}

float valor_de_gesto(float start_x, float dx, float width, float min, float max) {
  return min + (max - min) * base::fclamp((start_x + dx) / std::fmax(width, kEpsilon), 0.0F, 1.0F);
}

// Unlike value_at_x, this does not follow a reversed range: the divisor becomes kEpsilon, and the
// bar is empty at or below min.
float fill_fraction(float value, float min, float max) {
  return base::fclamp((value - min) / std::fmax(max - min, kEpsilon), 0.0F, 1.0F);
}

float drag_change(float dx, float min, float max, float track_width) {
  return dx * (max - min) / std::fmax(track_width, 1.0F);
}

void paint_fill(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius,
                const std::optional<std::array<Color, 4>>& gradient, float fraction) {
  // Negated as a whole so that a NaN side also returns early.
  if (!(rect.width > 0.0F && rect.height > 0.0F)) return;
  if (!gradient) {
    vistral_widget_switch::paint_top_sheen(scene, rect, radius, kFillSheen);
    return;
  }
  const double x = rect.x;
  const double y = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  const double r = std::fmin(std::fabs(radius), 0.5 * std::fmin(w, h));
  // The fill is `fraction` of the track: stretching the gradient by its inverse spans the track.
  const double g = std::fmax(fraction, 0.001F);
  vistral_raster::Gradient across;
  across.kind = vistral_raster::LinearGradient{{x, y}, {x + w / g, y}};
  across.stops = {{0.0F, (*gradient)[0]}, {1.0F / 3.0F, (*gradient)[1]}, {2.0F / 3.0F, (*gradient)[2]},
                  {1.0F, (*gradient)[3]}};
  scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(),
             vistral_raster::Brush{std::move(across)}, std::nullopt,
             vistral_raster::RoundedRect{{x, y, x + w, y + h}, vistral_raster::RoundedRectRadii::all(r)});
  // Comes after the gradient so that the gloss lies on top of it.
  vistral_widget_switch::paint_top_sheen(scene, rect, radius, kGradientSheen);
}

namespace detail {

vistral_compositor::ViewNode slider_node(std::string_view label, float value, float min, float max,
                                         const SliderPalette& p, DragCallback drag) {
  // The same floor of 1 as in drag_change, so the drawn width and the drag scale agree.
  const float track_width = std::fmax(p.track_width, 1.0F);
  const float f = fill_fraction(value, min, max);
  std::string value_text = format_value(value);

  vistral_layout::Style fill_style;
  fill_style.size = {Dimension::percent(f), Dimension::percent(1.0F)};
  // Captures copies, so the painter does not depend on the palette outliving this call.
  V fill = V::make().style(fill_style).radius(p.radius).paint_with(
      [radius = p.radius, gradient = p.fill_gradient, f](vistral_raster::Scene& scene, vistral_text::Typesetter&,
                                                         vistral_layout::Rect rect) {
        paint_fill(scene, rect, radius, gradient, f);
      });
  // With a gradient the painter draws the whole fill; without, it glosses the plain colour.
  if (!p.fill_gradient) fill.node.background = p.fill;

  vistral_layout::Style track_style;
  track_style.size = {Dimension::length(track_width), Dimension::length(p.track_height)};
  track_style.flex_shrink = 0.0F;
  V track = V::make()
                .style(track_style)
                .background(p.track)
                .hover_background(p.track_hover)
                .radius(p.radius)
                .draggable(std::move(drag))
                .children(std::move(fill));

  vistral_layout::Style track_cell = cell(track_width);
  track_cell.justify_content = vistral_layout::flex::JustifyContent::Center;

  vistral_layout::Style row;
  row.size = {Dimension::percent(1.0F), Dimension::length(p.row_height)};
  row.gap.width = LengthPercentage::length(8.0F);
  row.align_items = AlignItems::Center;
  // aria_value must read value_text before the last cell moves it away.
  return V::make()
      .style(row)
      .role(vistral_compositor::Role::Slider)
      .aria_label(label)
      .aria_value(value_text)
      .children(V::make().style(cell(p.label_width)).text_aligned(std::string(label), 12.0F, p.label,
                                                                   vistral_text::TextAlign::Start),
                V::make().style(track_cell).children(std::move(track)),
                V::make().style(cell(p.value_width)).text_aligned(std::move(value_text), 12.0F, p.value,
                                                                  vistral_text::TextAlign::End))
      .node;
}

}  // namespace detail

}  // namespace vistral_widget_slider
