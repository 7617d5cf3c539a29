#pragma once
// The view of a one-line text field: a rounded box with the text or a placeholder, the selection
// band and the caret while focused, horizontal scrolling that keeps the caret visible, and pointer
// handlers that report TextInputEvents as the caller's messages.
//
//   build_input<Msg>(form.prompt, "describe la pieza…", true, palette,
//                    InputHook<Msg>::map([](const TextInputEvent& e) { return Msg::GenesisInput{e}; }))
//
// Keys do not pass through the view: the caller routes them to the state.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "vistral_compositor/view.hpp"
#include "vistral_widget_text_input/state.hpp"

namespace vistral_widget_text_input {

using vistral_compositor::Color;

struct TextInputPalette {
  Color bg{16.0F / 255.0F, 20.0F / 255.0F, 28.0F / 255.0F, 1.0F};             // inner box, not focused
  Color bg_focus{20.0F / 255.0F, 26.0F / 255.0F, 38.0F / 255.0F, 1.0F};       // inner box, focused
  Color border{46.0F / 255.0F, 54.0F / 255.0F, 70.0F / 255.0F, 1.0F};         // outer fill, not focused
  Color border_focus{110.0F / 255.0F, 140.0F / 255.0F, 220.0F / 255.0F, 1.0F};// outer fill, focused
  Color text{214.0F / 255.0F, 222.0F / 255.0F, 232.0F / 255.0F, 1.0F};
  Color placeholder{95.0F / 255.0F, 105.0F / 255.0F, 122.0F / 255.0F, 1.0F};
  Color caret{214.0F / 255.0F, 222.0F / 255.0F, 232.0F / 255.0F, 1.0F};
  Color selection{58.0F / 255.0F, 78.0F / 255.0F, 128.0F / 255.0F, 1.0F};    // drawn at alpha 0.4
  double shadow_blur = 4.0;
  std::uint8_t shadow_alpha = 44;  // out of 255
  double shadow_dy = 1.5;
  float radius = 8.0F;  // outer box; the inner box takes radius − 1
  bool show_caret = true;
  bool raised = true;  // gloss and drop shadow

  static TextInputPalette defaults() { return {}; }
};

// The gloss's top opacity over an inner background: min(0.06 + 0.1 (1 − L), 0.18), L the
// background's luminance 0.2126 R + 0.7152 G + 0.0722 B.
float gloss_alpha(const Color& inner_background);
// The drop shadow of the outer box: black at shadow_alpha / 255 (+ 16 when focused, at most 255),
// blur × 1.5 when focused, offset (0, shadow_dy), spread −1.
vistral_compositor::Shadow input_shadow(const TextInputPalette& palette, bool focused);

// Fills the rounded rectangle of a node (radius min(|radius|, half its shorter side)) with a
// vertical gradient: white at `alpha`, clear at the middle, black at 20/255 at the bottom.
// Nothing for a rectangle without positive width and height.
void paint_input_gloss(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius, float alpha);

// What the caret and selection painter holds of a frame.
struct CaretPaint {
  std::string display;                 // the text as shown
  std::size_t caret = 0;               // characters before the caret
  std::optional<std::pair<std::size_t, std::size_t>> selection;  // ordered, not empty
  std::shared_ptr<float> box_width;    // written with the inner box's width at every paint
  float scroll = 0.0F;
  Color selection_colour;              // alpha already 0.4
  Color caret_colour;
  bool show_caret = true;
};
// The selection band (16 px high, centred) and the caret (1.5 × 16 px), both kept between
// rect.x + 10 and rect.x + rect.width − 10. Stores the width first; draws nothing when the box
// is narrower than 20 px.
void paint_caret_and_selection(vistral_raster::Scene& scene, vistral_text::Typesetter& ts,
                               const vistral_layout::Rect& rect, const CaretPaint& p);

// The type-erased event sink the view's handlers share.
using EventSink = vistral_compositor::Callback<vistral_compositor::AnyMsg(const TextInputEvent&)>;

namespace detail {
// The field without handlers: outer box, inner box with its painters, text leaf, semantics and
// the text cursor.
vistral_compositor::ViewNode input_node(const TextInputState& state, std::string_view placeholder, bool focused,
                                        const TextInputPalette& palette);
// Click with position, drag with press point and right click in window coordinates, each
// turned into an event and handed to the sink.
void attach_events(vistral_compositor::ViewNode& outer, const EventSink& sink);
}  // namespace detail

// How the caller receives the field's events.
template <class Msg>
struct InputHook {
  // A click sends a copy of the message; drags and right clicks report nothing.
  struct Send {
    Msg message;
  };
  // Every click, drag report, drag end and right click becomes a message through f.
  struct Map {
    std::shared_ptr<const std::function<Msg(const TextInputEvent&)>> f;
  };
  std::variant<Send, Map> value;

  static InputHook send(Msg message) { return InputHook{Send{std::move(message)}}; }
  template <class F>
    requires std::is_invocable_r_v<Msg, const F&, const TextInputEvent&>
  static InputHook map(F f) {
    return InputHook{Map{std::make_shared<const std::function<Msg(const TextInputEvent&)>>(std::move(f))}};
  }
};

template <class Msg>
vistral_compositor::View<Msg> build_input(const TextInputState& state, std::string_view placeholder, bool focused,
                                          const TextInputPalette& palette, InputHook<Msg> hook) {
  vistral_compositor::ViewNode outer = detail::input_node(state, placeholder, focused, palette);
  if (auto* send = std::get_if<typename InputHook<Msg>::Send>(&hook.value)) {
    outer.on_click.emplace(std::move(send->message));
  } else if (auto* map = std::get_if<typename InputHook<Msg>::Map>(&hook.value); map != nullptr && map->f) {
    detail::attach_events(outer, vistral_compositor::make_callback<vistral_compositor::AnyMsg(const TextInputEvent&)>(
                                     [f = std::move(map->f)](const TextInputEvent& e) {
                                       return vistral_compositor::AnyMsg((*f)(e));
                                     }));
  }
  return vistral_compositor::View<Msg>(std::move(outer));
}

// build_input with the hook Map of a plain function (a message constructor).
template <class Msg, class F>
  requires std::is_invocable_r_v<Msg, const F&, const TextInputEvent&>
vistral_compositor::View<Msg> text_input_view_full(const TextInputState& state, std::string_view placeholder,
                                                   bool focused, const TextInputPalette& palette, F f) {
  return build_input<Msg>(state, placeholder, focused, palette, InputHook<Msg>::map(std::move(f)));
}

}  // namespace vistral_widget_text_input
