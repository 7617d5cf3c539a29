/*
 * Builds the views that the tests draw and inspect, and turns a compositor colour into the bytes
 * expected in a picture. Both views fill the window and place their parts at fixed boxes, so a
 * test can use the same box constants to know where to click, sample a pixel or compare extents.
 * The views keep no state: what changes comes in as an argument.
 */
#include "vistral_ui_testing/scene.hpp"

#include <cmath>

namespace vistral_ui_testing::scene {

namespace {
vistral_layout::Style place(const Box& b) { return at(b.x, b.y, b.w, b.h); }
}  // namespace

FakeView standard_view() {
  return FakeView::make()
      .style(fill())
      .background(kBackground)
      .children(FakeView::make().style(place(kFilled)).background(kFilledColour),
                FakeView::make()
                    .style(place(kRounded))
                    .background(kRoundedFill)
                    .radius(kRoundedRadius)
                    .border(kBorderWidth, kBorderColour),
                FakeView::make().style(place(kLabel)).text(kLabelText, kLabelSize, kLabelColour));
}

// Playing changes the first button's label from "play" to "stop" and the status text. The button's
// message and focus id stay the same, so a client sees one control renamed, not another control.
FakeView accessible_view(bool playing) {
  namespace vc = vistral_compositor;
  const vc::Color ink{1.0F, 1.0F, 1.0F, 1.0F};
  const vc::Color bar{0.18F, 0.20F, 0.26F, 1.0F};
  const vc::Color button{0.25F, 0.35F, 0.60F, 1.0F};
  // Children are placed in their parent: window boxes less the parent's corner.
  const auto inside = [](const Box& b, const Box& parent) {
    // The boxes are in window coordinates: one at x 110 in a bar at x 100 is placed at 10.
    return at(b.x - parent.x, b.y - parent.y, b.w, b.h);
  };
  const auto menu = [&](const Box& b, const char* title) {
    // The message name is built from the title, "menu-Archivo" for instance. Without a focus id
    // the item offers a click action but no focus action.
    return FakeView::make().style(inside(b, kMenuBar)).role(vc::Role::MenuItem).text(title, 14.0F, ink).on_click(
        FakeMsg{std::string("menu-") + title, 0});
  };
  // The label is given twice: as the accessible name of the button and as the text drawn by a
  // child that fills it.
  const auto tool = [&](const Box& b, const char* label, FakeMsg msg, std::uint64_t focus) {
    return FakeView::make()
        .style(inside(b, kToolbar))
        .background(button)
        .role(vc::Role::Button)
        .aria_label(label)
        .focus_id(focus)
        .on_click(std::move(msg))
        .children(FakeView::make().style(fill()).text(label, 14.0F, ink));
  };
  return FakeView::make()
      .style(fill())
      .background(kBackground)
      .children(
          FakeView::make().style(place(kMenuBar)).background(bar).role(vc::Role::MenuBar).children(
              menu(kMenuArchivo, "Archivo"), menu(kMenuEditar, "Editar")),
          FakeView::make().style(place(kToolbar)).background(bar).role(vc::Role::Toolbar).children(
              tool(kPlay, playing ? "stop" : "play", FakeMsg{"play", 1}, 1),
              tool(kGrabar, "grabar", FakeMsg{"grabar", 0}, 2)),
          FakeView::make().style(place(kEstado)).role(vc::Role::Status).text(playing ? kEstadoSonando : kEstadoParado,
                                                                             16.0F, ink),
          FakeView::make().style(place(kVolumen)).role(vc::Role::Slider).aria_label("volumen").aria_value("80 %"));
}

Rgba pixel_of(const vistral_compositor::Color& c) {
  // Clamping comes before the conversion, so 1.5 gives 255 and -1 gives 0; NaN gives 0 too,
  // because fmax returns its other argument. Rounding is to the nearest: 0.25 * 255 = 63.75 gives
  // 64.
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0F), 1.0F) * 255.0F)); };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

}  // namespace vistral_ui_testing::scene
