// The rail's painters and the pure pieces of its look and of reordering.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vistral_raster/scene.hpp"
#include "vistral_widget_dock_rail/dock_rail.hpp"

namespace vistral_widget_dock_rail {
namespace {

using vistral_raster::Point;

// A NaN width or height fails its comparison, so it counts as no area and the painters draw
// nothing for it.
bool has_area(const vistral_layout::Rect& r) { return r.width > 0.0F && r.height > 0.0F; }

void fill(vistral_raster::Scene& scene, const vistral_raster::Brush& brush, const vistral_raster::Shape& shape) {
  scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(), brush, std::nullopt, shape);
}

// A rectangle with fully rounded ends.
vistral_raster::RoundedRect capsule(double x, double y, double w, double h) {
  // Half the shorter side: 1.5 for a 3 × 40 track, 1 for a 3 × 2 bar.
  const double r = std::fmin(std::fabs(w / 2.0), std::fmin(w, h) / 2.0);
  return {vistral_raster::Rect::from_origin_size(x, y, w, h), vistral_raster::RoundedRectRadii::all(r)};
}

}  // namespace

BadgeShape badge_shape(std::uint8_t kind) {
  // Kind 2 has to be taken out before the low bit is read, or it would come out as a Count. After
  // it, 1 and 3 give a Dot, 0 and 4 a Count.
  if (kind == 2) return BadgeShape::None;
  return (kind & 1U) != 0 ? BadgeShape::Dot : BadgeShape::Count;
}

Color icon_colour(const DockRailPalette& palette, bool active, bool dimmed) {
  if (active) return palette.active_fg;
  const Color& idle = palette.idle_fg;
  if (!dimmed) return idle;
  const Color& on = palette.active_fg;
  constexpr float k = 0.42F;
  // Dimmed lies 42 % of the way from idle to active, channel by channel: 120 towards 110 gives
  // 115.8. The alpha stays the idle one.
  return {idle.r + k * (on.r - idle.r), idle.g + k * (on.g - idle.g), idle.b + k * (on.b - idle.b), idle.a};
}

std::optional<Color> indicator_colour(const DockRailPalette& palette, bool active, bool dimmed) {
  if (active) return palette.active_fg;
  if (!dimmed) return std::nullopt;
  Color c = palette.active_fg;
  c.a *= 0.42F;
  return c;
}

// The order is top-left, top-right, bottom-right, bottom-left. The row's background and its shine
// take the same array, so the shine keeps to the highlight's outline.
std::array<double, 4> highlight_corner_radii(bool side) {
  // Square where the indicator sits: the left edge for side false, the right one for true.
  return side ? std::array<double, 4>{8.0, 0.0, 0.0, 8.0} : std::array<double, 4>{0.0, 8.0, 8.0, 0.0};
}

std::vector<std::uint64_t> mover_grupo(std::span<const std::uint64_t> keys, std::uint64_t moved,
                                       std::uint64_t target) {
  std::vector<std::uint64_t> out(keys.begin(), keys.end());
  if (moved == target) return out;
  const auto from = std::find(out.begin(), out.end(), moved);
  const auto to = std::find(out.begin(), out.end(), target);
  if (from == out.end() || to == out.end()) return out;
  // The index is taken before the erase, which invalidates `to`. The moved key ends at the
  // target's old index: after the target when moving down ({10, 20, 30, 40}, 10 onto 30, gives
  // {20, 30, 10, 40}), before it when moving up (40 onto 20 gives {10, 40, 20, 30}).
  const auto at = to - out.begin();
  out.erase(from);
  out.insert(out.begin() + at, moved);
  return out;
}

float level_bar_height(float h, float amount) {
  // NaN needs its own case because std::clamp would hand it back. A zero level still shows 2 px,
  // but the bar does not outgrow a strip shorter than that.
  const float a = std::isnan(amount) ? 0.0F : std::clamp(amount, 0.0F, 1.0F);
  return std::fmin(h, std::fmax(a * h, 2.0F));
}

void paint_level_bar(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, float amount, Color colour) {
  if (!has_area(rect)) return;
  const double x = rect.x;
  const double y = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  Color track = colour;
  track.a *= 0.16F;
  fill(scene, track, capsule(x, y, w, h));
  const double bar = level_bar_height(rect.height, amount);
  fill(scene, colour, capsule(x, y + h - bar, w, bar));
}

std::optional<ShineBand> shine_band(const vistral_layout::Rect& rect, double phase) {
  if (!has_area(rect) || !std::isfinite(phase)) return std::nullopt;
  // The phase repeats every 6 units and the band crosses in the first 0.9. Phase 0.45 gives p =
  // 0.5, the sine's peak, and alpha 70.
  double t = std::fmod(phase, 6.0);
  // fmod keeps the sign of the phase: -5.55 becomes 0.45.
  if (t < 0.0) t += 6.0;
  const double p = t / 0.9;
  if (p >= 1.0) return std::nullopt;
  const double strength = std::clamp(std::sin(std::numbers::pi * p), 0.0, 1.0) * 70.0;
  const auto alpha = static_cast<std::uint8_t>(std::clamp(strength, 0.0, 255.0));
  if (alpha == 0) return std::nullopt;

  const double x = rect.x;
  const double y = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  // For a 46 × 42 row l is 48.4 and the travel 142.8 × 138.8, so at p = 0.5 the centre is at (23,
  // 21), the middle of the row.
  const double l = 0.55 * (w + h);
  // The band's centre travels from beyond the top-left corner to beyond the bottom-right one.
  const double mx = w + 2.0 * l;
  const double my = h + 2.0 * l;
  const double ox = x - l + p * mx;
  const double oy = y - l + p * my;
  const double len = std::fmax(std::hypot(mx, my), 1.0);
  const double dx = mx / len;
  const double dy = my / len;
  // The gradient line is l long, lies along the travel and is centred on (ox, oy).
  return ShineBand{alpha, Point{ox - 0.5 * l * dx, oy - 0.5 * l * dy}, Point{ox + 0.5 * l * dx, oy + 0.5 * l * dy}};
}

void paint_shine(vistral_raster::Scene& scene, const vistral_layout::Rect& rect,
                 const std::array<double, 4>& corner_radii, double phase) {
  const std::optional<ShineBand> band = shine_band(rect, phase);
  if (!band) return;
  const double half = std::fmin(rect.width, rect.height) / 2.0;
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double m = std::fabs(corner_radii[i]);
    // Radii are held to half the shorter side, and NaN becomes a square corner.
    r[i] = std::isnan(m) ? 0.0 : std::fmin(m, half);
  }
  vistral_raster::Gradient g;
  g.kind = vistral_raster::LinearGradient{band->from, band->to};
  const Color clear{1.0F, 1.0F, 1.0F, 0.0F};
  g.stops = {{0.0F, clear}, {0.5F, Color{1.0F, 1.0F, 1.0F, static_cast<float>(band->alpha) / 255.0F}}, {1.0F, clear}};
  fill(scene, g,
       vistral_raster::RoundedRect{vistral_raster::Rect::from_origin_size(rect.x, rect.y, rect.width, rect.height),
                                   vistral_raster::RoundedRectRadii{r[0], r[1], r[2], r[3]}});
}

// The rect gives only the centre; the triangle's size is fixed. Open points down, closed points
// right, with the same measures turned a quarter.
void paint_chevron(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, bool open, Color colour) {
  if (!has_area(rect)) return;
  const double cx = static_cast<double>(rect.x) + static_cast<double>(rect.width) / 2.0;
  const double cy = static_cast<double>(rect.y) + static_cast<double>(rect.height) / 2.0;
  vistral_raster::BezPath tri;
  if (open) {
    tri.move_to({cx - 3.4, cy - 1.87});
    tri.line_to({cx + 3.4, cy - 1.87});
    tri.line_to({cx, cy + 2.89});
  } else {
    tri.move_to({cx - 1.87, cy - 3.4});
    tri.line_to({cx + 2.89, cy});
    tri.line_to({cx - 1.87, cy + 3.4});
  }
  tri.close_path();
  fill(scene, colour, tri);
}

}  // namespace vistral_widget_dock_rail
