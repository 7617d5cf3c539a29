#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vistral_widget_text_editor/geometria.hpp"
#include "vistral_widget_text_editor/state.hpp"

namespace {

using namespace vistral_widget_text_editor::geometria;
using vistral_widget_text_editor::state::EditorState;
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Geometria, BreakColumns) {
  struct Case {
    const char* line;
    std::size_t width;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      {"aaaa bbbb cccc", 8, {5, 10}},              // rows end with their space
      {"abcdefghijklmnopq", 8, {8, 16}},           // hard breaks inside a word
      {"aaaaaaaa bbbbbbbb", 8, {8, 9}},            // the space at position 8 is not looked at
      {"aaaa bbbb\u2028", 8, {5}},                 // the line's break is not a character of it
      {"aaaaaaaa\r\n", 8, {}},
      {"aaaaaaaa\f", 8, {}},
      {"ab c", 1, {1, 2, 3}},
      {"ñññññ ééééé", 6, {6}},                     // columns are characters, not bytes
      {"abc", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cortes_de_linea(c.line, c.width), c.want) << c.line;
}

TEST(Geometria, WrapWidthInColumns) {
  const EditorMetrics m;
  EXPECT_EQ(ancho_ajuste_cols(80, m), 8u);    // 60 / 7.2
  EXPECT_EQ(ancho_ajuste_cols(50, m), 8u);    // at least 8
  EXPECT_EQ(ancho_ajuste_cols(100, m), 11u);
  EXPECT_EQ(ancho_ajuste_cols(20, m), std::nullopt);
  EXPECT_EQ(ancho_ajuste_cols(kNaN, m), std::nullopt);
  EXPECT_EQ(ancho_ajuste_cols(kInf, m), std::numeric_limits<std::size_t>::max());
  EditorMetrics thin;
  thin.char_width = 0.01f;
  EXPECT_EQ(ancho_ajuste_cols(500, thin), std::nullopt);
}

TEST(Geometria, Monospace) {
  Monoespaciada m(7.2f);
  EXPECT_EQ(m.columna_en_x("", 3.5f), 0u);
  EXPECT_EQ(m.columna_en_x("", 3.7f), 1u);
  EXPECT_EQ(m.columna_en_x("", -2.0f), 0u);
  EXPECT_EQ(m.columna_en_x("", kNaN), 0u);
  EXPECT_FLOAT_EQ(m.ancho("aé€"), 21.6f);
  EXPECT_FLOAT_EQ(m.x_de_columna("abc", 2), 14.4f);
}

TEST(Geometria, WrapMap) {
  EditorState s;
  s.set_text("short\naaaa bbbb cccc\nxy");
  const auto lens = s.buffer.line_lens();
  EXPECT_EQ(MapaAjuste::construir(20, 3, lens, s.buffer), nullptr);  // nothing wraps
  EXPECT_EQ(MapaAjuste::construir(0, 3, lens, s.buffer), nullptr);
  const auto map = MapaAjuste::construir(8, 3, lens, s.buffer);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->primera_fila, (std::vector<std::uint32_t>{0, 1, 4, 5}));
  EXPECT_EQ(map->col_inicio, (std::vector<std::uint32_t>{0, 0, 5, 10, 0}));
  EXPECT_EQ(map->total_filas(), 5u);
}

TEST(Geometria, FoldedRowsWithoutWrap) {
  const Disposicion d = Disposicion(10, 16.8f).con_pliegues({{3, 5}});
  EXPECT_EQ(d.filas(), 7u);
  EXPECT_EQ(d.fila_de_pos(4, 3), 2u);  // the header's row
  EXPECT_EQ(d.fila_de_pos(6, 0), 3u);
  EXPECT_EQ(d.linea_de_fila(3), (Fila{6, 0, {}}));
  EXPECT_EQ(d.linea_de_fila(99), (Fila{9, 0, {}}));
  EXPECT_TRUE(d.esta_oculta(5));
  EXPECT_FALSE(d.esta_oculta(2));
  EXPECT_EQ(d.pliegue_que_oculta(4), (std::pair<std::size_t, std::size_t>{3, 5}));
  EXPECT_FLOAT_EQ(d.alto_total(), 7 * 16.8f);
  EXPECT_FLOAT_EQ(d.y_de(100), 7 * 16.8f);
  EXPECT_EQ(d.fila_en_y(3 * 16.8f), 3u);  // exactly on a row's top, despite rounding
  EXPECT_EQ(d.fila_en_y(-1), 0u);
  EXPECT_EQ(d.fila_en_y(kNaN), 0u);
  EXPECT_EQ(d.fila_en_y(kInf), 6u);
}

TEST(Geometria, HiddenRangesAreCleanedAndMerged) {
  const Disposicion d = Disposicion(10, 1).con_pliegues({{5, 6}, {0, 2}, {3, 4}, {8, 5}, {12, 20}, {8, 30}});
  ASSERT_EQ(d.tramos().size(), 2u);
  EXPECT_EQ(d.tramos()[0].first, 3u);
  EXPECT_EQ(d.tramos()[0].last, 6u);
  EXPECT_EQ(d.tramos()[1].first, 8u);
  EXPECT_EQ(d.tramos()[1].last, 9u);  // clamped to the last line
  EXPECT_EQ(d.tramos()[1].ocultas_antes, 4u);
  EXPECT_EQ(d.tramos()[1].fila_visible, 4u);
  EXPECT_EQ(d.filas(), 4u);
  // Everything hidden but the first line: still one row.
  EXPECT_EQ(Disposicion(3, 1).con_pliegues({{1, 2}}).filas(), 1u);
  // A row height of 0 or NaN is taken as 0.1.
  EXPECT_FLOAT_EQ(Disposicion(3, 0).alto_fila(), 0.1f);
  EXPECT_FLOAT_EQ(Disposicion(3, kNaN).alto_fila(), 0.1f);
}

TEST(Geometria, RowText) {
  EXPECT_EQ(texto_de_fila("aaaa bbbb cccc\r\n", Fila{0, 0, {}}), "aaaa bbbb cccc");
  EXPECT_EQ(texto_de_fila("aaaa bbbb cccc\r\n", Fila{0, 5, 10}), "bbbb ");
  EXPECT_EQ(texto_de_fila("aaaa bbbb cccc\u2029", Fila{0, 10, {}}), "cccc");
  EXPECT_EQ(texto_de_fila("ñé€x", Fila{0, 1, 3}), "é€");
  EXPECT_EQ(texto_de_fila("ab", Fila{0, 5, 9}), "");
  EXPECT_EQ(byte_de_columna("ñé€x", 3), 7u);
  EXPECT_EQ(byte_de_columna("ñé€x", 9), 8u);
}

// A wrapped paragraph "aaaa bbbb cccc" (rows at 0, 5, 10) over "xy" at 8 columns.
EditorState wrapped() {
  EditorState s;
  s.set_text("aaaa bbbb cccc\nxy");
  s.set_ajuste(true);
  s.preparar_ajuste(80, EditorMetrics{});
  return s;
}

TEST(Geometria, SoftWrappedRowMoves) {
  EditorState s = wrapped();
  ASSERT_TRUE(s.soft_wrap_active());
  s.cursor.set_caret(s.buffer, 0, 1);
  struct Step {
    int rows;
    Pos want;
    std::size_t desired;
  };
  const Step steps[] = {{1, {0, 6}, 6}, {1, {0, 11}, 11}, {1, {1, 1}, 1}, {1, {1, 2}, 2}, {-1, {0, 12}, 12},
                        {-5, {0, 2}, 2}, {-1, {0, 0}, 0}};
  for (const Step& st : steps) {
    ASSERT_TRUE(s.mover_renglones(st.rows, false));
    EXPECT_EQ(s.cursor.caret, st.want) << st.rows;
    EXPECT_EQ(s.cursor.desired_col, st.desired) << st.rows;
    EXPECT_EQ(s.cursor.anchor, std::nullopt);
  }
  // Down with extend keeps the anchor where the move started.
  s.cursor.set_caret(s.buffer, 0, 7);
  s.mover_renglones(1, true);
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 7}));
  EXPECT_EQ(s.cursor.caret, (Pos{0, 12}));
  s.mover_renglones(1, true);
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 7}));
}

TEST(Geometria, SoftWrappedRowEdges) {
  EditorState s = wrapped();
  s.cursor.set_caret(s.buffer, 0, 2);
  ASSERT_TRUE(s.borde_de_renglon(true, false));
  EXPECT_EQ(s.cursor.caret, (Pos{0, 4}));  // before the row's last character, not on the next row
  s.cursor.set_caret(s.buffer, 0, 7);
  s.borde_de_renglon(false, true);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 5}));
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 7}));
  s.borde_de_renglon(true, true);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 9}));
  s.cursor.set_caret(s.buffer, 0, 12);
  s.borde_de_renglon(true, false);  // the line's last row: the line's end
  EXPECT_EQ(s.cursor.caret, (Pos{0, 14}));
  s.borde_de_renglon(false, false);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 10}));
  s.cursor.set_caret(s.buffer, 0, 3);
  s.borde_de_renglon(false, false);  // a row starting at column 0: the usual Home
  EXPECT_EQ(s.cursor.caret, (Pos{0, 0}));
}

TEST(Geometria, RowMovesNeedActiveSoftWrap) {
  EditorState s;
  s.set_text("aaaa bbbb cccc");
  EXPECT_FALSE(s.mover_renglones(1, false));
  s.set_ajuste(true);
  EXPECT_FALSE(s.mover_renglones(1, false));  // no map built yet
  s.preparar_ajuste(500, EditorMetrics{});
  EXPECT_EQ(s.mapa_ajuste, nullptr);          // nothing wraps at 66 columns
  EXPECT_FALSE(s.borde_de_renglon(true, false));
  s.preparar_ajuste(80, EditorMetrics{});
  EXPECT_TRUE(s.soft_wrap_active());
  EXPECT_FALSE(s.alternar_ajuste());
  EXPECT_EQ(s.mapa_ajuste, nullptr);
  EXPECT_EQ(s.clave_ajuste, std::nullopt);
}

TEST(Geometria, WrapMapIsKeptPerKey) {
  EditorState s = wrapped();
  const auto* first = s.mapa_ajuste.get();
  s.scroll.x = 30;
  s.preparar_ajuste(80, EditorMetrics{});
  EXPECT_EQ(s.mapa_ajuste.get(), first);  // same key: not built again
  EXPECT_EQ(s.scroll.x, 0.0f);
  const Disposicion d = s.disposicion(EditorMetrics{});
  EXPECT_EQ(d.mapa().get(), first);  // shared, not copied
  s.apply_edit_all_co("zzzz ", false);
  ++s.version;
  s.preparar_ajuste(80, EditorMetrics{});
  EXPECT_NE(s.mapa_ajuste.get(), first);
  EXPECT_EQ(s.clave_ajuste->version, s.version);
  // A map built for another line count is not used.
  s.buffer.insert(0, "\n");
  EXPECT_EQ(s.disposicion(EditorMetrics{}).mapa(), nullptr);
}

// --- scrolling -------------------------------------------------------------------------------------

TEST(Geometria, UnmeasuredViewport) {
  const Disposicion d(500, 10);
  Viewport v;
  EXPECT_EQ(v.filas_completas(d), 200u);
  EXPECT_EQ(v.filas_a_materializar(d), 202u);
  EXPECT_FLOAT_EQ(v.max_y(d), 3000.0f);  // 500 rows less a 200-row area
  v.height = 95;
  EXPECT_EQ(v.filas_completas(d), 9u);
  EXPECT_EQ(v.filas_a_materializar(d), 11u);
  v.height = 5;
  EXPECT_EQ(v.filas_completas(d), 1u);
  v.height = kNaN;
  EXPECT_EQ(v.filas_completas(d), 200u);
}

TEST(Geometria, ScrollClamps) {
  const Disposicion d(50, 10);
  Viewport v;
  v.height = 100;
  EXPECT_EQ(v.desplazar_y(d, -1e9f), (Desplazamiento{0, 0, 0}));
  EXPECT_EQ(v.desplazar_y(d, 1e9f), (Desplazamiento{40, 0, 0}));  // max_y = 400
  EXPECT_EQ(v.desplazar_y(d, -kInf), (Desplazamiento{0, 0, 0}));
  EXPECT_EQ(v.desplazar_y(d, kNaN), (Desplazamiento{0, 0, 0}));
  v.scroll = {3, 4, 7};
  EXPECT_EQ(v.desplazar_y(d, 25), (Desplazamiento{5, 9, 7}));
  // A text shorter than the area cannot scroll.
  const Disposicion small(5, 10);
  EXPECT_EQ(v.max_y(small), 0.0f);
  EXPECT_EQ(v.desplazar_y(small, 30), (Desplazamiento{0, 0, 7}));
}

TEST(Geometria, ScrollFromDocumentY) {
  const float h = 16.8f;
  const Disposicion d(10, h);
  const Desplazamiento a = Desplazamiento::desde_y(2.5f * h, 3, d);
  EXPECT_EQ(a.top_row, 2u);
  EXPECT_NEAR(a.y, 0.5f * h, 1e-4);
  EXPECT_EQ(a.x, 3.0f);
  const Desplazamiento b = Desplazamiento::desde_y(3 * h, 0, d);
  EXPECT_EQ(b.top_row, 3u);
  EXPECT_NEAR(b.y, 0.0f, 1e-4);
  EXPECT_EQ(Desplazamiento::desde_y(-5, 0, d).top_row, 0u);
  EXPECT_EQ(Desplazamiento::desde_y(1e6f, 0, d).top_row, 9u);
  // normalizar repairs a scroll whose top row passed the end of a shorter layout.
  const Desplazamiento stale{30, 2, 1};
  const Desplazamiento n = stale.normalizar(d);
  EXPECT_EQ(n.top_row, 9u);
  EXPECT_NEAR(n.y, h + 2, 1e-3);
}

TEST(Geometria, VisibleRangeAndRowIntoView) {
  const Disposicion d(100, 10);
  Viewport v;
  v.height = 50;  // 5 full rows
  v.scroll = {20, 4, 0};
  EXPECT_EQ(v.rango_visible(d), (Viewport::Rango{20, 27, -4}));
  v.scroll = {98, 0, 0};
  EXPECT_EQ(v.rango_visible(d).end, 100u);
  // A row already in view keeps the scroll.
  v.scroll = {20, 0, 0};
  EXPECT_EQ(v.asegurar_fila_visible(d, 22), v.scroll);
  // Above: it becomes the top row, less the margin; below: the bottom row.
  v.margin = 1;
  EXPECT_EQ(v.asegurar_fila_visible(d, 10), (Desplazamiento{9, 0, 0}));
  EXPECT_EQ(v.asegurar_fila_visible(d, 40), (Desplazamiento{37, 0, 0}));  // (40 + 1 + 1) * 10 - 50
  EXPECT_EQ(v.asegurar_fila_visible(d, 0), (Desplazamiento{0, 0, 0}));
  EXPECT_EQ(Viewport::por_lineas(0, EditorMetrics{}).height, 16.8f);
  EXPECT_EQ(Viewport::por_lineas(3, EditorMetrics{}).height, 3 * 16.8f);
}

TEST(Geometria, PointToText) {
  EditorState s;
  s.set_text("abcdef\nghij\naaaa bbbb cccc");
  Viewport v;
  v.height = 100;
  Monoespaciada m(7.2f);
  const Disposicion d = s.disposicion(v.metrics);
  EXPECT_EQ(v.pos_en(d, s, m, 5, 2), (Pos{0, 0}));              // inside the insets
  EXPECT_EQ(v.pos_en(d, s, m, 10 + 7.2f * 3, 7 + 16.8f), (Pos{1, 3}));
  EXPECT_EQ(v.pos_en(d, s, m, 500, 7 + 16.8f), (Pos{1, 68}));   // not clamped to the line
  EXPECT_EQ(v.pos_en(d, s, m, 0, 9999), (Pos{2, 0}));
  // On a wrapped line a point right of a row lands on the wrap point; inside the inset on the
  // row's start column.
  s.set_ajuste(true);
  s.preparar_ajuste(80, v.metrics);
  const Disposicion w = s.disposicion(v.metrics);
  EXPECT_EQ(v.pos_en(w, s, m, 5, 7 + 16.8f * 3.5f), (Pos{2, 5}));
  EXPECT_EQ(v.pos_en(w, s, m, 300, 7 + 16.8f * 3.5f), (Pos{2, 10}));
  // The scroll counts.
  v.scroll = {1, 0, 7.2f};
  EXPECT_EQ(v.pos_en(w, s, m, 10, 7), (Pos{1, 1}));
}

TEST(Geometria, StateScrolling) {
  EditorState s;
  s.set_text("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
  s.scroll.top_row = 2;
  s.scroll.y = 3;
  s.scroll_by(-5);
  EXPECT_EQ(s.scroll.top_row, 0u);
  EXPECT_EQ(s.scroll.y, 0.0f);
  s.scroll_by(50);
  EXPECT_EQ(s.scroll.top_row, 9u);
  s.scroll_by(std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(s.scroll.top_row, 0u);

  s.cursor.set_caret(s.buffer, 7, 0);
  s.ensure_caret_visible(3);
  EXPECT_EQ(s.scroll.top_row, 5u);
  s.cursor.set_caret(s.buffer, 2, 0);
  s.ensure_caret_visible(3);
  EXPECT_EQ(s.scroll.top_row, 2u);
  s.ensure_caret_visible(0);
  EXPECT_EQ(s.scroll.top_row, 2u);

  Viewport v = Viewport::por_lineas(3, EditorMetrics{});
  v.scroll = s.scroll;
  s.cursor.set_caret(s.buffer, 9, 0);
  s.asegurar_caret_visible(v);
  EXPECT_EQ(s.scroll.top_row, 7u);
  v.scroll = s.scroll;
  s.desplazar_px(v, -16.8f * 2);
  EXPECT_EQ(s.scroll.top_row, 5u);
}

}  // namespace
