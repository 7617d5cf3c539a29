// Transport, auditions, keyboard recording and the automation lanes' hit tests.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <base/diag.hpp>
#include <base/fmt.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_acordes/render.hpp>
#include <melvo_app/io.hpp>

#include <melvo_synth/audio.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/mezcla.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update {

using appmodel::Model;
using melvo_core::score::Score;

namespace detail {

void reproducir(Model& state, melvo_synth::audio::AudioBuffer buffer, melvo_playback::PlayOpts opts,
                float offset_beats) {
  seguimiento(state).play_offset_beats = offset_beats;
  state.player->play_with(std::move(buffer), std::move(opts));
  state.playing = true;
}

}  // namespace detail

// ---- the play buffer, rendered on a worker ------------------------------------------------------

namespace {

using mezcla::Clave;
using mezcla::Espera;
using mezcla::Para;

// Edits come in runs (a drag, a slider, keys held down): the render ahead of the next press waits
// until the score has been left alone this long.
constexpr std::chrono::milliseconds kReposo{250};
// After a stop, the time the audio callback takes to hand the played buffer back, so that the next
// render writes into its pages instead of fresh ones.
constexpr std::chrono::milliseconds kTrasParar{100};

// The samples of a buffer nobody will play become the mixdown's spare: the next render writes into
// them, and one that comes back unchanged is handed out again as it is.
void devolver(melvo_synth::audio::AudioBuffer& buffer) {
  melvo_synth::audio::give_back_samples(std::move(buffer.samples));
  buffer = {};
}

bool mismo_banco(const std::optional<mezcla::MultiProgramRenderer>& a,
                 const std::optional<mezcla::MultiProgramRenderer>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->soundfont == b->soundfont && a->track_programs == b->track_programs &&
         a->default_program == b->default_program && a->tail_seconds == b->tail_seconds;
}

std::uint32_t rate_de(const Model& state) { return state.player ? state.player->sample_rate() : 0; }

// What the buffer the state needs now is made of, with track `muda` silenced (the backing of a
// keyboard recording) when given.
mezcla::Pedido pedido_de(const Model& state, std::optional<std::size_t> muda = std::nullopt) {
  mezcla::Pedido p{state.editor.score, state.editor.metronome, state.editor.loop_region, rate_de(state), state.sf2};
  if (muda) p.score.tracks[*muda].mute = true;
  return p;
}

// Whether a render of `antes` gives the buffer the state needs now. With `salvo`, a track whose
// changes do not count: a render for `antes` with that track silenced then serves the state with
// it silenced, when nothing but that track has changed (the notes a keyboard recording adds go to
// the track its backing leaves out).
bool mismo_pedido(const mezcla::Pedido& antes, const Model& state, std::optional<std::size_t> salvo = std::nullopt) {
  if (antes.rate != rate_de(state) || antes.metronome != state.editor.metronome ||
      antes.loop_region != state.editor.loop_region || !mismo_banco(antes.sf2, state.sf2)) {
    return false;
  }
  if (!salvo) return antes.score == state.editor.score;
  if (antes.score.tracks.size() != state.editor.score.tracks.size() || *salvo >= antes.score.tracks.size()) {
    return false;
  }
  melvo_core::score::Score a = antes.score;
  melvo_core::score::Score b = state.editor.score;
  a.tracks[*salvo] = {};
  b.tracks[*salvo] = {};
  return a == b;
}

void parar_en_curso(mezcla::Estado& mz) {
  if (!mz.en_curso) return;
  mz.en_curso->trabajo->parar.request_stop();
  mz.en_curso.reset();
}

// A change of what the buffer is made of makes every buffer rendered before it stale: the one
// ready is given back, the render under way for an older song stopped. A render ahead of a press
// then waits until `desde`.
void notar_cambios(Model& state, mezcla::Instante desde) {
  auto& mz = state.mezcla;
  if (mz.visto && mismo_pedido(*mz.visto, state)) return;
  std::optional<mezcla::Pedido> antes = std::exchange(mz.visto, pedido_de(state));
  ++mz.version;
  if (mz.lista) {
    devolver(mz.lista->buffer);
    mz.lista.reset();
  }
  if (mz.en_curso) {
    auto& clave = mz.en_curso->clave;
    const bool sigue_valiendo =
        clave.muda && antes && clave.version + 1 == mz.version && mismo_pedido(*antes, state, clave.muda);
    if (sigue_valiendo) {
      clave.version = mz.version;
    } else {
      parar_en_curso(mz);
    }
  }
  mz.desde = desde;
}

// The buffer a press needs, as the song stands now.
Clave clave_de(const Model& state, const Espera& espera) {
  Clave c{state.mezcla.version, espera.para == Para::ConEntrada, std::nullopt};
  if (espera.para == Para::Fondo && state.key_rec) {
    // The recording's own track is heard through the live keys; a track already silent renders
    // the song as it is, which the render ahead of a press may already hold.
    const std::size_t pista = state.key_rec->track;
    const auto& tracks = state.editor.score.tracks;
    if (pista < tracks.size() && !tracks[pista].mute) c.muda = pista;
  }
  return c;
}

// Presses whose wait the status line shows; the backing shows the recording's status, a loop toggle
// keeps the one it set.
bool se_muestra(const Espera& e) { return e.para == Para::Tocar || e.para == Para::ConEntrada || e.para == Para::Desde; }

float segundos_desde(const Model& state, appmodel::Instante desde) {
  return std::chrono::duration<float>(state.now() - desde).count();
}

// Plays the buffer `espera` waited for.
void tocar(Model& state, const Espera& espera, melvo_synth::audio::AudioBuffer buffer, melvo_playback::PlayOpts opts) {
  const auto& score = state.editor.score;
  const std::uint32_t rate = rate_de(state);
  const std::string segundos = base::fmt_fixed(buffer.duration_seconds(), 1);
  switch (espera.para) {
    case Para::Tocar:
    case Para::Desde:
    case Para::ConEntrada: {
      const bool count_in = espera.para == Para::ConEntrada;
      opts.start_frame = audio::start_frame(score, rate, espera.beat, count_in);
      state.play_tempo = score.tempo_bpm;
      const float offset = count_in ? static_cast<float>(state.editor.metronome.value_or(4)) : 0.0f;
      detail::reproducir(state, std::move(buffer), std::move(opts), offset);
      if (espera.para == Para::Desde) {
        state.status = fmt::format("seek → beat {} · playing · {}s", base::fmt_fixed(espera.beat, 1), segundos);
      } else {
        state.status = fmt::format("{}playing · {}s{}", count_in ? "count-in + " : "", segundos,
                                   audio::play_status_extras(state.editor));
      }
      return;
    }
    case Para::Fondo: {
      auto& rec = *state.key_rec;
      // Nothing played yet: the recording's clock starts with its backing, at the beat asked for.
      // Once notes are down the clock stays, and the backing joins it where it is.
      float beat = segundos_desde(state, rec.start) * rec.tempo / 60.0f;
      if (rec.count == 0 && rec.held.empty()) {
        beat = std::fmax(espera.beat, 0.0f);
        rec.start = state.now() - std::chrono::duration_cast<appmodel::Instante::duration>(
                                      std::chrono::duration<float>(beat * 60.0f / rec.tempo));
      }
      rec.beat = beat;
      opts.start_frame = audio::start_frame(score, rate, beat, false);
      state.play_tempo = score.tempo_bpm;
      detail::reproducir(state, std::move(buffer), std::move(opts), 0.0f);
      return;
    }
    case Para::Seguir:
      opts.start_frame = audio::start_frame(score, rate, beat_actual(state), false);
      detail::reproducir(state, std::move(buffer), std::move(opts), 0.0f);
      return;
  }
}

// Whether the press can still use a buffer: a backing only while its recording wants one, a
// loop toggle only while playback goes on.
bool sigue_en_pie(const Model& state, const Espera& espera) {
  if (espera.para == Para::Fondo) return state.key_rec && state.key_rec->backing;
  if (espera.para == Para::Seguir) return state.playing;
  return true;
}

}  // namespace

namespace detail {

void pedir_mezcla(Model& state, mezcla::Espera espera) {
  auto& mz = state.mezcla;
  if (mz.saliendo) return;
  notar_cambios(state, state.now());
  mz.espera.reset();
  mz.avance_mostrado = -1;
  const Clave clave = clave_de(state, espera);
  if (mz.lista && mz.lista->clave == clave) {
    mezcla::Lista lista = std::move(*mz.lista);
    mz.lista.reset();
    tocar(state, espera, std::move(lista.buffer), lista.opts);
    return;
  }
  // A render of this very buffer already under way is joined; any other is stopped, and this one
  // starts when the update ends (revisar_mezcla).
  if (mz.en_curso && mz.en_curso->clave != clave) parar_en_curso(mz);
  mz.espera = espera;
  mz.desde = std::min(mz.desde, state.now());
  if (se_muestra(espera)) state.status = dolna_localize::t("melvo-preparing-song");
}

void cancelar_espera(Model& state) {
  auto& mz = state.mezcla;
  if (!mz.espera) return;
  mz.espera.reset();
  mz.avance_mostrado = -1;
  parar_en_curso(mz);
  mz.desde = std::max(mz.desde, state.now() + kReposo);
}

void parar_mezclas(Model& state) {
  state.mezcla.espera.reset();
  parar_en_curso(state.mezcla);
  (void)cancelar_export(state);
}

void ceder_al_export(Model& state) {
  // The render ahead of the next press waits for the export's end; one a press waits for renders
  // beside the export.
  if (!state.mezcla.espera) parar_en_curso(state.mezcla);
}

bool cancelar_export(Model& state) {
  auto& mz = state.mezcla;
  if (!mz.exportacion) return false;
  mz.exportacion->trabajo->parar.request_stop();
  mz.exportacion.reset();
  return true;
}

}  // namespace detail

namespace {

// In steps of 5 %: a frame for each step is redrawn at most twenty times per render.
std::optional<int> paso_por_mostrar(const mezcla::Trabajo& trabajo, int mostrado) {
  const float avance = std::clamp(trabajo.avance.load(), 0.0f, 1.0f);
  const int pct = static_cast<int>(avance * 20.0f) * 5;
  if (pct <= 0 || pct == mostrado) return std::nullopt;
  return pct;
}

}  // namespace

namespace detail {

std::optional<int> avance_por_mostrar(const Model& state) {
  const auto& mz = state.mezcla;
  if (!mz.espera || !se_muestra(*mz.espera) || !mz.en_curso) return std::nullopt;
  return paso_por_mostrar(*mz.en_curso->trabajo, mz.avance_mostrado);
}

std::string texto_exportando(int avance) {
  return avance > 0 ? fmt::format("exportando… {} %", avance) : std::string("exportando…");
}

std::optional<int> avance_export_por_mostrar(const Model& state) {
  const auto& ex = state.mezcla.exportacion;
  if (!ex) return std::nullopt;
  return paso_por_mostrar(*ex->trabajo, ex->avance_mostrado);
}

void revisar_mezcla(Model& state, const Handle& handle, bool puede_cambiar, bool banco_tomado) {
  auto& mz = state.mezcla;
  if (mz.saliendo) return;
  const auto ahora = state.now();
  // The song as loaded (and its bank) is rendered at once; an edit after a pause.
  if (!mz.visto || banco_tomado) notar_cambios(state, ahora);
  if (puede_cambiar) notar_cambios(state, ahora + kReposo);
  if (const auto pct = avance_por_mostrar(state)) {
    mz.avance_mostrado = *pct;
    state.status = dolna_localize::t_args("melvo-preparing-song-progress", {{"percent", std::to_string(*pct)}});
  }
  if (const auto pct = avance_export_por_mostrar(state)) {
    mz.exportacion->avance_mostrado = *pct;
    state.status = texto_exportando(*pct);
  }
  if (mz.en_curso || !state.player || state.sf2_en_carga || ahora < mz.desde) return;
  Clave clave;
  if (mz.espera) {
    clave = clave_de(state, *mz.espera);
  } else {
    // Ahead of a press: only while nothing plays, records or exports, once per song.
    if (!mz.adelantar || state.playing || state.key_rec || state.voz_rec || mz.exportacion) return;
    clave = clave_de(state, Espera{});
    if (mz.lista && mz.lista->clave == clave) return;
    // The player hands back what it played on its next call: that buffer's pages serve this render.
    (void)state.player->is_playing();
  }
  auto trabajo = std::make_shared<mezcla::Trabajo>();
  mz.en_curso = mezcla::EnCurso{++mz.ultimo_id, clave, trabajo};
  mezcla::lanzar(handle, mz.ultimo_id, pedido_de(state, clave.muda), clave.count_in, std::move(trabajo));
}

void mezcla_lista(Model& state, msg::Msg::MezclaLista& m) {
  auto& mz = state.mezcla;
  std::optional<std::pair<melvo_synth::audio::AudioBuffer, melvo_playback::PlayOpts>> hecha;
  if (m.resultado) hecha = std::move(m.resultado->mezcla);
  if (!mz.en_curso || mz.en_curso->id != m.id) {
    // A render stopped after it had ended.
    if (hecha) devolver(hecha->first);
    return;
  }
  const Clave clave = mz.en_curso->clave;
  mz.en_curso.reset();
  if (!hecha) return;
  if (!state.player) {
    devolver(hecha->first);
    return;
  }
  if (mz.espera && clave_de(state, *mz.espera) == clave) {
    const Espera espera = *mz.espera;
    mz.espera.reset();
    mz.avance_mostrado = -1;
    if (sigue_en_pie(state, espera)) {
      tocar(state, espera, std::move(hecha->first), hecha->second);
      return;
    }
  } else if (clave == clave_de(state, Espera{})) {
    mz.lista = mezcla::Lista{clave, std::move(hecha->first), hecha->second};
    return;
  }
  devolver(hecha->first);
}

}  // namespace detail

void detener_reproduccion(Model& state) {
  if (state.player) state.player->stop();
  state.playing = false;
  detail::cancelar_espera(state);
  state.mezcla.desde = std::max(state.mezcla.desde, state.now() + kTrasParar);
}

bool preparando(const Model& state) {
  return state.mezcla.espera && se_muestra(*state.mezcla.espera);
}

bool exportando(const Model& state) { return state.mezcla.exportacion.has_value(); }

void adelantar_mezclas(Model& state, const Handle& handle) {
  state.mezcla.adelantar = true;
  detail::revisar_mezcla(state, handle, false, false);
}

float beat_actual(const Model& state, bool floored) {
  if (!state.playing || !state.player) return 0.0f;
  const float seconds = state.player->position_seconds();
  float beat = floored ? std::floor(std::fmax(state.play_tempo, 1.0f) * seconds / 60.0f)
                       : state.play_tempo * seconds / 60.0f;
  beat -= detail::seguimiento(state).play_offset_beats;
  return std::isnan(beat) ? 0.0f : std::fmax(beat, 0.0f);
}

std::optional<float> playhead_beat(const Model& state) {
  if (!state.playing || !state.player) return std::nullopt;
  return beat_actual(state);
}

void ensure_player(Model& state) {
  if (state.player) return;
  auto salida = state.dispositivos->abrir_salida();
  if (!salida) {
    state.status = fmt::format("sin audio: {} — revisa el dispositivo de salida", salida.error());
    return;
  }
  state.player = std::move(*salida);
  state.status = fmt::format("audio listo · {} Hz / {} ch", state.player->sample_rate(), state.player->channels());
}

void audition_blip(Model& state, Score score) {
  if (!state.player || state.mezcla.saliendo) return;
  // Live keys of a keyboard recording sound over its backing; any other audition waits for the
  // playback to end.
  const bool sobre_fondo = state.playing && state.key_rec;
  if (state.playing && !sobre_fondo) return;
  const appmodel::Instante now = state.now();
  if (state.last_audition && now - *state.last_audition < std::chrono::nanoseconds(80'000'000)) return;
  audio::OptionalRenderer renderer;
  if (state.sf2) {
    const std::uint8_t program = state.sf2->program_for_track(state.editor.active_track);
    renderer = audio::MultiProgramRenderer(*state.sf2).with_track_program(0, program);
  }
  auto buffer = audio::render_score(score, renderer, state.player->sample_rate());
  if (sobre_fondo) {
    state.player->audition(std::move(buffer));
  } else {
    state.player->play_with(std::move(buffer), melvo_playback::PlayOpts{});
  }
  state.last_audition = now;
}

void audition_pitch(Model& state, std::uint8_t pitch) {
  if (pitch >= 128) return;
  Score score;
  score.tempo_bpm = 120.0f;
  melvo_core::score::Track track;
  track.name = "audition";
  track.add(melvo_core::score::ScoreNote::make(pitch, 0.0f, 0.5f, 96));
  score.tracks.push_back(std::move(track));
  audition_blip(state, std::move(score));
}

namespace {

const melvo_core::score::ScoreNote* nota_seleccionada(const Model& state) {
  if (!state.editor.selected) return nullptr;
  const auto [t, n] = *state.editor.selected;
  const auto& tracks = state.editor.score.tracks;
  if (t >= tracks.size() || n >= tracks[t].notes.size()) return nullptr;
  return &tracks[t].notes[n];
}

}  // namespace

std::optional<std::uint8_t> selected_pitch(const Model& state) {
  const auto* nota = nota_seleccionada(state);
  if (nota == nullptr) return std::nullopt;
  return nota->pitch;
}

float px_to_beat(float x, float width, const Model& state) {
  const float total = std::fmax(state.editor.score.duration_beats(), 8.0f);
  const float frac = std::clamp(x / std::fmax(width, 1.0f), 0.0f, 1.0f);
  const float beat = std::isnan(frac) ? 0.0f : frac * total;
  return std::clamp(beat, 0.0f, total);
}

float anchor_beat(const Model& state) {
  if (const auto* nota = nota_seleccionada(state)) return nota->start;
  return beat_actual(state);
}

void start_recording(Model& state) {
  ensure_player(state);
  const std::size_t target = state.editor.active_track;
  state.editor.begin_drag();
  state.editor.selected.reset();
  appmodel::KeyRecording rec;
  rec.start = state.now();
  rec.track = target;
  rec.tempo = std::fmax(state.editor.score.tempo_bpm, 1.0f);
  rec.octave = 4;
  rec.backing = true;
  state.key_rec = rec;
  state.status = dolna_localize::t("melvo-recording");
  start_recording_backing(state, 0.0f);
  state.key_rec->start = state.now();
}

void start_recording_backing(Model& state, float from_beat) {
  if (!state.key_rec || !state.player) return;
  detail::pedir_mezcla(state, Espera{Para::Fondo, from_beat});
}

void stop_recording(Model& state) {
  std::optional<appmodel::KeyRecording> rec = std::move(state.key_rec);
  state.key_rec.reset();
  if (rec) {
    const float ahora = segundos_desde(state, rec->start) * rec->tempo / 60.0f;
    for (const auto& [pitch, inicio] : rec->held) {
      melvo_editor_core::cmd::RecordNote nota;
      nota.pitch = pitch;
      nota.velocity = 100;
      nota.start = inicio;
      nota.duration = std::fmax(ahora - inicio, 0.05f);
      nota.track = rec->track;
      (void)state.editor.apply(nota);
      ++rec->count;
    }
    (void)state.editor.end_drag();
    state.status = fmt::format("grabación detenida · {} notas", rec->count);
  }
  detener_reproduccion(state);
  detail::auto_guardar(state);
}

void tocar_progresion(Model& state) {
  if (state.mezcla.saliendo) return;
  ensure_player(state);
  if (!state.player) return;
  if (state.playing) {
    detener_reproduccion(state);
    state.status = fmt::format("detenido · {}", state.acordes.resumen());
    return;
  }
  // The progression takes the player: a press still waiting for the song's buffer gives up.
  detail::cancelar_espera(state);
  const auto& cancion = state.acordes.cancion;
  Score score = melvo_acordes::render::render(cancion.progresion, state.acordes.banco, cancion.ajustes);
  const bool con_notas =
      std::any_of(score.tracks.begin(), score.tracks.end(), [](const auto& t) { return !t.notes.empty(); });
  if (!con_notas) {
    state.status = dolna_localize::t("melvo-no-chords-yet");
    return;
  }
  auto buffer = audio::render_score(score, state.sf2, state.player->sample_rate());
  const float segundos = buffer.duration_seconds();
  melvo_playback::PlayOpts opts;
  opts.loop_range = std::pair<std::uint64_t, std::uint64_t>{0, buffer.frames()};
  opts.start_frame = 0;
  state.play_tempo = score.tempo_bpm;
  detail::reproducir(state, std::move(buffer), std::move(opts), 0.0f);
  state.status = fmt::format("en loop · {}s · {}", base::fmt_fixed(segundos, 1), state.acordes.resumen());
}

}  // namespace melvo_app_vistral::update

namespace melvo_app_vistral::voz {

void refresh(VozRec& rec) {
  if (!rec.recorder) return;
  rec.level = std::fmax(rec.recorder->level(), 0.82f * rec.level);
  rec.seconds = rec.recorder->seconds();
}

}  // namespace melvo_app_vistral::voz

namespace melvo_app_vistral::msg {

namespace {

float alto_de_banda(float h) { return std::fmax(h - 12.0f, 1.0f); }
float y_volumen(float value, float y0, float u) { return y0 + 6.0f + (1.0f - std::clamp(value / 1.5f, 0.0f, 1.0f)) * u; }
float y_pan(float value, float y0, float u) {
  return y0 + 6.0f + (1.0f - std::clamp((value + 1.0f) * 0.5f, 0.0f, 1.0f)) * u;
}

}  // namespace

std::optional<appmodel::AutomationHit> hit_test_automation_dot(const melvo_core::score::Track& track,
                                                               std::size_t track_index, float px, float py, float x0,
                                                               float y0, float h, float px_per_beat) {
  const float u = alto_de_banda(h);
  const struct {
    const std::optional<melvo_core::score::AutomationLane>& lane;
    std::uint8_t kind;
    float (*y)(float, float, float);
  } lanes[] = {{track.volume_automation, appmodel::kLaneVolume, &y_volumen},
               {track.pan_automation, appmodel::kLanePan, &y_pan}};
  for (const auto& l : lanes) {
    if (!l.lane) continue;
    for (std::size_t i = 0; i < l.lane->points.size(); ++i) {
      const auto& p = l.lane->points[i];
      const float dx = px - (x0 + p.beat * px_per_beat);
      const float dy = py - l.y(p.value, y0, u);
      if (dx * dx + dy * dy <= 49.0f) return appmodel::AutomationHit{track_index, i, p.beat, p.value, l.kind};
    }
  }
  return std::nullopt;
}

std::optional<LineHit> hit_test_automation_line(const melvo_core::score::Track& track, float px, float py, float x0,
                                                float y0, float w, float h, float px_per_beat) {
  if (!(py >= y0 && py <= y0 + h && px >= x0 && px <= x0 + w)) return std::nullopt;
  const float beat = std::fmax((px - x0) / px_per_beat, 0.0f);
  const float u = alto_de_banda(h);
  const auto& vol = track.volume_automation;
  if (vol && !vol->points.empty()) {
    const float v = vol->value_at(beat, vol->points.front().value);
    if (std::fabs(py - y_volumen(v, y0, u)) <= 5.0f) return LineHit{beat, appmodel::kLaneVolume, v};
  }
  const auto& pan = track.pan_automation;
  if (pan && !pan->points.empty()) {
    const float v = pan->value_at(beat, pan->points.front().value);
    if (std::fabs(py - y_pan(v, y0, u)) <= 5.0f) return LineHit{beat, appmodel::kLanePan, v};
  }
  return std::nullopt;
}

}  // namespace melvo_app_vistral::msg
