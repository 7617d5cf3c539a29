#pragma once
// What the update function's files share: the bookkeeping kept in the state, writing the score,
// handing a buffer to the player, and the dispatch to the arms kept in their own files.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <optional>
#include <string_view>

#include <base/fs.hpp>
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

// Where a write went: the file tried (`pedida`), or a new name beside it (`al_lado`) when another
// program had changed that file since this window last read or wrote it.
struct Escrito {
  std::filesystem::path ruta;
  std::filesystem::path pedida;
  bool al_lado = false;
};

// Writes the editor's score to `path`, never over a file another program changed meanwhile (the
// score then goes beside it, and the copy becomes the save path). Only a write that went through
// makes the file the score's: after a failure every later chance writes again. The error's text.
std::expected<Escrito, std::string> escribir_score(appmodel::Model& state, const std::filesystem::path& path);

// The mode of the song at the save path as it is, else as this window last saw it (its folder may
// be gone); none for a song never written. A private song's exports and copies stay private.
std::optional<std::uint32_t> modo_de_la_cancion(const appmodel::Model& state);

// After a write of the score went through: a run of failed writes ends (the window says so once,
// unless `callado`: the caller reports the save in its own words), and a copy that went beside
// the file asked for is said on standard error and in the window.
void nota_guardado(appmodel::Model& state, const Escrito& escrito, bool callado);
// After a failed write of the score: a run of failures is on.
void nota_fallo(appmodel::Model& state);
// Says on standard error and in the window that `pedida` was another program's and the bytes went to `nueva`.
void avisar_al_lado(appmodel::Model& state, const std::filesystem::path& pedida, const std::filesystem::path& nueva);

// ---- the exports (exportar.cpp): prepared at the press, rendered, written and learned on a worker ----
// MIDI and WAV: the file goes beside the score (never over it), under the score's rule, else to a
// name of its own in the shared temporary folder.
void brazo_export_midi(appmodel::Model& state, const Handle& handle);
void brazo_export_wav(appmodel::Model& state, const Handle& handle);
// Msg::WavExportado: what an export's worker did, said in the window.
void export_terminado(appmodel::Model& state, const Handle& handle, const msg::Msg::WavExportado& m);

// The auto-save: writes the score to the save path when the file does not hold it yet and no
// drag is pending. A failure is said on standard error once per score and in the window once per
// run of failures.
void auto_guardar(appmodel::Model& state);

// At quit: writes the score whatever the drag; when that still fails, says so on standard error
// and leaves a rescue copy with the song's mode in the first place that takes it: the per-user
// data folder, this user's private folder in the temporary folder, beside the song under a new
// name. Standard error names where it went, each place that refused it, and says so when none
// took it.
void guardar_al_salir(appmodel::Model& state);

// Shows what the writes left to say: the status line and a toast each.
void mostrar_avisos(appmodel::Model& state, const Handle& handle);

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

// ---- the play buffer, rendered on a worker (mezcla.hpp) ----
// A press asks for its buffer: played at once when the one rendered ahead of it is that buffer;
// otherwise a render of it under way is joined, or one starts when the update ends, and the press
// waits (the status line says so). A later press replaces a waiting one.
void pedir_mezcla(appmodel::Model& state, mezcla::Espera espera);
// The waiting press gives up; its render is stopped.
void cancelar_espera(appmodel::Model& state);
// Every render is stopped, the export's too, and no press waits (the program is quitting).
void parar_mezclas(appmodel::Model& state);
// The export renders through a mixdown of its own, beside playback's, and the processors go to it
// before the render ahead of the next press: that render stops (what it finished stays kept for
// its next start) and starts again once the export has ended. A render a press waits for goes on,
// and a press during the export renders at once.
void ceder_al_export(appmodel::Model& state);
// The export under way stops and will write nothing; false when none runs.
bool cancelar_export(appmodel::Model& state);
// At the end of every outermost update: notices when what the buffer is made of has changed
// (`puede_cambiar`: the message may have changed it; `banco_tomado`: the start-up's bank has just
// come in), shows the progress of the render a press waits for, and starts the render the waiting
// press needs or, when nothing plays, the one the next press will need. Nothing is rendered while
// the start-up's bank still loads.
void revisar_mezcla(appmodel::Model& state, const Handle& handle, bool puede_cambiar, bool banco_tomado);
// Msg::MezclaLista: the buffer goes to the press that waits for it, is kept for the next press, or
// is given back to the mixdown.
void mezcla_lista(appmodel::Model& state, msg::Msg::MezclaLista& m);
// The percentage (in steps of 5) the status line should now show of the render a press waits for,
// when it has grown since it was last shown; and the same of the export under way.
std::optional<int> avance_por_mostrar(const appmodel::Model& state);
std::optional<int> avance_export_por_mostrar(const appmodel::Model& state);
// The status line of an export under way at `avance` percent (none shown yet when not above 0).
std::string texto_exportando(int avance);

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
