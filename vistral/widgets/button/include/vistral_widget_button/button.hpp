#pragma once
// The push button: a rounded, filled box with a label, a thin border and a soft shadow whose
// colours follow from the background, a gloss painted over the fill, and a click that sends the
// caller's message. `button_view` fills its parent's width at 30 px; `button_styled` takes the
// caller's layout style as it is.
//
//   button_view("Guardar", palette, Msg::Save{})
#include <optional>
#include <string_view>
#include <utility>

#include "vistral_compositor/view.hpp"

namespace vistral_widget_button {

using vistral_compositor::Color;
using vistral_text::TextAlign;

struct ButtonPalette {
  Color background;     // fill
  Color hover;          // fill while the pointer is over the button
  Color text;           // label colour
  double radius = 0.0;  // corner radius of fill, border, shadow and gloss
};

// What follows from a background colour, in 32-bit floats on the stored components (no gamma).
struct ButtonLook {
  float luminance = 0.0F;  // 0.2126 R + 0.7152 G + 0.0722 B
  bool dark = false;       // luminance below 0.5 (exactly 0.5 is light)
  Color border;            // 16 % of the way to white when dark, 14 % to black when light
  float top_alpha = 0.0F;  // the gloss's top sheen: min(0.12 (1 − L) + 0.10, 0.22)
  float line_alpha = 0.0F; // the highlight line: min(0.20 (1 − L) + 0.22, 0.50)
};
ButtonLook button_look(const Color& background);

// Black at alpha 38/255, blur 5, offset (0, 1.5), spread −1.
vistral_compositor::Shadow button_shadow();
// The style of `button_view`: 100 % wide, 30 px high, padding 10 left and right, content centred.
vistral_layout::Style button_view_style();

// Where the gloss goes in a node rectangle: the rounded box the gradient fills and the highlight
// line near its top edge, in 64-bit floats. None when the rectangle has no positive width and
// height; no line when the box is too narrow for one.
struct GlossGeometry {
  vistral_raster::RoundedRect box;
  std::optional<vistral_raster::RoundedRect> line;
};
std::optional<GlossGeometry> gloss_geometry(const vistral_layout::Rect& rect, double radius);

// The gloss over a button's fill: a vertical gradient (white at the top alpha, clear at the
// middle, black at 26/255 at the bottom) over the rounded box, then the white highlight line.
void paint_gloss(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius,
                 const ButtonLook& look);
vistral_compositor::Callback<vistral_compositor::PaintSig> gloss_painter(const ButtonPalette& palette);

namespace detail {
// The button without its click and cursor: container, shadow, border, gloss, text, semantics.
vistral_compositor::ViewNode button_node(std::string_view label, const vistral_layout::Style& style,
                                         TextAlign align, const ButtonPalette& palette);
}  // namespace detail

// The button in the caller's style; `align` places the label inside the box only. The label is
// copied (an owned string and a view of one behave the same).
template <class Msg>
vistral_compositor::View<Msg> button_styled(std::string_view label, const vistral_layout::Style& style,
                                            TextAlign align, const ButtonPalette& palette, Msg message) {
  return vistral_compositor::View<Msg>(detail::button_node(label, style, align, palette))
      .on_click(std::move(message))
      .cursor(vistral_compositor::CursorShape::Pointer);
}

// The standard button: `button_view_style()` with the label centred.
template <class Msg>
vistral_compositor::View<Msg> button_view(std::string_view label, const ButtonPalette& palette, Msg message) {
  return button_styled<Msg>(label, button_view_style(), TextAlign::Center, palette, std::move(message));
}

}  // namespace vistral_widget_button
