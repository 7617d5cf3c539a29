#pragma once
// The on/off switch: a pill-shaped track whose colour runs from the off colour to the on colour,
// and a round knob sliding from the left end to the right end. It is drawn from a progress value
// (0 off, 1 on) rather than a flag, so a caller can animate a change by passing values between.
//
//   switch_view(track.muted ? 1.0F : 0.0F, Msg::ToggleMute{i}, palette)
#include "vistral_compositor/view.hpp"

namespace vistral_widget_switch {

using vistral_compositor::Color;

struct SwitchPalette {
  Color off;   // track colour at progress 0
  Color on;    // track colour at progress 1
  Color knob;  // fill of the knob
};

// The progress the switch draws: clamped to 0..1, NaN counting as 0.
float clamp_progress(float progress);
// off + t × (on − off), per component, alpha included.
Color track_colour(const SwitchPalette& palette, float t);

// A gloss over the top half of a rounded box: a vertical gradient from white at `top_alpha` on
// the top edge to transparent at mid-height (and below), inside the rectangle rounded with
// min(|radius|, half its smaller side). Nothing for a rectangle without positive width and height.
inline constexpr float kSheenAlpha = 28.0F / 255.0F;
void paint_top_sheen(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius,
                     float top_alpha = kSheenAlpha);
// A painter calling paint_top_sheen with these values; the usual radii (11 for the track, 2 for
// a segment) at the usual alpha share one painter.
vistral_compositor::Callback<vistral_compositor::PaintSig> top_sheen_painter(double radius,
                                                                             float top_alpha = kSheenAlpha);

// The knob's highlight: a white dot at alpha 70/255 centred at (x + 0.5 w, y + 0.32 h) with radius
// max(0.18 w, 1). Nothing for a rectangle without positive width and height.
void paint_knob_dot(vistral_raster::Scene& scene, const vistral_layout::Rect& rect);

namespace detail {
// The whole switch but its click: the track with its sheen and semantics, the knob as its child.
vistral_compositor::ViewNode switch_node(float progress, const SwitchPalette& palette);
}  // namespace detail

// Track 40 × 22 (radius 11) with the knob 18 × 18 at left 2 + 18 t, top 2; role Button, pressed
// from t = 0.5 on, no accessible label; a click sends `message`.
template <class Msg>
vistral_compositor::View<Msg> switch_view(float progress, Msg message, const SwitchPalette& palette) {
  return vistral_compositor::View<Msg>(detail::switch_node(progress, palette)).on_click(std::move(message));
}

}  // namespace vistral_widget_switch
