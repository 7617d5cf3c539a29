#pragma once
// A labelled horizontal slider row: a fixed-width label, a track whose filled part follows the
// value, and the value as text. Dragging on the track sends, for every pointer movement, the
// caller's message built from the change of value that movement stands for:
//
//   slider_view<Msg>("vol", track.volume, 0.0F, 1.5F, palette,
//                    [i](float change) { return Msg::Edit{4, change, i}; })
//
// The caller adds each change to its value (and clamps it to the range), so a drag moves the value
// by exactly as much as the pointer moved along the track.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vistral_compositor/view.hpp"

namespace vistral_widget_slider {

using vistral_compositor::Color;

struct SliderPalette {
  Color track{36.0F / 255.0F, 42.0F / 255.0F, 56.0F / 255.0F, 1.0F};         // track background
  Color fill{110.0F / 255.0F, 140.0F / 255.0F, 220.0F / 255.0F, 1.0F};       // filled part
  Color track_hover{54.0F / 255.0F, 64.0F / 255.0F, 86.0F / 255.0F, 1.0F};   // track under the pointer
  Color label{140.0F / 255.0F, 152.0F / 255.0F, 170.0F / 255.0F, 1.0F};      // label text
  Color value{214.0F / 255.0F, 222.0F / 255.0F, 232.0F / 255.0F, 1.0F};      // value text
  double radius = 5.0;         // corners of track and fill
  float row_height = 26.0F;    // px
  float label_width = 80.0F;   // px
  float value_width = 56.0F;   // px
  float track_width = 120.0F;  // px; values below 1 count as 1
  float track_height = 12.0F;  // px
  // When set, the filled part shows this gradient across the whole track instead of `fill`.
  std::optional<std::array<Color, 4>> fill_gradient;

  // The palette every field above describes.
  static SliderPalette defaults() { return {}; }
};

// The 32-bit float epsilon, the smallest range the fill and position helpers divide by.
inline constexpr float kEpsilon = 1.1920929e-7F;

// |x| ≥ 1000: no decimals ("1234"); 10 ≤ |x| < 1000: one decimal ("123.4"); otherwise two decimals
// with the sign always written ("+9.99", "-0.50", "+0.00"). Rounding as printf does; NaN is "NaN".
std::string format_value(float x);
// value + step × steps clamped to the interval between the smaller and the larger bound; a NaN
// bound is ignored (the other serves as both); with both NaN the sum is returned unclamped.
float step_value(float value, float min, float max, float step, std::int32_t steps);
// min + (max − min) × clamp(x / max(width, ε), 0, 1).
float value_at_x(float x, float width, float min, float max);
// The value under the pointer after moving dx from a press at start_x.
float valor_de_gesto(float start_x, float dx, float width, float min, float max);
// The filled fraction: clamp((value − min) / max(max − min, ε), 0, 1).
float fill_fraction(float value, float min, float max);
// The change of value a horizontal pointer movement dx along the track stands for:
// dx × (max − min) / max(track_width, 1).
float drag_change(float dx, float min, float max, float track_width);

// The fill's painter: a sheen over the top half of the fill (white 40/255), or, with a gradient,
// the four colours spread over the whole track (the fill being `fraction` of it) under a sheen of
// 34/255. Nothing for a rectangle without positive width and height.
void paint_fill(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius,
                const std::optional<std::array<Color, 4>>& gradient, float fraction);

namespace detail {
using DragCallback = vistral_compositor::Callback<vistral_compositor::DragSig>;
// The row with `drag` on its track.
vistral_compositor::ViewNode slider_node(std::string_view label, float value, float min, float max,
                                         const SliderPalette& palette, DragCallback drag);
}  // namespace detail

// The row: label, track (with the fill) and value text; role Slider, the label and the value text
// as its accessible name and value. `make_message` turns a change of value into a message.
template <class Msg, class Ctor>
  requires std::is_invocable_v<const Ctor&, float> &&
           std::is_convertible_v<std::invoke_result_t<const Ctor&, float>, Msg>
vistral_compositor::View<Msg> slider_view(std::string_view label, float value, float min, float max,
                                          const SliderPalette& palette, Ctor make_message) {
  auto drag = vistral_compositor::typed_callback<vistral_compositor::DragSig, Msg>(
      [make_message = std::move(make_message), min, max, width = palette.track_width](
          std::uint8_t phase, float dx, float) -> std::optional<Msg> {
        // Each movement carries its own change, never a total since the press; the end carries none.
        if (phase != 0) return std::nullopt;
        return Msg(std::invoke(make_message, drag_change(dx, min, max, width)));
      });
  return vistral_compositor::View<Msg>(detail::slider_node(label, value, min, max, palette, std::move(drag)));
}

}  // namespace vistral_widget_slider
