// Random texts, folds and wrap widths: every visible row maps back to itself through its line and
// start column; the visible rows cover each character of each line outside the hidden ranges
// exactly once, in order, and their texts put together give the line; a normalised scroll comes
// back unchanged from its document y.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "editor_test_support.hpp"
#include "vistral_widget_text_editor/state.hpp"
#include "vistral_widget_text_editor_core/plegado.hpp"

namespace {

using namespace vistral_widget_text_editor::state;
using namespace vistral_widget_text_editor::geometria;
namespace pl = vistral_widget_text_editor_core::plegado;

std::u32string random_lines(std::mt19937_64& rng) {
  static const std::u32string breaks[] = {U"\n", U"\n", U"\n", U"\r\n", U"\r", U"\f", U"\u2028", U"\u0085"};
  static const std::u32string word_chars = U"abcdefghñé€😀xyz";
  std::u32string t;
  const std::size_t lines = 1 + rng() % 40;
  for (std::size_t l = 0; l < lines; ++l) {
    t.append(rng() % 4 * 2, U' ');
    const std::size_t len = rng() % 3 == 0 ? rng() % 90 : rng() % 12;
    for (std::size_t k = 0; k < len; ++k) {
      const unsigned r = rng() % 10;
      t += r < 2 ? U' ' : r == 2 ? U'\t' : word_chars[rng() % word_chars.size()];
    }
    if (l + 1 < lines) t += breaks[rng() % 8];
  }
  return t;
}

void run(std::uint64_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  EditorState s;
  s.set_text(editor_test::to_utf8(random_lines(rng)));
  const std::size_t n = s.line_count();
  for (unsigned k = rng() % 4; k > 0; --k) s.folds.push_back(rng() % (n + 2));
  std::sort(s.folds.begin(), s.folds.end());
  s.folds.erase(std::unique(s.folds.begin(), s.folds.end()), s.folds.end());
  const EditorMetrics m;
  if (rng() % 5 != 0) {
    s.set_ajuste(true);
    s.preparar_ajuste(20.0f + static_cast<float>(8 + rng() % 40) * m.char_width + 1.0f, m);
  }
  const Disposicion d = s.disposicion(m);

  // Which lines the folds hide, worked out from the regions directly.
  std::vector<std::string> texts;
  std::vector<std::string_view> views;
  for (std::size_t i = 0; i < n; ++i) texts.push_back(*s.line(i));
  for (const auto& t : texts) views.push_back(t);
  pl::LineasDeLista src(views);
  std::vector<bool> hidden(n, false);
  for (const std::size_t f : s.folds) {
    if (const auto r = pl::plegable_desde(f, src)) {
      for (std::size_t i = f + 1; i <= r->end; ++i) hidden[i] = true;
    }
  }

  std::size_t line = 0, next_col = 0;
  std::string joined;
  bool open = false;  // the current line has rows and may go on
  auto finish_line = [&]() {
    ASSERT_TRUE(open) << "line " << line << " has no row";
    EXPECT_EQ(joined, texts[line]) << "line " << line;
    open = false;
  };
  for (std::size_t r = 0; r < d.filas(); ++r) {
    const Fila f = d.linea_de_fila(r);
    ASSERT_EQ(d.fila_de_pos(f.linea, f.inicio), r) << "row " << r;
    ASSERT_LT(f.linea, n);
    ASSERT_FALSE(hidden[f.linea]) << "row " << r << " shows hidden line " << f.linea;
    if (f.inicio == 0) {
      if (r > 0) finish_line();
      ASSERT_TRUE(r == 0 || f.linea > line) << "row " << r;
      for (std::size_t l = r == 0 ? 0 : line + 1; l < f.linea; ++l) ASSERT_TRUE(hidden[l]) << "line " << l << " has no row";
      line = f.linea;
      joined.clear();
      open = true;
    } else {
      ASSERT_EQ(f.linea, line) << "row " << r;
      ASSERT_EQ(f.inicio, next_col) << "row " << r;
    }
    joined += texto_de_fila(texts[line], f);
    if (f.fin) {
      ASSERT_GT(*f.fin, f.inicio);
      next_col = *f.fin;
    }
  }
  finish_line();
  for (std::size_t l = line + 1; l < n; ++l) EXPECT_TRUE(hidden[l]) << "line " << l << " has no row";

  // Scrolls.
  for (int k = 0; k < 20; ++k) {
    const float y = static_cast<float>(rng() % 100000) / 100.0f;
    const Desplazamiento a = Desplazamiento::desde_y(y, 3.0f, d);
    const Desplazamiento b = Desplazamiento::desde_y(a.y_documento(d), a.x, d);
    EXPECT_EQ(b.top_row, a.top_row) << y;
    EXPECT_NEAR(b.y, a.y, 1e-2) << y;
    EXPECT_EQ(b.x, a.x);
  }
}

TEST(GeometriaProperty, RowsCoverTheVisibleText) {
  for (std::uint64_t seed = 1; seed <= 300 && !HasFailure(); ++seed) run(seed);
}

}  // namespace
