/*
 * Checks folding by indentation: how deep a line is, which region a header line opens, and which
 * headers enclose a line. The functions read lines through a source, either a plain list or a
 * reader over the editor's buffer. Small hand-written lists fix the rules first, then random texts
 * check that both sources and the different ways of finding regions agree.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rope_model_support.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/plegado.hpp"

namespace {

using namespace vistral_widget_text_editor_core::plegado;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::buffer::nucleo::Nucleo;

// The list is taken by value so that it lives as long as the source reading from it.
std::optional<Region> region_of(std::vector<std::string_view> lines, std::size_t line) {
  LineasDeLista src(lines);
  return plegable_desde(line, src);
}

// A tab advances to the next multiple of 4 instead of adding 4: two spaces and a tab give 4, four
// spaces and a tab give 8, and a space, a tab and a space give 5. A blank line has no depth at
// all, which differs from depth 0.
TEST(Plegado, Sangria) {
  EXPECT_EQ(sangria("abc"), 0u);
  EXPECT_EQ(sangria("   x"), 3u);
  EXPECT_EQ(sangria("\tx"), 4u);
  EXPECT_EQ(sangria("  \tx"), 4u);
  EXPECT_EQ(sangria("    \tx"), 8u);
  EXPECT_EQ(sangria(" \t x"), 5u);
  EXPECT_EQ(sangria("\u00a0x"), 0u);  // only spaces and tabs indent
  EXPECT_EQ(sangria(""), std::nullopt);
  EXPECT_EQ(sangria(" \t "), std::nullopt);
  EXPECT_EQ(sangria("  \r\n"), std::nullopt);
  EXPECT_EQ(sangria("\n"), std::nullopt);
}

// A region holds its header line and its last line, both included. It runs while lines are deeper
// than the header, and blank lines count if a deeper line follows them.
TEST(Plegado, RegionsFromALine) {
  EXPECT_EQ(region_of({"a", "  b", "", "  c", "d"}, 0), (Region{0, 3}));  // the blank line inside is covered
  EXPECT_EQ(region_of({"a", "  b", ""}, 0), (Region{0, 1}));              // a trailing blank line is not
  EXPECT_EQ(region_of({"a", "  b"}, 1), std::nullopt);                    // the last line
  EXPECT_EQ(region_of({"a", "", "  "}, 0), std::nullopt);                 // only blank lines follow
  EXPECT_EQ(region_of({"   a", "\tb"}, 0), (Region{0, 1}));               // a tab (4) is deeper than 3 spaces
  EXPECT_EQ(region_of({"    a", "\tb"}, 0), std::nullopt);                // 4 against 4
  EXPECT_EQ(region_of({"a", "", "b"}, 1), std::nullopt);                  // a blank header
  EXPECT_EQ(region_of({"a"}, 5), std::nullopt);                           // past the end
}

TEST(Plegado, HayPlegableEn) {
  const std::vector<std::string_view> lines{"f", "", "  g", "  h", "", "i"};
  LineasDeLista src(lines);
  EXPECT_TRUE(hay_plegable_en(0, src));
  EXPECT_FALSE(hay_plegable_en(1, src));
  EXPECT_FALSE(hay_plegable_en(2, src));
  EXPECT_FALSE(hay_plegable_en(3, src));
  EXPECT_FALSE(hay_plegable_en(5, src));
  EXPECT_FALSE(hay_plegable_en(9, src));
}

TEST(Plegado, AllRegionsSortedByStart) {
  const std::vector<std::string_view> lines{"fn a", "  if x", "    y", "", "  z", "fn b", "  w", "", ""};
  const auto regions = plegables(lines);
  EXPECT_EQ(regions, (std::vector<Region>{{0, 4}, {1, 2}, {5, 6}}));
  EXPECT_EQ(plegable_en(regions, 1), (Region{1, 2}));
  EXPECT_EQ(plegable_en(regions, 2), std::nullopt);
  EXPECT_TRUE(plegables(std::vector<std::string_view>{}).empty());
}

TEST(Plegado, HeaderChain) {
  const std::vector<std::string_view> lines{"mod m", "  fn f", "    if x", "      y", "", "      z", "  fn g", "    w"};
  LineasDeLista src(lines);
  EXPECT_EQ(cadena_de_bloques(5, 2000, src), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(cadena_de_bloques(4, 2000, src), (std::vector<std::size_t>{0, 1, 2}));  // a blank line takes the next level
  EXPECT_EQ(cadena_de_bloques(7, 2000, src), (std::vector<std::size_t>{0, 6}));
  EXPECT_EQ(cadena_de_bloques(0, 2000, src), (std::vector<std::size_t>{}));
  EXPECT_EQ(cadena_de_bloques(5, 2, src), (std::vector<std::size_t>{}));  // the headers lie beyond the window
  EXPECT_EQ(cadena_de_bloques(3, 1, src), (std::vector<std::size_t>{2}));
  EXPECT_EQ(cadena_de_bloques(20, 2000, src), (std::vector<std::size_t>{}));
}

// A break at the very end leaves an empty last line, and an empty text is one line, matching how
// the buffer counts lines.
TEST(Plegado, SplitLinesWithoutBreaks) {
  EXPECT_EQ(split_lines_without_breaks(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(split_lines_without_breaks("a\r\nb\rc\u2028d\n"),
            (std::vector<std::string_view>{"a", "b", "c", "d", ""}));
  EXPECT_EQ(split_lines_without_breaks("x\fy"), (std::vector<std::string_view>{"x", "y"}));
}

// The buffer's block reader against the plain list on random texts with every break kind, read
// in order, backwards and at random; and every region of plegables equals plegable_desde of its
// start, which also finds no region anywhere else.
TEST(Plegado, BufferSourceAndRegionsAgreeWithTheList) {
  // The fixed seed makes a failing text come back on the next run.
  std::mt19937_64 rng(5);
  for (int it = 0; it < 60; ++it) {
    std::u32string t;
    const std::size_t lines = 1 + rng() % 400;
    for (std::size_t l = 0; l < lines; ++l) {
      const std::size_t indent = rng() % 4;
      for (std::size_t k = 0; k < indent; ++k) t += rng() % 5 == 0 ? U"\t" : U"  ";
      // About one line in five gets no text and stays blank, whatever its indentation.
      if (rng() % 5 != 0) t += text_core_test::random_text(rng, 6);
      t += rng() % 3 == 0 ? U"\r\n" : U"\n";
    }
    const std::string text = text_core_test::to_utf8(t);
    Buffer b(Nucleo::with_leaf_limit(64));
    b.set_text(text);
    const auto list = split_lines_without_breaks(text);
    ASSERT_EQ(list.size(), b.len_lines());
    LineasDeBuffer from_buffer(b);
    for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(from_buffer.linea(i), list[i]) << i;
    // Testing before the decrement lets the unsigned index reach 0 without wrapping round.
    for (std::size_t i = list.size(); i-- > 0;) ASSERT_EQ(from_buffer.linea(i), list[i]) << i;
    for (int k = 0; k < 50; ++k) {
      // The range goes two past the last index, so reads beyond the end, which must give nothing,
      // are tried as well.
      const std::size_t i = rng() % (list.size() + 2);
      ASSERT_EQ(from_buffer.linea(i), i < list.size() ? std::optional<std::string_view>(list[i]) : std::nullopt);
    }
    const auto regions = plegables(list);
    LineasDeLista src(list);
    // Points at the next region not yet met. It moves on when its start line comes up, so a region
    // out of order or listed twice would hold it back and fail the final count.
    std::size_t next = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto r = plegable_desde(i, from_buffer);
      EXPECT_EQ(r, plegable_desde(i, src));
      if (next < regions.size() && regions[next].start == i) {
        EXPECT_EQ(r, regions[next]) << "line " << i;
        ++next;
      } else {
        EXPECT_EQ(r, std::nullopt) << "line " << i;
      }
      EXPECT_EQ(hay_plegable_en(i, src), r.has_value()) << "line " << i;
    }
    EXPECT_EQ(next, regions.size());
  }
}

}  // namespace
