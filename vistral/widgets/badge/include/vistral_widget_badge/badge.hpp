#pragma once
// Two badges that mark an item with a state colour: a dot, and a pill with a count. Both are
// leaves without handlers; the views are built once in the library and only wrapped here for
// the caller's message type.
#include <array>
#include <cstdint>
#include <string>

#include "vistral_compositor/view.hpp"
#include "vistral_raster/paint.hpp"

namespace vistral_widget_badge {

// The state a badge shows, one byte.
enum class BadgeKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3, Neutral = 4 };

// The kinds' colours as three tables indexed by the kind: reds, greens, blues (alpha 1).
inline constexpr std::array<float, 5> kBadgeRed{60.0F / 255.0F, 70.0F / 255.0F, 220.0F / 255.0F,
                                                220.0F / 255.0F, 120.0F / 255.0F};
inline constexpr std::array<float, 5> kBadgeGreen{130.0F / 255.0F, 180.0F / 255.0F, 160.0F / 255.0F,
                                                  80.0F / 255.0F, 130.0F / 255.0F};
inline constexpr std::array<float, 5> kBadgeBlue{220.0F / 255.0F, 110.0F / 255.0F, 40.0F / 255.0F,
                                                 80.0F / 255.0F, 150.0F / 255.0F};

// The kind's colour at alpha 1; a byte that names no kind shows as Neutral.
vistral_raster::Color badge_color(BadgeKind kind);

// The pill's text: the count in decimal below 100, else "99+".
std::string count_badge_text(std::uint32_t count);
// The pill's width for that text: 6.5 per character + 10, at least 16.
float count_badge_width(const std::string& text);

// The highlight of the dot (a soft white spot a third of the way down) and the sheen of the pill
// (white fading out towards the middle), painted into the node's rectangle; nothing when the
// rectangle has no area.
void paint_dot_highlight(vistral_raster::Scene& scene, const vistral_layout::Rect& rect);
void paint_count_sheen(vistral_raster::Scene& scene, const vistral_layout::Rect& rect);

vistral_compositor::ViewNode dot_badge_node(BadgeKind kind);
vistral_compositor::ViewNode count_badge_node(std::uint32_t count, BadgeKind kind);

// An 8 × 8 dot in the kind's colour; no accessibility role.
template <class Msg>
vistral_compositor::View<Msg> dot_badge_view(BadgeKind kind) {
  return vistral_compositor::View<Msg>(dot_badge_node(kind));
}

// A 16-high pill with the count ("99+" from 100 on) in the kind's colour; role Status with the
// full count as its accessible label.
template <class Msg>
vistral_compositor::View<Msg> count_badge_view(std::uint32_t count, BadgeKind kind) {
  return vistral_compositor::View<Msg>(count_badge_node(count, kind));
}

}  // namespace vistral_widget_badge
