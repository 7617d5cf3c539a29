#pragma once
// What the update function's files share: the bookkeeping kept in the state, writing the score,
// handing a buffer to the player, and the dispatch to the arms kept in their own files.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include <melvo_core/score.hpp>

#include <melvo_playback/engine.hpp>
#include <melvo_synth/audio.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::update::detail {

using Carrera = appmodel::Seguimiento::Carrera;
using Seguimiento = appmodel::Seguimiento;

// The update function's bookkeeping of this state.
inline Seguimiento& seguimiento(appmodel::Model& state) { return state.seguimiento; }
inline const Seguimiento& seguimiento(const appmodel::Model& state) { return state.seguimiento; }

// Writes the editor's score to `path`; the score written (or tried) becomes the baseline of the
// auto-save. A failure writes the auto-save's diagnostic line when `diagnostico` is set.
bool escribir_score(appmodel::Model& state, const std::filesystem::path& path, bool diagnostico);

// Writes the active project's file; a failure shows its text in the status line and in an error
// toast. True when the file was written: only then may an arm report its own success.
bool escribir_proyecto(appmodel::Model& state, const Handle& handle);

// The editor is about to leave the active project: the project keeps the editor's save path.
void dejar_proyecto_activo(appmodel::Model& state);
// The save path project `index` had when the editor last left it; none for a project never given one.
std::optional<std::filesystem::path> ruta_de_guardado(const appmodel::Model& state, std::size_t index);

// Hands a buffer built by build_play to the player with its count-in offset.
void reproducir(appmodel::Model& state, melvo_synth::audio::AudioBuffer buffer, melvo_playback::PlayOpts opts,
                float offset_beats);

// The arms kept in their own files. Each looks only at its own messages and says whether the
// message was one of them; a message no file takes changes nothing.
bool brazos_resultados(appmodel::Model& state, msg::Msg& message, const Handle& handle);  // analysis, assistants, section/instrument/WAV dialogs
bool brazos_lienzo(appmodel::Model& state, msg::Msg& message, const Handle& handle);      // canvas, wave editor and ribbon input
bool brazos_grabacion(appmodel::Model& state, msg::Msg& message, const Handle& handle);   // keyboard and voice recording
bool brazos_menus(appmodel::Model& state, msg::Msg& message, const Handle& handle);       // menus, side panels, tracks, projects
bool brazos_generacion(appmodel::Model& state, msg::Msg& message, const Handle& handle);  // generation and listening dialogs

inline void aplicar_en_otro_archivo(appmodel::Model& state, msg::Msg& message, const Handle& handle) {
  (void)(brazos_lienzo(state, message, handle) || brazos_grabacion(state, message, handle) ||
         brazos_resultados(state, message, handle) || brazos_menus(state, message, handle) ||
         brazos_generacion(state, message, handle));
}

}  // namespace melvo_app_vistral::update::detail
