// Projects, the chord-song file and the small labels the update function shows.
#include <chrono>
#include <system_error>

#include <base/diag.hpp>
#include <base/fmt.hpp>
#include <base/fs.hpp>
#include <base/unicode.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_acordes/cancion.hpp>

#include "melvo_app_vistral/toasts.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update {

using appmodel::Model;
namespace fs = std::filesystem;

namespace {

// Counted in code points, since the loop that applies it works on UTF-32; the UTF-8 result can be
// longer in bytes.
constexpr std::size_t kMaxNombre = 100;

bool existe(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as an existing entry. A
  // query that fails for a reason other than a missing file also counts as existing, so a name
  // that cannot be checked is not taken for free.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found || (ec && ec != std::errc::no_such_file_or_directory);
}

// The file of the active project: the one it took at its first write in this run, else the first
// name no earlier run's file and no other project of this run holds.
fs::path ruta_de_proyecto(Model& state) {
  // The map is keyed by project index and outlives the call, so a project keeps its file for the
  // run even if its name changes later. The caller must have checked active_proyecto against the
  // list, because the name is read without a bounds check.
  auto& rutas = detail::seguimiento(state).rutas_proyecto;
  if (auto it = rutas.find(state.active_proyecto); it != rutas.end()) return it->second;
  const std::string base_nombre = nombre_de_archivo_proyecto(state.proyectos[state.active_proyecto].nombre);
  auto tomada = [&](const fs::path& p) {
    for (const auto& [i, r] : rutas) {
      // Paths handed out in this run are compared as well as the disk: a project whose write
      // failed has no file yet but still owns its name.
      if (r == p) return true;
    }
    return existe(p);
  };
  fs::path ruta = state.proj_dir / (base_nombre + ".melvoproj");
  // The first candidate has no number and the count starts at 2: with "Mi_tema.melvoproj" taken,
  // the next ones tried are "Mi_tema_2.melvoproj" and "Mi_tema_3.melvoproj".
  for (std::uint64_t n = 2; tomada(ruta); ++n) {
    ruta = state.proj_dir / fmt::format("{}_{}.melvoproj", base_nombre, n);
  }
  // Recorded before anything is written, so a retry after a failed write goes to the same path.
  rutas.emplace(state.active_proyecto, ruta);
  return ruta;
}

}  // namespace

// Replaces each character that is not alphanumeric with an underscore, so separators and dots
// cannot steer the path out of the folder: "Tema 1/2" becomes "Tema_1_2". Different names can
// therefore give the same result, which ruta_de_proyecto settles with its numbers. An empty name
// gives an empty string.
std::string nombre_de_archivo_proyecto(std::string_view nombre) {
  std::u32string salida;
  for (char32_t c : base::to_u32(nombre)) {
    if (salida.size() == kMaxNombre) break;
    salida.push_back(base::is_alphanumeric(c) ? c : U'_');
  }
  return base::to_utf8(salida);
}

// Copies the editor's score into the active project. It has to run before guardar_proyecto_activo,
// which writes the project's own score and does not look at the editor.
void sync_active_proyecto(Model& state) {
  if (state.active_proyecto < state.proyectos.size()) {
    state.proyectos[state.active_proyecto].set_score(state.editor.score);
  }
}

// An index outside the list returns false and leaves the status line as it was; a folder or write
// failure puts its text there, which escribir_proyecto then reuses for its toast.
bool guardar_proyecto_activo(Model& state) {
  if (state.active_proyecto >= state.proyectos.size()) return false;
  // The folder is created (0700) when missing and used only when it is this user's own folder.
  auto carpeta = appmodel::asegurar_carpeta_propia(state.proj_dir);
  if (!carpeta) {
    state.status = fmt::format("error guardando proyecto: {}", carpeta.error());
    return false;
  }
  const fs::path ruta = ruta_de_proyecto(state);
  if (auto r = state.proyectos[state.active_proyecto].guardar(ruta); !r) {
    state.status = fmt::format("error guardando proyecto: {}", r.error().to_string());
    return false;
  }
  return true;
}

namespace detail {

bool escribir_proyecto(Model& state, const Handle& handle) {
  if (guardar_proyecto_activo(state)) return true;
  push_toast(state, handle, state.status, vistral_widget_toast::ToastKind::Error);
  return false;
}

// Must run while active_proyecto and the editor still belong to the project being left. An editor
// without a path erases the entry, so an older path does not come back for that index.
void dejar_proyecto_activo(Model& state) {
  auto& rutas = seguimiento(state).rutas_guardado;
  if (state.editor.path) {
    rutas.insert_or_assign(state.active_proyecto, *state.editor.path);
  } else {
    rutas.erase(state.active_proyecto);
  }
}

std::optional<fs::path> ruta_de_guardado(const Model& state, std::size_t index) {
  const auto& rutas = seguimiento(state).rutas_guardado;
  if (auto it = rutas.find(index); it != rutas.end()) return it->second;
  return std::nullopt;
}

}  // namespace detail

// The order matters: the old project is synced, written and has its path noted while it is still
// the active one, and only then do the index and the editor move to the new piece.
void abrir_pieza_generada(Model& state, const Handle& handle, melvo_core::score::Score score, std::string_view label) {
  // Counted up front because the score is moved into the editor further down.
  const std::size_t pistas = score.tracks.size();
  std::size_t notas = 0;
  for (const auto& t : score.tracks) notas += t.notes.size();
  sync_active_proyecto(state);
  const bool escrito = detail::escribir_proyecto(state, handle);
  detail::dejar_proyecto_activo(state);
  // The number is the new project's position counted from one: with two projects open, the piece
  // is labelled 3 and gets index 2.
  const std::size_t n = state.proyectos.size() + 1;
  state.proyectos.push_back(melvo_proyecto::Proyecto::nuevo(fmt::format("{} {}", label, n), score));
  state.active_proyecto = state.proyectos.size() - 1;
  state.editor = melvo_editor_core::EditorState::with_score(std::move(score));
  // A recording in progress and the waveform peaks both refer to tracks by index in the old score,
  // so neither may survive the switch.
  state.key_rec.reset();
  state.centre_mode = appmodel::kCentreOverview;
  state.onda_peaks.clear();
  // A failed write of the project left keeps its text in the status line.
  if (escrito) state.status = fmt::format("{} · {} pistas · {} notas", label, pistas, notas);
  push_toast(state, handle, fmt::format("Pieza generada · {} notas", notas), vistral_widget_toast::ToastKind::Success);
}

void guardar_acordes(Model& state) {
  auto& cancion = state.acordes.cancion;
  // Runs before the song is turned into text, so that what it takes from the bank is part of what
  // gets written.
  cancion.absorber_propios(state.acordes.banco);
  auto fallo = [&](const std::string& texto) {
    state.status = fmt::format("error guardando la canción de acordes: {}", texto);
  };
  if (auto carpeta = appmodel::asegurar_carpeta_propia(state.proj_dir); !carpeta) return fallo(carpeta.error());
  auto texto = melvo_acordes::cancion::a_texto(cancion);
  if (!texto) return fallo(texto.error().to_string());
  const fs::path ruta = state.proj_dir / melvo_acordes::cancion::kArchivo;
  if (auto r = base::write_atomic(ruta, *texto, "json.tmp"); !r) return fallo(base::error_text(r.error()));
}

std::string file_label(const fs::path& path) {
  const fs::path nombre = path.filename();
  // A path such as "/musica/" has an empty filename, and "." or ".." says nothing useful, so the
  // whole path is shown instead.
  const std::string texto = nombre.empty() || nombre == ".." || nombre == "." ? path.string() : nombre.string();
  return base::from_utf8_lossy(texto);
}

// Recorded samples win over notes when a track has both. The duration is samples divided by rate,
// so 66150 samples at 44100 Hz show as 1.5s, and a rate of zero shows 0.0s instead of dividing by
// it.
std::string fuente_activa(const Model& state) {
  const std::size_t i = state.editor.active_track;
  const auto& tracks = state.editor.score.tracks;
  if (i >= tracks.size()) return dolna_localize::t("melvo-no-active-track");
  const auto& t = tracks[i];
  if (t.audio && !t.audio->samples.empty()) {
    const float segundos = t.audio->sample_rate == 0
                               ? 0.0f
                               : static_cast<float>(t.audio->samples.size()) / static_cast<float>(t.audio->sample_rate);
    return fmt::format("pista «{}» (tarareo, {}s)", t.name, base::fmt_fixed(segundos, 1));
  }
  if (!t.notes.empty()) return fmt::format("pista «{}» ({} notas)", t.name, t.notes.size());
  return fmt::format("pista «{}» (vacía)", t.name);
}

std::uint64_t unix_now() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time.
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

}  // namespace melvo_app_vistral::update
