// The update arms of keyboard recording and voice tracks: notes played on the computer keyboard,
// microphone takes, and the active track's voice clip and synth patch.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <base/fmt.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_genesis/instrument.hpp>
#include <melvo_synth/voice_cache.hpp>

#include "melvo_app_vistral/overview.hpp"
#include "melvo_app_vistral/toasts.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update {

namespace {

using appmodel::Model;
using melvo_core::audio_clip::AudioClip;
using msg::Msg;
namespace cmd = melvo_editor_core::cmd;

// ---- keyboard recording -------------------------------------------------------------------------

// The recording's beat now: seconds since its start × its tempo / 60; kept in the recording.
float beat_de_grabacion(Model& state) {
  // Dereferences key_rec without a test, so callers check first that a recording is open.
  auto& rec = *state.key_rec;
  const float segundos = std::chrono::duration<float>(state.now() - rec.start).count();
  // Three seconds at a tempo of 120 give 3 × 120 / 60 = 6 beats.
  rec.beat = segundos * rec.tempo / 60.0f;
  return rec.beat;
}

void brazo_key_down(Model& state, std::uint8_t pitch) {
  if (!state.key_rec) return;
  const float beat = beat_de_grabacion(state);
  // try_emplace leaves an existing entry alone, so a repeated key-down neither moves the note's
  // start nor sounds it again.
  if (!state.key_rec->held.try_emplace(pitch, beat).second) return;  // already down: the first press counts
  audition_pitch(state, pitch);
}

void brazo_key_up(Model& state, std::uint8_t pitch) {
  if (!state.key_rec) return;
  auto& rec = *state.key_rec;
  const auto it = rec.held.find(pitch);
  // A release without a recorded press, such as a key already down when the recording began, adds
  // no note.
  if (it == rec.held.end()) return;
  // The start is copied out first, because erasing the entry makes the iterator invalid. Once
  // erased, the same pitch can be pressed again as a new note.
  const float inicio = it->second;
  rec.held.erase(it);
  const float fin = beat_de_grabacion(state);
  ++rec.count;
  cmd::RecordNote nota;
  nota.pitch = pitch;
  nota.velocity = 100;
  nota.start = inicio;
  // A note lasts at least 0.05 beats, so a quick tap still has a length: pressed at 2.00 and
  // released at 2.01, it is stored as 0.05.
  nota.duration = fin - inicio > 0.05f ? fin - inicio : 0.05f;
  // The note goes to the track kept in the recording, not to whichever track is active at the
  // release.
  nota.track = rec.track;
  // Inside the recording's own undo step; the file is written when the recording stops.
  if (auto texto = state.editor.apply(nota)) state.status = *texto;
}

void brazo_backing(Model& state) {
  if (!state.key_rec) return;
  state.key_rec->backing = !state.key_rec->backing;
  // The beat is taken now so that the backing joins in at the recording's current position instead
  // of at its beginning.
  const float beat = beat_de_grabacion(state);
  if (state.key_rec->backing) {
    start_recording_backing(state, beat);
  } else {
    detener_reproduccion(state);
  }
}

void brazo_octave(Model& state, std::int32_t step) {
  if (!state.key_rec) return;
  // The sum is made in 64 bits, so an extreme step cannot overflow before the clamp brings the
  // octave back to 0 through 8.
  const std::int64_t octava = std::int64_t{state.key_rec->octave} + step;
  state.key_rec->octave = static_cast<std::int32_t>(std::clamp<std::int64_t>(octava, 0, 8));
}

// ---- voice recording ----------------------------------------------------------------------------

void brazo_voz(Model& state, const Handle& handle) {
  // One message both starts and stops a take, and a take present here means stop. A moved-from
  // optional still counts as holding a value, so the reset that follows is what marks the state as
  // not recording.
  std::optional<voz::VozRec> rec = std::move(state.voz_rec);
  state.voz_rec.reset();
  if (!rec) {
    auto entrada = state.dispositivos->abrir_entrada();
    if (!entrada) {
      state.status = fmt::format("sin micrófono: {}", entrada.error());
      push_toast(state, handle, state.status, vistral_widget_toast::ToastKind::Error);
      return;
    }
    // The rate is read before the next line moves the recorder out of entrada.
    const std::uint32_t rate = (*entrada)->sample_rate();
    state.voz_rec = voz::VozRec{std::move(*entrada), 0.0f, 0.0f};
    state.status = fmt::format("grabando voz… (mic {} Hz)", rate);
    return;
  }
  // An entry without a recorder adds nothing, and it has already been removed from the state.
  if (!rec->recorder) return;
  auto [samples, rate] = rec->recorder->finish();
  rec.reset();  // the capture stream closes here
  if (samples.empty()) {
    state.status = dolna_localize::t("melvo-no-voice-captured");
    return;
  }
  // The length has to be worked out before the samples are moved into the clip. A rate of 0 counts
  // as 1 to avoid dividing by zero; 96000 samples at 48000 Hz give 2 seconds.
  const float segundos = static_cast<float>(samples.size()) / static_cast<float>(rate == 0 ? 1 : rate);
  AudioClip clip;
  clip.samples = std::move(samples);
  clip.sample_rate = rate;
  // The number is the new track's place in the list: with three tracks the take is named "voz 4".
  std::string nombre = fmt::format("voz {}", state.editor.score.tracks.size() + 1);
  std::string mensaje = fmt::format("Voz grabada · {}s", base::fmt_fixed(segundos, 1));
  agregar_clip_como_pista(state, handle, std::move(clip), std::move(nombre), std::move(mensaje));
}

// ---- the active track's voice and patch ---------------------------------------------------------

AudioClip* clip_activo(Model& state) {
  // The pointer leads into the score itself and is null when no track is active or the track has
  // no clip. Callers use it first as a test and look the clip up again inside the undo step
  // instead of keeping it.
  auto& tracks = state.editor.score.tracks;
  if (state.editor.active_track >= tracks.size()) return nullptr;
  auto& audio = tracks[state.editor.active_track].audio;
  return audio ? &*audio : nullptr;
}

void recalcular_picos(Model& state, std::size_t pista) {
  state.onda_peaks[pista] = overview::compute_onda_peaks(state.editor.score, pista);
}

// "{:+}": the shortest form with its sign always shown.
std::string con_signo(float x) { return std::signbit(x) ? base::fmt_shortest(x) : "+" + base::fmt_shortest(x); }

// A shift step of the voice slider: the clip changes at once, its picture when the slider's run
// closes (one pitch analysis per drag, not per pointer move).
void brazo_desplazar(Model& state, float delta, bool formantes) {
  if (clip_activo(state) == nullptr) {
    state.status = dolna_localize::t("melvo-track-no-voice");
    return;
  }
  // Filled in by the callback below and read afterwards for the status, so the message shows the
  // value after the limit was applied, not the requested change.
  float nuevo = 0.0f;
  como_un_paso(state, [&](Model& s) {
    AudioClip& clip = *clip_activo(s);
    float& shift = formantes ? clip.formant_semitones : clip.pitch_semitones;
    const float limite = formantes ? 12.0f : 24.0f;
    // The voice may move 24 semitones either way and the formants 12. A voice shift of 23.5 with a
    // step of 1 stops at 24.
    shift = std::clamp(shift + delta, -limite, limite);
    nuevo = shift;
  });
  // Outside a slider run no closing step will follow, so the picture is computed here.
  if (!detail::seguimiento(state).carrera) recalcular_picos(state, state.editor.active_track);
  state.status = fmt::format("{} {} semitonos", formantes ? "formantes" : "voz", con_signo(nuevo));
}

void brazo_afinar(Model& state, bool duro) {
  if (clip_activo(state) == nullptr) {
    state.status = dolna_localize::t("melvo-track-no-voice");
    return;
  }
  como_un_paso(state, [&](Model& s) {
    AudioClip& clip = *clip_activo(s);
    // Always from the samples before the first tuning, so tuning twice never tunes the tuned sound.
    AudioClip fuente = clip;
    // Only the samples are swapped in the local copy; its other settings stay as they are in the
    // clip. Without a backup the clip's current samples are used.
    if (clip.backup) fuente.samples = *clip.backup;
    // Both kinds of tuning follow the score's key and differ only in the last two values.
    const melvo_synth::voice::Tuning tuning{s.editor.score.key, duro ? 1.0f : 0.8f, duro ? 0.0f : 140.0f};
    const auto afinadas = melvo_synth::voice::clip_cache().tuned(fuente, tuning);
    clip.bake(afinadas ? *afinadas : std::vector<float>{});
  });
  // The picture is computed from the score, so this has to come after the step that changed the
  // clip.
  recalcular_picos(state, state.editor.active_track);
  state.status = duro ? dolna_localize::t("melvo-voice-tuned-hard") : std::string("voz afinada · suave (glissa natural)");
}

void brazo_original(Model& state) {
  if (clip_activo(state) == nullptr) return;
  como_un_paso(state, [](Model& s) { clip_activo(s)->restore_original(); });
  recalcular_picos(state, state.editor.active_track);
  state.status = "voz en tono original";
}

void brazo_preset(Model& state, std::uint8_t preset) {
  auto& tracks = state.editor.score.tracks;
  const std::size_t pista = state.editor.active_track;
  if (pista >= tracks.size()) return;
  // Stays empty for the default instrument; an empty value assigned to the track removes its
  // patch.
  std::optional<melvo_core::instrument::Patch> patch;
  switch (preset) {
    case 1: patch = melvo_genesis::instrument::pad(); break;
    case 2: patch = melvo_genesis::instrument::bass(); break;
    case 3: patch = melvo_genesis::instrument::pluck(); break;
    case 4: patch = melvo_genesis::instrument::keys(); break;
    // Leaves the patch empty on purpose, unlike an unlisted number such as 0 or 6, which selects
    // the lead.
    case 5: break;
    default: patch = melvo_genesis::instrument::lead(); break;
  }
  // The status reads the patch's name, so it has to be built before the step below moves the patch
  // away.
  state.status = patch ? fmt::format("instrumento: {}", patch->name) : std::string("instrumento: default (osc)");
  como_un_paso(state, [&](Model& s) { s.editor.score.tracks[pista].instrument = std::move(patch); });
}

}  // namespace

namespace detail {

bool brazos_grabacion(Model& state, Msg& message, const Handle& handle) {
  return std::visit(
      [&](auto& m) -> bool {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Msg::ToggleKeyRecording>) {
          if (state.key_rec) {
            // Whether key_rec holds a value is the switch itself: the same message stops an open
            // recording or starts a new one.
            stop_recording(state);
          } else {
            start_recording(state);
          }
        } else if constexpr (std::is_same_v<T, Msg::RecordKeyDown>) {
          brazo_key_down(state, m.pitch);
        } else if constexpr (std::is_same_v<T, Msg::RecordKeyUp>) {
          brazo_key_up(state, m.pitch);
        } else if constexpr (std::is_same_v<T, Msg::ToggleBacking>) {
          brazo_backing(state);
        } else if constexpr (std::is_same_v<T, Msg::RecordOctave>) {
          brazo_octave(state, m.step);
        } else if constexpr (std::is_same_v<T, Msg::ToggleVoiceRecording>) {
          brazo_voz(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::VoicePitch>) {
          brazo_desplazar(state, m.semitones, false);
        } else if constexpr (std::is_same_v<T, Msg::VoiceFormant>) {
          brazo_desplazar(state, m.semitones, true);
        } else if constexpr (std::is_same_v<T, Msg::TuneVoice>) {
          brazo_afinar(state, m.hard);
        } else if constexpr (std::is_same_v<T, Msg::VoiceOriginal>) {
          brazo_original(state);
        } else if constexpr (std::is_same_v<T, Msg::InstrumentPreset>) {
          brazo_preset(state, m.preset);
        } else {
          // Tells the caller that the message belongs to none of these arms.
          return false;
        }
        // Reached even when an arm did nothing, so a RecordKeyDown with no recording open is still
        // used up here.
        return true;
      },
      message.as_variant());
}

}  // namespace detail

}  // namespace melvo_app_vistral::update
