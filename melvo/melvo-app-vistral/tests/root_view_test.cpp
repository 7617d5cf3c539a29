// The main window's view as a value: the centre view and its slide-in key, the piano roll's
// canvas and side panels, dropped files and the wheel.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <melvo_app/geometry.hpp>
#include <vistral_raster/huella.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/inspect.hpp>

#include "dispositivos_falsos.hpp"
#include "igual_msg.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/root_view.hpp"
#include "melvo_app_vistral/update.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace raiz = melvo_app_vistral::raiz;
namespace ms = melvo_core::score;
namespace rs = vistral_widget_rag_sidebar::state;
using app::appmodel::Model;
using app::msg::Msg;
using vistral_widget_testing::Handler;
using vistral_widget_testing::Node;

ms::Track pista(std::string nombre, bool onda = false) {
  ms::Track t;
  t.name = std::move(nombre);
  t.add(ms::ScoreNote::make(60, 0.0f, 1.0f, 90));
  if (onda) t.view = ms::TrackView::Onda;
  return t;
}

class Raiz : public ::testing::Test {
 protected:
  Model modelo() {
    Model m;
    m.dispositivos = falsos_;
    ms::Score score;
    score.tempo_bpm = 120.0f;
    score.tracks = {pista("piano"), pista("bajo"), pista("voz", true)};
    m.editor = melvo_editor_core::EditorState::with_score(std::move(score));
    m.proj_dir = std::filesystem::temp_directory_path() / "melvo-raiz-test-no-se-escribe";
    m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("demo built-in", m.editor.score));
    m.theme = app::appmodel::tema_oscuro();
    m.left_panel.fixed = true;
    m.right_panel.fixed = true;
    return m;
  }
  Model enviar(Model m, Msg msg) { return app::Melvo::update(std::move(m), std::move(msg), handle_); }

  // The body is the third row under the menu titles and the toolbar.
  static std::uint64_t clave(const Model& m) {
    const auto vista = app::Melvo::view(m);
    const Node cuerpo = Node(vista).child(2);
    const auto anim = cuerpo.enter_exit();
    EXPECT_TRUE(anim.has_value());
    return anim ? anim->key : 0;
  }

  std::shared_ptr<prueba_app::DispositivosFalsos> falsos_ = std::make_shared<prueba_app::DispositivosFalsos>();
  app::Handle handle_ = app::Handle::detached();
};

TEST_F(Raiz, ElCuerpoSeDeslizaConLaClaveDeSuVistaYProyecto) {
  Model m = modelo();
  EXPECT_EQ(clave(m), 1'000'000u);

  const auto vista = app::Melvo::view(m);
  const auto anim = Node(vista).child(2).enter_exit();
  ASSERT_TRUE(anim.has_value());
  EXPECT_EQ(anim->duration, std::chrono::milliseconds(320));
  ASSERT_TRUE(anim->enter_from.has_value());
  EXPECT_EQ(*anim->enter_from, vistral_compositor::Affine::translate(0.0, 24.0));
  EXPECT_EQ(anim->easing, &vistral_compositor::anim::ease_out_cubic);

  m = enviar(std::move(m), Msg{Msg::OpenTrack{0}});
  ASSERT_EQ(m.centre_mode, app::appmodel::kCentreEditor);
  EXPECT_EQ(clave(m), 3'000'000u);
  // Another note track of the same project keeps the key: no second slide.
  m = enviar(std::move(m), Msg{Msg::OpenTrack{1}});
  EXPECT_EQ(clave(m), 3'000'000u);
  // The waveform track shows the wave editor.
  m = enviar(std::move(m), Msg{Msg::OpenTrack{2}});
  EXPECT_EQ(clave(m), 2'000'000u);

  m.active_proyecto = 1;
  m.centre_mode = app::appmodel::kCentreAcordes;
  EXPECT_EQ(clave(m), 4'000'001u);
}

TEST_F(Raiz, UnaGrabacionDeTecladoUsaLaClaveCeroEnCualquierVista) {
  Model m = modelo();
  m.key_rec.emplace();
  EXPECT_EQ(m.centre_mode, app::appmodel::kCentreOverview);
  EXPECT_EQ(clave(m), 0u);
  // The overview still shows (the lanes with their names), only the slide replays.
  const auto vista = app::Melvo::view(m);
  EXPECT_FALSE(Node(vista).child(2).all([](const Node& n) {
                                     const auto t = n.text();
                                     return t && t->find("piano") != std::string::npos;
                                   }).empty());

  m.centre_mode = app::appmodel::kCentreEditor;
  m.active_proyecto = 2;
  EXPECT_EQ(clave(m), 2u);
}

TEST_F(Raiz, ElLienzoDelPianoRollMandaPixelesCrudos) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreEditor;
  const auto vista = app::Melvo::view(m);
  const auto lienzos = Node(vista).child(2).all([](const Node& n) {
    return n.has_painter() && n.has(Handler::ClickAt) && n.has(Handler::RightClickAt) && n.has(Handler::DragAt);
  });
  ASSERT_EQ(lienzos.size(), 1u);
  const Node& lienzo = lienzos.front();
  EXPECT_TRUE(prueba_app::igual(lienzo.click_at<Msg>(10.0f, 20.0f, 800.0f, 500.0f), Msg{Msg::CanvasPress{10.0f, 20.0f, 800.0f, 500.0f}}));
  EXPECT_TRUE(prueba_app::igual(lienzo.right_click_at<Msg>(1.0f, 2.0f, 3.0f, 4.0f), Msg{Msg::CanvasRightClick{1.0f, 2.0f, 3.0f, 4.0f}}));
  EXPECT_TRUE(prueba_app::igual(vistral_widget_testing::unbox<Msg>(lienzo.fire_drag_at(0, 3.0f, -2.0f, 40.0f, 50.0f), "drag"),
                                Msg{Msg::CanvasDrag{3.0f, -2.0f, 40.0f, 50.0f, false}}));
  EXPECT_TRUE(prueba_app::igual(vistral_widget_testing::unbox<Msg>(lienzo.fire_drag_at(1, 0.0f, 0.0f, 40.0f, 50.0f), "drag"),
                                Msg{Msg::CanvasDrag{0.0f, 0.0f, 40.0f, 50.0f, true}}));
}

TEST_F(Raiz, ElPintorRecibeCopiasDelEstado) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreEditor;
  // A loop that starts within the song (its notes end at beat 1): the loop in force.
  m.editor.loop_region = std::pair{0.0f, 20.0f};
  m.editor.snap_index = 3;
  m.pitch_scroll = 2;
  m.status = "listo";
  const app::paint::PianoRoll roll = raiz::piano_roll(m);
  EXPECT_EQ(roll.score->tracks.size(), 3u);
  EXPECT_TRUE(roll.loop_enabled);
  EXPECT_EQ(roll.loop_end, 20.0f);
  // The loop end widens the beats shown past the score's own length.
  EXPECT_EQ(roll.beats, 20.0f);
  EXPECT_EQ(roll.snap_name, "1/4");
  EXPECT_EQ(roll.status, "listo");
  EXPECT_EQ(roll.key_text, "none");
  const auto rango = melvo_app::geometry::pitch_range_with_offset(m.editor.score, 2);
  EXPECT_EQ(roll.lo, rango.lo);
  EXPECT_EQ(roll.hi, rango.hi);
  // Nothing plays: no playhead.
  EXPECT_FALSE(roll.playhead_seconds.has_value());
  // A later change of the state leaves the copy alone.
  m.editor.score.tracks.clear();
  EXPECT_EQ(roll.score->tracks.size(), 3u);
}

vistral_raster::Scene pintar(const app::paint::PianoRoll& roll) {
  vistral_raster::Scene scene;
  app::paint::paint_piano_roll(scene, vistral_widget_testing::typesetter(), {0.0f, 0.0f, 900.0f, 420.0f}, roll);
  return scene;
}

// The score with every note list copied, sharing nothing with the original.
std::shared_ptr<const ms::Score> copia_completa(const ms::Score& score) {
  auto copia = std::make_shared<ms::Score>(score);
  for (std::size_t t = 0; t < score.tracks.size(); ++t) {
    copia->tracks[t].notes = std::vector<ms::ScoreNote>(score.tracks[t].notes.vector());
    EXPECT_FALSE(copia->tracks[t].notes.shares_storage_with(score.tracks[t].notes) && !score.tracks[t].notes.empty());
  }
  return copia;
}

// The painter is handed only the part of the score it reads: for every kind of track (hidden,
// active, out of range, with audio, patches, wave edits and automation), what it draws and the
// summary it writes are those of the whole score, byte for byte.
TEST_F(Raiz, ElPintorPintaLoMismoQueConLaPartituraEntera) {
  const auto notas = [](std::uint32_t semilla) {
    std::vector<ms::ScoreNote> out;
    for (int k = 0; k < 40; ++k) {
      semilla = semilla * 1664525u + 1013904223u;
      out.push_back(ms::ScoreNote::make(static_cast<std::uint8_t>(40 + (semilla >> 8) % 50),
                                        static_cast<float>(k) * 0.4f, 0.3f + static_cast<float>(semilla % 7) * 0.2f,
                                        90));
    }
    return out;
  };
  const auto carril = [](float valor) {
    ms::AutomationLane lane;
    lane.points = {{0.0f, valor}, {4.0f, 1.0f - valor}, {9.0f, valor}};
    return lane;
  };
  struct Caso {
    const char* nombre;
    std::function<void(Model&)> preparar;
  };
  const std::vector<Caso> casos = {
      {"tal cual", [](Model&) {}},
      {"oculta y seleccionada en la activa",
       [](Model& m) {
         m.editor.score.tracks[0].visible = false;
         m.editor.active_track = 1;
         m.editor.selected = std::pair<std::size_t, std::size_t>{1, 7};
       }},
      {"activa oculta con mezcla y automatizacion",
       [&](Model& m) {
         auto& t = m.editor.score.tracks[1];
         t.visible = false;
         t.mute = true;
         t.solo = true;
         t.volume = 0.7f;
         t.pan = -0.4f;
         t.volume_automation = carril(0.2f);
         t.pan_automation = carril(0.9f);
         m.editor.active_track = 1;
       }},
      {"otras pistas con patch, onda y automatizacion",
       [&](Model& m) {
         auto& t = m.editor.score.tracks[0];
         t.instrument = melvo_core::instrument::Patch{};
         t.wave = ms::WaveLayer{{ms::Silence{1.0f, 2.0f}}};
         t.volume_automation = carril(0.5f);
         t.pan = 0.8f;
         m.editor.active_track = 2;
         m.editor.selected = std::pair<std::size_t, std::size_t>{0, 3};
       }},
      {"activa fuera de rango",
       [](Model& m) {
         m.editor.active_track = 9;
         m.editor.selected = std::pair<std::size_t, std::size_t>{0, 2};
       }},
      {"tonalidad, efectos, secciones y bucle",
       [](Model& m) {
         m.editor.score.key = melvo_core::scale::Scale::major(melvo_core::pitch::PitchClass::D);
         m.editor.score.master_delay = ms::DelayParams{0.5f, 0.3f, 0.2f};
         m.editor.score.master_reverb = ms::ReverbParams{0.6f, 0.4f, 0.2f};
         m.editor.score.sections = {{"intro", 0.0f}, {"coro", 6.0f}};
         m.editor.score.tempo_bpm = 97.0f;
         m.editor.snap_to_key = true;
         m.editor.loop_region = std::pair{2.0f, 11.0f};
         m.pitch_scroll = -3;
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Model m = modelo();
    m.centre_mode = app::appmodel::kCentreEditor;
    m.score_label = "demo built-in";
    m.status = "listo";
    for (std::size_t t = 0; t < m.editor.score.tracks.size(); ++t) {
      for (const ms::ScoreNote& n : notas(static_cast<std::uint32_t>(t + 1))) m.editor.score.tracks[t].add(n);
    }
    caso.preparar(m);
    const app::paint::PianoRoll parte = raiz::piano_roll(m);
    // The notes of a drawn track reach the painter by reference, not copied.
    for (std::size_t t = 0; t < m.editor.score.tracks.size(); ++t) {
      const ms::Track& pista = m.editor.score.tracks[t];
      if (pista.visible || t == m.editor.active_track) {
        EXPECT_TRUE(parte.score->tracks[t].notes.shares_storage_with(pista.notes)) << "pista " << t;
      }
    }
    app::paint::PianoRoll entera = parte;
    entera.score = copia_completa(m.editor.score);
    EXPECT_EQ(app::paint::summary_line(parte), app::paint::summary_line(entera));
    const vistral_raster::Scene a = pintar(parte);
    const vistral_raster::Scene b = pintar(entera);
    EXPECT_GT(a.encoding().draw_tags.size(), 100u);  // the notes are drawn, not just the grid
    EXPECT_EQ(a.encoding().path_tags, b.encoding().path_tags);
    EXPECT_EQ(a.encoding().path_data, b.encoding().path_data);
    EXPECT_EQ(a.encoding().draw_tags, b.encoding().draw_tags);
    EXPECT_EQ(a.encoding().draw_data, b.encoding().draw_data);
    const auto huella_a = vistral_raster::huella::huella_escena(a);
    ASSERT_TRUE(huella_a.has_value());
    EXPECT_EQ(huella_a, vistral_raster::huella::huella_escena(b));
  }
}

// An edit after a frame was built gives the edited track a list of its own: the painter of that
// frame still draws the score it was handed, and the next frame's painter shares every list with
// the edited score.
TEST_F(Raiz, UnaEdicionNoCambiaLoQueTieneElPintorAnterior) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreEditor;
  for (int k = 1; k < 30; ++k) m.editor.score.tracks[1].add(ms::ScoreNote::make(static_cast<std::uint8_t>(50 + k % 20), static_cast<float>(k) * 0.5f, 0.4f, 90));
  m.editor.active_track = 1;
  m.editor.selected = std::pair<std::size_t, std::size_t>{1, 12};
  const app::paint::PianoRoll antes = raiz::piano_roll(m);
  const auto huella_antes = vistral_raster::huella::huella_escena(pintar(antes));
  const ms::Score partitura_antes = m.editor.score;
  m = enviar(std::move(m), Msg::Edit{melvo_editor_core::cmd::MoveSelected{0.0f, 1}});
  ASSERT_NE(m.editor.score, partitura_antes);
  EXPECT_FALSE(antes.score->tracks[1].notes.shares_storage_with(m.editor.score.tracks[1].notes));
  EXPECT_TRUE(antes.score->tracks[0].notes.shares_storage_with(m.editor.score.tracks[0].notes));
  EXPECT_EQ(antes.score->tracks[1].notes, partitura_antes.tracks[1].notes);
  EXPECT_EQ(vistral_raster::huella::huella_escena(pintar(antes)), huella_antes);
  const app::paint::PianoRoll despues = raiz::piano_roll(m);
  for (std::size_t t = 0; t < 3; ++t) EXPECT_TRUE(despues.score->tracks[t].notes.shares_storage_with(m.editor.score.tracks[t].notes));
  app::paint::PianoRoll entera = despues;
  entera.score = copia_completa(m.editor.score);
  EXPECT_EQ(vistral_raster::huella::huella_escena(pintar(despues)), vistral_raster::huella::huella_escena(pintar(entera)));
  EXPECT_NE(vistral_raster::huella::huella_escena(pintar(despues)), huella_antes);
  // Undo gives back the lists the old painter holds.
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_TRUE(m.editor.score.tracks[1].notes.shares_storage_with(antes.score->tracks[1].notes));
}

TEST_F(Raiz, PanelesAcopladosEnLaFilaYFlotantesConVelo) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreEditor;
  auto velos = [](const Model& s, const Msg& esperado) {
    const auto vista = app::Melvo::view(s);
    return Node(vista).child(2).all([&](const Node& n) {
      return n.has(Handler::Click) && prueba_app::igual(n.click<Msg>(), esperado) && n.style().position == vistral_layout::flex::Position::Absolute;
    }).size();
  };
  const Msg ocultar_izq{Msg::LeftPanel{rs::msg::SetHover{false}}};
  const Msg ocultar_der{Msg::RightPanel{rs::msg::SetHover{false}}};
  // Docked: no scrim.
  m.left_panel.open = 0;
  EXPECT_EQ(velos(m, ocultar_izq), 0u);
  // Floating with a drawer open: a scrim whose click hides it.
  m.left_panel.fixed = false;
  EXPECT_EQ(velos(m, ocultar_izq), 1u);
  // The message really closes a floating drawer.
  m.left_panel.update(rs::msg::SetHover{false});
  EXPECT_FALSE(m.left_panel.open.has_value());
  EXPECT_EQ(velos(m, ocultar_izq), 0u);
  // An auto-hiding panel the pointer revealed gets one too, even when fixed.
  m.right_panel.auto_hide = true;
  m.right_panel.hovered = true;
  EXPECT_EQ(velos(m, ocultar_der), 1u);
  m.right_panel.hovered = false;
  EXPECT_EQ(velos(m, ocultar_der), 0u);
  // The other centre views have no side panels and no scrims.
  m.left_panel.open = 0;
  m.centre_mode = app::appmodel::kCentreOverview;
  EXPECT_EQ(velos(m, ocultar_izq), 0u);
}

TEST_F(Raiz, SoloLosWavSeImportanAlSoltarlos) {
  const Model m = modelo();
  struct Caso {
    const char* ruta;
    bool importa;
  };
  for (const Caso& c : {Caso{"a/B.WAV", true}, Caso{"/tmp/x.wav", true}, Caso{"x.WaV", true}, Caso{"x.wave", false},
                        Caso{"x.wa", false}, Caso{"x", false}, Caso{".wav", false}, Caso{"x.wav.mid", false},
                        Caso{"carpeta.wav/x", false}}) {
    const auto r = app::Melvo::on_file_drop(m, c.ruta);
    if (c.importa) {
      EXPECT_TRUE(prueba_app::igual(r, Msg{Msg::ImportWav{c.ruta}})) << c.ruta;
    } else {
      EXPECT_FALSE(r.has_value()) << c.ruta;
    }
  }
}

TEST_F(Raiz, LaRuedaMueveFilasYCerrarSaleComoEscape) {
  const Model m = modelo();
  EXPECT_TRUE(prueba_app::igual(app::Melvo::on_wheel(m, 3), Msg{Msg::PitchScroll{3}}));
  EXPECT_TRUE(prueba_app::igual(app::Melvo::on_wheel(m, -1), Msg{Msg::PitchScroll{-1}}));
  EXPECT_FALSE(app::Melvo::on_wheel(m, 0).has_value());
  EXPECT_TRUE(prueba_app::igual(app::Melvo::on_close(m), Msg{Msg::Quit{}}));
}

}  // namespace
