// The layers over the main window as values: which are present, how they combine, the context
// menu's header and items, the toast stack's place and the voice meter.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <dolna_localize/localize.hpp>
#include <vistral_widget_testing/inspect.hpp>

#include "dispositivos_falsos.hpp"
#include "igual_msg.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/overlay.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace capas = melvo_app_vistral::capas;
namespace ms = melvo_core::score;
using app::appmodel::Model;
using app::msg::Msg;
using vistral_widget_testing::Node;
using namespace std::chrono_literals;

// Fixture for the overlay tests. modelo() gives a model with no layer open and a score of one
// track with one note of pitch 60; each test then opens what it needs and inspects the result of
// capas::capas or view_overlay.
class Capas : public ::testing::Test {
 protected:
  Model modelo() {
    Model m;
    m.dispositivos = falsos_;
    ms::Score score;
    ms::Track t;
    t.name = "piano";
    t.add(ms::ScoreNote::make(60, 0.0f, 1.0f, 90));
    score.tracks.push_back(std::move(t));
    m.editor = melvo_editor_core::EditorState::with_score(std::move(score));
    m.theme = app::appmodel::tema_oscuro();
    // A finished menu animation, as at start-up.
    m.menubar_anim.start = m.now() - 1s;
    // The start lies 1 s back and the duration is 1 ms, so the animation is long over; with both
    // ends at 1 there is no movement left either.
    m.menubar_anim.duration = 1ms;
    m.menubar_anim.from = 1.0f;
    m.menubar_anim.to = 1.0f;
    return m;
  }
  // Adds a toast that expires vida after the model's current time; a negative vida gives one that
  // has already expired. The id is also put in the text, so a test can find the card of a given
  // toast.
  void toast(Model& m, std::uint64_t id, std::chrono::nanoseconds vida) {
    vistral_widget_toast::Toast t;
    t.text = "guardado " + std::to_string(id);
    t.id = id;
    t.kind = vistral_widget_toast::ToastKind::Success;
    t.expires_at = m.now() + vida;
    m.toasts.push_back(std::move(t));
  }
  // GoogleTest builds a new fixture for each test, so the fake devices are shared by the models of
  // one test but not between tests.
  std::shared_ptr<prueba_app::DispositivosFalsos> falsos_ = std::make_shared<prueba_app::DispositivosFalsos>();
};

// Counts the filled slots. A layer keeps its fixed index whether or not others are present, which
// is why the tests can address c[0], c[3], c[4] and c[9] directly.
std::size_t presentes(const capas::Capas& c) {
  std::size_t n = 0;
  for (const auto& capa : c) n += capa.has_value() ? 1 : 0;
  return n;
}

TEST_F(Capas, NadaAbiertoNoDaCapa) {
  const Model m = modelo();
  EXPECT_EQ(presentes(capas::capas(m)), 0u);
  // With every slot empty the overlay is absent altogether, not an empty container.
  EXPECT_FALSE(app::Melvo::view_overlay(m).has_value());
}

TEST_F(Capas, UnSoloDialogoEsLaCapaMisma) {
  Model m = modelo();
  m.import_form.emplace();
  const auto c = capas::capas(m);
  EXPECT_EQ(presentes(c), 1u);
  ASSERT_TRUE(c[9].has_value());
  const auto overlay = app::Melvo::view_overlay(m);
  ASSERT_TRUE(overlay.has_value());
  // No container around it: the same tree as the dialog's own.
  EXPECT_FALSE(Node(*overlay).all_with_text("Importar WAV").empty());
  EXPECT_EQ(Node(*overlay).child_count(), Node(*c[9]).child_count());
  EXPECT_EQ(Node(*overlay).style().position, Node(*c[9]).style().position);
}

TEST_F(Capas, VariasCapasVanEnOrdenEnUnContenedorLleno) {
  Model m = modelo();
  m.import_form.emplace();
  m.llm_text = "hola";
  toast(m, 1, 4s);
  const auto overlay = app::Melvo::view_overlay(m);
  ASSERT_TRUE(overlay.has_value());
  const Node raiz(*overlay);
  // Empty slots add no child: slots 3, 5 and 9 become children 0, 1 and 2. The assertion stops the
  // test before child(2) is read from a shorter list.
  ASSERT_EQ(raiz.child_count(), 3u);
  EXPECT_EQ(raiz.style().size.width, vistral_layout::flex::Dimension::percent(1.0F));
  EXPECT_EQ(raiz.style().size.height, vistral_layout::flex::Dimension::percent(1.0F));
  // Toasts (3), streamed text (5), import dialog (9): bottom first.
  EXPECT_FALSE(raiz.child(0).all_with_text("guardado 1").empty());
  EXPECT_FALSE(raiz.child(2).all_with_text("Importar WAV").empty());
}

TEST_F(Capas, MenuContextualCabeceraYPegar) {
  Model m = modelo();
  m.context_menu_at = std::pair{100.0f, 120.0f};
  // The pair is track index, then note index. {0, 0} is the only note in the fixture's score, and
  // its pitch, 60, must appear in the menu header.
  m.editor.selected = std::pair<std::size_t, std::size_t>{0, 0};
  auto c = capas::capas(m);
  ASSERT_TRUE(c[0].has_value());
  const Node menu(*c[0]);
  // Either letter case of the header is accepted. Nodes without text give an empty optional, so it
  // is tested before the search.
  EXPECT_FALSE(menu.all([](const Node& n) {
                     const auto t = n.text();
                     return t && (t->find("NOTA MIDI 60") != std::string::npos || t->find("nota midi 60") != std::string::npos);
                   }).empty());
  // The paste row is there but sends nothing with an empty clipboard.
  const std::string pegar = dolna_localize::t("melvo-paste-playhead");
  const auto filas_pegar = menu.all([&](const Node& n) { return n.label() == pegar; });
  ASSERT_FALSE(filas_pegar.empty());
  // More than one node may carry the label, so none of them may have a click handler while the
  // clipboard is empty.
  for (const Node& f : filas_pegar) EXPECT_FALSE(f.has(vistral_widget_testing::Handler::Click)) << f.path();
  // Copy picks its command.
  const auto copiar = menu.all([](const Node& n) { return n.label() == std::string("Copiar"); });
  ASSERT_FALSE(copiar.empty());
  EXPECT_TRUE(prueba_app::igual(copiar.front().click<Msg>(), Msg{Msg::MenuCommand{"edit.copy"}}));

  // A selection naming no existing note: the catalogue's header.
  m.editor.selected = std::pair<std::size_t, std::size_t>{0, 7};
  // One note in the clipboard enables pasting. Its pitch is 62, so it cannot bring "60" into the
  // menu and upset the header check below.
  m.editor.clipboard.push_back(ms::ScoreNote::make(62, 0.0f, 1.0f, 90));
  // The layers were built from the earlier state of the model, so they must be built again to show
  // the new selection and clipboard. The nodes taken from the old value are not used after this.
  c = capas::capas(m);
  const Node otro(*c[0]);
  EXPECT_TRUE(otro.all([](const Node& n) {
                    const auto t = n.text();
                    return t && t->find("60") != std::string::npos;
                  }).empty());
  const auto pegar_activo = otro.all([&](const Node& n) { return n.label() == pegar; });
  ASSERT_FALSE(pegar_activo.empty());
  EXPECT_TRUE(prueba_app::igual(pegar_activo.front().click<Msg>(), Msg{Msg::MenuCommand{"edit.paste"}}));
}

TEST_F(Capas, ToastsVigentesEnLaEsquina) {
  Model m = modelo();
  toast(m, 1, -1ms);  // expired but still listed: not drawn
  // When every listed toast has expired the slot itself is empty, so no bare wrapper is left over
  // the window.
  EXPECT_FALSE(capas::capas(m)[3].has_value());
  toast(m, 2, 4s);
  toast(m, 3, 4s);
  toast(m, 4, 4s);
  const auto c = capas::capas(m);
  ASSERT_TRUE(c[3].has_value());
  const Node envoltura(*c[3]);
  ASSERT_EQ(envoltura.child_count(), 1u);
  const Node pila = envoltura.child(0);
  // Four toasts are listed but only 2, 3 and 4 are still current, so the stack has three cards and
  // its height is worked out for three.
  EXPECT_EQ(pila.child_count(), 3u);
  // Three cards of 44 px with two gaps of 8 px make 148. With a 16 px margin, left is 1200 − 320 −
  // 16 = 864 and top is 640 − 148 − 16 = 476. In the 100 × 50 window below, the same sums give
  // −236 and −10, so both are held at 16.
  EXPECT_EQ(capas::caja_toasts(3, {1200.0f, 640.0f}), (vistral_layout::Rect{864.0f, 476.0f, 320.0f, 148.0f}));
  EXPECT_EQ(pila.style().inset.left, vistral_layout::flex::Dimension::length(864.0F));
  EXPECT_EQ(pila.style().inset.top, vistral_layout::flex::Dimension::length(476.0F));
  EXPECT_EQ(pila.style().size.height, vistral_layout::flex::Dimension::length(148.0F));
  // The card's dismissal names its toast.
  EXPECT_TRUE(pila.child(0).all_with_text("guardado 2").size() >= 1u);
  // A small window never pushes the stack past the top-left margin.
  EXPECT_EQ(capas::caja_toasts(1, {100.0f, 50.0f}), (vistral_layout::Rect{16.0f, 16.0f, 320.0f, 44.0f}));
}

TEST_F(Capas, MedidorDeVoz) {
  const auto& tema = app::appmodel::tema_oscuro();
  const vistral_raster::Color rojo{230.0f / 255.0f, 70.0f / 255.0f, 70.0f / 255.0f, 1.0f};
  const vistral_raster::Color ambar{230.0f / 255.0f, 180.0f / 255.0f, 60.0f / 255.0f, 1.0f};
  // 0.6 still takes the theme's colour, so the change to amber comes just above it; by 0.91 the
  // level is red.
  EXPECT_EQ(capas::color_nivel(0.6f, tema), tema.colors[15]);
  EXPECT_EQ(capas::color_nivel(0.61f, tema), ambar);
  EXPECT_EQ(capas::color_nivel(0.91f, tema), rojo);
  // Seconds are cut, not rounded: 59.9 gives 0:59. Minutes run past 59 with no hours field, so
  // 3600 gives 60:00, and negative times show as 0:00.
  EXPECT_EQ(capas::reloj(59.9f), "0:59");
  EXPECT_EQ(capas::reloj(3600.0f), "60:00");
  EXPECT_EQ(capas::reloj(65.0f), "1:05");
  EXPECT_EQ(capas::reloj(-3.0f), "0:00");

  Model m = modelo();
  m.voz_rec.emplace();
  // A level above 1 tests the limit on the bar: unlimited, 1.7 would give a fill of 340 px on a
  // 200 px track.
  m.voz_rec->level = 1.7f;
  m.voz_rec->seconds = 65.2f;
  const auto c = capas::capas(m);
  ASSERT_TRUE(c[4].has_value());
  const Node capa(*c[4]);
  EXPECT_FALSE(capa.all_with_text("1:05").empty());
  EXPECT_FALSE(capa.all_with_text("Grabando voz").empty());
  // Above 1 the fill takes the whole 200 px track, in red.
  const auto rellenos = capa.all([&](const Node& n) { return n.background() == rojo && n.radius() == 3.0; });
  // Colour and corner radius together single out the fill; exactly one match is required before
  // its width is read.
  ASSERT_EQ(rellenos.size(), 1u);
  EXPECT_EQ(rellenos.front().style().size.width, vistral_layout::flex::Dimension::length(200.0F));
  EXPECT_NO_THROW((void)capa.with_text("Detener"));
  const auto boton = capa.all([](const Node& n) { return n.has(vistral_widget_testing::Handler::Click); });
  // The layer has a single clickable node, and pressing it sends the toggle message, which carries
  // no data.
  ASSERT_EQ(boton.size(), 1u);
  EXPECT_TRUE(prueba_app::igual(boton.front().click<Msg>(), Msg{Msg::ToggleVoiceRecording{}}));
}

}  // namespace
