/*
 * Pins down how the editor's view turns lines into visual rows: palette values and alpha
 * arithmetic, spans and text runs cut to one row, inherited indentation, and positions placed in a
 * window of rows. The slicing tests pass a row as line, start column and optional end, and expect
 * results counted from the row's start. The window tests share a fixture whose wrap map feeds a
 * layout, and windows over that layout convert between line columns and window rows. Expected
 * values are worked out by hand, so a change in rounding, clipping or numbering shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vistral_widget_text_editor/state.hpp"
#include "vistral_widget_text_editor/view.hpp"

namespace {

using namespace vistral_widget_text_editor::view;
using vistral_widget_text_editor::geometria::MapaAjuste;
using vistral_widget_text_editor::state::EditorState;
using vistral_widget_text_editor_core::highlight::SpanKind;

// Walks the palette as an array from its first member, so reordering two differently coloured
// fields fails just as a changed value does.
TEST(View, PaletteInOrder) {
  const int rgb[14][3] = {{16, 20, 28},    {22, 26, 36},    {58, 78, 128},  {18, 22, 30},  {214, 222, 232},
                          {140, 152, 170}, {214, 222, 232}, {110, 140, 220}, {54, 64, 86}, {54, 64, 86},
                          {220, 110, 110}, {229, 192, 123}, {97, 175, 239},  {140, 152, 170}};
  const EditorPalette p = EditorPalette::por_defecto();
  const Color* c = &p.fondo;
  // Keeps the indexing below within the object: an added field or padding stops the build.
  static_assert(sizeof(EditorPalette) == 14 * sizeof(Color));
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(c[i], (Color{rgb[i][0] / 255.0f, rgb[i][1] / 255.0f, rgb[i][2] / 255.0f, 1.0f})) << i;
  }
}

TEST(View, WithAlpha) {
  const Color white{1, 1, 1, 1};
  // Alpha is truncated, not rounded: 0.5 × 255 = 127.5 gives 127, while a 0.5 colour channel
  // further down gives 128.
  EXPECT_EQ(with_alpha(white, 0.5f), (Color{1, 1, 1, 127 / 255.0f}));
  EXPECT_EQ(with_alpha(white, 2.0f), with_alpha(white, 1.0f));
  EXPECT_EQ(with_alpha(white, 1.0f).a, 1.0f);
  EXPECT_EQ(with_alpha(white, -1.0f).a, 0.0f);
  EXPECT_EQ(with_alpha(white, std::nanf("")).a, 0.0f);
  // Channels come back on the 8-bit grid, rounded; out-of-range channels are clamped.
  EXPECT_EQ(with_alpha(Color{0.5f, 2.0f, -1.0f, 0.5f}, 1.0f), (Color{128 / 255.0f, 1.0f, 0.0f, 128 / 255.0f}));
}

TEST(View, SpansOnRows) {
  using K = SpanKind;
  const std::vector<Span> spans = {{0, 5, K::Keyword}, {2, 12, K::String}, {14, 30, K::Comment}};
  const auto middle = spans_de_fila(spans, {0, 8, 16});
  EXPECT_FALSE(middle.es_la_linea());
  // Columns 8 to 16: the string 2–12 is clipped to 8–12 and shifted to 0–4, the comment 14–30
  // becomes 6–8, and the keyword ending at 5 drops out.
  EXPECT_EQ(middle.lista(), (std::vector<Span>{{0, 4, K::String}, {6, 8, K::Comment}}));
  const auto last = spans_de_fila(spans, {0, 16, std::nullopt});
  EXPECT_EQ(last.lista(), (std::vector<Span>{{0, 14, K::Comment}}));
  // A whole-line row hands back the line's own list.
  const auto whole = spans_de_fila(spans, {0, 0, std::nullopt});
  EXPECT_TRUE(whole.es_la_linea());
  // Compares addresses, not contents: the result refers to the caller's vector, which must
  // therefore outlive it.
  EXPECT_EQ(&whole.lista(), &spans);

  // Listed out of column order, so slicing may not rely on sorted styled spans.
  const std::vector<StyledSpan> styled = {{2, 12, Estilo{Color{1, 0, 0, 1}}}, {0, 5, Estilo{}}};
  EXPECT_EQ(styled_de_fila(styled, {0, 8, 16}).lista(), (std::vector<StyledSpan>{{0, 4, Estilo{Color{1, 0, 0, 1}}}}));
  EXPECT_EQ(&styled_de_fila(styled, {3, 0, std::nullopt}).lista(), &styled);
}

TEST(View, RunsOnRowsInBytes) {
  // Columns 3 and 8 of "héllo wörld" are bytes 4 and 10.
  const std::string line = "héllo wörld\r\n";
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  const std::vector<TextRun> runs = {{0, 6, red}, {6, 15, blue}};
  // The row covers bytes 4 to 10, so red 0–6 keeps 4–6 and blue 6–15 keeps 6–10, both then shifted
  // by 4.
  EXPECT_EQ(runs_de_fila(runs, line, {0, 3, 8}).lista(), (std::vector<TextRun>{{0, 2, red}, {2, 6, blue}}));
  // The last row ends at the text, its CR LF left out.
  EXPECT_EQ(runs_de_fila(runs, line, {0, 8, std::nullopt}).lista(), (std::vector<TextRun>{{0, 3, blue}}));
  EXPECT_EQ(runs_de_fila({{0, 4, red}}, line, {0, 8, std::nullopt}).lista(), std::vector<TextRun>{});
  EXPECT_EQ(&runs_de_fila(runs, line, {0, 0, std::nullopt}).lista(), &runs);
}

TEST(View, EffectiveIndentation) {
  EditorState s;
  s.set_text("\tfoo\n\n   \n  bar\n\t \n");
  // A tab counts as four columns.
  EXPECT_EQ(sangria_efectiva(s, 0), 4u);
  EXPECT_EQ(sangria_efectiva(s, 1), 4u);  // blank: the line above
  // The line's own three spaces are ignored because it holds nothing else.
  EXPECT_EQ(sangria_efectiva(s, 2), 4u);
  EXPECT_EQ(sangria_efectiva(s, 3), 2u);
  EXPECT_EQ(sangria_efectiva(s, 4), 2u);
  EXPECT_EQ(sangria_efectiva(s, 99), 0u);
  std::string far = "  x\n";
  for (int i = 0; i < 65; ++i) far += "\n";
  s.set_text(far);
  EXPECT_EQ(sangria_efectiva(s, 64), 2u);  // 64 lines down still reaches it
  EXPECT_EQ(sangria_efectiva(s, 65), 0u);
  s.set_text("\n\nx");
  // Only lines above are searched; the x below lends nothing.
  EXPECT_EQ(sangria_efectiva(s, 1), 0u);
}

// Line 1 holds 20 letters wrapped at columns 8 and 16; lines 0 and 2 are short.
struct Wrapped : ::testing::Test {
  EditorState s;
  std::shared_ptr<const MapaAjuste> map;
  void SetUp() override {
    s.set_text("ab\n" + std::string(20, 'x') + "\ncd\nef");
    map = MapaAjuste::construir(8, s.line_count(), s.buffer.line_lens(), s.buffer);
    ASSERT_NE(map, nullptr);
  }
  Disposicion layout() const { return Disposicion(s.line_count(), 10.0f).con_ajuste(map); }
};

TEST_F(Wrapped, PiecesOfAColumnRange) {
  const Disposicion d = layout();
  const Ventana all(d, 0, d.filas());
  EXPECT_EQ(all.tramos(1, 4, 20), (std::vector<Tramo>{{1, 4, 8, false}, {2, 0, 8, false}, {3, 0, 4, true}}));
  EXPECT_TRUE(all.tramos(1, 5, 5).empty());
  // The end column is not clamped to the text: "ab" has two characters, yet the piece runs to 9.
  EXPECT_EQ(all.tramos(0, 0, 9), (std::vector<Tramo>{{0, 0, 9, true}}));
  // Rows outside the window give no piece; row numbers are the window's.
  const Ventana part(d, 2, 2);
  EXPECT_EQ(part.tramos(1, 4, 20), (std::vector<Tramo>{{0, 0, 8, false}, {1, 0, 4, true}}));
  EXPECT_EQ(part.rango_lineas(), (std::pair<std::size_t, std::size_t>{1, 1}));
  EXPECT_EQ(part.fila_de(1), (Fila{1, 16, std::nullopt}));
  EXPECT_EQ(part.linea_de(0), 1u);
  EXPECT_EQ(Ventana(d, 0, 0).rango_lineas(), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(all.rango_lineas(), (std::pair<std::size_t, std::size_t>{0, 3}));
}

TEST_F(Wrapped, PlacesPositionsInTheWindow) {
  const Disposicion d = layout();
  const Ventana part(d, 2, 3);
  using P = std::pair<std::size_t, std::size_t>;
  // Column 10 lies on layout row 2, which starts at column 8 and is the window's first row, hence
  // (0, 2).
  EXPECT_EQ(part.ubicar(1, 10), (P{0, 2}));
  EXPECT_EQ(part.ubicar(1, 19), (P{1, 3}));
  EXPECT_EQ(part.ubicar(2, 1), (P{2, 1}));
  EXPECT_EQ(part.ubicar(1, 3), std::nullopt);  // on a row above the window
  EXPECT_EQ(part.ubicar(0, 0), std::nullopt);
  EXPECT_EQ(part.ubicar(3, 0), std::nullopt);  // below it
  // A folded line has no row at all.
  const Disposicion folded = Disposicion(s.line_count(), 10.0f).con_pliegues({{2, 2}});
  const Ventana all(folded, 0, folded.filas());
  EXPECT_EQ(all.ubicar(2, 0), std::nullopt);
  EXPECT_TRUE(all.tramos(2, 0, 2).empty());
  EXPECT_EQ(all.ubicar(3, 1), (P{2, 1}));
}

}  // namespace
