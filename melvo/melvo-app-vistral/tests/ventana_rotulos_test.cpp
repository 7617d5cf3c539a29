// The main window at 1200, 1000 and 800 px with a song opened from a deep folder: the piano
// roll's summary line keeps its status whole at the end of its one line, and the left drawer's
// header shows the project's name on one line with the file name in view. The whole window is
// laid out and painted as the compositor does it, and kept as a PNG per width.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vistral_compositor/render/medicion.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_text/typesetter.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "dispositivos_falsos.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/paint.hpp"
#include "melvo_app_vistral/root_view.hpp"
#include "panels_prueba.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace ms = melvo_core::score;
namespace wt = vistral_widget_testing;
using app::appmodel::Model;
using vistral_widget_testing::Handler;
using vistral_widget_testing::Node;

constexpr std::string_view kEstado = "grabación detenida · 3 notas";
const std::string kEtiqueta =
    "MIDI /home/ana/música/proyectos de este año/sesiones de marzo con la banda/keep_on_rolling.mid";

// The state a musician has after opening that song and stopping a keyboard take: the piano roll
// with both side panels as the program starts them (the left one docked and open).
Model modelo() {
  Model m;
  m.dispositivos = std::make_shared<prueba_app::DispositivosFalsos>();
  ms::Score score = prueba_app::una_pista({ms::ScoreNote::make(60, 0.0f, 1.0f, 90), ms::ScoreNote::make(64, 1.0f, 1.0f, 90)});
  m.editor = melvo_editor_core::EditorState::with_score(score);
  m.score_label = kEtiqueta;
  m.sf2_label = "engine osc";
  m.status = std::string(kEstado);
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo(m.score_label, score));
  m.active_proyecto = 0;
  m.centre_mode = app::appmodel::kCentreEditor;
  panels_prueba::paneles_al_arrancar(m);
  m.theme = app::appmodel::tema_oscuro();
  return m;
}

float ancho_de_linea(std::string_view s) {
  return wt::typesetter()
      .layout(s, 13.0f, std::nullopt, vistral_text::TextAlign::Start, 1.0f, false, std::nullopt, 400.0f, false, false,
              0.0f, 0.0f)
      .width();
}

TEST(VentanaRotulos, ElEstadoYElArchivoSeLeenEnTodoAncho) {
  const Model m = modelo();
  for (const std::uint32_t ancho : {1200u, 1000u, 800u}) {
    SCOPED_TRACE(ancho);
    const float w = static_cast<float>(ancho);
    const wt::LaidOut laid = wt::lay_out(app::Melvo::view(m), w, 640.0f);
    const auto vista = app::Melvo::view(m);
    const Node raiz(vista);
    const wt::SmallRaster cuadro(wt::paint_frame(laid), ancho, 640);
    cuadro.save_png("ventana-" + std::to_string(ancho), 1);

    // The ruler's line: the folders of the song's path gave way, the status did not.
    const auto lienzos = raiz.all([](const Node& n) {
      return n.has_painter() && n.has(Handler::ClickAt) && n.has(Handler::RightClickAt) && n.has(Handler::DragAt);
    });
    ASSERT_EQ(lienzos.size(), 1u);
    const vistral_layout::Rect lienzo = laid.rect(lienzos.front());
    ASSERT_GT(lienzo.width, 300.0f);
    const float max = lienzo.width - 20.0f;
    const std::string linea = app::paint::summary_shown(app::raiz::piano_roll(m), max, ancho_de_linea);
    EXPECT_LE(ancho_de_linea(linea), max);
    EXPECT_TRUE(linea.ends_with("  \u00B7  " + std::string(kEstado))) << linea;
    EXPECT_TRUE(linea.starts_with("MIDI \u2026")) << linea;
    EXPECT_NE(linea.find("/keep_on_rolling.mid"), std::string::npos) << linea;

    // And that line is what the window shows: its ruler band matches the band and that one
    // line drawn alone, texel for texel.
    vistral_raster::Scene solo;
    const float x = lienzo.x;
    const float y = lienzo.y;
    app::paint::fill_rect(solo, x, y, x + lienzo.width, y + 28.0f, app::paint::rgba(28, 30, 38, 255));
    app::paint::text_block(solo, wt::typesetter(), linea, x + 10.0f, y + 7.0f, 13.0f, max,
                           app::paint::rgba(200, 205, 215, 240));
    const wt::SmallRaster esperado(solo, ancho, 640);
    std::size_t distintos = 0;
    for (auto py = static_cast<std::uint32_t>(y) + 1; py < static_cast<std::uint32_t>(y + 27.0f); ++py)
      for (auto px = static_cast<std::uint32_t>(x) + 1; px < static_cast<std::uint32_t>(x + lienzo.width) - 1; ++px)
        distintos += cuadro.at(px, py) != esperado.at(px, py) ? 1 : 0;
    EXPECT_EQ(distintos, 0u);
    if (distintos != 0) esperado.save_png("regla-esperada-" + std::to_string(ancho), 1);

    // The drawer's header: the project's name, whole in the view, on one line with the file name.
    const auto titulos = raiz.all_with_text(kEtiqueta);
    ASSERT_EQ(titulos.size(), 1u);
    const Node& titulo = titulos.front();
    ASSERT_TRUE(titulo.text_spec()->path_label);
    const vistral_layout::Rect caja = laid.rect(titulo);
    const std::string visto =
        vistral_compositor::render::medicion::shown_path_label(wt::typesetter(), *titulo.text_spec(), caja.width + 1.0f);
    EXPECT_TRUE(visto.starts_with("MIDI \u2026") && visto.ends_with("/keep_on_rolling.mid")) << visto;
    EXPECT_LT(vistral_compositor::render::medicion::measure_text_node(
                  wt::typesetter(), *titulo.text_spec(), caja.width,
                  vistral_layout::flex::AvailableSpace::definite(caja.width))
                  .height,
              2.0f * 13.0f)
        << "one line";
  }
}

}  // namespace
