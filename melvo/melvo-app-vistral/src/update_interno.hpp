#pragma once
// What the update function keeps between messages beyond the state's own fields: the count-in's
// offset, the score last written to or read from the save path, the slider run in progress and
// the nesting of re-dispatched messages.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include <melvo_core/score.hpp>

#include <melvo_playback/engine.hpp>
#include <melvo_synth/audio.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::update::detail {

// One slider drag in progress: its messages share one undo step.
struct Carrera {
  std::size_t tipo = 0;   // the message's variant index (and the editor command for Msg::Edit)
  std::size_t pista = 0;  // the track it moves
  appmodel::Instante ultimo{};
};

struct Seguimiento {
  // Beats of count-in at the start of the buffer the player has (0 for every other buffer).
  float play_offset_beats = 0.0f;
  // Re-dispatch depth of actualizar: the auto-save runs when the outermost call ends.
  int profundidad = 0;
  // The score the file at `base_ruta` holds (last written, tried, or read at start).
  bool base_lista = false;
  std::optional<std::filesystem::path> base_ruta;
  melvo_core::score::Score base_score;
  std::optional<Carrera> carrera;
  // The file each project took at its first write in this run, by project index.
  std::map<std::size_t, std::filesystem::path> rutas_proyecto;
};

// The bookkeeping of this state. Kept beside the state (one per device seam, which every state
// owns alone) until the state carries it itself.
Seguimiento& seguimiento(const appmodel::Model& state);

// Writes the editor's score to `path`; the score written (or tried) becomes the baseline of the
// auto-save. A failure writes the auto-save's diagnostic line when `diagnostico` is set.
bool escribir_score(appmodel::Model& state, const std::filesystem::path& path, bool diagnostico);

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
