/*
 * Checks searching and replacing in a buffer, with matches given as character offsets and the
 * results of next and previous as line and column positions. Fixed cases cover case folding that
 * changes a text's length, wrapping around the ends, and the edit record that lets a replacement
 * be undone. Two random tests then compare all_matches with a plain model, the second over a rope
 * of small leaves so that matches cross piece borders.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/find.hpp"

namespace {

using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::cursor::Cursor;
using vistral_widget_text_editor_core::find::all_matches;
using vistral_widget_text_editor_core::find::find_next;
using vistral_widget_text_editor_core::find::find_prev;
using vistral_widget_text_editor_core::find::FindQuery;
using vistral_widget_text_editor_core::find::Match;
using vistral_widget_text_editor_core::find::replace_all;
using vistral_widget_text_editor_core::find::replace_next;

struct MatchCase {
  std::string text, needle;
  bool case_sensitive;
  // Half-open ranges of character offsets, in text order.
  std::vector<Match> want;
};

TEST(Find, AllMatches) {
  // Matches do not overlap: after 0 to 2 in "aaaa" the search goes on at 2, so the occurrence at 1
  // is not reported.
  const std::vector<MatchCase> cases = {
      {"aaaa", "aa", true, {{0, 2}, {2, 4}}},
      {"foo FOO", "Foo", false, {{0, 3}, {4, 7}}},
      {"foo FOO", "Foo", true, {}},
      {"abc", "", false, {}},
      {"", "a", false, {}},
      {"ab", "abc", true, {}},
      // Offsets are characters, not bytes.
      {"ñandú ñ", "ñ", true, {{0, 1}, {6, 7}}},
      {"a\r\nb", "\r\n", true, {{1, 3}}},
      // U+0130 lower-cases to two characters (three bytes from two): later matches keep their
      // buffer offsets; an occurrence ending inside its lower-case form is none.
      {"İx İx", "x", false, {{1, 2}, {4, 5}}},
      {"İx", "i", false, {}},
      {"İx", "i\u0307", false, {{0, 1}}},
      {"xİ", "İ", false, {{1, 2}}},
      {"İİ", "\u0307i", false, {}},
      // The Kelvin sign lower-cases to an ASCII k (one byte from three).
      {"\u212Aelvin K k", "k", false, {{0, 1}, {7, 8}, {9, 10}}},
      {"\u212A\u212Ax", "kx", false, {{1, 3}}},
      {"ΣΑΣ σας", "σ", false, {{0, 1}, {2, 3}, {4, 5}}},
      {"Straße STRASSE", "straße", false, {{0, 6}}},
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    EXPECT_EQ(all_matches(b, {c.needle, c.case_sensitive}), c.want) << c.text << " / " << c.needle;
  }
}

TEST(Find, NextAndPrevWrapAround) {
  const Buffer b = Buffer::from_str("ab ab");
  const FindQuery q{"ab", true};
  auto at = [](std::size_t col) { return Cursor{std::nullopt, {0, col}, col}; };
  using P = std::pair<Pos, Pos>;
  const P first{{0, 0}, {0, 2}}, second{{0, 3}, {0, 5}};
  // Next accepts a match that starts at the caret or later: from 2 and from 3 it finds the one at
  // 3, and from 4 it wraps to the first.
  EXPECT_EQ(find_next(b, q, at(2)), second);
  EXPECT_EQ(find_next(b, q, at(3)), second);
  EXPECT_EQ(find_next(b, q, at(4)), first);
  EXPECT_EQ(find_prev(b, q, at(5)), first);  // the match ending at the caret is skipped
  // The first match ends at the caret and is skipped, so the search wraps to the last one.
  EXPECT_EQ(find_prev(b, q, at(2)), second);
  EXPECT_EQ(find_next(b, {"zz", true}, at(0)), std::nullopt);
  EXPECT_EQ(find_prev(b, {"", true}, at(0)), std::nullopt);
  // Positions are (line, column).
  const Buffer two = Buffer::from_str("x\nab");
  EXPECT_EQ(find_next(two, q, at(0)), (P{{1, 0}, {1, 2}}));
}

TEST(Find, ReplaceAllIsOneUndoableEdit) {
  Buffer b = Buffer::from_str("ab ab");
  Cursor c{std::nullopt, {0, 1}, 1};
  const Cursor before = c;
  // The result pairs one edit record with the number of replacements. The caret ends after the
  // last inserted text, here column 7.
  auto r = replace_all(b, {"ab", true}, c, "xyz");
  ASSERT_TRUE(r);
  EXPECT_EQ(b.text(), "xyz xyz");
  EXPECT_EQ(r->second, 2u);
  EXPECT_EQ(c.caret, (Pos{0, 7}));
  EXPECT_EQ(c.anchor, std::nullopt);
  EXPECT_EQ(c.desired_col, 7u);
  EXPECT_EQ(r->first.removed, "ab ab");
  EXPECT_EQ(r->first.inserted, "xyz xyz");
  EXPECT_EQ(r->first.offset, 0u);
  EXPECT_EQ(r->first.cursor_before, before);
  r->first.undo(b, c);
  EXPECT_EQ(b.text(), "ab ab");
  EXPECT_EQ(c, before);

  // Only the span from the first match to the last is recorded; an empty replacement deletes.
  Buffer d = Buffer::from_str("--ab-ab--");
  Cursor dc;
  // The matches are 2 to 4 and 5 to 7, so the record covers 2 to 7: "ab-ab" becomes "-", and the
  // caret lands at 2 + 1 = 3.
  auto rd = replace_all(d, {"AB", false}, dc, "");
  ASSERT_TRUE(rd);
  EXPECT_EQ(d.text(), "-----");
  EXPECT_EQ(rd->first.removed, "ab-ab");
  EXPECT_EQ(rd->first.inserted, "-");
  EXPECT_EQ(rd->first.offset, 2u);
  EXPECT_EQ(dc.caret, (Pos{0, 3}));
}

TEST(Find, CaseInsensitiveReplaceTouchesOnlyTheMatchedCharacters) {
  Buffer b = Buffer::from_str("İx İx \u212A!");
  Cursor c;
  // The lower-cased text is longer than the buffer's, so offsets taken from it without mapping
  // back would replace the wrong characters.
  auto r = replace_all(b, {"X", false}, c, "yy");
  ASSERT_TRUE(r);
  EXPECT_EQ(b.text(), "İyy İyy \u212A!");
  auto k = replace_all(b, {"k!", false}, c, "K");
  ASSERT_TRUE(k);
  EXPECT_EQ(b.text(), "İyy İyy K");
  // The record must hold the characters as they stood in the buffer, not their lower-case form, or
  // undo would bring back a different text.
  EXPECT_EQ(k->first.removed, "\u212A!");
}

TEST(Find, ReplaceNextSelectsTheMatchFirst) {
  Buffer b = Buffer::from_str("one two one");
  // The caret is past the start of the first match, so the one at 8 is replaced. The record's
  // earlier cursor is the selection 8 to 11, yet it keeps the desired column 9 from here.
  Cursor c{std::nullopt, {0, 2}, 9};
  auto r = replace_next(b, {"one", true}, c, "1");
  ASSERT_TRUE(r);
  EXPECT_EQ(b.text(), "one two 1");
  EXPECT_EQ(r->cursor_before.anchor, (Pos{0, 8}));
  EXPECT_EQ(r->cursor_before.caret, (Pos{0, 11}));
  EXPECT_EQ(r->cursor_before.desired_col, 9u);
  EXPECT_EQ(c.caret, (Pos{0, 9}));
  r->undo(b, c);
  EXPECT_EQ(b.text(), "one two one");
}

TEST(Find, EmptyNeedleChangesNothing) {
  Buffer b = Buffer::from_str("abc");
  Cursor c{std::nullopt, {0, 1}, 1};
  // Calls that find nothing must leave both the text and the cursor exactly as they were.
  const Cursor before = c;
  EXPECT_FALSE(replace_next(b, {"", false}, c, "x"));
  EXPECT_FALSE(replace_all(b, {"", true}, c, "x"));
  EXPECT_FALSE(replace_all(b, {"zz", true}, c, "x"));
  EXPECT_EQ(b.text(), "abc");
  EXPECT_EQ(c, before);
}

// A model of the case-insensitive search over code points: each character lower-cased on its own,
// a match must start and end on the lower-case form's edges.
std::vector<Match> model(const std::u32string& text, const std::u32string& needle, bool cs) {
  std::u32string low;
  // These map each lowered code point back to the character it came from. For "İx" the lowered
  // form has three code points with origins 0, 0 and 1, so x at index 2 maps to the match 1 to 2.
  std::vector<std::size_t> origin, edge_start, edge_end;  // per lowered code point
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Lower-casing one character at a time keeps neighbours from influencing the result, as they
    // could for a sigma at the end of a word.
    const std::u32string one = cs ? std::u32string(1, text[i]) : base::to_u32(base::to_lower(base::to_utf8(std::u32string(1, text[i]))));
    for (std::size_t k = 0; k < one.size(); ++k) {
      low.push_back(one[k]);
      origin.push_back(i);
      edge_start.push_back(k == 0);
      edge_end.push_back(k + 1 == one.size());
    }
  }
  std::u32string nd;
  for (const char32_t ch : needle) nd += cs ? std::u32string(1, ch) : base::to_u32(base::to_lower(base::to_utf8(std::u32string(1, ch))));
  std::vector<Match> out;
  // An empty needle would be found at the same place forever, and the last index below would wrap
  // around at 0.
  if (nd.empty()) return out;
  for (std::size_t at = low.find(nd); at != std::u32string::npos; at = low.find(nd, at + nd.size())) {
    const std::size_t last = at + nd.size() - 1;
    // A rejected occurrence is still stepped over by its full length, since continue runs the
    // loop's own advance.
    if (!edge_start[at] || !edge_end[last]) continue;
    out.push_back({origin[at], origin[last] + 1});
  }
  return out;
}

TEST(Find, RandomTextsAgreeWithAModel) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::u32string alphabet = U"aAbB \nİ\u212AkΣσßé";
  auto pick = [&](std::size_t len, std::size_t letters) {
    std::u32string s;
    for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % letters];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const bool ascii = round % 2 == 0;
    // The first six letters of the alphabet are ASCII, so even rounds test plain text and odd
    // rounds mix in characters whose lower-case form differs in length.
    const std::size_t letters = ascii ? 6 : alphabet.size();
    const std::u32string text = pick(rng() % 40, letters);
    const std::u32string needle = pick(1 + rng() % 3, letters);
    const bool cs = rng() % 3 == 0;
    const Buffer b = Buffer::from_str(base::to_utf8(text));
    ASSERT_EQ(all_matches(b, {base::to_utf8(needle), cs}), model(text, needle, cs))
        << base::to_utf8(text) << " / " << base::to_utf8(needle) << " cs=" << cs;
  }
}

// Find reads the rope's pieces: occurrences across piece boundaries, and pieces shorter than the
// needle, give what one whole piece gives.
TEST(Find, MatchesSpanningSmallLeavesAgreeWithAModel) {
  std::mt19937 rng(19);
  const std::u32string alphabet = U"ab \nİ\u212AkΣσéx";
  for (int round = 0; round < 300; ++round) {
    std::u32string text;
    const std::size_t len = 20 + rng() % 400;
    for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % (round % 2 ? 3 : alphabet.size())];
    std::u32string needle;
    // Lengths up to 40 exceed the leaf limit of 32, so a needle can be longer than a piece.
    const std::size_t nlen = 1 + rng() % 40;
    // The text must be strictly longer than the needle, or the remainder below would divide by
    // zero.
    if (rng() % 2 && text.size() > nlen) {
      needle = text.substr(rng() % (text.size() - nlen), nlen);  // one that occurs
    } else {
      for (std::size_t i = 0; i < nlen; ++i) needle += alphabet[rng() % 3];
    }
    Buffer b(vistral_widget_text_editor_core::buffer::nucleo::Nucleo::with_leaf_limit(32));
    // The text is set on an empty buffer that already has the small limit, so it is split into
    // short leaves.
    b.set_text(base::to_utf8(text));
    for (const bool cs : {true, false}) {
      ASSERT_EQ(all_matches(b, {base::to_utf8(needle), cs}), model(text, needle, cs))
          << base::to_utf8(text) << " / " << base::to_utf8(needle) << " cs=" << cs;
    }
  }
}

}  // namespace
