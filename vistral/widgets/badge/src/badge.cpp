/*
 * Builds two kinds of badge node, a coloured dot and a count pill, and the light painted over
 * their fills. The node builders work out size and colour from the kind and count, then attach a
 * shared painter. That painter later receives the laid-out rectangle and passes it to the matching
 * paint function. Since the rectangle is its one varying input, the highlight and sheen do not
 * depend on the badge's kind or count.
 */
#include "vistral_widget_badge/badge.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include "vistral_raster/scene.hpp"

namespace vistral_widget_badge {
namespace {

using vistral_compositor::AnyMsg;
using vistral_compositor::Callback;
using vistral_compositor::PaintSig;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Color;

// Badges carry no messages, so they are built once here for every message type.
using Built = vistral_compositor::View<AnyMsg>;

constexpr Color kCountText{248.0F / 255.0F, 248.0F / 255.0F, 250.0F / 255.0F, 1.0F};

// Written as positive comparisons, so a NaN side also counts as no area.
bool has_area(const vistral_layout::Rect& r) { return r.width > 0.0F && r.height > 0.0F; }

// The painters capture nothing: every badge shares one of each.
const Callback<PaintSig>& dot_painter() {
  // The static is initialised on the first call, and later calls return a reference to the same
  // callback.
  static const Callback<PaintSig> p = vistral_compositor::make_callback<PaintSig>(
      [](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
        paint_dot_highlight(scene, rect);
      });
  return p;
}

const Callback<PaintSig>& sheen_painter() {
  static const Callback<PaintSig> p = vistral_compositor::make_callback<PaintSig>(
      [](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
        paint_count_sheen(scene, rect);
      });
  return p;
}

}  // namespace

Color badge_color(BadgeKind kind) {
  std::size_t i = static_cast<std::size_t>(kind);
  // One index reads all three tables but is checked against the red one, so the tables must keep
  // the same length.
  if (i >= kBadgeRed.size()) i = static_cast<std::size_t>(BadgeKind::Neutral);
  return {kBadgeRed[i], kBadgeGreen[i], kBadgeBlue[i], 1.0F};
}

std::string count_badge_text(std::uint32_t count) { return count < 100 ? std::to_string(count) : "99+"; }

// The 10 equals the two 5 px side paddings in count_badge_node, so change them together. "42"
// gives 6.5 × 2 + 10 = 23.
float count_badge_width(const std::string& text) {
  // The text is ASCII digits and "+": one byte per character.
  return std::fmax(6.5F * static_cast<float>(text.size()) + 10.0F, 16.0F);
}

void paint_dot_highlight(vistral_raster::Scene& scene, const vistral_layout::Rect& rect) {
  if (!has_area(rect)) return;
  // An 8 px dot gets its spot at (4, 2.64) with radius 1.44; below about 5.6 px of width the 1 px
  // floor takes over.
  const vistral_raster::Circle spot{{static_cast<double>(rect.x + 0.5F * rect.width),
                                     static_cast<double>(rect.y + 0.33F * rect.height)},
                                    static_cast<double>(std::fmax(0.18F * rect.width, 1.0F))};
  scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(),
             vistral_raster::Brush{Color{1.0F, 1.0F, 1.0F, 90.0F / 255.0F}}, std::nullopt, spot);
}

void paint_count_sheen(vistral_raster::Scene& scene, const vistral_layout::Rect& rect) {
  if (!has_area(rect)) return;
  const double x = rect.x;
  const double y = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  // Half the shorter side caps the radius so the corners cannot overlap; a 23 × 16 pill gets the
  // full 8.
  const double r = std::fmin(8.0, 0.5 * std::fmin(w, h));
  vistral_raster::Gradient sheen;
  // The gradient ends at half height with zero alpha, so filling the whole box leaves its lower
  // half unchanged.
  sheen.kind = vistral_raster::LinearGradient{{x, y}, {x, y + 0.5 * h}};
  sheen.stops = {{0.0F, Color{1.0F, 1.0F, 1.0F, 35.0F / 255.0F}}, {1.0F, Color{1.0F, 1.0F, 1.0F, 0.0F}}};
  scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(), vistral_raster::Brush{sheen},
             std::nullopt,
             vistral_raster::RoundedRect{vistral_raster::Rect::from_origin_size(x, y, w, h),
                                         vistral_raster::RoundedRectRadii::all(r)});
}

vistral_compositor::ViewNode dot_badge_node(BadgeKind kind) {
  vistral_layout::Style s;
  s.size = {Dimension::length(8.0F), Dimension::length(8.0F)};
  // Keeps a crowded flex row from squeezing the dot out of round.
  s.flex_shrink = 0.0F;
  return Built::make().style(s).background(badge_color(kind)).radius(4.0).paint_with(dot_painter()).node;
}

vistral_compositor::ViewNode count_badge_node(std::uint32_t count, BadgeKind kind) {
  std::string text = count_badge_text(count);
  vistral_layout::Style s;
  // The width is measured here, before the text is moved into the node below.
  s.size = {Dimension::length(count_badge_width(text)), Dimension::length(16.0F)};
  s.padding.left = LengthPercentage::length(5.0F);
  s.padding.right = LengthPercentage::length(5.0F);
  s.flex_shrink = 0.0F;
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  // The label carries the full number, so 12345 shows as "99+" but is still announced exactly.
  return Built::make()
      .style(s)
      .background(badge_color(kind))
      .radius(8.0)
      .text(std::move(text), 10.0F, kCountText)
      .paint_with(sheen_painter())
      .role(vistral_compositor::Role::Status)
      .aria_label(std::to_string(count))
      .node;
}

}  // namespace vistral_widget_badge
