// The update arms of analysis and assistant results, and the section, instrument and WAV-import dialogs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include <base/fmt.hpp>
#include <base/unicode.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_app/clipstore.hpp>
#include <melvo_core/chord.hpp>
#include <melvo_escucha/chords.hpp>
#include <melvo_escucha/continuar.hpp>
#include <melvo_escucha/deducir.hpp>
#include <melvo_genesis/instrument.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "melvo_app_vistral/llmcfg.hpp"
#include "melvo_app_vistral/overview.hpp"
#include "melvo_app_vistral/toasts.hpp"
#include "melvo_app_vistral/trabajos.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update {

using appmodel::Model;
using melvo_core::score::Track;
using msg::Msg;
using vistral_widget_toast::ToastKind;
namespace fs = std::filesystem;

namespace {

// Used with kUltimoAcorde for the chord tracks of both aplicar_deduccion and aplicar_continuacion,
// so a change here alters both results.
constexpr std::int32_t kOctavaAcordes = 4;
constexpr float kUltimoAcorde = 4.0f;
constexpr std::uint64_t kMultiplicadorSemilla = 6364136223846793005ULL;

// The pointer goes into the score's track vector, so it must not be kept across an edit that adds
// or removes tracks. It is null when the active index is past the end, as in an empty score.
const Track* pista_activa(const Model& state) {
  const auto& tracks = state.editor.score.tracks;
  const std::size_t i = state.editor.active_track;
  return i < tracks.size() ? &tracks[i] : nullptr;
}

// A clip that is present but holds no samples counts as no audio.
bool con_muestras(const Track& t) { return t.audio && !t.audio->samples.empty(); }

// Takes the active track's clip alone when it has samples; otherwise the whole score is analysed,
// not just the active track, so there is always something to pass on.
melvo_escucha::Pieza pieza_a_descifrar(const Model& state) {
  if (const Track* t = pista_activa(state); t != nullptr && con_muestras(*t)) {
    return melvo_escucha::pieza::Audio{*t->audio};
  }
  return melvo_escucha::pieza::Partitura{state.editor.score};
}

// Samples are preferred to notes. Unlike pieza_a_descifrar there is no fallback to the whole
// score: an empty or absent active track gives nullopt, and correr_escucha reports it.
std::optional<melvo_escucha::Semilla> semilla_a_seguir(const Model& state) {
  const Track* t = pista_activa(state);
  if (t == nullptr) return std::nullopt;
  if (con_muestras(*t)) return melvo_escucha::semilla::Audio{*t->audio};
  if (!t->notes.empty()) return melvo_escucha::semilla::Pista{*t};
  return std::nullopt;
}

// The tempo as a whole number, halves away from zero.
std::string tempo_entero(float tempo) {
  const float r = std::round(tempo);
  // Converting NaN, infinity or a value beyond the int64 range to an integer is undefined, so
  // those are printed as floats; 119.5 takes the other path and gives "120".
  if (!std::isfinite(r) || std::fabs(r) > 1e15f) return fmt::format("{}", r);
  return fmt::format("{}", static_cast<std::int64_t>(r));
}

// How many times a loop of `compases` bars covers `beats`: at least once.
std::uint32_t repeticiones(float beats, std::uint32_t compases) {
  // A bar counts as four beats. Widening to 64 bits before multiplying keeps a large bar count
  // from wrapping, and the minimum of 1 keeps a loop of zero bars from dividing by zero. For 20
  // beats and 2 bars: 20 / 8 = 2.5, rounded up to 3 repetitions.
  const float largo = static_cast<float>(std::max<std::uint64_t>(std::uint64_t{compases} * 4, 1));
  const float n = std::ceil(beats / largo);
  // Written as a negation so that NaN, for which any comparison is false, also gives one
  // repetition.
  if (!(n >= 1.0f)) return 1;
  // Checked before the cast, because converting a float beyond the 32-bit range is undefined.
  if (n >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// Chooses between analysing the material and continuing it, and for each between the local
// algorithm, whose result is applied before returning, and the model, whose request goes to
// trabajos while this call returns with only the status and llm_text changed.
void correr_escucha(Model& state, const Handle& handle, appmodel::EscuchaForm form) {
  if (form.decipher) {
    melvo_escucha::Pieza pieza = pieza_a_descifrar(state);
    if (form.llm) {
      // An engaged but empty string differs from no string: it is set when a model request starts,
      // and the functions that receive a result reset it.
      state.llm_text = std::string();
      state.status = dolna_localize::t("melvo-deciphering-ia");
      trabajos::descifrar(handle, std::move(pieza), llmcfg::config(state.llm_backend, state.llm_model));
      return;
    }
    aplicar_deduccion(state, handle, melvo_escucha::deducir::deducir(pieza));
    return;
  }
  auto semilla = semilla_a_seguir(state);
  if (!semilla) {
    state.status = dolna_localize::t("melvo-track-no-melody");
    push_toast(state, handle, dolna_localize::t("melvo-nothing-to-continue"), ToastKind::Error);
    return;
  }
  if (form.llm) {
    state.llm_text = std::string();
    state.status = dolna_localize::t("melvo-listening-ia");
    trabajos::seguir_hilo(handle, std::move(*semilla), form.bars, form.seed,
                          llmcfg::config(state.llm_backend, state.llm_model));
    return;
  }
  // The assistant counts bars in 32 bits; a larger count saturates rather than wraps.
  const auto compases = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(form.bars, std::numeric_limits<std::uint32_t>::max()));
  aplicar_continuacion(state, handle, melvo_escucha::continuar::continuar(*semilla, compases, form.seed));
}

// Adds the chords as one track and the rhythm as another, then reports both with the tempo. An
// empty chord list adds no chord track and leaves just the tempo in the summary, but the rhythm
// track is added either way.
void aplicar_deduccion(Model& state, const Handle& handle, melvo_escucha::Deduccion deduccion) {
  state.llm_text.reset();
  std::string acordes;
  for (const auto& a : deduccion.acordes) {
    if (!acordes.empty()) acordes += ' ';
    acordes += melvo_core::chord::Chord{a.raiz, a.calidad}.name();
  }
  // Both additions share one como_un_paso call, so the analysis counts as a single step instead of
  // one per track.
  como_un_paso(state, [&](Model& s) {
    auto& score = s.editor.score;
    if (!deduccion.acordes.empty()) {
      (void)score.add_track(melvo_escucha::chords::acordes_a_track(deduccion.acordes, kOctavaAcordes, kUltimoAcorde));
    }
    // Measured after the chord track has gone in, so the rhythm is repeated far enough to cover
    // the new chords as well as what was there.
    const std::uint32_t n = repeticiones(score.duration_beats(), deduccion.ritmo.compases);
    (void)score.add_track(deduccion.ritmo.a_track(n));
  });
  state.centre_mode = appmodel::kCentreOverview;
  const std::string bpm = tempo_entero(deduccion.tempo);
  const std::string resumen = acordes.empty() ? fmt::format("{} BPM", bpm) : fmt::format("{} · {} BPM", acordes, bpm);
  state.status = fmt::format("descifrado · {}", resumen);
  push_toast(state, handle, fmt::format("Descifrado · {}", resumen), ToastKind::Success);
}

void aplicar_continuacion(Model& state, const Handle& handle, melvo_escucha::Continuacion continuacion) {
  state.llm_text.reset();
  const std::size_t notas = continuacion.melodia.size();
  std::size_t melodia = 0;
  como_un_paso(state, [&](Model& s) {
    Track t;
    t.name = dolna_localize::t("melvo-melody-ia");
    for (const auto& n : continuacion.melodia) t.add(n);  // each in start order
    // The index is carried out of the lambda so the melody can be made active afterwards. The
    // chord track is added later, so the melody stays selected even when both are created.
    melodia = s.editor.score.add_track(std::move(t));
    if (!continuacion.acordes.empty()) {
      Track acordes = melvo_escucha::chords::acordes_a_track(continuacion.acordes, kOctavaAcordes, kUltimoAcorde);
      acordes.name = "Acordes (IA)";
      (void)s.editor.score.add_track(std::move(acordes));
    }
  });
  state.editor.active_track = melodia;
  state.centre_mode = appmodel::kCentreOverview;
  state.status = fmt::format("continuación · {} notas nuevas", notas);
  push_toast(state, handle, fmt::format("Sigue el hilo · {} notas nuevas", notas), ToastKind::Success);
}

// An index outside the score is ignored without a message, which covers a track removed while its
// dialog was open.
void aplicar_instrumento(Model& state, std::size_t track, melvo_core::instrument::Patch patch) {
  if (track >= state.editor.score.tracks.size()) return;
  // Copied first because the patch is moved into the track before the status line is built.
  const std::string nombre = patch.name;
  como_un_paso(state, [&](Model& s) { s.editor.score.tracks[track].instrument = std::move(patch); });
  state.status = fmt::format("instrumento: {}", nombre);
}

// Call it after the result has set its own status: the notice is put in front of that text, giving
// "notice · instrumento: name", where the reverse order would let the result overwrite it. It does
// nothing when sin_ayuda_del_modelo says there is nothing to report.
void avisar_sin_modelo(Model& state, const Handle& handle, melvo_genesis_llm::Alcance alcance, Asistente asistente) {
  if (!melvo_genesis_llm::sin_ayuda_del_modelo(alcance)) return;
  const bool inutil = alcance == melvo_genesis_llm::Alcance::RespuestaInutil;
  const char* id = nullptr;
  // There is no default case, so a new Asistente value needs its own case here; otherwise id would
  // still be null when the text is looked up.
  switch (asistente) {
    case Asistente::Genesis: id = inutil ? "melvo-llm-unusable-genesis" : "melvo-llm-unreached-genesis"; break;
    case Asistente::Instrumento: id = inutil ? "melvo-llm-unusable-instrument" : "melvo-llm-unreached-instrument"; break;
    case Asistente::Escucha: id = inutil ? "melvo-llm-unusable-listening" : "melvo-llm-unreached-listening"; break;
  }
  std::string aviso = dolna_localize::t(id);
  state.status = state.status.empty() ? aviso : aviso + " · " + state.status;
  push_toast(state, handle, std::move(aviso), ToastKind::Warning);
}

// Shared tail for adding a clip: the new track is shown as a waveform, made active and reported.
// The name and the message are taken by value because they end up moved into the track and the
// toast.
void agregar_clip_como_pista(Model& state, const Handle& handle, melvo_core::audio_clip::AudioClip clip,
                             std::string nombre, std::string mensaje) {
  std::size_t indice = 0;
  como_un_paso(state, [&](Model& s) {
    Track t;
    t.name = std::move(nombre);
    t.view = melvo_core::score::TrackView::Onda;
    t.audio = std::move(clip);
    indice = s.editor.score.add_track(std::move(t));
  });
  state.editor.active_track = indice;
  // Peaks are stored under the track's index and computed from the score, so this has to follow
  // the insertion that yields the index.
  state.onda_peaks[indice] = overview::compute_onda_peaks(state.editor.score, indice);
  state.centre_mode = appmodel::kCentreOverview;
  state.status = mensaje;
  push_toast(state, handle, std::move(mensaje), ToastKind::Success);
}

// Brings the peak cache back in line with the score. Since keys are track indices, removing a
// track can leave a key pointing at a different one, so every waveform track is recomputed rather
// than just the missing entries.
void refresh_onda_peaks(Model& state) {
  const auto& tracks = state.editor.score.tracks;
  auto es_onda = [&](std::size_t i) {
    return i < tracks.size() && tracks[i].view == melvo_core::score::TrackView::Onda;
  };
  // Drops entries whose index is past the end or whose track is no longer shown as a waveform; the
  // loop below would not reach the former.
  std::erase_if(state.onda_peaks, [&](const auto& entrada) { return !es_onda(entrada.first); });
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (es_onda(i)) state.onda_peaks[i] = overview::compute_onda_peaks(state.editor.score, i);
  }
}

namespace {

// ---- the dialogs' text fields -----------------------------------------------------------------

// Keys and events of a dialog's field go through the state's one clipboard, so a path copied
// elsewhere can be pasted and a cut text is kept.
template <class F>
void con_portapapeles(Model& state, F&& f) {
  if (state.clipboard) {
    f(*state.clipboard);
  } else {
    // Stands in when the state has no clipboard. It lives for this one call, so text cut into it
    // is not there for a later paste.
    vistral_widget_text_editor_core::clipboard::MemClipboard suelto;
    f(suelto);
  }
}

void campo_tecla(Model& state, vistral_widget_text_input::TextInputState* campo, const vistral_entrada::KeyEvent& key) {
  // The field is null when its dialog is closed, so a key that arrives late is dropped.
  if (campo == nullptr) return;
  con_portapapeles(state, [&](auto& cb) { (void)campo->apply_key_with_clipboard(key, cb); });
}

void campo_evento(Model& state, vistral_widget_text_input::TextInputState* campo,
                  const vistral_widget_text_input::TextInputEvent& event) {
  if (campo == nullptr) return;
  con_portapapeles(state, [&](auto& cb) { (void)campo->handle(event, cb); });
}

// Takes the form out and leaves the dialog closed. The explicit reset is needed because a
// moved-from optional still holds a value. Since handlers call this first, their early returns
// close the dialog too.
template <class Form>
std::optional<Form> tomar(std::optional<Form>& form) {
  std::optional<Form> tomado = std::move(form);
  form.reset();
  return tomado;
}

// ---- section dialog ---------------------------------------------------------------------------

bool es_solo_espacio(std::string_view texto) { return base::trim(texto).empty(); }

// A blank name is replaced by the localized default, while any other text is stored as typed,
// outer spaces included. The index is checked again because the sections may have changed since
// the dialog opened.
void guardar_seccion(Model& state) {
  auto form = tomar(state.section_form);
  if (!form) return;
  const std::string escrito = form->name.text();
  const std::string nombre = es_solo_espacio(escrito) ? dolna_localize::t("melvo-section") : escrito;
  if (form->index >= state.editor.score.sections.size()) return;
  como_un_paso(state, [&](Model& s) { s.editor.score.sections[form->index].name = nombre; });
  state.status = fmt::format("sección renombrada: {}", nombre);
}

void borrar_seccion(Model& state) {
  auto form = tomar(state.section_form);
  if (!form || form->index >= state.editor.score.sections.size()) return;
  // Copied rather than referenced, since the erase below destroys the original before the status
  // line uses it.
  const std::string nombre = state.editor.score.sections[form->index].name;
  como_un_paso(state, [&](Model& s) {
    auto& secciones = s.editor.score.sections;
    secciones.erase(secciones.begin() + static_cast<std::ptrdiff_t>(form->index));
  });
  state.status = fmt::format("sección «{}» borrada", nombre);
}

void agregar_seccion_despues(Model& state) {
  auto form = tomar(state.section_form);
  if (!form || form->index >= state.editor.score.sections.size()) return;
  const std::size_t i = form->index;
  como_un_paso(state, [&](Model& s) {
    auto& secciones = s.editor.score.sections;
    const float inicio = secciones[i].start_beat;
    // The new section starts halfway to the next one, or 16 beats later when there is none: after
    // a section at beat 0 with the next at 32 it lands on 16, and after a last section at 32 it
    // lands on 48. This keeps the list in beat order.
    const float nuevo = i + 1 < secciones.size() ? (inicio + secciones[i + 1].start_beat) / 2.0f : inicio + 16.0f;
    secciones.insert(secciones.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     melvo_core::score::SectionMarker{"nueva", nuevo});
  });
  state.status = dolna_localize::t("melvo-section-added");
}

// ---- instrument dialog ------------------------------------------------------------------------

void generar_instrumento(Model& state, const Handle& handle) {
  auto form = tomar(state.instrument_form);
  if (!form) return;
  std::string descripcion = form->input.text();
  if (!form->llm) {
    aplicar_instrumento(state, form->track, melvo_genesis::instrument::patch_from_prompt(descripcion, form->seed));
    return;
  }
  const auto& tracks = state.editor.score.tracks;
  // The name travels with the track and project indices because an index alone could mean another
  // track by the time the patch arrives.
  std::string nombre = form->track < tracks.size() ? tracks[form->track].name : std::string();
  state.llm_text = std::string();
  state.status = dolna_localize::t("melvo-generating-instrument");
  trabajos::pedir_patch(handle, std::move(descripcion), form->seed, llmcfg::config(state.llm_backend, state.llm_model),
                        form->track, state.active_proyecto, std::move(nombre));
}

void instrumento_listo(Model& state, const Handle& handle, Msg::InstrumentReady& m) {
  // Cleared before the check below, so a patch that is dropped still ends the pending state.
  state.llm_text.reset();
  // The patch lands only on the track it was made for: same project, same track name.
  const auto& tracks = state.editor.score.tracks;
  // A mismatch discards the patch silently. Renaming the track while the request runs is enough to
  // cause one, since the name is part of the match.
  if (m.proyecto != state.active_proyecto || m.track >= tracks.size() || tracks[m.track].name != m.track_name) return;
  aplicar_instrumento(state, m.track, std::move(m.patch));
  // Follows aplicar_instrumento because the notice is placed in front of the status that call
  // sets.
  avisar_sin_modelo(state, handle, m.alcance, Asistente::Instrumento);
}

// ---- WAV import -------------------------------------------------------------------------------

std::string nombre_de_pista_wav(const Model& state, const fs::path& ruta) {
  // The track is named after the file without its extension, so "bombo.wav" gives "bombo". A path
  // with no usable filename gets a number instead: "sample 3" when the score has two tracks.
  const fs::path nombre = ruta.filename();
  if (nombre.empty() || nombre == "." || nombre == "..") {
    return fmt::format("sample {}", state.editor.score.tracks.size() + 1);
  }
  return base::from_utf8_lossy(nombre.stem().string());
}

void importar_wav(Model& state, const Handle& handle, const fs::path& ruta) {
  auto clip = melvo_app::clipstore::import_wav(ruta);
  if (!clip) {
    const std::string texto = fmt::format("no se pudo importar el WAV: {}", clip.error().to_string());
    state.status = texto;
    push_toast(state, handle, texto, ToastKind::Error);
    return;
  }
  // At least 1, so a clip with a rate of zero does not divide by zero. The duration is worked out
  // here because the clip is moved away below.
  const float rate = static_cast<float>(std::max<std::uint32_t>(clip->sample_rate, 1));
  const float segundos = static_cast<float>(clip->samples.size()) / rate;
  std::string nombre = nombre_de_pista_wav(state, ruta);
  agregar_clip_como_pista(state, handle, std::move(*clip), std::move(nombre),
                          fmt::format("WAV importado · {}s", base::fmt_fixed(segundos, 1)));
}

void confirmar_importacion(Model& state, const Handle& handle) {
  auto form = tomar(state.import_form);
  if (!form) return;
  const std::string escrito = form->input.text();
  // This view points into escrito, which must stay alive until the path is built from it.
  const std::string_view ruta = base::trim(escrito);
  if (ruta.empty()) {
    state.status = dolna_localize::t("melvo-wav-empty-path");
    return;
  }
  // Goes through the whole update function instead of calling importar_wav directly, so a
  // confirmed path follows the same route as an ImportWav message from elsewhere. The state is
  // moved out and assigned back, so no reference into it may be used across this line.
  state = actualizar(std::move(state), Msg::ImportWav{fs::path(std::string(ruta))}, handle);
}

}  // namespace

namespace detail {

// Handles the messages of this group and returns whether the message was one of them; any other
// type reaches the last branch, which leaves the state untouched and returns false so the caller
// can try elsewhere.
bool brazos_resultados(Model& state, Msg& message, const Handle& handle) {
  bool mio = true;
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        // Section dialog.
        if constexpr (std::is_same_v<T, Msg::OpenSectionEdit>) {
          const auto& secciones = state.editor.score.sections;
          // A section that no longer exists leaves the dialog closed, or an already open form as
          // it was.
          if (m.section < secciones.size()) {
            state.section_form = secedit::SectionEditForm::make(m.section, secciones[m.section].name);
          }
        } else if constexpr (std::is_same_v<T, Msg::CancelSectionEdit>) {
          state.section_form.reset();
        } else if constexpr (std::is_same_v<T, Msg::SectionNameKey>) {
          campo_tecla(state, state.section_form ? &state.section_form->name : nullptr, m.key);
        } else if constexpr (std::is_same_v<T, Msg::SectionNameInput>) {
          campo_evento(state, state.section_form ? &state.section_form->name : nullptr, m.event);
        } else if constexpr (std::is_same_v<T, Msg::SaveSectionEdit>) {
          guardar_seccion(state);
        } else if constexpr (std::is_same_v<T, Msg::DeleteSection>) {
          borrar_seccion(state);
        } else if constexpr (std::is_same_v<T, Msg::AddSectionAfter>) {
          agregar_seccion_despues(state);
          // Instrument dialog.
        } else if constexpr (std::is_same_v<T, Msg::OpenInstrument>) {
          // The target track is fixed when the dialog opens, so changing the active track
          // afterwards does not redirect the patch. The seed starts at 1 and the model is off.
          state.instrument_form = appmodel::InstrumentForm{{}, 1, state.editor.active_track, false};
        } else if constexpr (std::is_same_v<T, Msg::CancelInstrument>) {
          state.instrument_form.reset();
        } else if constexpr (std::is_same_v<T, Msg::InstrumentKey>) {
          campo_tecla(state, state.instrument_form ? &state.instrument_form->input : nullptr, m.key);
        } else if constexpr (std::is_same_v<T, Msg::InstrumentInput>) {
          campo_evento(state, state.instrument_form ? &state.instrument_form->input : nullptr, m.event);
        } else if constexpr (std::is_same_v<T, Msg::ToggleInstrumentLlm>) {
          if (state.instrument_form) state.instrument_form->llm = !state.instrument_form->llm;
        } else if constexpr (std::is_same_v<T, Msg::NextInstrumentSeed>) {
          // Derives the next seed from the current one, so the sequence is the same each time the
          // dialog is opened. The multiplication is unsigned and wraps on overflow, which is well
          // defined.
          if (state.instrument_form) state.instrument_form->seed = state.instrument_form->seed * kMultiplicadorSemilla + 1;
        } else if constexpr (std::is_same_v<T, Msg::GenerateInstrument>) {
          generar_instrumento(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::InstrumentReady>) {
          instrumento_listo(state, handle, m);
          // WAV import.
        } else if constexpr (std::is_same_v<T, Msg::OpenImportWav>) {
          state.import_form = appmodel::ImportWavForm{};
        } else if constexpr (std::is_same_v<T, Msg::CancelImportWav>) {
          state.import_form.reset();
        } else if constexpr (std::is_same_v<T, Msg::ImportPathKey>) {
          campo_tecla(state, state.import_form ? &state.import_form->input : nullptr, m.key);
        } else if constexpr (std::is_same_v<T, Msg::ImportPathInput>) {
          campo_evento(state, state.import_form ? &state.import_form->input : nullptr, m.event);
        } else if constexpr (std::is_same_v<T, Msg::ConfirmImportWav>) {
          confirmar_importacion(state, handle);
        } else if constexpr (std::is_same_v<T, Msg::ImportWav>) {
          importar_wav(state, handle, m.path);
        } else {
          mio = false;
        }
      },
      message.as_variant());
  return mio;
}

}  // namespace detail

}  // namespace melvo_app_vistral::update
