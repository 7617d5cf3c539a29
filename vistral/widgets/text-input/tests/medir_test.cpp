// Measuring: exact pixel arithmetic with a fixed-advance measurer, then the real typesetter's
// widths against the glyph positions of its own layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixed_measure.hpp"
#include "vistral_text/typesetter.hpp"
#include "vistral_widget_text_input/area.hpp"
#include "vistral_widget_text_input/medir.hpp"
#include "vistral_widget_text_input/state.hpp"

namespace vistral_widget_text_input {
namespace {

TEST(FixedMeasure, ColumnFromX) {
  const testing::Fixed7 measure;
  const Metricas m;
  struct Case {
    const char* text;
    float x;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {"abcd", 5.0F, 0},     // left of the offset
      {"abcd", 11.0F, 0},    // on the offset
      {"abcd", 14.0F, 0},    // before the middle of "a"
      {"abcd", 14.5F, 1},    // exactly on the middle of "a": after it
      {"abcd", 21.0F, 1},    // x' = 10, before the middle of "b" (10.5)
      {"abcd", 21.5F, 2},    // x' = 10.5, exactly on it
      {"abcd", 39.0F, 4},    // exactly at the end
      {"abcd", 100.0F, 4},   // past the end
      {"", 50.0F, 0},
      {"añ🎹z", 11.0F + 14.0F + 4.0F, 3},  // characters, not bytes
      {"abcd", -std::numeric_limits<float>::infinity(), 0},
      {"abcd", std::numeric_limits<float>::infinity(), 4},
      {"abcd", std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.x));
    EXPECT_EQ(col_from_x_pad_m(c.text, c.x, kTextOffset, m), c.want);
  }
}

TEST(FixedMeasure, PrefixWidthCountsTrailingSpaces) {
  const testing::Fixed7 measure;
  const Metricas m;
  EXPECT_EQ(medir_crudo("ab  ", m), 14.0F);  // the layout leaves them out
  EXPECT_EQ(prefix_width_m("ab  ", 4, m), 28.0F);
  EXPECT_EQ(prefix_width_m("ab  ", 3, m), 21.0F);
  EXPECT_EQ(prefix_width_m("ab  ", 2, m), 14.0F);
  EXPECT_EQ(prefix_width_m("ab  ", 0, m), 0.0F);
  EXPECT_EQ(prefix_width_m("ab  ", 99, m), 28.0F);
  EXPECT_EQ(prefix_width_m("a\u3000", 2, m), 14.0F);  // ideographic space is white space
  EXPECT_EQ(prefix_width_m("   ", 3, m), 21.0F);
  EXPECT_EQ(prefix_width("ab ", 3), 21.0F);
  // A click right of a trailing space lands after it.
  EXPECT_EQ(col_from_x_pad_m("ab ", 11.0F + 20.0F, kTextOffset, m), 3U);
}

TEST(FixedMeasure, ScrollKeepsTheCaretInsideTheBox) {
  const testing::Fixed10 measure;
  struct Case {
    float box;
    std::size_t chars;   // 10 px each
    std::size_t caret;
    float want;
  };
  const std::vector<Case> cases = {
      {122.0F, 30, 30, 200.0F},  // 300 − 100 + 8 = 208, clamped to the end of the text
      {122.0F, 30, 5, 0.0F},     // caret 50 px in: no scroll
      {122.0F, 30, 15, 58.0F},   // 150 − 100 + 8
      {122.0F, 30, 0, 0.0F},
      {122.0F, 10, 10, 0.0F},    // 100 px fits exactly
      {122.0F, 11, 11, 10.0F},   // 110 − 100 + 8 = 18, clamped to 10
      {0.0F, 30, 30, 0.0F},      // never painted
      {22.5F, 30, 30, 0.0F},     // no inner room
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("box " + std::to_string(c.box) + ", caret " + std::to_string(c.caret));
    TextInputState s;
    s.set_text(std::string(c.chars, 'x'));
    s.editor.set_caret_at(0, c.caret);
    *s.box_width = c.box;
    EXPECT_EQ(s.scroll_x(s.display_text()), c.want);
  }
}

TEST(FixedMeasure, TrailingSpacesCountInTheScroll) {
  const testing::Fixed10 measure;
  TextInputState s;
  s.set_text(std::string(20, 'x') + "    ");  // 240 px with the spaces
  *s.box_width = 122.0F;
  EXPECT_EQ(s.scroll_x(s.display_text()), 140.0F);
}

TEST(FixedMeasure, ClickInAScrolledFieldLandsUnderThePointer) {
  const testing::Fixed10 measure;
  TextInputState s;
  s.set_text("abcdefghijklmnopqrstuvwxyz0123");  // 30 characters, 300 px
  *s.box_width = 122.0F;
  ASSERT_EQ(s.scroll_x(s.display_text()), 200.0F);
  // The text starts 11 px in and is moved 200 px left: the pointer at 11 + 52 is 252 px into
  // the text, over the left half of character 25.
  const float x = 11.0F + 52.0F;
  EXPECT_EQ(s.col_at_x(x), 25U);
  const auto t0 = std::chrono::steady_clock::now();
  s.pointer_click_at(x, t0);
  EXPECT_EQ(s.editor.cursor.caret.col, 25U);
  // After that click the caret is 250 px in: the scroll changes to 158, and the column under the
  // same pointer follows it.
  EXPECT_EQ(s.scroll_x(s.display_text()), 158.0F);
  s.editor.set_caret_at(0, 30);
  vistral_widget_text_editor_core::clipboard::MemClipboard clip;
  // (Long after the first click, so it is not a double click.)
  s.handle_at(TextInputEvent::Click{x}, clip, t0 + std::chrono::seconds(2));
  EXPECT_EQ(s.editor.cursor.caret.col, 25U);
}

// The x of each character boundary in a layout of the whole text, from the glyph runs' cursor
// geometry.
std::vector<float> boundaries(vistral_text::Typesetter& ts, const std::string& text) {
  const vistral_text::Layout layout = ts.layout(text, 13.0F, std::nullopt, vistral_text::TextAlign::Start, 1.2F,
                                                false, std::nullopt, 400.0F, false, false, 0.0F, 0.0F);
  std::vector<float> xs;
  for (std::size_t b = 0; b <= text.size(); b = b + (b < text.size() ? prefix_bytes(text.substr(b), 1) : 1)) {
    const auto c = vistral_text::engine::Cursor::from_byte_index(layout, b);
    xs.push_back(vistral_text::engine::cursor_geometry(layout, c, 1.0F).x0);
  }
  return xs;
}

TEST(RealTypesetter, TrailingSpacesMeasureWider) {
  const Metricas m;
  for (const char* t : {"hola", "Sección A", "x"}) {
    SCOPED_TRACE(t);
    const std::string text(t);
    const std::size_t n = char_count(text);
    const float plain = prefix_width_m(text + "  ", n, m);
    const float one = prefix_width_m(text + "  ", n + 1, m);
    const float two = prefix_width_m(text + "  ", n + 2, m);
    EXPECT_GT(one, plain + 1.0F);
    EXPECT_GT(two, one + 1.0F);
    EXPECT_NEAR(plain, medir_crudo(text, m), 0.01F);
    // The raw measure leaves them out.
    EXPECT_NEAR(medir_crudo(text + "  ", m), plain, 0.01F);
  }
  EXPECT_EQ(medir_crudo("", Metricas{}), 0.0F);
  // A larger size measures wider.
  Metricas big;
  big.size = 26.0F;
  EXPECT_GT(medir_crudo("hola", big), 1.8F * medir_crudo("hola", m));
}

TEST(RealTypesetter, ClicksLandOnTheNearestBoundary) {
  vistral_text::Typesetter& ts = MEASURE_TS();
  const Metricas m;
  for (const std::string text : {"Balada triste en la menor", "WAV: /tmp/pista-01.wav", "ñandú 🎹 42"}) {
    SCOPED_TRACE(text);
    const std::vector<float> xs = boundaries(ts, text);
    const std::size_t n = char_count(text);
    ASSERT_EQ(xs.size(), n + 1);
    for (std::size_t k = 0; k <= n; ++k) {
      // A quarter of the neighbouring character's advance either side of boundary k lands on k.
      if (k < n) {
        const float right = xs[k] + 0.25F * (xs[k + 1] - xs[k]);
        EXPECT_EQ(col_from_x_pad_m(text, kTextOffset + right, kTextOffset, m), k) << "right of " << k;
      }
      if (k > 0) {
        const float left = xs[k] - 0.25F * (xs[k] - xs[k - 1]);
        EXPECT_EQ(col_from_x_pad_m(text, kTextOffset + left, kTextOffset, m), k) << "left of " << k;
      }
    }
  }
}

TEST(RealTypesetter, MaskedColumnsComeFromTheBullets) {
  TextInputState plain;
  plain.set_text("iiiiii");
  TextInputState masked = TextInputState::new_masked();
  masked.set_text("iiiiii");
  const float bullet = medir_crudo("\u2022", Metricas{});
  const float i = medir_crudo("i", Metricas{});
  ASSERT_GT(bullet, 1.5F * i);
  // Two bullets in: the plain text's "i"s are narrower, so the same x lies further along them.
  const float x = kTextOffset + 2.0F * bullet;
  EXPECT_EQ(masked.col_at_x(x), 2U);
  EXPECT_GT(plain.col_at_x(x), 2U);
}

TEST(RealTypesetter, MeasuringWithAGivenTypesetterAgrees) {
  vistral_text::Typesetter& ts = MEASURE_TS();
  EXPECT_EQ(ancho_con_ts(ts, "Sección"), medir_crudo("Sección", Metricas{}));
  EXPECT_EQ(measure_prefix(ts, "ab c", 3, Metricas{}), prefix_width_m("ab c", 3, Metricas{}));
  EXPECT_EQ(ancho_con_ts(ts, ""), 0.0F);
}


// Every text measured alone by its own layout, the way each probe was measured before cuts of one
// text were summed from a single shaping: clicks and wrapped rows must not move by a pixel.
float each_alone(std::string_view text, float size, const std::optional<std::string>& family) {
  thread_local vistral_text::Typesetter ts;
  return ts.layout(text, size, std::nullopt, vistral_text::TextAlign::Start, 1.2F, false, family, 400.0F, false,
                   false, 0.0F, 0.0F)
      .width();
}

TEST(RealTypesetter, ClicksAndRowsAgreeWithMeasuringEachPrefixAlone) {
  const std::vector<std::string> texts{
      "Una balada triste en la menor: AVA Tyre office, fi ffi 11:30   con piano  ",
      "cafe\u0301 ñandú 🎹 👍🏽 42 \u05E9\u05DC\u05D5\u05DD y fin",
      "  espacios   al   principio y al final    ",
      "fn main() { let x = 1 -> y; }\tfin",
  };
  for (const Metricas& m : {Metricas{}, Metricas::mono(12.5F)}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      const float whole = medir_crudo(text, m);
      std::vector<std::size_t> fast;
      std::vector<std::vector<area::VisualRow>> fast_rows;
      for (float x = -3.0F; x < whole + 20.0F; x += 1.7F) fast.push_back(col_from_x_pad_m(text, x + kTextOffset, kTextOffset, m));
      for (const float w : {40.0F, 97.5F, 160.0F}) fast_rows.push_back(area::visual_layout(text, w, m));
      const detail::ConMedidor alone(&each_alone);
      std::size_t i = 0;
      for (float x = -3.0F; x < whole + 20.0F; x += 1.7F, ++i)
        ASSERT_EQ(fast[i], col_from_x_pad_m(text, x + kTextOffset, kTextOffset, m)) << "x " << x;
      i = 0;
      for (const float w : {40.0F, 97.5F, 160.0F}) EXPECT_EQ(fast_rows[i++], area::visual_layout(text, w, m)) << w;
    }
  }
}

}  // namespace
}  // namespace vistral_widget_text_input
