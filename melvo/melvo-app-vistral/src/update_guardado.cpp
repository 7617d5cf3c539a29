// Writing the score: a write counts only once it went through, a file another program changed is
// never written over, and what happened is said in the window as well as on standard error. At
// quit a score that still cannot be written leaves a rescue copy. (The exports: exportar.cpp.)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <base/diag.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_app/io.hpp>

#include "melvo_app_vistral/toasts.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update::detail {

using appmodel::Model;
using vistral_widget_toast::ToastKind;
namespace fs = std::filesystem;

namespace {

// What this window last read or wrote at `ruta`.
std::optional<base::FileStamp> sello_propio(const Model& state, const fs::path& ruta) {
  const auto& sellos = seguimiento(state).sellos;
  if (auto it = sellos.find(ruta); it != sellos.end()) return it->second;
  return std::nullopt;
}

// The stamp of what this window wrote now stands for the file it went to; the file that was
// asked for, when the bytes went beside it, is another program's from now on.
void recordar_escrito(Model& state, const fs::path& pedida, const base::KeptWrite& escrito) {
  auto& sellos = seguimiento(state).sellos;
  if (escrito.path != pedida) sellos.erase(pedida);
  sellos.insert_or_assign(escrito.path, escrito.stamp);
}

void avisar(Model& state, std::string status, std::string toast, ToastKind tipo) {
  seguimiento(state).avisos.push_back({std::move(status), std::move(toast), tipo});
}

// The window learns that writes of the score go through again, once per run of failures.
void fin_de_fallos(Model& state, const fs::path& ruta) {
  auto& seg = seguimiento(state);
  seg.ultimo_fallido.reset();
  if (!seg.escritura_fallando) return;
  seg.escritura_fallando = false;
  base::stderr_line(fmt::format("melvo · guardado otra vez → {}", ruta.string()));
  avisar(state, dolna_localize::t_args("melvo-saved-again", {{"path", ruta.string()}}), {}, ToastKind::Success);
}

// The save path's file holds the score as it is now.
bool ya_escrita(const Model& state) {
  const auto& seg = seguimiento(state);
  return seg.base_ruta == state.editor.path && seg.base_score == state.editor.score;
}

// A folder of this user's only, no one else's way in: a folder (not a link) this user owns that
// no one else may enter.
bool solo_mia(const fs::path& carpeta) {
  struct stat st {};
  return ::lstat(carpeta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// This user's private folder for rescue copies in the temporary folder, shared by every user:
// "melvo-rescate-<uid>", made 0700. When that name is taken (a link, a file, another user's
// folder, or one that others may enter), a fresh private folder is made for this run instead.
std::expected<fs::path, std::string> carpeta_temporal_privada() {
  const fs::path tmp = base::dirs::temp_dir();
  const std::string nombre = fmt::format("melvo-rescate-{}", ::geteuid());
  const fs::path fija = tmp / nombre;
  if (::mkdir(fija.c_str(), 0700) == 0 || errno == EEXIST) {
    if (solo_mia(fija)) return fija;
  }
  std::string plantilla = (tmp / (nombre + "-XXXXXX")).string();
  if (::mkdtemp(plantilla.data()) == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  return fs::path(plantilla);
}

}  // namespace

std::expected<Escrito, std::string> escribir_score(Model& state, const fs::path& path) {
  auto r = melvo_app::io::write_score_kept(state.editor.score, path, sello_propio(state, path));
  auto& seg = seguimiento(state);
  // Whatever the outcome, the file's score is known from now on: a start-up baseline taken later
  // must not take an unwritten score for what the file holds.
  seg.base_lista = true;
  if (!r) return std::unexpected(r.error().to_string());
  recordar_escrito(state, path, *r);
  if (auto modo = base::mode_at(r->path)) seg.modos.insert_or_assign(r->path, *modo);
  seg.base_ruta = r->path;
  seg.base_score = state.editor.score;
  // The other program's file stays its own: this window goes on with the copy beside it.
  if (r->path != path && state.editor.path == path) state.editor.path = r->path;
  return Escrito{r->path, path, r->path != path};
}

std::optional<std::uint32_t> modo_de_la_cancion(const Model& state) {
  if (!state.editor.path) return std::nullopt;
  if (auto modo = base::mode_at(*state.editor.path)) return modo;
  const auto& modos = seguimiento(state).modos;
  if (auto it = modos.find(*state.editor.path); it != modos.end()) return it->second;
  return std::nullopt;
}

void avisar_al_lado(Model& state, const fs::path& pedida, const fs::path& nueva) {
  base::stderr_line(fmt::format("melvo · {} cambió fuera de esta ventana; no se sobrescribe · guardado aparte → {}",
                                pedida.string(), nueva.string()));
  avisar(state,
         dolna_localize::t_args("melvo-saved-beside-status", {{"path", pedida.string()}, {"new", nueva.string()}}),
         dolna_localize::t_args("melvo-saved-beside", {{"file", file_label(pedida)}, {"new", file_label(nueva)}}),
         ToastKind::Warning);
}

void nota_guardado(Model& state, const Escrito& escrito, bool callado) {
  if (callado) seguimiento(state).escritura_fallando = false;
  fin_de_fallos(state, escrito.ruta);
  if (escrito.al_lado) avisar_al_lado(state, escrito.pedida, escrito.ruta);
}

void nota_fallo(Model& state) {
  auto& seg = seguimiento(state);
  seg.escritura_fallando = true;
  seg.ultimo_fallido = state.editor.score;
}

void auto_guardar(Model& state) {
  auto& seg = seguimiento(state);
  if (!state.editor.path || state.editor.drag_snapshot || ya_escrita(state)) return;
  const fs::path ruta = *state.editor.path;
  auto r = escribir_score(state, ruta);
  if (r) {
    nota_guardado(state, *r, false);
    return;
  }
  // Tried again at every later chance; said on standard error once per score, in the window once
  // per run of failures.
  if (seg.ultimo_fallido != state.editor.score) {
    base::stderr_line(fmt::format("melvo · auto-save error en {}: {}", ruta.string(), r.error()));
  }
  if (!seg.escritura_fallando) {
    avisar(state, dolna_localize::t_args("melvo-autosave-failed-status", {{"path", ruta.string()}, {"error", r.error()}}),
           dolna_localize::t_args("melvo-autosave-failed", {{"error", r.error()}}), ToastKind::Error);
  }
  nota_fallo(state);
}

void guardar_al_salir(Model& state) {
  if (!state.editor.path || ya_escrita(state)) return;
  const fs::path ruta = *state.editor.path;
  // Whatever a drag left in the score is what the musician sees: it is written as it stands.
  auto r = escribir_score(state, ruta);
  if (r) {
    nota_guardado(state, *r, false);
    return;
  }
  base::stderr_line(fmt::format("melvo · al salir no se pudo guardar {}: {}", ruta.string(), r.error()));
  // A rescue copy never replaces another: each quit that needs one leaves its own. It goes to the
  // first place that takes it, with the song's mode: the data folder, a private folder in the
  // temporary folder, else beside the song under a new name.
  const fs::path nombre = ruta.filename().empty() ? fs::path("melvo.melvo.json") : ruta.filename();
  const std::optional<std::uint32_t> modo = modo_de_la_cancion(state);
  using Destino = std::expected<fs::path, std::string>;
  auto dejar = [&](const fs::path& destino) -> Destino {
    auto copia = melvo_app::io::write_score_kept(state.editor.score, destino, std::nullopt, modo);
    if (!copia) return std::unexpected(copia.error().to_string());
    return copia->path;
  };
  // One place: the copy at `destino`, said on standard error either way (`sitio` names the place
  // that refused it).
  auto intentar = [&](const fs::path& sitio, const Destino& destino) {
    auto copia = destino ? dejar(*destino) : std::unexpected(destino.error());
    if (copia) {
      base::stderr_line(fmt::format("melvo · copia de rescate → {}", copia->string()));
      return true;
    }
    base::stderr_line(
        fmt::format("melvo · tampoco se pudo dejar una copia de rescate en {}: {}", sitio.string(), copia.error()));
    return false;
  };
  if (auto datos = base::dirs::data_home()) {
    const fs::path carpeta = *datos / "melvo" / "rescate";
    auto lista = appmodel::asegurar_carpeta_propia(carpeta);
    if (intentar(carpeta, lista ? Destino(carpeta / nombre) : std::unexpected(lista.error()))) return;
  }
  const auto privada = carpeta_temporal_privada();
  const fs::path temporal = privada.value_or(base::dirs::temp_dir());
  if (intentar(temporal, privada ? Destino(*privada / nombre) : std::unexpected(privada.error()))) return;
  if (intentar(ruta.parent_path(), base::numbered_name(ruta, 2, melvo_app::io::score_suffix(ruta)))) return;
  base::stderr_line(fmt::format("melvo · ningún sitio tomó una copia de rescate: lo que no se guardó de {} se pierde",
                                ruta.string()));
}

void mostrar_avisos(Model& state, const Handle& handle) {
  auto avisos = std::move(seguimiento(state).avisos);
  seguimiento(state).avisos.clear();
  for (auto& a : avisos) {
    state.status = std::move(a.status);
    if (!a.toast.empty()) push_toast(state, handle, std::move(a.toast), a.tipo);
  }
}

}  // namespace melvo_app_vistral::update::detail
