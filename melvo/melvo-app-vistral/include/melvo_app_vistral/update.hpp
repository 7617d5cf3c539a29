#pragma once
// The update function: one message applied to the state, on the UI thread, and the operations its
// arms share (transport, auditions, keyboard recording, projects and saving).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/instrument.hpp>
#include <melvo_core/score.hpp>
#include <melvo_escucha/types.hpp>
#include <melvo_synth/audio.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/msg.hpp"
#include "melvo_app_vistral/voz.hpp"

namespace melvo_app_vistral::update {

// Applies one message and returns the state. Arms that chain to another message call this again;
// the auto-save runs once, when the outermost call ends.
appmodel::Model actualizar(appmodel::Model state, msg::Msg message, const Handle& handle);

// Whether applying `message` now would change nothing the views read (Melvo::inert): a tick with
// nothing playing, recording, sliding, fading or loading. Such a tick still goes through
// actualizar, which then does nothing.
bool inerte(const appmodel::Model& state, const msg::Msg& message);

// ---- transport -------------------------------------------------------------------------------

// The beat the player is at: seconds × play_tempo / 60 (with `floored`, floor(seconds ×
// max(play_tempo, 1) / 60)), minus the count-in's beats, never below 0; 0 when nothing plays or
// there is no player. During a count-in this stays at 0.
float beat_actual(const appmodel::Model& state, bool floored = false);

// The playhead the views draw: the current beat while playing with a player, else none.
std::optional<float> playhead_beat(const appmodel::Model& state);

// Opens the output device when there is none; the status says how it went.
void ensure_player(appmodel::Model& state);
// Stops the player and gives up the press that waits for its buffer; `playing` is cleared.
void detener_reproduccion(appmodel::Model& state);
// A press of play waits for its buffer to be rendered (the toolbar offers to stop it).
bool preparando(const appmodel::Model& state);
// A WAV export renders or writes on its worker (the toolbar offers to stop it, and Escape stops it
// before it would quit).
bool exportando(const appmodel::Model& state);
// From now on what the next press of Space needs is rendered while nothing plays; the song as it
// stands starts at once (with oscillators, or once the bank has loaded).
void adelantar_mezclas(appmodel::Model& state, const Handle& handle);

// Plays a short score at once, at most once every 80 ms and never over playback, except during a
// keyboard recording with its backing, where the live keys sound over it as the player's second
// voice.
void audition_blip(appmodel::Model& state, melvo_core::score::Score score);
// One note of half a beat at velocity 96; pitches of 128 and above are ignored.
void audition_pitch(appmodel::Model& state, std::uint8_t pitch);
// The pitch of the selected note when the selection names one.
std::optional<std::uint8_t> selected_pitch(const appmodel::Model& state);

// The beat under x on a strip `width` wide that shows the whole song (at least 8 beats).
float px_to_beat(float x, float width, const appmodel::Model& state);
// Where a new automation point goes: the selected note's start, else the playhead, else 0.
float anchor_beat(const appmodel::Model& state);

// Recording from the computer keyboard: the whole take is one undo step, with the score playing
// along (the target track muted: its live keys are heard through auditions).
void start_recording(appmodel::Model& state);
void stop_recording(appmodel::Model& state);
void start_recording_backing(appmodel::Model& state, float from_beat);

// Starts the chord song's progression in a loop, or stops whatever plays.
void tocar_progresion(appmodel::Model& state);

// ---- projects and saving ---------------------------------------------------------------------

// The editor's score into the active project.
void sync_active_proyecto(appmodel::Model& state);
// Writes the active project's file in the projects folder; a failure goes to the status line.
// True when the file was written.
bool guardar_proyecto_activo(appmodel::Model& state);
// Stores and writes the current project, then opens `score` as a new active project named
// "{label} {n}" with a fresh editor.
void abrir_pieza_generada(appmodel::Model& state, const Handle& handle, melvo_core::score::Score score,
                          std::string_view label);
// Writes the chord song (with the user's own patterns) beside the projects.
void guardar_acordes(appmodel::Model& state);

// The file name of `path` for toasts, or the whole path when it has none.
std::string file_label(const std::filesystem::path& path);
// What the listening dialog will analyse: the active track as a short label.
std::string fuente_activa(const appmodel::Model& state);
// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t unix_now();

// ---- analysis and assistant results ---------------------------------------------------------

// Listens to the active track with the dialog's form: deciphers it (its clip, else the whole
// score) or follows its thread (its clip, else its notes), at once or, with the language model,
// through a worker whose result comes back as Msg::DeduccionReady / Msg::ContinuacionReady.
void correr_escucha(appmodel::Model& state, const Handle& handle, appmodel::EscuchaForm form);
// Adds the deciphered chords ("Acordes") and the drum loop repeated over the song ("Batería"), as
// one undo step, and shows the overview.
void aplicar_deduccion(appmodel::Model& state, const Handle& handle, melvo_escucha::Deduccion deduccion);
// Adds the continued melody ("Melodía (IA)") and its chords ("Acordes (IA)") as one undo step; the
// melody track becomes the active one and the overview is shown.
void aplicar_continuacion(appmodel::Model& state, const Handle& handle, melvo_escucha::Continuacion continuacion);
// Gives the track the patch as one undo step; nothing when the index names no track.
void aplicar_instrumento(appmodel::Model& state, std::size_t track, melvo_core::instrument::Patch patch);
// Appends an audio track holding the clip (waveform view) as one undo step, makes it the active
// track, computes its peaks and reports `mensaje` in the status and a success toast.
void agregar_clip_como_pista(appmodel::Model& state, const Handle& handle, melvo_core::audio_clip::AudioClip clip,
                             std::string nombre, std::string mensaje);
// Brings `onda_peaks` in line with the tracks shown as waveforms: entries of other tracks go, every
// waveform track's peaks are computed again.
void refresh_onda_peaks(appmodel::Model& state);

// The assistants whose result can come back without a language model's help.
enum class Asistente : std::uint8_t { Genesis, Instrumento, Escucha };
// After an assistant's result has been applied: when no language model helped (none was reached,
// or its answer was of no use), the status line begins with that and with the rule-based result
// that stood in, and a warning toast says the same. Nothing otherwise.
void avisar_sin_modelo(appmodel::Model& state, const Handle& handle, melvo_genesis_llm::Alcance alcance,
                       Asistente asistente);

// The project file's name: every character that is not a letter or a digit becomes "_", cut to
// its first 100 characters, then ".melvoproj".
std::string nombre_de_archivo_proyecto(std::string_view nombre);

// Runs a change of the score outside the editor's commands as one undo step; inside a pending
// drag (a keyboard recording, a slider run) it joins that step. The arm's status stays.
template <class F>
void como_un_paso(appmodel::Model& state, F&& cambio) {
  const bool abre = !state.editor.drag_snapshot.has_value();
  if (abre) state.editor.begin_drag();
  cambio(state);
  if (abre) (void)state.editor.end_drag();
}

}  // namespace melvo_app_vistral::update

namespace melvo_app_vistral::voz {
// The meter falls slowly from its peaks; the captured length follows the recorder.
void refresh(VozRec& rec);
}  // namespace melvo_app_vistral::voz

namespace melvo_app_vistral::msg {

// The automation point under a press in the piano roll's lanes (volume first), within 7 px.
std::optional<appmodel::AutomationHit> hit_test_automation_dot(const melvo_core::score::Track& track, std::size_t track_index,
                                                               float px, float py, float x0, float y0, float h,
                                                               float px_per_beat);

struct LineHit {
  float beat = 0.0f;
  std::uint8_t lane = appmodel::kLaneVolume;
  float value = 0.0f;
  bool operator==(const LineHit&) const = default;
};
// The automation line under a press (within 5 px vertically, volume first), with its value there.
std::optional<LineHit> hit_test_automation_line(const melvo_core::score::Track& track, float px, float py, float x0,
                                                float y0, float w, float h, float px_per_beat);

}  // namespace melvo_app_vistral::msg
