// The buffer against a plain u32string model: seeded random inserts, deletes and replacements with
// characters of every UTF-8 length and every break kind, on ropes whose leaves are small enough for
// the texts to span many leaves and levels. After each step every query is compared and the tree
// is walked for its invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "rope_model_support.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace {

using text_core_test::Model;
using text_core_test::random_text;
using text_core_test::to_utf8;
using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::buffer::nucleo::Nucleo;

// Compares everything; returns false (with gtest failures recorded) on the first difference.
bool agrees(const Buffer& b, const Model& m, std::mt19937_64& rng) {
  const auto fault = b.rope().check();
  EXPECT_EQ(fault, std::nullopt);
  if (fault) return false;
  const std::string text = to_utf8(m.text);
  EXPECT_EQ(b.text(), text);
  EXPECT_EQ(b.len_chars(), m.text.size());
  const auto starts = m.line_starts();
  std::vector<std::size_t> byte_of(m.text.size() + 1, 0);
  for (std::size_t i = 0; i < m.text.size(); ++i) byte_of[i + 1] = byte_of[i] + text_core_test::utf8_len(m.text[i]);
  EXPECT_EQ(b.len_lines(), starts.size());
  if (b.text() != text || b.len_lines() != starts.size()) return false;

  std::vector<std::size_t> lens;
  auto lines = b.rope().lines();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::u32string l = m.line(i, starts);
    const bool last = i + 1 == starts.size();
    lens.push_back(Model::len_chars_rule(l));
    // The line's UTF-8 is its stretch of the whole text's: encoding it again, twice per line, was
    // most of the model's share of this test's time.
    const std::size_t end = last ? m.text.size() : starts[i + 1];
    const std::string_view utf8 = std::string_view(text).substr(byte_of[starts[i]], byte_of[end] - byte_of[starts[i]]);
    const auto it_line = lines.next();
    EXPECT_EQ(it_line, utf8) << "iterated line " << i;
    EXPECT_EQ(b.line(i), utf8) << "line " << i;
    EXPECT_EQ(b.line_len_chars(i), Model::len_chars_rule(l)) << "line " << i;
    EXPECT_EQ(b.line_len_without_break(i), Model::len_without_break(l, last)) << "line " << i;
    EXPECT_EQ(b.line_to_byte(i), byte_of[starts[i]]) << "line " << i;
  }
  EXPECT_EQ(lines.next(), std::nullopt);
  EXPECT_EQ(b.line_lens(), lens);
  EXPECT_EQ(b.line_to_byte(starts.size()), text.size());
  EXPECT_EQ(b.rope().len_lfs(), static_cast<std::size_t>(std::count(m.text.begin(), m.text.end(), U'\n')));

  // Conversions at sampled offsets, always including both ends.
  std::vector<std::size_t> offsets{0, m.text.size()};
  for (int k = 0; k < 12; ++k) offsets.push_back(rng() % (m.text.size() + 1));
  for (std::size_t o : offsets) {
    std::size_t line = 0;
    while (line + 1 < starts.size() && starts[line + 1] <= o) ++line;
    EXPECT_EQ(b.char_to_byte(o), byte_of[o]) << "offset " << o;
    EXPECT_EQ(b.char_to_line(o), line) << "offset " << o;
    EXPECT_EQ(b.offset_to_pos(o), (Pos{line, o - starts[line]})) << "offset " << o;
    // Rows and byte columns as a parser that knows only LF counts them.
    std::size_t lf_row = 0, after_lf = 0;
    for (std::size_t i = 0; i < o; ++i) {
      if (m.text[i] == U'\n') {
        ++lf_row;
        after_lf = byte_of[i + 1];
      }
    }
    const auto pt = b.rope().lf_point(o);
    EXPECT_EQ(pt.byte, byte_of[o]) << "offset " << o;
    EXPECT_EQ(pt.row, lf_row) << "offset " << o;
    EXPECT_EQ(pt.column, byte_of[o] - after_lf) << "offset " << o;
    if (o < m.text.size()) {
      EXPECT_EQ(b.char_at(o), m.text[o]) << "offset " << o;
    }
    const std::size_t col = rng() % 8;
    const std::size_t want =
        starts[line] + std::min(col, Model::len_chars_rule(m.line(line, starts)));
    EXPECT_EQ(b.pos_to_offset(line, col), want) << "line " << line << " col " << col;
  }
  return !testing::Test::HasFailure();  // callers stop at the first seed that fails
}

void run(std::uint64_t seed, std::size_t leaf_limit, int steps, std::size_t max_piece) {
  SCOPED_TRACE("seed " + std::to_string(seed) + ", leaf limit " + std::to_string(leaf_limit));
  std::mt19937_64 rng(seed);
  Buffer b(Nucleo::with_leaf_limit(leaf_limit));
  Model m;
  for (int step = 0; step < steps; ++step) {
    const unsigned kind = static_cast<unsigned>(rng() % 100);
    std::string what;
    if (kind < 55) {
      // Mostly short pieces, sometimes one larger than several leaves; offsets may overshoot.
      const std::u32string t = random_text(rng, rng() % 10 == 0 ? max_piece : 4);
      const std::size_t at = rng() % (m.text.size() + 3);
      b.insert(at, to_utf8(t));
      m.text.insert(std::min(at, m.text.size()), t);
      what = "insert at " + std::to_string(at);
    } else if (kind < 97) {
      const std::size_t s = rng() % (m.text.size() + 2);
      const std::size_t len = rng() % 4 == 0 ? rng() % (m.text.size() + 1) : rng() % 4;
      b.erase(s, s + len);
      if (s < m.text.size()) m.text.erase(s, std::min(len, m.text.size() - s));
      what = "erase " + std::to_string(s) + "+" + std::to_string(len);
    } else {
      const std::u32string t = random_text(rng, max_piece * 2);
      if (rng() % 2) b.set_text(to_utf8(t)); else b.replace_all(to_utf8(t));
      m.text = t;
      what = "set_text";
    }
    if (!agrees(b, m, rng)) {
      ADD_FAILURE() << "diverged at step " << step << " (" << what << ")";
      return;
    }
  }
}

TEST(RopeProperty, SmallLeavesAgainstModel) {
  for (std::uint64_t seed = 1; seed <= 8 && !HasFailure(); ++seed) run(seed, 32, 1500, 300);
}

TEST(RopeProperty, MidLeavesAgainstModel) {
  for (std::uint64_t seed = 100; seed <= 102 && !HasFailure(); ++seed) run(seed, 64, 1500, 900);
}

TEST(RopeProperty, NormalLeavesLargeTexts) { run(7777, Nucleo::kMaxLeafBytes, 300, 9000); }

}  // namespace
