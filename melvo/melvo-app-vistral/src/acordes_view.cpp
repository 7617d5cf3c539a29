// The chord-song panel's view.
#include "melvo_app_vistral/acordes_view.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <base/num.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <vistral_widget_segmented/segmented.hpp>

#include "melvo_app_vistral/genesis_bloques.hpp"
#include "overview_view_estilo.hpp"

namespace melvo_app_vistral::acordes {

namespace a = accion;
namespace g = genesis;
using msg::Msg;
using vistral_theme::Theme;
using namespace estilo;

namespace {

// The position is the pitch class, from 0 for C to 11 for B. The key row sends the position of the
// clicked segment as the tonic, so the order must not change.
constexpr std::array<std::string_view, 12> kNotas = {"C", "C#", "D", "D#", "E", "F",
                                                     "F#", "G", "G#", "A", "A#", "B"};

// Wraps an action in the application's message type. The panel's controls send their actions
// through this, and aplicar is where each action takes effect.
Msg m(Accion accion) { return Msg{Msg::Acordes{std::move(accion)}}; }

// A full-width row of `height` px with `gap` px between children, centred vertically. A child
// that does not fit gives up width down to nothing, so the row never spills out of the panel.
Vista fila(std::vector<Vista> hijos, float height, float gap_px) {
  for (Vista& h : hijos) {
    h.node.style.flex_shrink = 1.0F;
    // The shrink factor is not enough by itself: in flex layout an item does not shrink below its
    // content unless its minimum width is lowered too.
    h.node.style.min_size.width = px(0.0F);
    // A child squeezed below its content would otherwise draw over its neighbour.
    h.node.clip_children = true;
  }
  Style s = centred_y(gap(fixed(sized(pct(1.0F), px(height))), gap_px));
  return Vista::make().style(s).children(std::move(hijos));
}

// A box that takes the rest of the row for a control that fills its parent.
Vista resto(Vista control) {
  // The zero base width makes the box grow from nothing into what its siblings leave, instead of
  // starting from the width of its content.
  Style s = grows(sized(px(0.0F), px(28.0F)));
  s.min_size.width = px(0.0F);
  return Vista::make().style(s).children(std::move(control));
}

// make turns the position of a clicked segment into the message to send. A selected position past
// the last label stands for no selection, which the two quality rows depend on.
template <class Labels, class Make>
Vista segmentado(const Labels& labels, std::size_t selected, const Theme& theme, Make make) {
  vistral_widget_segmented::SegmentedPalette p = g::segmented_palette(theme);
  // Changes just this local palette, so other users of the shared segmented style keep their track
  // colour.
  p.track = theme.colors[5];
  return vistral_widget_segmented::segmented_view<Msg>(labels, selected, p, std::move(make));
}

// A position past the bank falls back to the first pattern, as Estado::resumen does for the name.
// The bank must hold at least one pattern, because front() on an empty one is undefined. The
// result refers into the bank and is valid until the bank changes.
const melvo_acordes::patron::Patron& patron_en(const Banco& banco, std::uint64_t indice) {
  return indice < banco.patrones.size() ? banco.patrones[indice] : banco.patrones.front();
}

// An equal share of the row's width at its full height, the content centred.
Style compartida() {
  // Zero base width and equal growth give siblings the same width whatever their text. Seven
  // buttons with 4 px gaps in a 724 px row get (724 - 24) / 7 = 100 px each.
  Style s = sized(px(0.0F), pct(1.0F));
  s.flex_grow = 1.0F;
  s.flex_shrink = 1.0F;
  s.min_size.width = px(0.0F);
  s.align_items = AlignItems::Center;
  s.justify_content = vistral_layout::flex::JustifyContent::Center;
  return s;
}

// Drops the fraction instead of rounding, so 119.6 shows as "119", the same as the tempo in
// Estado::resumen. The cast saturates for values too large for 64 bits.
std::string entero(float v) { return std::to_string(base::sat_cast<std::int64_t>(std::trunc(v))); }

}  // namespace

// A button with a title and an optional line below it, sized as an equal share of its row. Its
// height comes from the row, so it needs a parent with a definite height.
Vista boton_acorde(const Theme& theme, std::string_view titulo, std::optional<std::string> subtitulo, bool enfasis,
                   bool seleccionado, Msg mensaje) {
  const auto& c = theme.colors;
  // Selection wins over emphasis, and emphasis over the plain look. The text colours below follow
  // the same order and must change together with the background to stay readable.
  const auto fondo = seleccionado ? c[15] : enfasis ? c[1] : c[0];
  const auto color_titulo = seleccionado ? c[0] : enfasis ? c[9] : c[10];
  const auto color_sub = seleccionado ? c[0] : c[10];
  // A button narrower than a line (many slots, a long rhythm's name) shows the line's start and
  // "…", never a middle cut at both ends.
  std::vector<Vista> lineas;
  // Full width is needed for centring, because the text is centred within its own line box. The
  // two lines take 18 + 14 = 32 px, which fits the 46 px and 52 px rows that use this button.
  lineas.push_back(g::one_line(Vista::make()
                                   .style(fixed(sized(pct(1.0F), px(18.0F))))
                                   .text_aligned(std::string(titulo), 14.0F, color_titulo, vistral_text::TextAlign::Center)));
  // Without a subtitle no second line is added, so the title alone is centred in the button.
  if (subtitulo) {
    lineas.push_back(g::one_line(Vista::make()
                                     .style(fixed(sized(pct(1.0F), px(14.0F))))
                                     .text_aligned(std::move(*subtitulo), 10.0F, color_sub, vistral_text::TextAlign::Center)));
  }
  return Vista::make()
      .style(column(compartida()))
      .radius(6.0)
      .background(fondo)
      .border(1.0, c[8])
      .on_click(std::move(mensaje))
      .cursor(vistral_compositor::CursorShape::Pointer)
      .children(std::move(lineas));
}

// One step of the rhythm grid. An active step takes the highlight colour even on a strong
// position; the strong shade shows on silent steps, where it keeps the groups of four visible.
Vista celda_paso(const Theme& theme, std::string_view simbolo, bool activo, bool tiempo_fuerte, Msg mensaje) {
  const auto& c = theme.colors;
  return Vista::make()
      .style(compartida())
      .radius(4.0)
      .background(activo ? c[15] : tiempo_fuerte ? c[1] : c[0])
      .border(1.0, c[8])
      .on_click(std::move(mensaje))
      .cursor(vistral_compositor::CursorShape::Pointer)
      .children(Vista::make().text_aligned(std::string(simbolo), 13.0F, activo ? c[0] : c[10],
                                           vistral_text::TextAlign::Center));
}

// Builds the whole panel from the state without changing it; the controls just carry messages.
// Rows are added from top to bottom. Their number varies: the free palette takes three rows where
// the degrees take one, and the slot row is present only while a slot is selected. That gives 10
// to 13 rows.
Vista body(const Estado& e, const Theme& theme, bool playing) {
  const auto& c = theme.colors;
  const Cancion& song = e.cancion;
  const Paleta& paleta = song.paleta;
  const auto& ranuras = song.progresion.ranuras;
  std::vector<Vista> filas;

  // 1. Key.
  filas.push_back(fila(g::vistas(g::label_cell(theme, "Tonalidad"),
                                 resto(segmentado(kNotas, static_cast<std::size_t>(paleta.tonica), theme,
                                                  [](std::size_t i) {
                                                    return m(a::Tonica{static_cast<std::uint8_t>(i)});
                                                  }))),
                       30.0F, 6.0F));

  // 2. Mode.
  {
    // The order of the two labels matters, since aplicar reads position 1 as minor. The fixed
    // width leaves room for the chips on the same row.
    Vista modo = Vista::make()
                     .style(fixed(sized(px(240.0F), px(28.0F))))
                     .children(segmentado(std::array<std::string_view, 2>{"mayor", "menor"},
                                          paleta.tipo == melvo_acordes::paleta::TipoTonalidad::Menor ? 1 : 0, theme,
                                          [](std::size_t i) { return m(a::Modo{i}); }));
    filas.push_back(fila(g::vistas(g::label_cell(theme, "Modo"), std::move(modo),
                                   g::chip(theme, dolna_localize::t("melvo-with-sevenths"), paleta.septimas,
                                           m(a::Septimas{})),
                                   g::chip(theme, "paleta libre", e.paleta_libre, m(a::PaletaLibre{})),
                                   g::text_grow(std::string(), 11.0F, c[10])),
                         30.0F, 6.0F));
  }

  // 3. Chords to add.
  if (e.paleta_libre) {
    // The 17 qualities are split into rows of 9 and 8. These sizes, the offset 9 and the limit 16
    // below belong together and must change with the length of CUALIDADES.
    std::array<std::string_view, 9> primeras{};
    std::array<std::string_view, 8> segundas{};
    for (std::size_t i = 0; i < 9; ++i) primeras[i] = CUALIDADES[i].etiqueta;
    for (std::size_t i = 0; i < 8; ++i) segundas[i] = CUALIDADES[9 + i].etiqueta;
    // At most one of the two rows is highlighted; -1 as an unsigned value matches no segment.
    // Quality 11 gives no selection in the first row and 11 - 9 = 2 in the second.
    const std::size_t sel1 = e.cualidad < 9 ? static_cast<std::size_t>(e.cualidad) : static_cast<std::size_t>(-1);
    const std::size_t sel2 = e.cualidad > 8 ? static_cast<std::size_t>(e.cualidad - 9) : static_cast<std::size_t>(-1);
    filas.push_back(fila(g::vistas(g::label_cell(theme, "Cualidad"),
                                   resto(segmentado(primeras, sel1, theme,
                                                    [](std::size_t i) { return m(a::Cualidad{i}); }))),
                         30.0F, 6.0F));
    // An empty cell stands where the first row has its label. The segment positions start again at
    // 0 here, so the message adds 9 to get back to the position in CUALIDADES.
    filas.push_back(fila(g::vistas(Vista::make()
                                       .style(fixed(sized(px(84.0F), px(30.0F))))
                                       .text_aligned(std::string(), 12.0F, c[10], vistral_text::TextAlign::Start),
                                   resto(segmentado(segundas, sel2, theme,
                                                    [](std::size_t i) { return m(a::Cualidad{i + 9}); }))),
                         30.0F, 6.0F));
    // Clamped to the last of the 17 entries, the same limit that aplicar uses when a root is
    // clicked, so the names on the buttons match the chord that gets added.
    const ChordQuality calidad = CUALIDADES[std::min<std::uint64_t>(e.cualidad, 16)].calidad;
    std::vector<Vista> botones;
    botones.reserve(12);
    // One button for each of the twelve roots, all in the chosen quality. The message carries the
    // root alone, and aplicar takes the quality from the state.
    for (std::uint64_t r = 0; r < 12; ++r) {
      const melvo_core::chord::Chord acorde{melvo_core::pitch::class_from_semitones(static_cast<unsigned>(r)), calidad};
      std::optional<std::string> sub;
      // The numeral appears only when the palette finds a degree for the chord; other chords show
      // just their name.
      if (const auto grado = paleta.grado_de(acorde)) sub = grado_romano(paleta, *grado);
      botones.push_back(
          boton_acorde(theme, acorde.name(), std::move(sub), paleta.es_diatonico(acorde), false, m(a::Raiz{r})));
    }
    filas.push_back(fila(std::move(botones), 46.0F, 4.0F));
  } else {
    std::vector<Vista> botones;
    std::uint64_t d = 0;
    // d counts along with the list because the button sends the degree's position. aplicar passes
    // it to paleta.grado, so the order of grados() has to agree with that call.
    for (auto& [numeral, acorde] : paleta.grados()) {
      botones.push_back(boton_acorde(theme, acorde.name(), numeral, true, false, m(a::Grado{d})));
      ++d;
    }
    filas.push_back(fila(std::move(botones), 46.0F, 4.0F));
  }

  // 4. Cadences.
  {
    std::vector<Vista> hijos;
    hijos.push_back(g::label_cell(theme, "Cadencias"));
    // The chips are not highlighted, since aplicar stores the resulting slots and not which
    // cadence they came from.
    for (std::size_t i = 0; i < melvo_acordes::progresion::CADENCIAS.size(); ++i) {
      hijos.push_back(g::chip(theme, melvo_acordes::progresion::CADENCIAS[i].nombre, false, m(a::Cadencia{i})));
    }
    filas.push_back(fila(std::move(hijos), 30.0F, 6.0F));
  }

  // 5. Progression.
  const auto nombre_propio = [&](const Ranura& r) -> std::optional<std::string> {
    // No value means that the slot follows the song's pattern. That differs from having a pattern
    // of its own, even when both have the same name.
    if (!r.patron) return std::nullopt;
    return patron_en(e.banco, *r.patron).nombre;
  };
  {
    std::vector<Vista> hijos;
    if (ranuras.empty()) {
      hijos.push_back(g::text_grow(dolna_localize::t("melvo-tape-empty"), 12.0F, c[10]));
    } else {
      hijos.reserve(ranuras.size());
      for (std::size_t i = 0; i < ranuras.size(); ++i) {
        // A slot's own pattern name takes the place of its length. A slot of 1.5 bars without its
        // own pattern shows "1.5 compás"; its length is still visible in the row below once it is
        // selected.
        std::string sub = nombre_propio(ranuras[i]).value_or(fmt::format("{} compás", fmt_compases(ranuras[i].compases)));
        hijos.push_back(boton_acorde(theme, ranuras[i].nombre(), std::move(sub), true, i == e.ranura_sel,
                                     m(a::Seleccionar{i})));
      }
    }
    filas.push_back(fila(std::move(hijos), 52.0F, 4.0F));
  }

  // 6. Selected slot.
  if (e.ranura_sel < ranuras.size()) {
    const Ranura& r = ranuras[e.ranura_sel];
    const std::optional<std::string> propio = nombre_propio(r);
    // The steppers send relative steps and know no limits; aplicar does the clamping. At octave 7
    // the plus button still sends its message, and the octave stays at 7.
    filas.push_back(fila(
        g::vistas(g::label_cell(theme, r.nombre()),
                  g::stepper(theme, fmt_compases(r.compases), m(a::Compases{-0.5F}), m(a::Compases{0.5F})),
                  g::label_cell(theme, "octava"),
                  g::stepper(theme, std::to_string(r.octava), m(a::Octava{-1}), m(a::Octava{1})),
                  g::label_cell(theme, dolna_localize::t("melvo-inversion")),
                  g::stepper(theme, std::to_string(r.inversion), m(a::Inversion{-1}), m(a::Inversion{1})),
                  g::chip(theme, fmt::format("ritmo: {}", propio ? *propio : dolna_localize::t("melvo-from-song")),
                          propio.has_value(), m(a::CiclarRitmo{})),
                  g::chip(theme, "\u25C0", false, m(a::Mover{-1})), g::chip(theme, "\u25B6", false, m(a::Mover{1})),
                  g::chip(theme, "duplicar", false, m(a::Duplicar{})), g::chip(theme, "quitar", false, m(a::Quitar{}))),
        30.0F, 6.0F));
  }

  // 7. Patterns.
  {
    std::vector<Vista> hijos;
    // Room for the patterns plus the label in front and the chip for a new pattern at the end.
    hijos.reserve(e.banco.patrones.size() + 2);
    hijos.push_back(g::label_cell(theme, "Ritmo"));
    for (std::size_t i = 0; i < e.banco.patrones.size(); ++i) {
      // Highlights the pattern open in the editor, which need not be the one the song uses. The
      // last chip of the editor row shows whether they are the same.
      hijos.push_back(g::chip(theme, e.banco.patrones[i].nombre, i == e.patron_sel, m(a::ElegirRitmo{i})));
    }
    hijos.push_back(g::chip(theme, dolna_localize::t("melvo-empty-slot"), false, m(a::NuevoRitmo{})));
    filas.push_back(fila(std::move(hijos), 30.0F, 6.0F));
  }

  // 8. Steps.
  const melvo_acordes::patron::Patron& patron = patron_en(e.banco, e.patron_sel);
  {
    std::vector<Vista> celdas;
    celdas.reserve(patron.pasos.size());
    // Marks every fourth step from the first as strong: 0, 4, 8 and 12 in a pattern of 16, but
    // just 0 and 4 in one of 6.
    for (std::size_t s = 0; s < patron.pasos.size(); ++s) {
      const auto& golpe = patron.pasos[s].golpe;
      // Any stroke other than silence counts as active. The cell sends its position alone, and
      // aplicar works out the next stroke from the current one.
      celdas.push_back(celda_paso(theme, melvo_acordes::patron::simbolo(golpe),
                                  !std::holds_alternative<melvo_acordes::patron::Silencio>(golpe), s % 4 == 0,
                                  m(a::CiclarPaso{s})));
    }
    filas.push_back(fila(std::move(celdas), 38.0F, 4.0F));
  }

  // 9. Pattern editor.
  {
    const std::size_t n = patron.pasos.size();
    // k is the label, the length to compare and the length to request. A pattern whose length is
    // none of the four offered lights no chip.
    const auto pasos = [&](std::uint64_t k) {
      return g::chip(theme, std::to_string(k), n == k, m(a::Pasos{k}));
    };
    // Positions below fabrica are factory patterns. The editing controls in this row work on those
    // too, because aplicar switches to an own copy first; the label then changes with the new
    // selection.
    filas.push_back(fila(
        g::vistas(g::label_cell(theme, dolna_localize::t(e.patron_sel < e.banco.fabrica ? "melvo-factory" : "melvo-mine")),
                  pasos(4), pasos(6), pasos(8), pasos(16), g::chip(theme, "rotar \u25C0", false, m(a::Rotar{-1})),
                  g::chip(theme, "rotar \u25B6", false, m(a::Rotar{1})), g::chip(theme, "limpiar", false, m(a::Limpiar{})),
                  g::chip(theme, dolna_localize::t("melvo-make-mine"), false, m(a::HacerMio{})),
                  g::label_cell(theme, "rasgueo"),
                  g::stepper(theme, fmt::format("{:.2f}", patron.ancho_rasgueo), m(a::Rasgueo{-0.04F}),
                             m(a::Rasgueo{0.04F})),
                  g::chip(theme, "usarlo en toda la canción", e.patron_sel == song.ajustes.patron,
                          m(a::RitmoDeCancion{}))),
        30.0F, 6.0F));
  }

  // 10. Song settings.
  {
    const auto& aj = song.ajustes;
    // Swing is stored as a fraction and shown as a percentage: 0.15 reads "15%", and each step of
    // 0.05 moves it by five points. The bar chips compare with a tolerance because the value is a
    // float. A tone is two semitones, hence the steps of -2 and 2.
    filas.push_back(fila(
        g::vistas(g::label_cell(theme, "Tempo"), g::stepper(theme, entero(aj.bpm), m(a::Tempo{-4.0F}), m(a::Tempo{4.0F})),
                  g::label_cell(theme, dolna_localize::t("melvo-bar")),
                  g::chip(theme, "4/4", std::fabs(aj.beats_por_compas - 4.0F) < 0.01F, m(a::Metrica{4.0F})),
                  g::chip(theme, "3/4", std::fabs(aj.beats_por_compas - 3.0F) < 0.01F, m(a::Metrica{3.0F})),
                  g::label_cell(theme, "swing"),
                  g::stepper(theme, fmt::format("{:.0f}%", aj.swing * 100.0F), m(a::Swing{-0.05F}),
                             m(a::Swing{0.05F})),
                  g::chip(theme, "bajo", aj.bajo, m(a::Bajo{})),
                  g::chip(theme, dolna_localize::t("melvo-drums"), aj.bateria, m(a::Bateria{})),
                  g::chip(theme, "\u22121 tono", false, m(a::Transponer{-2})),
                  g::chip(theme, "+1 tono", false, m(a::Transponer{2})), g::chip(theme, "\u00D72", false, m(a::Repetir{}))),
        30.0F, 6.0F));
  }

  // 11. Actions. The play button keeps one width whether it plays or not: a second click after
  // the label changed must land where the first did, and "al piano roll" must not move under it.
  static constexpr std::array<std::string_view, 2> kTocar = {"\u25B6 tocar en loop", "\u25A0 detener"};
  // The button sends the same action whether it reads play or stop, and aplicar answers with the
  // same effect, so choosing between the two is left to whoever handles that effect.
  filas.push_back(fila(g::vistas(g::pill_button(theme, kTocar[playing ? 1 : 0], m(a::Tocar{}), !playing, kTocar),
                                 g::pill_button(theme, dolna_localize::t("melvo-to-piano-roll"), m(a::AlPianoRoll{}), false),
                                 g::text_grow(e.resumen(), 11.0F, c[10])),
                       30.0F, 6.0F));

  // The rows have fixed heights. With a slot selected and the degree palette, they take 376 px
  // plus ten gaps of 6 px, 436 px without the padding. The free palette adds two 30 px rows and
  // two gaps, 72 px more.
  return Vista::make()
      .style(gap(pad(column(sized(pct(1.0F), pct(1.0F))), 10.0F, 10.0F, 8.0F, 8.0F), 6.0F))
      .background(c[0])
      .children(std::move(filas));
}

}  // namespace melvo_app_vistral::acordes
