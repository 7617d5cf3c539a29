// Transport, auditions, keyboard recording and the automation lanes' hit tests.
#include <algorithm>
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

#include "melvo_app_vistral/audio.hpp"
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
  if (!state.player) return;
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
  melvo_editor_core::EditorState copia = state.editor;
  if (state.key_rec->track < copia.score.tracks.size()) copia.score.tracks[state.key_rec->track].mute = true;
  auto [buffer, opts] = audio::build_play(copia, state.sf2, state.player->sample_rate(), from_beat, false);
  state.play_tempo = state.editor.score.tempo_bpm;
  detail::reproducir(state, std::move(buffer), std::move(opts), 0.0f);
}

namespace {

float segundos_desde(const Model& state, appmodel::Instante desde) {
  return std::chrono::duration<float>(state.now() - desde).count();
}

}  // namespace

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
  if (state.player) state.player->stop();
  state.playing = false;
  detail::auto_guardar(state);
}

void tocar_progresion(Model& state) {
  ensure_player(state);
  if (!state.player) return;
  if (state.playing) {
    state.player->stop();
    state.playing = false;
    state.status = fmt::format("detenido · {}", state.acordes.resumen());
    return;
  }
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
