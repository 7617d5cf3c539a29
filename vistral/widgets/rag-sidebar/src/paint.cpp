// The side panel's painters: the sheen of its bars and card, the halo behind the drawer's options
// icon, and the dotted line of the rail's options button.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "base/num.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_rag_sidebar/drawer.hpp"
#include "vistral_widget_rag_sidebar/unified.hpp"

namespace vistral_widget_rag_sidebar {

namespace {

using vistral_raster::Affine;
using vistral_raster::Brush;
using vistral_raster::FillRule;

// A NaN width or height fails both comparisons, so it counts as no area and the painters below
// skip it.
bool has_area(const vistral_layout::Rect& r) { return r.width > 0.0F && r.height > 0.0F; }

Color white(float alpha) { return Color{1.0F, 1.0F, 1.0F, alpha}; }

}  // namespace

// One vertical gradient gives the whole sheen: white at `top_alpha` fades to nothing at
// mid-height, then black grows to `bottom_alpha` at the lower edge. Both alphas run from 0 to 255.
void paint_sheen(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius,
                 std::uint8_t top_alpha, std::uint8_t bottom_alpha) {
  if (!has_area(rect)) return;
  const double x = rect.x;
  const double y = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  // The sign of the radius is dropped and its size held to half the shorter side, so opposite
  // corners never overlap: 10 on a 100 × 12 bar becomes 6.
  const double r = std::fmin(std::fabs(radius), 0.5 * std::fmin(w, h));
  vistral_raster::Gradient g;
  g.kind = vistral_raster::LinearGradient{{x, y}, {x, y + h}};
  g.stops = {{0.0F, white(static_cast<float>(top_alpha) / 255.0F)},
             {0.5F, white(0.0F)},
             {1.0F, Color{0.0F, 0.0F, 0.0F, static_cast<float>(bottom_alpha) / 255.0F}}};
  scene.fill(FillRule::NonZero, Affine::identity(), Brush{std::move(g)}, std::nullopt,
             vistral_raster::RoundedRect{{x, y, x + w, y + h}, vistral_raster::RoundedRectRadii::all(r)});
}

// Gives no halo for a rectangle without area or a phase that is NaN or infinite, so the sine below
// always gets a finite number.
std::optional<PulseHalo> pulse_halo(const vistral_layout::Rect& rect, double phase) {
  if (!has_area(rect) || !std::isfinite(phase)) return std::nullopt;
  // `c` swings between 0.35 and 0.75, once every 2 units of phase, and drives size and opacity
  // together. In a 22 × 22 box the radius runs from 3.85 to 8.25 and the alpha from 31 to 67.
  const double c = 0.55 + 0.2 * std::sin(std::numbers::pi * phase);
  const double side = std::fmin(rect.width, rect.height);
  PulseHalo h;
  h.centre = {rect.x + 0.5 * static_cast<double>(rect.width), rect.y + 0.5 * static_cast<double>(rect.height)};
  h.radius = std::fabs(side * 0.5 * c);
  h.alpha = base::sat_cast<std::uint8_t>(std::trunc(std::clamp(90.0 * c, 0.0, 255.0)));
  return h;
}

void paint_pulse_halo(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double phase, Color colour) {
  const std::optional<PulseHalo> h = pulse_halo(rect, phase);
  if (!h) return;
  // The halo's alpha replaces the colour's own.
  const Color fill{colour.r, colour.g, colour.b, static_cast<float>(h->alpha) / 255.0F};
  scene.fill(FillRule::NonZero, Affine::identity(), Brush{fill}, std::nullopt,
             vistral_raster::Circle{h->centre, h->radius});
}

namespace unified {

std::vector<float> dotted_line_dots(const vistral_layout::Rect& rect) {
  std::vector<float> out;
  if (!has_area(rect)) return out;
  const double left = rect.x;
  const double right = left + static_cast<double>(rect.width);
  // The first dot needs left + 6 to left + 8, so a width of 14 is the least that holds one. Past
  // this check the count below is at least 1 and finite.
  if (!std::isfinite(right) || right - 6.0 < left + 8.0) return out;
  // A dot starts at left + 6 + 5 i and must end by right − 6. Counted rather than stepped, so a
  // long line gathers no drift; a line longer than any window is cut.
  constexpr double kMaxDots = 65536.0;
  // For a width of 46 at x = 0: floor(32 / 5) + 1 = 7 dots, from 6 to 36. The last ends at 38; an
  // eighth would end at 43, past the limit of 40.
  const double count = std::fmin(std::floor((right - 8.0 - (left + 6.0)) / 5.0) + 1.0, kMaxDots);
  out.reserve(static_cast<std::size_t>(count));
  for (double i = 0.0; i < count; i += 1.0) out.push_back(static_cast<float>(left + 6.0 + 5.0 * i));
  return out;
}

void paint_dotted_line(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, Color colour) {
  const double cy = rect.y + 0.5 * static_cast<double>(rect.height);
  for (const float x : dotted_line_dots(rect)) {
    // A corner radius of 1 on a 2 × 2 square makes each dot round.
    scene.fill(FillRule::NonZero, Affine::identity(), Brush{colour}, std::nullopt,
               vistral_raster::RoundedRect{{x, cy - 1.0, x + 2.0, cy + 1.0}, vistral_raster::RoundedRectRadii::all(1.0)});
  }
}

}  // namespace unified

}  // namespace vistral_widget_rag_sidebar
