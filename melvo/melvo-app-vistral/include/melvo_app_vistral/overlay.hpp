#pragma once
// The layers over the main window, bottom first: the selection context menu or the menu bar's
// drop-down, the side panels' layout popups, toasts, the voice-recording meter, the streamed
// language-model text and the five dialogs. Present layers are combined into one view.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include <vistral_compositor/view.hpp>
#include <vistral_layout/layout.hpp>
#include <vistral_raster/paint.hpp>
#include <vistral_theme/theme.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::capas {

using View = vistral_compositor::View<msg::Msg>;

inline constexpr std::size_t kCapas = 11;
using Capas = std::array<std::optional<View>, kCapas>;

// Every layer of the state at its index (absent ones empty).
Capas capas(const appmodel::Model& state);

// None → absent; one → that layer itself; more → one 100 % × 100 % row holding them in order.
std::optional<View> combinar(Capas capas);

// The recording time as minutes, a colon and two-digit seconds ("1:05"); negative and
// not-a-number seconds count as 0.
std::string reloj(float seconds);

// The meter's fill: red above 0.9, amber above 0.6, else the accent.
vistral_raster::Color color_nivel(float level, const vistral_theme::Theme& theme);

// The toast stack's box for n toasts in a window of that size.
vistral_layout::Rect caja_toasts(std::size_t n, std::pair<float, float> ventana);

}  // namespace melvo_app_vistral::capas
