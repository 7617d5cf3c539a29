// A loop region that play refuses (the song ends before it starts) is not drawn as the loop in
// force: no bar on the ruler, no shading over the grid, the toolbar's loop button not lit, and the
// piano roll's summary says why in place of "loop a..b". The region itself stays set, and is drawn
// again once the song grows past its start. The whole window is laid out and painted as the
// compositor does it, after the messages a musician sends, and kept as a PNG per state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <string>

#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/paint.hpp"
#include "melvo_app_vistral/root_view.hpp"
#include "panels_prueba.hpp"
#include "prueba_actualizar.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace cmd = melvo_editor_core::cmd;
namespace wt = vistral_widget_testing;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::ScoreNote;
using vistral_widget_testing::Handler;
using vistral_widget_testing::Node;
using namespace std::chrono_literals;

constexpr std::uint32_t kAncho = 1200;
constexpr std::uint32_t kAlto = 640;
// Where the frames are kept for a person to look at: the temporary folder the tests were started
// with (each test's own, which the fixture gives it, goes with the test).
const std::filesystem::path kCuadros = std::filesystem::temp_directory_path() / "vistral-widget-testing";

struct Cuadro {
  wt::SmallRaster pixeles;
  vistral_layout::Rect lienzo;  // the piano roll's canvas
  bool boton_encendido = false; // the toolbar's loop button
};

// The window as it shows the state, kept as <nombre>.png.
Cuadro cuadro(const Model& m, const std::string& nombre) {
  const wt::LaidOut laid = wt::lay_out(app::Melvo::view(m), static_cast<float>(kAncho), static_cast<float>(kAlto));
  Cuadro c{wt::SmallRaster(wt::paint_frame(laid), kAncho, kAlto), {}, false};
  const std::filesystem::path png = c.pixeles.save_png(nombre, 1);
  std::error_code ec;
  std::filesystem::create_directories(kCuadros, ec);
  std::filesystem::copy_file(png, kCuadros / png.filename(), std::filesystem::copy_options::overwrite_existing, ec);
  const auto vista = app::Melvo::view(m);
  const Node raiz(vista);
  const auto lienzos = raiz.all([](const Node& n) {
    return n.has_painter() && n.has(Handler::ClickAt) && n.has(Handler::RightClickAt) && n.has(Handler::DragAt);
  });
  EXPECT_EQ(lienzos.size(), 1u);
  if (!lienzos.empty()) c.lienzo = laid.rect(lienzos.front());
  c.boton_encendido = raiz.with_label("Loop").pressed() == true;
  return c;
}

// The same window with no loop region set, to compare with.
Cuadro sin_loop(Model& m, const std::string& nombre) {
  const auto loop = m.editor.loop_region;
  m.editor.loop_region.reset();
  Cuadro c = cuadro(m, nombre);
  m.editor.loop_region = loop;
  return c;
}

// Texels that differ between two frames outside the ruler's band (its summary line differs).
std::size_t distintos_bajo_la_regla(const Cuadro& a, const Cuadro& b) {
  const auto regla_hasta = static_cast<std::uint32_t>(a.lienzo.y + 28.0f);
  const auto regla_desde = static_cast<std::uint32_t>(a.lienzo.y);
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < kAlto; ++y) {
    if (y >= regla_desde && y < regla_hasta) continue;
    for (std::uint32_t x = 0; x < kAncho; ++x) n += a.pixeles.at(x, y) != b.pixeles.at(x, y) ? 1 : 0;
  }
  return n;
}

// The loop's bar: yellow texels on the ruler's lower edge, across the canvas.
std::size_t barra_del_loop(const Cuadro& c) {
  const auto y = static_cast<std::uint32_t>(c.lienzo.y + 26.0f);
  std::size_t n = 0;
  for (auto x = static_cast<std::uint32_t>(c.lienzo.x); x < static_cast<std::uint32_t>(c.lienzo.x + c.lienzo.width); ++x) {
    const auto p = c.pixeles.at(x, y);
    if (p[0] > 200 && p[1] > 170 && p[2] < 110) ++n;
  }
  return n;
}

// The loop's shading: grid texels of the rows' two colours under the loop's light yellow.
std::size_t sombra_del_loop(const Cuadro& c) {
  const auto cerca = [](const wt::Rgba& p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
  };
  std::size_t n = 0;
  for (auto y = static_cast<std::uint32_t>(c.lienzo.y + 28.0f); y < static_cast<std::uint32_t>(c.lienzo.y + c.lienzo.height); ++y)
    for (auto x = static_cast<std::uint32_t>(c.lienzo.x + 56.0f); x < static_cast<std::uint32_t>(c.lienzo.x + c.lienzo.width); ++x) {
      const auto p = c.pixeles.at(x, y);
      if (cerca(p, 69, 68, 61) || cerca(p, 55, 57, 49)) ++n;
    }
  return n;
}

class LoopRechazado : public prueba_app::PruebaActualizar {
 protected:
  // An eight-beat song in its piano roll, with the side panels as the program starts them.
  Model cancion() {
    Model m = modelo(prueba_app::una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90), ScoreNote::make(64, 7.0f, 1.0f, 90)}));
    m.centre_mode = app::appmodel::kCentreEditor;
    panels_prueba::paneles_al_arrancar(m);
    return m;
  }
  void parar_el_sonido(Model& m) {
    falsos_->salida->playing = false;
    falsos_->avanzar(100ms);
    m = enviar(std::move(m), Msg::Tick{});
    ASSERT_FALSE(m.playing);
  }
};

TEST_F(LoopRechazado, NoSeDibujaMientrasLaCancionTerminaAntesYVuelveCuandoLaCancionCrece) {
  Model m = cancion();
  // The loop is set while the song plays, from the playhead's beat 5: [5, 21).
  m = tocar(std::move(m), Msg::TogglePlay{});
  ASSERT_TRUE(m.playing);
  falsos_->salida->position_seconds = 2.5f;
  m = tocar(std::move(m), Msg::ToggleLoop{});
  ASSERT_EQ(m.editor.loop_region, (std::pair{5.0f, 21.0f}));
  const Cuadro en_vigor = cuadro(m, "loop-en-vigor");
  EXPECT_GT(barra_del_loop(en_vigor), 100u);
  EXPECT_GT(sombra_del_loop(en_vigor), 10'000u);
  EXPECT_TRUE(en_vigor.boton_encendido);
  parar_el_sonido(m);
  if (HasFatalFailure()) return;

  // The note at beat 7 goes: the song ends at beat 1, before the loop starts. Space plays the song
  // once and says why it does not loop.
  m = enviar(std::move(m), Msg::Edit{cmd::DeleteNote{0, 1}});
  ASSERT_EQ(m.editor.score.duration_beats(), 1.0f);
  m = tocar(std::move(m), Msg::TogglePlay{});
  ASSERT_TRUE(m.playing);
  const std::string razon = "loop [5, 21) rechazado: empieza donde la canción ya terminó (beat 1.0)";
  EXPECT_NE(m.status.find(razon), std::string::npos) << m.status;
  ASSERT_FALSE(falsos_->salida->plays.empty());
  EXPECT_FALSE(falsos_->salida->plays.back().opts.loop_range) << "the refused loop is looped";

  // Nothing shows it as the loop in force, while the song plays and once it has stopped; the
  // summary says why where it said "loop 5..21". The region itself stays.
  for (const bool sonando : {true, false}) {
    SCOPED_TRACE(sonando ? "playing" : "stopped");
    if (!sonando) parar_el_sonido(m);
    const std::string nombre = sonando ? "loop-rechazado-tocando" : "loop-rechazado-parado";
    const Cuadro rechazado = cuadro(m, nombre);
    const Cuadro sin = sin_loop(m, nombre + "-sin-loop");
    EXPECT_EQ(distintos_bajo_la_regla(rechazado, sin), 0u) << "the refused loop is drawn over the grid or the toolbar";
    EXPECT_EQ(barra_del_loop(rechazado), 0u) << "the refused loop's bar is on the ruler";
    EXPECT_EQ(sombra_del_loop(rechazado), 0u) << "the refused loop shades the grid";
    EXPECT_FALSE(rechazado.boton_encendido);
    const std::string resumen = app::paint::summary_line(app::raiz::piano_roll(m));
    EXPECT_EQ(resumen.find("loop 5..21"), std::string::npos) << resumen;
    EXPECT_NE(resumen.find(" · " + razon + "  ·  active: "), std::string::npos) << resumen;
    EXPECT_EQ(m.editor.loop_region, (std::pair{5.0f, 21.0f}));
  }

  // A note at beat 10: the song now reaches past the loop's start, and the loop is in force again.
  m = enviar(std::move(m), Msg::Edit{cmd::AddNote{67, 10.0f}});
  ASSERT_GT(m.editor.score.duration_beats(), 5.0f);
  const Cuadro de_nuevo = cuadro(m, "loop-de-nuevo-en-vigor");
  EXPECT_GT(sombra_del_loop(de_nuevo), 10'000u) << "no shading over the grid";
  EXPECT_GT(barra_del_loop(de_nuevo), 100u);
  EXPECT_TRUE(de_nuevo.boton_encendido);
  const std::string resumen = app::paint::summary_line(app::raiz::piano_roll(m));
  EXPECT_NE(resumen.find(" · loop 5..21  ·  active: "), std::string::npos) << resumen;
  EXPECT_EQ(resumen.find("rechazado"), std::string::npos) << resumen;
  m = tocar(std::move(m), Msg::TogglePlay{});
  ASSERT_FALSE(falsos_->salida->plays.empty());
  EXPECT_TRUE(falsos_->salida->plays.back().opts.loop_range) << "the loop in force is not looped";
}

}  // namespace
