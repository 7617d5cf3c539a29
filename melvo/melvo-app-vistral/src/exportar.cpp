// The exports, MIDI and WAV, in one place. At the press the window takes what the export is made
// of (the song as it stands, where it goes); a worker of its own renders it, writes it and learns
// what it wrote; the window then says what happened. An export never harms the file that stood at
// its name: the bytes go to a private temporary beside it and take the name only once whole (a
// full disk, a stop, a quit or a kill leaves the earlier file as it was), and the lock that orders
// the writers of a folder is held only for the check and the rename, so the score's saves never
// wait for an export. Escape or play stop a WAV export (update_transporte.cpp's cancelar_export);
// a stop during the write leaves the earlier file.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <base/diag.hpp>
#include <base/fmt.hpp>
#include <base/fs.hpp>
#include <base/unicode.hpp>
#include <fmt/format.h>
#include <melvo_app/io.hpp>
#include <melvo_midi/midi.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/wav.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/toasts.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update {

using appmodel::Model;
using msg::Msg;
using vistral_widget_toast::ToastKind;
namespace fs = std::filesystem;

// What an export's worker hands back (Msg::WavExportado).
struct WavHecho {
  bool midi = false;
  // The name asked for: beside the score, or the default one in the shared temporary folder.
  fs::path ruta;
  // The write was tried: false when a WAV export was stopped before its file took its name.
  bool terminado = false;
  float segundos = 0.0f;
  std::optional<std::string> error;
  // A failed export left the file that stood at its name as it was.
  std::optional<fs::path> conservado;
  std::optional<detail::Escrito> escrito;
};

namespace detail {
namespace {

constexpr std::uint32_t kRateWav = 44100;
// Samples converted to 16 bits at a time: the file's bytes are never held whole.
constexpr std::size_t kMuestrasPorPieza = std::size_t{1} << 16;

// Where an export goes and what the worker needs to write it, taken at the press.
struct Destino {
  fs::path ruta;
  // The default name in the shared temporary folder (no save path): a name of its own, private.
  bool por_defecto = false;
  std::string ext;
  // The song's mode, which a new file beside it takes: a private song's exports stay private.
  std::optional<std::uint32_t> modo;
  std::shared_ptr<Seguimiento::Exportados> exportados;
  std::optional<base::StampRecord> registro;
};

// Beside the save path with the export's extension (never over the score itself), else the default
// name in /tmp.
Destino destino_export(const Model& state, std::string_view ext) {
  const auto& seg = seguimiento(state);
  Destino d{.ext = std::string(ext), .exportados = seg.exportados, .registro = seg.registro};
  if (!state.editor.path) {
    d.ruta = fs::path(fmt::format("/tmp/melvo_{}.{}", unix_now(), ext));
    d.por_defecto = true;
    return d;
  }
  d.ruta = base::with_extension(*state.editor.path, ext);
  if (d.ruta == *state.editor.path) d.ruta += fmt::format(".{}", ext);
  d.modo = modo_de_la_cancion(state);
  return d;
}

// One export's check, write and learning at a time in this program: a second export of a name
// (a second press after a stop, the other format's) takes the file's stamp only once the first
// has learned what it wrote, and never takes its own earlier file for another program's.
std::mutex& turno() {
  static std::mutex m;
  return m;
}

// What this program last wrote at `ruta`: the later of what this window knows and what the record
// holds (another window or an earlier run may have written it since).
std::optional<base::FileStamp> sello_de(const Destino& d, const fs::path& ruta) {
  std::optional<base::FileStamp> propio;
  {
    const std::lock_guard lock(d.exportados->mutex);
    if (auto it = d.exportados->sellos.find(ruta); it != d.exportados->sellos.end()) propio = it->second;
  }
  auto registrado = d.registro ? d.registro->find(ruta) : std::nullopt;
  if (propio && registrado) return propio->mtime_ns > registrado->mtime_ns ? propio : registrado;
  return propio ? propio : registrado;
}

// On the export's worker: where the bytes go, the write under the score's rule, and what it teaches
// this window and the later runs. A record that cannot be read or written costs only the later
// runs a copy beside; this run knows its own exports all the same.
std::expected<Escrito, std::string> escribir(const Destino& d, const base::Fill& fill) {
  const std::string tmp_ext = d.ext + ".tmp";
  if (d.por_defecto) {
    // A name in a folder every user shares: never a file that is there (another user's, a link, a
    // pipe), which stays as it is while the export takes the next free name; private to its owner.
    auto r = base::write_kept(d.ruta, fill, std::nullopt, tmp_ext, {}, base::kSaveLockWait, 0600);
    if (!r) return std::unexpected(base::error_text(r.error()));
    return Escrito{r->path, d.ruta, false};
  }
  const std::lock_guard en_turno(turno());
  // Where an earlier export of this name went instead, in this window or an earlier run.
  fs::path destino = d.ruta;
  bool desviada = false;
  {
    const std::lock_guard lock(d.exportados->mutex);
    if (auto it = d.exportados->desvios.find(d.ruta); it != d.exportados->desvios.end()) {
      destino = it->second;
      desviada = true;
    }
  }
  if (!desviada && d.registro) {
    if (auto al_lado = d.registro->find_beside(d.ruta)) destino = al_lado->path;
  }
  auto r = base::write_kept(destino, fill, sello_de(d, destino), tmp_ext, {}, base::kSaveLockWait, d.modo);
  if (!r) return std::unexpected(base::error_text(r.error()));
  const bool aparte = r->path != d.ruta;
  {
    // The stamp stands for the file the bytes went to; the file asked for, when they went beside
    // it, is another program's from now on.
    const std::lock_guard lock(d.exportados->mutex);
    if (r->path != destino) d.exportados->sellos.erase(destino);
    d.exportados->sellos.insert_or_assign(r->path, r->stamp);
    if (aparte) d.exportados->desvios.insert_or_assign(d.ruta, r->path);
  }
  if (d.registro) {
    if (r->path != destino) (void)d.registro->forget(destino);
    (void)d.registro->remember(r->path, r->stamp, aparte ? d.ruta : fs::path());
  }
  return Escrito{r->path, destino, r->path != destino};
}

// The file a failed export leaves at its name, when one is there.
std::optional<fs::path> lo_que_queda(const Destino& d) {
  struct stat st {};
  if (::lstat(d.ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return d.ruta;
  return std::nullopt;
}

// The WAV file's header and 16-bit samples, written in pieces as the sink takes them; it gives up
// as soon as the export is asked to stop.
base::Fill pcm16(const melvo_synth::audio::AudioBuffer& buffer, const std::array<std::uint8_t, 44>& cabecera,
                 std::stop_token parar) {
  return [&buffer, &cabecera, parar](base::FileSink& sink) {
    sink.write(std::span<const std::uint8_t>(cabecera));
    std::vector<std::uint8_t> pieza(kMuestrasPorPieza * 2);
    const std::span<const float> muestras(buffer.samples);
    for (std::size_t at = 0; at < muestras.size(); at += kMuestrasPorPieza) {
      if (parar.stop_requested()) return sink.fail(std::make_error_code(std::errc::operation_canceled));
      const auto trozo = muestras.subspan(at, std::min(kMuestrasPorPieza, muestras.size() - at));
      melvo_synth::wav::to_pcm16_le(trozo, 1.0f, pieza.data());
      sink.write(std::span<const std::uint8_t>(pieza.data(), trozo.size() * 2));
    }
  };
}

// On the export's worker: the render and the write. A stop asked for before the file took its
// name leaves the disk as it was.
void exportar_wav(WavHecho& hecho, const Destino& d, const melvo_core::score::Score& score,
                  const audio::OptionalRenderer& sf2, mezcla::Trabajo& trabajo) {
  const melvo_synth::mixdown::Control control{trabajo.parar.get_token(),
                                              [&trabajo](float f) { trabajo.avance.store(f); }};
  auto buffer = audio::render_with_wave(score, sf2, kRateWav, control);
  if (!buffer || trabajo.parar.stop_requested()) return;
  hecho.segundos = buffer->duration_seconds();
  hecho.terminado = true;
  const auto cabecera = melvo_synth::wav::pcm16_header(buffer->samples.size(), buffer->sample_rate, buffer->channels);
  if (!cabecera) {
    hecho.error = "el audio no cabe en un archivo WAV";
    return;
  }
  auto r = escribir(d, pcm16(*buffer, *cabecera, trabajo.parar.get_token()));
  if (!r) {
    if (trabajo.parar.stop_requested()) {
      hecho.terminado = false;  // stopped during the write: nothing to say
      return;
    }
    hecho.error = std::move(r.error());
    hecho.conservado = lo_que_queda(d);
    return;
  }
  hecho.escrito = std::move(*r);
}

// Runs the export's body on a render thread of its own, which answers with Msg::WavExportado.
void en_su_hilo(const Handle& handle, std::uint64_t id, std::shared_ptr<mezcla::Trabajo> trabajo,
                std::move_only_function<void(WavHecho&)> cuerpo, std::shared_ptr<WavHecho> hecho) {
  mezcla::en_hilo(std::move(trabajo),
                  [h = handle.clone(), id, cuerpo = std::move(cuerpo), hecho = std::move(hecho)]() mutable {
                    cuerpo(*hecho);
                    // What the body holds (the song, the bank) goes here, not on the UI thread.
                    cuerpo = nullptr;
                    h.dispatch(Msg::WavExportado{id, std::move(hecho)});
                  });
}

}  // namespace

void brazo_export_midi(Model& state, const Handle& handle) {
  Destino d = destino_export(state, "mid");
  auto bytes = melvo_midi::to_smf(state.editor.score);
  auto hecho = std::make_shared<WavHecho>();
  hecho->midi = true;
  hecho->ruta = d.ruta;
  if (!bytes) {
    hecho->terminado = true;
    hecho->error = bytes.error().to_string();
    return export_terminado(state, handle, Msg::WavExportado{0, std::move(hecho)});
  }
  // The file is small, but its check reads the earlier one, its write syncs the disk and the
  // record is read and written: all on a worker.
  auto trabajo = std::make_shared<mezcla::Trabajo>();
  const std::uint64_t id = ++state.mezcla.ultimo_id;
  en_su_hilo(handle, id, std::move(trabajo),
             [d = std::move(d), bytes = std::move(*bytes)](WavHecho& h) {
               h.terminado = true;
               auto r = escribir(d, [&](base::FileSink& sink) { sink.write(std::span<const std::uint8_t>(bytes)); });
               if (r) {
                 h.escrito = std::move(*r);
               } else {
                 h.error = std::move(r.error());
                 h.conservado = lo_que_queda(d);
               }
             },
             std::move(hecho));
}

// The export renders the score as it stands at the press, on a worker of its own; the window goes
// on meanwhile, and the status line says how far it has come. One WAV export at a time: a second
// press while one runs leaves that one to finish, and the status line says it runs.
void brazo_export_wav(Model& state, const Handle& handle) {
  auto& mz = state.mezcla;
  if (mz.exportacion) {
    state.status = texto_exportando(mz.exportacion->avance_mostrado);
    return;
  }
  auto hecho = std::make_shared<WavHecho>();
  Destino d = destino_export(state, "wav");
  hecho->ruta = d.ruta;
  ceder_al_export(state);
  auto trabajo = std::make_shared<mezcla::Trabajo>();
  mezcla::Trabajo* t = trabajo.get();
  const std::uint64_t id = ++mz.ultimo_id;
  mz.exportacion = mezcla::Exportacion{id, trabajo};
  state.status = texto_exportando(-1);
  en_su_hilo(handle, id, std::move(trabajo),
             [d = std::move(d), score = state.editor.score, sf2 = state.sf2, t](WavHecho& h) {
               exportar_wav(h, d, score, sf2, *t);
             },
             std::move(hecho));
}

// The export's answer: where the file went, that it went beside another program's file, or why it
// failed (and that the earlier file is kept). A WAV export stopped after its file took its name has
// written it all the same: the window says so; a stopped one that failed is not news.
void export_terminado(Model& state, const Handle& handle, const Msg::WavExportado& m) {
  auto& mz = state.mezcla;
  const bool en_curso = mz.exportacion && mz.exportacion->id == m.id;
  if (en_curso) mz.exportacion.reset();
  if (!m.hecho || !m.hecho->terminado) return;
  const WavHecho& hecho = *m.hecho;
  if (!hecho.midi && !en_curso && hecho.error) return;
  const char* tipo = hecho.midi ? "midi" : "wav";
  const char* tipo_toast = hecho.midi ? "MIDI" : "WAV";
  if (hecho.error) {
    std::string error = *hecho.error;
    if (hecho.conservado) error += fmt::format(" · se conserva el {} anterior", file_label(*hecho.conservado));
    base::stderr_line(fmt::format("melvo · {} error en {}: {}", tipo, hecho.ruta.string(), error));
    state.status = fmt::format("{} error: {}", tipo, error);
    push_toast(state, handle, fmt::format("No se pudo exportar {}: {}", tipo_toast, error), ToastKind::Error);
    return;
  }
  const Escrito& r = *hecho.escrito;
  const std::string ruta = r.ruta.string();
  if (hecho.midi) {
    base::stderr_line(fmt::format("melvo · midi → {}", ruta));
  } else {
    base::stderr_line(fmt::format("melvo · wav → {} ({}s @ {} Hz)", ruta, base::fmt_fixed(hecho.segundos, 1), kRateWav));
  }
  if (r.al_lado) return avisar_al_lado(state, r.pedida, r.ruta);
  const std::string segundos = hecho.midi ? "" : fmt::format(" · {}s", base::fmt_fixed(hecho.segundos, 1));
  state.status = fmt::format("{} → {}{}", tipo, ruta, segundos);
  const std::string entre = hecho.midi ? "" : fmt::format(" ({}s)", base::fmt_fixed(hecho.segundos, 1));
  push_toast(state, handle, fmt::format("{} exportado · {}{}", tipo_toast, base::from_utf8_lossy(ruta), entre),
             ToastKind::Success, true);
}

}  // namespace detail
}  // namespace melvo_app_vistral::update
