// Texts inside their boxes in the whole window at 800, 1200 and 1920 px: a version's row on one
// line, its message ending in "…" and the head's "(actual)" whole after it; the chord panel's
// rhythm chips, once rhythms are added, ending in "…" instead of losing both ends; its play
// button as wide with either label, so the button after it stays put; the génesis placeholder
// ending in "…"; a three-line error toast with room above and below its lines. The window and its
// layers are laid out and painted as the compositor does it, and kept as a PNG per width.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dolna_localize/localize.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_text/typesetter.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "dispositivos_falsos.hpp"
#include "melvo_app_vistral/acordes.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "panels_prueba.hpp"

// Its own namespace: the file shares a unity batch with other whole-window tests.
namespace texto_en_su_caja {
namespace {

namespace app = melvo_app_vistral;
namespace ac = melvo_app_vistral::acordes;
namespace ms = melvo_core::score;
namespace wt = vistral_widget_testing;
using app::appmodel::Model;
using app::msg::Msg;
using vistral_layout::Rect;
using wt::Node;
using namespace std::chrono_literals;

constexpr std::array<std::uint32_t, 3> kAnchos = {800, 1200, 1920};
constexpr float kAlto = 640.0f;
constexpr std::string_view kElipsis = "\u2026";
const std::string kCabeza = "versión 3 · antes de restaurar";

// A musician's session: a song with versions 1 and 2 sealed, then v3 sealed before a restore and
// current; both side panels docked as the program starts them, the left one open.
Model modelo() {
  Model m;
  m.dispositivos = std::make_shared<prueba_app::DispositivosFalsos>();
  ms::Score score = prueba_app::una_pista({ms::ScoreNote::make(60, 0.0f, 1.0f, 90)});
  m.editor = melvo_editor_core::EditorState::with_score(score);
  melvo_proyecto::Proyecto p = melvo_proyecto::Proyecto::nuevo("canción", score);
  for (const std::string& mensaje : {std::string("versión 1"), std::string("versión 2"), kCabeza}) {
    ms::Score s = p.score;
    s.tempo_bpm += 1.0f;
    p.set_score(std::move(s));
    EXPECT_TRUE(p.push("yo", mensaje, 1).has_value());
  }
  m.proyectos.push_back(std::move(p));
  m.active_proyecto = 0;
  m.centre_mode = app::appmodel::kCentreEditor;
  panels_prueba::paneles_al_arrancar(m);
  m.theme = app::appmodel::tema_oscuro();
  return m;
}

// The window and its layers laid out at `ancho` × 640.
struct Ventana {
  wt::LaidOut main;
  std::optional<wt::LaidOut> capas;
};

Ventana ventana(const Model& m, std::uint32_t ancho) {
  Ventana v{wt::lay_out(app::Melvo::view(m), static_cast<float>(ancho), kAlto), std::nullopt};
  if (auto capas = app::Melvo::view_overlay(m)) v.capas = wt::lay_out(std::move(*capas), static_cast<float>(ancho), kAlto);
  return v;
}

// The frame as the window shows it, kept as <nombre>-<ancho>.png.
wt::SmallRaster cuadro(const Ventana& v, std::uint32_t ancho, const std::string& nombre) {
  vistral_raster::Scene scene = wt::paint_frame(v.main);
  if (v.capas) scene.append(wt::paint_frame(*v.capas));
  wt::SmallRaster r(scene, ancho, static_cast<std::uint32_t>(kAlto));
  r.save_png(nombre + "-" + std::to_string(ancho), 1);
  return r;
}

bool dentro(const Rect& a, const Rect& b) {
  constexpr float e = 0.01f;
  return a.x >= b.x - e && a.y >= b.y - e && a.x + a.width <= b.x + b.width + e && a.y + a.height <= b.y + b.height + e;
}

// A label as shown in its box: one line, no wider than the box, and either whole or its start
// followed by "…" (never cut at the start).
void espera_una_linea(const wt::LaidOut& laid, const Node& hoja, std::string_view entero) {
  const vistral_text::Layout visto = wt::shown_text(laid, hoja);
  const std::string_view t = visto.text();
  EXPECT_EQ(visto.line_count(), 1u) << t;
  if (t == entero) return;
  ASSERT_TRUE(t.ends_with(kElipsis)) << "cut without an ellipsis: " << t;
  const std::string_view cabeza = t.substr(0, t.size() - kElipsis.size());
  EXPECT_TRUE(entero.starts_with(cabeza)) << t << " is not the start of " << entero;
  if (!cabeza.empty()) {
    EXPECT_LE(visto.width(), laid.rect(hoja).width + 1.0f) << t;
  }
}

TEST(TextoEnSuCaja, LaFilaDeLaVersionActualEnUnaLinea) {
  const Model m = modelo();
  for (const std::uint32_t ancho : kAnchos) {
    SCOPED_TRACE(ancho);
    const Ventana v = ventana(m, ancho);
    const auto vista = app::Melvo::view(m);
    const Node raiz(vista);
    const auto botones = raiz.all([](const Node& n) {
      if (!n.has(wt::Handler::Click)) return false;
      const auto msg = n.click<Msg>();
      return msg && std::holds_alternative<Msg::RestoreVersion>(msg->as_variant());
    });
    ASSERT_EQ(botones.size(), 3u);
    const Node cabeza = botones.front();
    EXPECT_EQ(cabeza.label(), kCabeza + "  (actual)");
    ASSERT_EQ(cabeza.child_count(), 2u);
    const Node mensaje = cabeza.child(0);
    const Node actual = cabeza.child(1);
    EXPECT_EQ(mensaje.text(), kCabeza);
    EXPECT_EQ(actual.text(), "  (actual)");
    const Rect caja = v.main.rect(cabeza);
    EXPECT_EQ(caja.height, 30.0f);
    // The message gave way: one line ending in "…"; the mark is whole, inside the button.
    espera_una_linea(v.main, mensaje, kCabeza);
    EXPECT_TRUE(wt::shown_text(v.main, mensaje).text().ends_with(kElipsis)) << "the drawer is 244 px wide";
    EXPECT_EQ(wt::shown_text(v.main, actual).text(), "  (actual)");
    EXPECT_EQ(wt::shown_text(v.main, actual).line_count(), 1u);
    EXPECT_TRUE(dentro(v.main.rect(mensaje), caja));
    EXPECT_TRUE(dentro(v.main.rect(actual), caja));
    EXPECT_LE(v.main.rect(mensaje).x + v.main.rect(mensaje).width, v.main.rect(actual).x + 0.01f);
    // A short message stays whole.
    espera_una_linea(v.main, botones[1].child(0), "versión 2");
    EXPECT_EQ(wt::shown_text(v.main, botones[1].child(0)).text(), "versión 2");
    cuadro(v, ancho, "texto-version");
  }
}

TEST(TextoEnSuCaja, ElPanelDeAcordesConRitmosAgregados) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreAcordes;
  for (int i = 0; i < 6; ++i) ac::aplicar(m.acordes, ac::accion::NuevoRitmo{});
  // Twelve slots, each with a rhythm of its own: the tape's buttons show its name under the chord.
  while (m.acordes.cancion.progresion.ranuras.size() < 12) ac::aplicar(m.acordes, ac::accion::Duplicar{});
  auto& ranuras = m.acordes.cancion.progresion.ranuras;
  for (std::size_t i = 0; i < ranuras.size(); ++i) ranuras[i].patron = i % m.acordes.banco.patrones.size();
  const auto nombres = [&] {
    std::vector<std::string> out;
    for (const auto& p : m.acordes.banco.patrones) out.push_back(p.nombre);
    return out;
  }();
  ASSERT_GT(nombres.size(), 10u);
  for (const std::uint32_t ancho : kAnchos) {
    SCOPED_TRACE(ancho);
    std::optional<Rect> tocar;
    std::optional<float> al_piano_roll;
    for (const bool playing : {false, true}) {
      SCOPED_TRACE(playing);
      m.playing = playing;
      const Ventana v = ventana(m, ancho);
      const auto vista = app::Melvo::view(m);
      const Node raiz(vista);

      // Every rhythm's chip: whole, or its name's start and "…", inside the chip.
      const auto chips = raiz.all([&](const Node& n) {
        return n.has(wt::Handler::Click) && n.child_count() == 1 && n.child(0).text() &&
               std::ranges::find(nombres, *n.child(0).text()) != nombres.end();
      });
      EXPECT_GE(chips.size(), nombres.size());
      for (const Node& chip : chips) {
        const Node hoja = chip.child(0);
        SCOPED_TRACE(*hoja.text());
        espera_una_linea(v.main, hoja, *hoja.text());
        EXPECT_TRUE(dentro(v.main.rect(hoja), v.main.rect(chip)));
      }

      // The tape's buttons: chord and rhythm on one line each, whole or their start and "…".
      const auto cinta = raiz.all([](const Node& n) {
        if (!n.has(wt::Handler::Click)) return false;
        const auto msg = n.click<Msg>();
        const auto* a = msg ? std::get_if<Msg::Acordes>(&msg->as_variant()) : nullptr;
        return a != nullptr && std::holds_alternative<ac::accion::Seleccionar>(a->accion);
      });
      ASSERT_EQ(cinta.size(), 12u);
      for (const Node& boton : cinta) {
        ASSERT_EQ(boton.child_count(), 2u);
        for (const Node& linea : boton.children()) {
          SCOPED_TRACE(*linea.text());
          espera_una_linea(v.main, linea, *linea.text());
          EXPECT_TRUE(dentro(v.main.rect(linea), v.main.rect(boton)));
        }
      }

      // The play button as wide whatever it reads; the next button where it was.
      const std::string rotulo = playing ? "\u25A0 detener" : "\u25B6 tocar en loop";
      const Rect boton = v.main.rect(panels_prueba::control(raiz, rotulo));
      const Rect siguiente = v.main.rect(panels_prueba::control(raiz, "al piano roll"));
      EXPECT_EQ(wt::shown_text(v.main, raiz.with_text(rotulo)).line_count(), 1u);
      if (!tocar) tocar = boton;
      if (!al_piano_roll) al_piano_roll = siguiente.x;
      EXPECT_EQ(boton.x, tocar->x);
      EXPECT_EQ(boton.width, tocar->width);
      EXPECT_EQ(siguiente.x, *al_piano_roll);
      EXPECT_GE(boton.width, vistral_text::text_width("\u25B6 tocar en loop", 12.0f) + 24.0f);
      cuadro(v, ancho, playing ? "texto-acordes-tocando" : "texto-acordes");
    }
  }
}

TEST(TextoEnSuCaja, ElPlaceholderDeGenesisTerminaEnElipsis) {
  Model m = modelo();
  m.genesis = app::genesis::GenesisForm{};
  const std::string hint = dolna_localize::t("melvo-genesis-ph");
  for (const std::uint32_t ancho : kAnchos) {
    SCOPED_TRACE(ancho);
    const Ventana v = ventana(m, ancho);
    ASSERT_TRUE(v.capas.has_value());
    const auto capas = app::Melvo::view_overlay(m);
    const Node raiz(*capas);
    const auto hojas = raiz.all_with_text(hint);
    ASSERT_EQ(hojas.size(), 1u);
    espera_una_linea(*v.capas, hojas.front(), hint);
    EXPECT_LT(wt::shown_text(*v.capas, hojas.front()).text().size(), hint.size()) << "the 480-px dialog is narrower";
    // Inside the field's inner box, clear of its 10-px padding.
    const Rect hoja = v.capas->rect(hojas.front());
    const Rect campo = v.capas->rect(hojas.front().preorder_index() - 1);
    EXPECT_LE(hoja.x + hoja.width, campo.x + campo.width - 10.0f + 0.01f);
    cuadro(v, ancho, "texto-genesis");
  }
}

TEST(TextoEnSuCaja, UnToastDeTresLineasConservaSuMargen) {
  Model m = modelo();
  vistral_widget_toast::Toast t;
  t.text = "no se pudo abrir /home/ana/música/proyectos de este año/keep_on_rolling.mid: el archivo termina "
           "antes de la pista 2 — se muestra la demo";
  t.id = 7;
  t.kind = vistral_widget_toast::ToastKind::Error;
  t.expires_at = m.now() + 4s;
  m.toasts.push_back(t);
  for (const std::uint32_t ancho : kAnchos) {
    SCOPED_TRACE(ancho);
    // The canvas the window last drew, from which the program places its layers.
    m.canvas_size = std::pair{static_cast<float>(ancho) - 92.0f - 244.0f, kAlto - 68.0f};
    const Ventana v = ventana(m, ancho);
    ASSERT_TRUE(v.capas.has_value());
    const auto capas = app::Melvo::view_overlay(m);
    const Node raiz(*capas);
    const auto tarjetas = raiz.all([](const Node& n) { return n.role() == vistral_compositor::Role::Alert; });
    ASSERT_EQ(tarjetas.size(), 1u);
    const Node texto = raiz.with_text(t.text);
    const vistral_text::Layout visto = wt::shown_text(*v.capas, texto);
    EXPECT_EQ(visto.line_count(), 3u) << visto.text();
    const Rect tarjeta = v.capas->rect(tarjetas.front());
    const Rect lineas = v.capas->rect(texto);
    // 8 px at least above and below the lines, inside the card; the card in the window, its
    // bottom where a one-line card's is (16 px above the window's bottom edge).
    EXPECT_GE(lineas.y - tarjeta.y, 8.0f - 0.01f);
    EXPECT_GE(tarjeta.y + tarjeta.height - (lineas.y + visto.height()), 8.0f - 0.01f);
    EXPECT_GT(tarjeta.height, 44.0f);
    EXPECT_NEAR(tarjeta.y + tarjeta.height, kAlto - 16.0f, 0.01f);
    EXPECT_TRUE(dentro(tarjeta, Rect{0.0f, 0.0f, static_cast<float>(ancho), kAlto}));
    cuadro(v, ancho, "texto-toast");
  }
}

}  // namespace
}  // namespace texto_en_su_caja
