#include "melvo_app_vistral/melvo.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>
#include <system_error>

#include <base/diag.hpp>
#include <base/env.hpp>
#include <base/fmt.hpp>
#include <base/fs.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_acordes/cancion.hpp>
#include <melvo_app/demo.hpp>
#include <melvo_app/razones.hpp>
#include <vistral_theme/motion.hpp>
#include <vistral_widget_rag_sidebar/persistencia.hpp>
#include <vistral_widget_text_input/clipboard.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/toasts.hpp"
#include "melvo_app_vistral/update.hpp"

namespace melvo_app_vistral {

namespace {

constexpr const char* kProjDirEnv = "MELVO_PROJ_DIR";
constexpr std::string_view kArchivoCancion = "acordes.melvocancion.json";
// A chord song is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t kMaxCancion = 16u << 20;
constexpr std::uint32_t kRateSinDispositivo = 44100;
constexpr std::chrono::nanoseconds kTick{50'000'000};

bool termina_en_midi(std::string_view nombre) {
  auto termina = [&](std::string_view ext) {
    if (nombre.size() < ext.size()) return false;
    const std::string_view cola = nombre.substr(nombre.size() - ext.size());
    return std::equal(cola.begin(), cola.end(), ext.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
  };
  return termina(".mid") || termina(".midi");
}

// The save path: the score file itself when it was read as score JSON, or when nothing exists
// there yet (the first save creates it); never a MIDI file nor a file that could not be used.
std::optional<std::filesystem::path> ruta_de_guardado(const std::string& label) {
  const std::optional<std::string> valor = base::env::text(melvo_app::demo::kScoreEnv);
  if (!valor || valor->empty() || termina_en_midi(*valor)) return std::nullopt;
  if (label == "JSON " + *valor) return std::filesystem::path(*valor);
  std::error_code ec;
  const auto estado = std::filesystem::symlink_status(*valor, ec);
  if (estado.type() == std::filesystem::file_type::not_found) return std::filesystem::path(*valor);
  return std::nullopt;
}

acordes::Estado cancion_inicial(const std::filesystem::path& proj_dir) {
  if (!appmodel::carpeta_propia(proj_dir)) return acordes::Estado();
  auto texto = base::read_file(proj_dir / kArchivoCancion, kMaxCancion);
  if (!texto) return acordes::Estado();
  auto cancion = melvo_acordes::cancion::de_texto(*texto);
  if (!cancion) return acordes::Estado();
  return acordes::Estado(std::move(*cancion));
}

vistral_widget_rag_sidebar::state::RagSidebarState panel_inicial(bool con_diente) {
  vistral_widget_rag_sidebar::state::RagSidebarState panel;
  if (con_diente) {
    panel.open = 0;
    panel.last = 0;
  }
  panel.search.clear();
  panel.width = 244.0f;
  panel.rail_outside = true;
  panel.fixed = true;
  return panel;
}

// A score file that could not be used leaves the demo in its place: the window says so as well as
// the diagnostic line, or the musician would take the demo for their song. A file that does not
// exist yet is no failure when it became the save path (the first save creates it).
void avisar_partitura_no_abierta(appmodel::Model& m, const Handle& handle,
                                 const std::optional<melvo_app::demo::LoadFailure>& fallo) {
  if (!fallo || m.editor.path) return;
  // The reader's own reason stays on standard error; the window words it in its language.
  const std::string motivo = fallo->json ? melvo_app::razones::razon_json(*fallo->json) : fallo->reason;
  auto texto = [&](const std::string& archivo) {
    return dolna_localize::t_args("melvo-score-not-opened", {{"path", archivo}, {"reason", motivo}});
  };
  m.status = texto(fallo->path);
  update::push_toast(m, handle, texto(update::file_label(fallo->path)), vistral_widget_toast::ToastKind::Error);
}

}  // namespace

appmodel::Model iniciar(const Handle& handle, std::shared_ptr<dispositivos::Dispositivos> dispositivos,
                        std::shared_ptr<vistral_widget_text_editor_core::clipboard::Clipboard> clipboard,
                        CargaBanco banco) {
  appmodel::Model m;
  m.dispositivos = std::move(dispositivos);
  m.clipboard = std::move(clipboard);

  // 1–3: the score and the editor around it.
  auto [score, label, fallo, sello] = melvo_app::demo::load_start_score();
  m.editor = melvo_editor_core::EditorState::with_score(std::move(score));
  m.score_label = std::move(label);
  base::stderr_line(fmt::format("melvo · cargado {} ({} pistas, {} beats)", m.score_label,
                                m.editor.score.tracks.size(),
                                base::fmt_fixed(m.editor.score.duration_beats(), 1)));

  // 4–6: the output device, the render rate and the SoundFont.
  std::uint32_t rate = kRateSinDispositivo;
  if (auto salida = m.dispositivos->abrir_salida()) {
    m.player = std::move(*salida);
    rate = m.player->sample_rate();
    m.status = fmt::format("Space = play · device {} Hz / {} ch", m.player->sample_rate(), m.player->channels());
    base::stderr_line("melvo · " + m.status);
  } else {
    base::stderr_line("melvo · sin audio: " + salida.error());
    m.status = "sin audio: " + salida.error();
  }
  // Loading a bank takes longer than everything else before the first frame put together.
  if (banco == CargaBanco::Aparte) m.sf2_en_carga = audio::CargaSf2::empezar(m.editor.score.tracks, rate);
  if (m.sf2_en_carga) {
    m.sf2_label = m.sf2_en_carga->etiqueta_prevista();
  } else {
    auto [sf2, sf2_label] = audio::load_sf2(m.editor.score.tracks, rate);
    m.sf2 = std::move(sf2);
    m.sf2_label = std::move(sf2_label);
  }

  // 7: the tick, for the whole run.
  handle.spawn_periodic(kTick, [] { return msg::Msg::Tick{}; });

  // 8–10: save path, projects folder, first project.
  m.editor.path = ruta_de_guardado(m.score_label);
  // The save path holds what was read from it: a save tells from this whether another program
  // has written the file since.
  if (m.editor.path && sello) m.seguimiento.sellos.emplace(*m.editor.path, *sello);
  if (m.editor.path) {
    if (auto modo = base::mode_at(*m.editor.path)) m.seguimiento.modos.emplace(*m.editor.path, *modo);
  }
  avisar_partitura_no_abierta(m, handle, fallo);
  const std::optional<std::string> proj_env = base::env::text(kProjDirEnv);
  m.proj_dir = proj_env && !proj_env->empty() ? std::filesystem::path(*proj_env)
                                              : appmodel::carpeta_proyectos_por_defecto();
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo(m.score_label, m.editor.score));
  m.active_proyecto = 0;

  // 11: the chord song.
  m.acordes = cancion_inicial(m.proj_dir);

  // 12: a finished menu animation.
  m.menubar_anim.start = m.now() - std::chrono::seconds(1);
  m.menubar_anim.duration = std::chrono::milliseconds(1);
  m.menubar_anim.easing = &vistral_theme::motion::linear;
  m.menubar_anim.from = 1.0f;
  m.menubar_anim.to = 1.0f;

  // 13: the side panels with their saved widths.
  m.left_panel = panel_inicial(true);
  m.right_panel = panel_inicial(false);
  vistral_widget_rag_sidebar::persistencia::restaurar(m.left_panel, "melvo", "izq");
  vistral_widget_rag_sidebar::persistencia::restaurar(m.right_panel, "melvo", "der");

  // 14: the theme.
  m.theme = appmodel::tema_oscuro();
  return m;
}

appmodel::Model Melvo::init(const Handle& handle) {
  appmodel::Model m = iniciar(handle, dispositivos::del_sistema(),
                              std::make_shared<vistral_widget_text_input::SystemClipboard>(), CargaBanco::Aparte);
  update::adelantar_mezclas(m, handle);
  // Only the running program keeps the record of its exports, beside the projects folder.
  if (auto datos = base::dirs::data_home()) m.seguimiento.registro.emplace(*datos / "melvo" / "escritos");
  return m;
}

std::string Melvo::title() { return "melvo · piano roll (vistral)"; }

}  // namespace melvo_app_vistral
