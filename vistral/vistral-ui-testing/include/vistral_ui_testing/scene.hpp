#pragma once
// The fake application's standard frame: a coloured background, a filled box, a rounded box with
// a border and a text label, at fixed places of the 1200 × 640 window, so a test can probe the
// pixels of a real window for each of them.
#include "vistral_compositor/view.hpp"
#include "vistral_ui_testing/fake_app.hpp"
#include "vistral_ui_testing/support.hpp"

namespace vistral_ui_testing::scene {

struct Box {
  float x = 0.0F;
  float y = 0.0F;
  float w = 0.0F;
  float h = 0.0F;
};

inline constexpr vistral_compositor::Color kBackground{0.10F, 0.12F, 0.18F, 1.0F};
inline constexpr Box kFilled{100.0F, 100.0F, 220.0F, 140.0F};
inline constexpr vistral_compositor::Color kFilledColour{0.95F, 0.55F, 0.10F, 1.0F};
inline constexpr Box kRounded{420.0F, 100.0F, 260.0F, 160.0F};
inline constexpr double kRoundedRadius = 24.0;
inline constexpr vistral_compositor::Color kRoundedFill{0.20F, 0.30F, 0.55F, 1.0F};
inline constexpr double kBorderWidth = 6.0;
inline constexpr vistral_compositor::Color kBorderColour{0.30F, 0.85F, 0.40F, 1.0F};
inline constexpr Box kLabel{100.0F, 320.0F, 520.0F, 80.0F};
inline constexpr const char* kLabelText = "vistral fake app";
inline constexpr float kLabelSize = 40.0F;
inline constexpr vistral_compositor::Color kLabelColour{1.0F, 1.0F, 1.0F, 1.0F};

FakeView standard_view();

// A frame an assistive tool can read: a menu bar with two menu titles, a toolbar with a play
// button (labelled "stop" while playing) and a record button, both reachable with Tab, a status
// line saying whether it plays, and a volume slider. Boxes are in window coordinates. The
// messages are "play" (value 1) and "grabar"; playing is an odd count of "play".
inline constexpr Box kMenuBar{0.0F, 0.0F, 1200.0F, 30.0F};
inline constexpr Box kMenuArchivo{10.0F, 3.0F, 90.0F, 24.0F};
inline constexpr Box kMenuEditar{110.0F, 3.0F, 90.0F, 24.0F};
inline constexpr Box kToolbar{0.0F, 30.0F, 1200.0F, 40.0F};
inline constexpr Box kPlay{10.0F, 35.0F, 80.0F, 30.0F};
inline constexpr Box kGrabar{100.0F, 35.0F, 80.0F, 30.0F};
inline constexpr Box kEstado{10.0F, 80.0F, 400.0F, 30.0F};
inline constexpr Box kVolumen{10.0F, 120.0F, 300.0F, 30.0F};
inline constexpr const char* kEstadoParado = "detenido";
inline constexpr const char* kEstadoSonando = "reproduciendo";
FakeView accessible_view(bool playing);

// A colour as the 8-bit pixel a window shows for it.
Rgba pixel_of(const vistral_compositor::Color& c);

}  // namespace vistral_ui_testing::scene
