#pragma once
// The main window's view: the menu titles, the toolbar and the body with the centre view the state
// asks for (chord panel, overview, recording keyboard, wave editor or the piano roll with its side
// panels). The body slides in whenever the centre view or the active project changes.
#include <chrono>
#include <cstdint>

#include <vistral_compositor/view.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/msg.hpp"
#include "melvo_app_vistral/paint.hpp"

namespace melvo_app_vistral::raiz {

using View = vistral_compositor::View<msg::Msg>;

// Keys of the body's slide-in, before the active project's index is added.
inline constexpr std::uint64_t kClaveAcordes = 4'000'000;
inline constexpr std::uint64_t kClaveOverview = 1'000'000;
inline constexpr std::uint64_t kClaveGrabacion = 0;
inline constexpr std::uint64_t kClaveOnda = 2'000'000;
inline constexpr std::uint64_t kClavePianoRoll = 3'000'000;
// The slide: from 24 px below its place, over 320 ms.
inline constexpr std::chrono::nanoseconds kDeslizamiento{320'000'000};
inline constexpr float kDesplazamiento = 24.0f;

// Heights of the menu titles row and the toolbar; the body starts below both.
inline constexpr float kAltoMenu = 30.0f;
inline constexpr float kAltoToolbar = 38.0f;

// The slide-in key of the body for this state.
std::uint64_t clave_centro(const appmodel::Model& state);

// A side panel takes room in the piano roll's row (rather than floating over it) when it is fixed
// and does not hide itself.
bool acoplado(const vistral_widget_rag_sidebar::state::RagSidebarState& panel);

// What the piano-roll painter draws, copied from the state.
paint::PianoRoll piano_roll(const appmodel::Model& state);

// The body below the toolbar (with its slide-in).
View cuerpo(const appmodel::Model& state);

}  // namespace melvo_app_vistral::raiz
