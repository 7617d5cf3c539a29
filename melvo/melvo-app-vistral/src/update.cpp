// The update function: dispatch, slider runs, the auto-save, and the arms of the chord panel,
// transport, editing, files and quitting.
#include "melvo_app_vistral/update.hpp"

#include <chrono>
#include <cmath>
#include <type_traits>
#include <utility>

#include <base/diag.hpp>
#include <base/fs.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_acordes/render.hpp>
#include <melvo_app/gm.hpp>
#include <melvo_app/io.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/mezcla.hpp"
#include "melvo_app_vistral/overview.hpp"
#include "melvo_app_vistral/toasts.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update {

using appmodel::Model;
using msg::Msg;
using vistral_widget_toast::ToastKind;
namespace cmd = melvo_editor_core::cmd;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kFinDeCarrera{250};

void poner_status(Model& state, const melvo_editor_core::Status& texto) {
  if (texto) state.status = *texto;
}

// ---- slider runs and the auto-save ------------------------------------------------------------

// Messages that never change the score nor end a slider run.
bool es_neutro(const Msg& m) {
  return std::holds_alternative<Msg::Tick>(m) || std::holds_alternative<Msg::MenuAnimFrame>(m) ||
         std::holds_alternative<Msg::LlmChunk>(m) || std::holds_alternative<Msg::DismissToast>(m) ||
         std::holds_alternative<Msg::MezclaLista>(m) || std::holds_alternative<Msg::WavExportado>(m);
}

// Messages that go on while the start-up's bank still loads: the tick, the presses of play (their
// render waits for the bank instead) and the answers of renders.
bool no_espera_al_banco(const Msg& m) {
  return std::holds_alternative<Msg::Tick>(m) || std::holds_alternative<Msg::TogglePlay>(m) ||
         std::holds_alternative<Msg::PlayCountIn>(m) || std::holds_alternative<Msg::PlayFrom>(m) ||
         std::holds_alternative<Msg::MezclaLista>(m);
}

// The run a slider message belongs to: (kind, track), or none for any other message.
std::optional<std::pair<std::size_t, std::size_t>> paso_de_deslizador(const Model& state, const Msg& m) {
  if (const auto* e = std::get_if<Msg::Edit>(&m)) {
    if (const auto* v = std::get_if<cmd::NudgeTrackVolume>(&e->command)) return std::pair{1000 + 4, v->track};
    if (const auto* p = std::get_if<cmd::NudgeTrackPan>(&e->command)) return std::pair{1000 + 5, p->track};
    return std::nullopt;
  }
  if (std::holds_alternative<Msg::VoicePitch>(m) || std::holds_alternative<Msg::VoiceFormant>(m)) {
    return std::pair{m.index(), state.editor.active_track};
  }
  return std::nullopt;
}

void cerrar_carrera(Model& state, detail::Seguimiento& seg) {
  const std::optional<detail::Carrera> carrera = seg.carrera;
  seg.carrera.reset();
  (void)state.editor.end_drag();
  // A voice slider's steps left the track's picture as it was: it is drawn once, for the whole run.
  const bool de_voz = carrera && (carrera->tipo == Msg(Msg::VoicePitch{}).index() ||
                                  carrera->tipo == Msg(Msg::VoiceFormant{}).index());
  if (de_voz && carrera->pista < state.editor.score.tracks.size()) {
    state.onda_peaks[carrera->pista] = overview::compute_onda_peaks(state.editor.score, carrera->pista);
  }
}

// Before the arm of a message from outside: joins, opens or closes the slider run.
void antes_del_brazo(Model& state, detail::Seguimiento& seg, const Msg& m) {
  const auto paso = paso_de_deslizador(state, m);
  const auto now = state.now();
  if (seg.carrera) {
    const bool mismo = paso && paso->first == seg.carrera->tipo && paso->second == seg.carrera->pista;
    if (mismo) {
      seg.carrera->ultimo = now;
      return;
    }
    const bool vencida = std::holds_alternative<Msg::Tick>(m) && now - seg.carrera->ultimo >= kFinDeCarrera;
    if (paso || vencida || !es_neutro(m)) cerrar_carrera(state, seg);
  }
  if (paso && !state.editor.drag_snapshot) {
    state.editor.begin_drag();
    seg.carrera = detail::Carrera{paso->first, paso->second, now};
  }
}

// ---- arms -------------------------------------------------------------------------------------

void brazo_acordes(Model& state, const Handle& handle, const Msg::Acordes& m) {
  const acordes::Efecto efecto = acordes::aplicar(state.acordes, m.accion);
  if (const auto* oir = std::get_if<acordes::efecto::OirRanura>(&efecto)) {
    if (auto blip = acordes::blip_de_ranura(state.acordes.cancion.progresion.ranuras, oir->ranura)) {
      audition_blip(state, std::move(*blip));
    }
    state.status = state.acordes.resumen();
  } else if (std::holds_alternative<acordes::efecto::TocarProgresion>(efecto)) {
    tocar_progresion(state);
  } else if (std::holds_alternative<acordes::efecto::Renderizar>(efecto)) {
    const auto& cancion = state.acordes.cancion;
    auto score = melvo_acordes::render::render(cancion.progresion, state.acordes.banco, cancion.ajustes);
    guardar_acordes(state);
    abrir_pieza_generada(state, handle, std::move(score), "acordes");
  } else {
    state.status = state.acordes.resumen();
  }
}

void brazo_toggle_play(Model& state) {
  // Stop, whether the song plays, is still being prepared for a press or is being exported.
  if (detail::cancelar_export(state)) {
    const bool sonaba = state.playing || preparando(state);
    detener_reproduccion(state);
    state.status = sonaba ? "stopped" : "wav cancelado";
    return;
  }
  ensure_player(state);
  if (!state.player) return;
  if (state.playing || preparando(state)) {
    detener_reproduccion(state);
    state.status = "stopped";
    return;
  }
  detail::pedir_mezcla(state, mezcla::Espera{mezcla::Para::Tocar, 0.0f});
}

void brazo_tick(Model& state) {
  if (state.playing && (!state.player || !state.player->is_playing())) {
    state.playing = false;
    if (!state.key_rec) state.status = "stopped";
  }
  if (state.key_rec) {
    const float segundos = std::chrono::duration<float>(state.now() - state.key_rec->start).count();
    state.key_rec->beat = segundos * state.key_rec->tempo / 60.0f;
  }
  if (state.voz_rec) voz::refresh(*state.voz_rec);
}

void brazo_edit(Model& state, const Msg::Edit& m) {
  poner_status(state, state.editor.apply(m.command));
  std::optional<std::size_t> onda;
  if (const auto* w = std::get_if<cmd::AddWaveOp>(&m.command)) onda = w->track;
  if (const auto* w = std::get_if<cmd::ClearWave>(&m.command)) onda = w->track;
  if (onda) state.onda_peaks[*onda] = overview::compute_onda_peaks(state.editor.score, *onda);
  if (state.editor.drag_snapshot) return;
  std::optional<std::uint8_t> pitch;
  if (std::holds_alternative<cmd::AddNote>(m.command) || std::holds_alternative<cmd::SelectNote>(m.command)) {
    pitch = selected_pitch(state);
  } else if (const auto* mv = std::get_if<cmd::MoveSelected>(&m.command); mv && mv->steps != 0) {
    pitch = selected_pitch(state);
  }
  if (pitch) audition_pitch(state, *pitch);
}

void brazo_toggle_loop(Model& state) {
  std::optional<std::pair<float, float>> region;
  if (!state.editor.loop_region) {
    const float inicio = beat_actual(state, true);
    region = std::pair{inicio, inicio + 16.0f};
  }
  const auto antes = state.editor.loop_region;
  poner_status(state, state.editor.set_loop_region(region));
  // A refused loop is not set: the status says why, and the loop stays as it was.
  if (auto rechazo = audio::loop_refusal_text(state.editor)) {
    state.status = std::move(*rechazo);
    state.editor.loop_region = antes;
    return;
  }
  // Playback goes on from where it is once the buffer with the new loop is ready.
  if (state.playing && state.player) detail::pedir_mezcla(state, mezcla::Espera{mezcla::Para::Seguir, 0.0f});
}

void brazo_step_program(Model& state, std::int32_t step) {
  auto sf2 = std::move(state.sf2);
  state.sf2.reset();
  if (!sf2) {
    state.status = dolna_localize::t("melvo-no-sf2-program");
    return;
  }
  const std::size_t pista = state.editor.active_track;
  const std::int64_t actual = sf2->program_for_track(pista);
  const auto program = static_cast<std::uint8_t>(((actual + step) % 128 + 128) % 128);
  state.sf2 = std::move(*sf2).with_track_program(pista, program);
  state.status = fmt::format("pista {} → program {} ({})", pista, program, melvo_app::gm::gm_program_name(program));
}

void brazo_save(Model& state, const Handle& handle) {
  if (!state.editor.path) state.editor.path = melvo_app::io::default_save_path(unix_now());
  const fs::path pedida = *state.editor.path;
  auto r = detail::escribir_score(state, pedida);
  if (!r) {
    const std::string& error = r.error();
    base::stderr_line(fmt::format("melvo · save error en {}: {}", pedida.string(), error));
    state.status = fmt::format("save error: {}", error);
    push_toast(state, handle, fmt::format("No se pudo guardar: {}", error), ToastKind::Error);
    detail::nota_fallo(state);
    return;
  }
  const fs::path& ruta = r->ruta;
  base::stderr_line(fmt::format("melvo · saved → {}", ruta.string()));
  detail::nota_guardado(state, *r, true);
  // A copy beside another program's file is told by its own notice instead.
  if (r->al_lado) return;
  state.status = fmt::format("saved → {}", ruta.string());
  push_toast(state, handle, fmt::format("Guardado · {}", file_label(ruta)), ToastKind::Success);
}

void brazo_quit(Model& state, const Handle& handle) {
  const std::string status = state.status;
  sync_active_proyecto(state);
  guardar_proyecto_activo(state);
  if (state.status != status) base::stderr_line("melvo · " + state.status);
  if (state.centre_mode == appmodel::kCentreAcordes) {
    const std::string antes = state.status;
    guardar_acordes(state);
    if (state.status != antes) base::stderr_line("melvo · " + state.status);
  }
  detail::guardar_al_salir(state);
  handle.quit();
}

void aplicar(Model& state, Msg& message, const Handle& handle) {
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Msg::Acordes>) {
          brazo_acordes(state, handle, m);
        } else if constexpr (std::is_same_v<T, Msg::ToggleAcordes>) {
          if (state.centre_mode == appmodel::kCentreAcordes) {
            guardar_acordes(state);
            state.centre_mode = appmodel::kCentreOverview;
          } else {
            state.centre_mode = appmodel::kCentreAcordes;
            state.status = state.acordes.resumen();
          }
        } else if constexpr (std::is_same_v<T, Msg::TogglePlay>) {
          brazo_toggle_play(state);
        } else if constexpr (std::is_same_v<T, Msg::PlayCountIn>) {
          if (state.player) detail::pedir_mezcla(state, mezcla::Espera{mezcla::Para::ConEntrada, 0.0f});
        } else if constexpr (std::is_same_v<T, Msg::PlayFrom>) {
          if (state.player) detail::pedir_mezcla(state, mezcla::Espera{mezcla::Para::Desde, m.beat});
        } else if constexpr (std::is_same_v<T, Msg::Tick>) {
          brazo_tick(state);
        } else if constexpr (std::is_same_v<T, Msg::Edit>) {
          brazo_edit(state, m);
        } else if constexpr (std::is_same_v<T, Msg::ToggleMetronome>) {
          poner_status(state, state.editor.toggle_metronome());
        } else if constexpr (std::is_same_v<T, Msg::ToggleLoop>) {
          brazo_toggle_loop(state);
        } else if constexpr (std::is_same_v<T, Msg::CycleSnap>) {
          poner_status(state, state.editor.cycle_snap());
        } else if constexpr (std::is_same_v<T, Msg::Undo>) {
          state.status = state.editor.undo().value_or(dolna_localize::t("melvo-undo-empty"));
        } else if constexpr (std::is_same_v<T, Msg::Redo>) {
          state.status = state.editor.redo().value_or(dolna_localize::t("melvo-redo-empty"));
        } else if constexpr (std::is_same_v<T, Msg::PasteAtPlayhead>) {
          poner_status(state, state.editor.apply(cmd::Paste{beat_actual(state)}));
        } else if constexpr (std::is_same_v<T, Msg::StepProgram>) {
          brazo_step_program(state, m.step);
        } else if constexpr (std::is_same_v<T, Msg::AnchorVolume>) {
          Msg edit = Msg::Edit{cmd::AddVolumePoint{anchor_beat(state)}};
          state = actualizar(std::move(state), std::move(edit), handle);
        } else if constexpr (std::is_same_v<T, Msg::AnchorPan>) {
          Msg edit = Msg::Edit{cmd::AddPanPoint{anchor_beat(state)}};
          state = actualizar(std::move(state), std::move(edit), handle);
        } else if constexpr (std::is_same_v<T, Msg::Save>) {
          brazo_save(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::ExportMidi>) {
          if (!state.mezcla.saliendo) detail::brazo_export_midi(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::ExportWav>) {
          if (!state.mezcla.saliendo) detail::brazo_export_wav(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::Quit>) {
          // Nothing renders from here on, not even at the end of this update; every render is asked
          // to stop at once, and has ended before the program goes on to tear down the audio device
          // (a render through the bank reads SDL's audio devices).
          state.mezcla.saliendo = true;
          detail::parar_mezclas(state);
          brazo_quit(state, handle);
          // Every render thread (the export's, and any a test or benchmark started) is joined
          // however long it takes to notice; the shared pool's jobs a render gave out end with it.
          mezcla::parar_y_esperar();
        } else if constexpr (std::is_same_v<T, Msg::MezclaLista>) {
          detail::mezcla_lista(state, m);
        } else if constexpr (std::is_same_v<T, Msg::WavExportado>) {
          detail::export_terminado(state, handle, m);
        } else if constexpr (std::is_same_v<T, Msg::CancelExportWav>) {
          if (detail::cancelar_export(state)) state.status = "wav cancelado";
        } else {
          detail::aplicar_en_otro_archivo(state, message, handle);
        }
      },
      message.as_variant());
}

}  // namespace

bool inerte(const Model& state, const Msg& message) {
  if (!std::holds_alternative<Msg::Tick>(message)) return false;
  const auto& seg = detail::seguimiento(state);
  // What a tick moves: the playhead and the end of playback, the keyboard-recording clock, the
  // voice meter, the end of a slider run; and the bank still loading at start-up.
  if (state.playing || state.key_rec || state.voz_rec || seg.carrera || state.sf2_en_carga) return false;
  // The progress of the render a press waits for or of the export, when the status line has a new
  // percentage.
  if (detail::avance_por_mostrar(state) || detail::avance_export_por_mostrar(state)) return false;
  // What the views show by the clock: a toast is hidden once its time is up (until its timer
  // removes it), and the menu is drawn at its opening animation's value of the moment.
  const auto ahora = state.now();
  for (const auto& t : state.toasts)
    if (t.expires_at <= ahora) return false;
  return !state.menubar_open || ahora - state.menubar_anim.start >= state.menubar_anim.duration;
}

Model actualizar(Model state, Msg message, const Handle& handle) {
  detail::Seguimiento& seg = detail::seguimiento(state);
  const bool exterior = seg.profundidad == 0;
  const bool carrera_antes = seg.carrera.has_value();
  // The start-up's bank: the tick takes it once loaded; anything else may export or show it, so it
  // waits for the load to end (a moment after start at most). A press of play does not: its render
  // starts once the bank is in, and the window draws meanwhile.
  bool banco_tomado = false;
  if (state.sf2_en_carga && (!no_espera_al_banco(message) || state.sf2_en_carga->lista())) {
    auto [sf2, etiqueta] = state.sf2_en_carga->tomar();
    state.sf2_en_carga.reset();
    state.sf2 = std::move(sf2);
    state.sf2_label = std::move(etiqueta);
    banco_tomado = true;
  }
  if (exterior) {
    if (!seg.base_lista) {
      // The score read at start (or the starting score) is what the save path holds.
      seg.base_lista = true;
      seg.base_ruta = state.editor.path;
      seg.base_score = state.editor.score;
    }
    antes_del_brazo(state, seg, message);
  }
  ++seg.profundidad;
  aplicar(state, message, handle);
  --seg.profundidad;
  // An idle tick compares nothing: only a message that may change the score, or the tick that
  // ends a slider run, looks at the file. Quitting wrote it already.
  if (exterior && !std::holds_alternative<Msg::Quit>(message) &&
      (!es_neutro(message) || (carrera_antes && !seg.carrera))) {
    detail::auto_guardar(state);
  }
  if (exterior) detail::mostrar_avisos(state, handle);
  if (exterior) detail::revisar_mezcla(state, handle, !es_neutro(message), banco_tomado);
  return state;
}

}  // namespace melvo_app_vistral::update
