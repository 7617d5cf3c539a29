/*
 * Exercises find_bracket_pair, which takes a buffer and a cursor and returns the bracket touching
 * the caret followed by its partner, or nothing when there is no match. A table runs short texts
 * through it, and a second test puts the partner thousands of lines away and searches in both
 * directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vistral_widget_text_editor_core/bracket.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace {

using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::bracket::find_bracket_pair;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::cursor::Cursor;

struct BracketCase {
  std::string text;
  Pos caret;
  std::optional<std::pair<Pos, Pos>> want;
};

TEST(Bracket, Cases) {
  using P = std::pair<Pos, Pos>;
  // The first position of each wanted pair is the bracket at the caret, not the leftmost one. In
  // f(a[b]c) at column 4 the caret stands before b, so the [ behind it at column 3 is taken and ]
  // at 5 follows.
  const std::vector<BracketCase> cases = {
      {"f(a[b]c)", {0, 1}, P{{0, 1}, {0, 7}}},
      {"f(a[b]c)", {0, 8}, P{{0, 7}, {0, 1}}},
      {"f(a[b]c)", {0, 4}, P{{0, 3}, {0, 5}}},
      {"()(", {0, 2}, P{{0, 1}, {0, 0}}},
      {")(", {0, 0}, std::nullopt},
      {")", {0, 1}, std::nullopt},  // the closing bracket at 0 has nothing before it
      {"abc", {0, 1}, std::nullopt},
      {"{[(])}", {0, 0}, P{{0, 0}, {0, 5}}},  // only the same kind is counted
      {"fn x() {\n  if y {\n  }\n}", {0, 7}, P{{0, 7}, {3, 0}}},
      {"fn x() {\n  if y {\n  }\n}", {3, 1}, P{{3, 0}, {0, 7}}},
      {"\"(\" )", {0, 1}, P{{0, 1}, {0, 4}}},  // quotes are not recognised
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.caret.col));
    const Buffer b = Buffer::from_str(c.text);
    Cursor cur;
    cur.caret = c.caret;
    cur.anchor = Pos{0, 0};  // the anchor plays no part
    EXPECT_EQ(find_bracket_pair(b, cur), c.want);
  }
}

TEST(Bracket, FarPartnerAcrossManyBlocks) {
  std::string t = "(";
  for (int i = 0; i < 3000; ++i) t += "[x]\n";
  t += ")";
  const Buffer b = Buffer::from_str(t);
  Cursor c;
  const auto fwd = find_bracket_pair(b, c);
  ASSERT_TRUE(fwd);
  EXPECT_EQ(fwd->second, (Pos{3000, 0}));
  // Column 1 is just past the closing bracket, so the search has to look behind the caret and then
  // run backwards.
  c.caret = {3000, 1};
  const auto back = find_bracket_pair(b, c);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->second, (Pos{0, 0}));
}

}  // namespace
