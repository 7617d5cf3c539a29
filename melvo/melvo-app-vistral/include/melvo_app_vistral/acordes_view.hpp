#pragma once
// The chord-song panel: the view that fills the centre of the main window while the chord panel
// is shown. A pure function of the panel state, the theme and whether anything plays; every
// control yields `Msg::Acordes` with one panel action.
#include <optional>
#include <string>
#include <string_view>

#include <vistral_compositor/view.hpp>
#include <vistral_theme/theme.hpp>

#include "melvo_app_vistral/acordes.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::acordes {

using Vista = vistral_compositor::View<msg::Msg>;

// The whole panel, eleven rows from the key to the play buttons.
Vista body(const Estado& estado, const vistral_theme::Theme& theme, bool playing);

// A chord button sharing its row's width: the title and, when given, the subtitle under it;
// emphasis lifts the background and title, selected fills it with the accent.
Vista boton_acorde(const vistral_theme::Theme& theme, std::string_view titulo, std::optional<std::string> subtitulo,
                   bool enfasis, bool seleccionado, msg::Msg mensaje);

// A step cell sharing its row's width: its stroke symbol, in the accent while it sounds, lifted on
// a downbeat.
Vista celda_paso(const vistral_theme::Theme& theme, std::string_view simbolo, bool activo, bool tiempo_fuerte,
                 msg::Msg mensaje);

}  // namespace melvo_app_vistral::acordes
