/*
 * Tests the layout engine both directly and through Typesetter. Direct tests fill a FontContext,
 * give it to a LayoutBuilder with the text, call build and then break_all_lines, and only then
 * read lines and glyph runs. The cursor and selection tests take their expected positions from the
 * glyphs of the same layout, so they do not hard-code font metrics. Cursor indexes are UTF-8 byte
 * offsets. The tests with Hebrew text that inspect the chosen font need an installed face that
 * covers it.
 */
#include <gtest/gtest.h>

#include "vistral_text/typesetter.hpp"

namespace vt = vistral_text;
namespace en = vistral_text::engine;

namespace {

// Fixes everything but the text and the maximum width: 16 pixels, line-height factor 1.2, weight
// 400, upright, no extra spacing.
vt::Layout plain(vt::Typesetter& ts, std::string_view text, std::optional<float> max = std::nullopt) {
  return ts.layout(text, 16.0f, max, vt::TextAlign::Start, 1.2f, false, std::nullopt, 400.0f, false,
                   false, 0.0f, 0.0f);
}

}  // namespace

TEST(TextEngine, ParsesFamilyLists) {
  using F = en::FamilyName;
  EXPECT_EQ(en::parse_family_list("Inter, 'Liberation Mono' ,monospace"),
            (std::vector<F>{std::string("Inter"), std::string("Liberation Mono"), en::Generic::Monospace}));
  // Quotes turn a generic keyword into an ordinary family name, so "sans-serif" stays a string
  // while the bare emoji becomes a Generic. Runs of blanks inside a bare name shrink to one, and
  // empty entries between commas are dropped.
  EXPECT_EQ(en::parse_family_list("  Noto   Sans  ,, \"sans-serif\", emoji"),
            (std::vector<F>{std::string("Noto Sans"), std::string("sans-serif"), en::Generic::Emoji}));
  EXPECT_TRUE(en::parse_family_list("").empty());
  EXPECT_TRUE(en::parse_family_list(" , ,").empty());
  // A missing closing quote ends the name at the end of the input instead of discarding it.
  EXPECT_EQ(en::parse_family_list("'unterminated"), (std::vector<F>{std::string("unterminated")}));
}

TEST(TextEngine, EmptyCollectionStillLaysOut) {
  auto fc = en::FontContext::empty();
  EXPECT_TRUE(fc.family_names().empty());
  en::LayoutBuilder b(fc, "text without fonts");
  b.push_default(en::prop::FontSize{16.0f});
  auto l = b.build();
  // Lines are broken before they are aligned, since alignment moves lines that must already exist.
  l.break_all_lines(10.0f);
  l.align(10.0f, en::Alignment::Middle);
  EXPECT_GE(l.line_count(), 1u);
  // With no face there are no advances to add up, so the width is exactly zero although a line is
  // still present.
  EXPECT_EQ(l.width(), 0.0f);
}

TEST(TextEngine, RegisteringGarbageAddsNothing) {
  auto fc = en::FontContext::empty();
  const std::vector<std::uint8_t> junk(100, 0x41);
  EXPECT_TRUE(fc.register_fonts(junk).empty());
  EXPECT_TRUE(fc.register_fonts({}).empty());
  // The collection has to stay usable after the rejected input, so a real font is registered into
  // the same one.
  const auto fams = fc.register_fonts(vt::embedded_dejavu_sans().bytes);
  EXPECT_EQ(fams, std::vector<std::string>{"DejaVu Sans"});
  EXPECT_TRUE(fc.has_family("DejaVu Sans"));
}

TEST(TextEngine, GenericAndScriptLists) {
  auto fc = en::FontContext::empty();
  fc.register_fonts(vt::embedded_inter().bytes);
  fc.register_fonts(vt::embedded_dejavu_sans().bytes);
  fc.set_generic_families(en::Generic::SansSerif, {"DejaVu Sans"});
  en::LayoutBuilder b(fc, "x");
  auto l = b.build();
  l.break_all_lines(std::nullopt);
  ASSERT_EQ(l.lines()[0].runs.size(), 1u);
  // Both fonts can draw "x", so only the generic list decides. Comparing addresses also requires
  // that registration refers to the embedded bytes in place; a copy would fail here.
  EXPECT_EQ(l.lines()[0].runs[0].font.blob->bytes.data(), vt::embedded_dejavu_sans().bytes.data());
  // Setting the list replaces the former one. If it were appended to, DejaVu Sans would still
  // supply the king below and its glyph id would not be 0.
  fc.set_generic_families(en::Generic::SansSerif, {"Inter"});
  en::LayoutBuilder b2(fc, "x\u2654");
  auto l2 = b2.build();
  l2.break_all_lines(std::nullopt);
  // Inter lacks the chess king and no fallback is configured yet: a missing glyph from Inter.
  ASSERT_EQ(l2.lines()[0].runs.size(), 1u);
  EXPECT_EQ(l2.lines()[0].runs[0].glyphs.back().id, 0u);
  // Zyyy is the script code for Common, to which the chess king belongs. The fallback takes over
  // only the character Inter lacks, so the line splits into two runs.
  fc.append_fallbacks("Zyyy", {"DejaVu Sans"});
  EXPECT_EQ(fc.fallbacks("Zyyy"), std::vector<std::string>{"DejaVu Sans"});
  en::LayoutBuilder b3(fc, "x\u2654");
  auto l3 = b3.build();
  l3.break_all_lines(std::nullopt);
  ASSERT_EQ(l3.lines()[0].runs.size(), 2u);
  EXPECT_NE(l3.lines()[0].runs[1].glyphs.back().id, 0u);
}

TEST(TextEngine, AFormNoFaceHasIsDrawnAsTheCharacterItStandsFor) {
  // The face lacks the full-width plus (U+FF0B): it is drawn with the face's "+" instead of a
  // missing-glyph box, while the text itself stays as written.
  auto fc = en::FontContext::empty();
  fc.register_fonts(vt::embedded_inter().bytes);
  fc.set_generic_families(en::Generic::SansSerif, {"Inter"});
  // Glyph ids from separate calls can be compared because the collection holds a single face; with
  // several faces the same id could mean different glyphs.
  const auto glyphs_of = [&](const std::string& text) {
    en::LayoutBuilder b(fc, text);
    auto l = b.build();
    l.break_all_lines(std::nullopt);
    std::vector<std::uint32_t> ids;
    for (const auto& run : l.lines()[0].runs)
      for (const auto& g : run.glyphs) ids.push_back(g.id);
    return std::pair{ids, l.width()};
  };
  const auto [plus, plus_w] = glyphs_of("a+b");
  const auto [wide, wide_w] = glyphs_of("a\uFF0Bb");
  ASSERT_EQ(plus.size(), 3u);
  EXPECT_NE(plus[1], 0u);
  EXPECT_EQ(wide, plus) << "the stand-in's glyph, no missing-glyph box";
  EXPECT_FLOAT_EQ(wide_w, plus_w);
  // A character with no stand-in and no face still shows the box.
  const auto king = glyphs_of("\u2654").first;
  ASSERT_EQ(king.size(), 1u);
  EXPECT_EQ(king[0], 0u);
}

TEST(TextEngine, CursorFromPoint) {
  vt::Typesetter ts;
  const auto l = plain(ts, "hello world");
  const auto& runs = l.lines()[0].runs;
  ASSERT_EQ(runs.size(), 1u);
  const auto& g = runs[0].glyphs;
  // Midway between the first two glyph origins lies the middle of "h". A click snaps to the nearer
  // edge: one pixel to the left gives index 0, one to the right index 1.
  const float h_mid = (g[0].x + g[1].x) / 2.0f;
  EXPECT_EQ(en::Cursor::from_point(l, h_mid - 1.0f, 5.0f).index, 0u);
  EXPECT_EQ(en::Cursor::from_point(l, h_mid + 1.0f, 5.0f).index, 1u);
  // Points outside the layout are clamped to it. Far right gives 11, the length of the text, even
  // when the point is also above or below the line.
  EXPECT_EQ(en::Cursor::from_point(l, -50.0f, 5.0f).index, 0u);
  EXPECT_EQ(en::Cursor::from_point(l, 5000.0f, 5.0f).index, 11u);
  EXPECT_EQ(en::Cursor::from_point(l, 5000.0f, -100.0f).index, 11u);
  EXPECT_EQ(en::Cursor::from_point(l, 5000.0f, 1000.0f).index, 11u);

  const auto two = plain(ts, "ab\ncd");
  // The line break is byte 2, so the second line starts at index 3.
  const float y2 = two.lines()[1].metrics.baseline;
  EXPECT_EQ(en::Cursor::from_point(two, -1.0f, y2).index, 3u);
  // Past the end of the first line the cursor stays before the line break.
  EXPECT_EQ(en::Cursor::from_point(two, 500.0f, 1.0f).index, 2u);
}

TEST(TextEngine, SelectionExtendsAndHasGeometry) {
  vt::Typesetter ts;
  const auto l = plain(ts, "hello world");
  const auto& g = l.lines()[0].runs[0].glyphs;
  // Press after "h", drag past the end of "hello".
  auto sel = en::Selection::from_point(l, (g[0].x + g[1].x) / 2.0f + 0.5f, 4.0f);
  EXPECT_TRUE(sel.is_collapsed());
  // Half a pixel past the middle of a glyph lands after it: glyph 0 gives index 1, and glyph 4,
  // the "o", gives index 5.
  sel = sel.extend_to_point(l, (g[4].x + g[5].x) / 2.0f + 0.5f, 4.0f);
  EXPECT_EQ(sel.anchor.index, 1u);
  EXPECT_EQ(sel.focus.index, 5u);
  EXPECT_EQ(sel.text_range(), (std::pair<std::size_t, std::size_t>{1, 5}));
  const auto rects = sel.geometry(l);
  ASSERT_EQ(rects.size(), 1u);
  // The rectangle runs from the origin of the first selected glyph to the origin of the first one
  // left out. It takes the full line height, which here is the whole layout.
  EXPECT_FLOAT_EQ(rects[0].x0, g[1].x);
  EXPECT_FLOAT_EQ(rects[0].x1, g[5].x);
  EXPECT_EQ(rects[0].y0, 0.0f);
  EXPECT_EQ(rects[0].y1, l.height());
  // Dragging backwards moves only the focus.
  const auto back = sel.extend_to_point(l, -10.0f, 4.0f);
  EXPECT_EQ(back.anchor.index, 1u);
  EXPECT_EQ(back.focus.index, 0u);

  // Over several lines: one rectangle per line.
  const auto ml = plain(ts, "one two three four", 60.0f);
  ASSERT_GE(ml.line_count(), 2u);
  en::Selection all{en::Cursor{0, false}, en::Cursor{ml.text().size(), true}};
  EXPECT_EQ(all.geometry(ml).size(), ml.line_count());
  // A collapsed selection has no rectangle at all, not one of zero width.
  EXPECT_TRUE((en::Selection{en::Cursor{3, false}, en::Cursor{3, false}}.geometry(ml).empty()));
}

TEST(TextEngine, SelectionOfMixedDirectionsSplitsVisually) {
  vt::Typesetter ts;
  const std::string text = "ab \u05d0\u05d1\u05d2 cd";
  const auto l = plain(ts, text);
  // Select "b " plus the first Hebrew letter: logically contiguous, visually two pieces.
  en::Selection s{en::Cursor{1, false}, en::Cursor{5, false}};
  EXPECT_EQ(s.geometry(l).size(), 2u);
}

TEST(TextEngine, CaretGeometry) {
  vt::Typesetter ts;
  const auto l = plain(ts, "abc");
  const auto& g = l.lines()[0].runs[0].glyphs;
  // The last argument is the caret's width, so the rectangle starts at the second glyph's origin
  // and ends one pixel later.
  const auto r = en::cursor_geometry(l, en::Cursor{1, false}, 1.0f);
  EXPECT_FLOAT_EQ(r.x0, g[1].x);
  EXPECT_FLOAT_EQ(r.x1, g[1].x + 1.0f);
  EXPECT_EQ(r.y1, l.height());
  const auto end = en::cursor_geometry(l, en::Cursor{3, true}, 1.0f);
  EXPECT_FLOAT_EQ(end.x0, l.width());
}

TEST(TextEngine, InstalledFontsShareOneBlobAcrossTypesetters) {
  vt::Typesetter a;
  vt::Typesetter b;
  const std::string hebrew = "\u05d0\u05d1";  // no embedded font has Hebrew: an installed one draws it
  const auto la = plain(a, hebrew);
  const auto lb = plain(b, hebrew);
  const auto& ra = la.lines()[0].runs.at(0);
  const auto& rb = lb.lines()[0].runs.at(0);
  // Makes sure the Hebrew was not set in Inter; otherwise the sharing checks below would only look
  // at an embedded font.
  ASSERT_NE(ra.font.blob->bytes.data(), vt::embedded_inter().bytes.data());
  // This compares the blob pointers, so two loaded copies with equal contents would not pass.
  EXPECT_EQ(ra.font.blob, rb.font.blob);
  EXPECT_EQ(ra.font.blob->id, rb.font.blob->id);
  // The fonts held in the program have one identity too.
  const auto ea = plain(a, "x");
  const auto eb = plain(b, "x");
  EXPECT_EQ(ea.lines()[0].runs[0].font.blob->id, eb.lines()[0].runs[0].font.blob->id);
}

TEST(TextEngine, CursorInRightToLeftText) {
  vt::Typesetter ts;
  // Three letters of two bytes each, so the logical end is index 6.
  const std::string text = "\u05d0\u05d1\u05d2";
  const auto l = plain(ts, text);
  ASSERT_TRUE(l.is_rtl());
  // The logical start is at the right edge, the end at the left.
  EXPECT_EQ(en::Cursor::from_point(l, -20.0f, 5.0f).index, text.size());
  EXPECT_EQ(en::Cursor::from_point(l, l.width() + 20.0f, 5.0f).index, 0u);
  const auto start = en::cursor_geometry(l, en::Cursor{0, false}, 1.0f);
  EXPECT_NEAR(start.x0, l.width(), 1e-3);
}

TEST(TextEngine, HardBreaksOfEveryKind) {
  vt::Typesetter ts;
  struct Case {
    std::string text;
    std::size_t lines;
  };
  for (const auto& c : std::vector<Case>{{"a\r\nb", 2},
                                         {"a\rb", 2},
                                         {"a\u2028b\u2029c", 3},
                                         {"a\n\nb", 3},
                                         {"\n", 2},
                                         {"a\u00a0b", 1}}) {
    // A width of one pixel takes every optional break, so the no-break space must hold its two
    // letters on one line. The other cases contain no blanks and split only at their hard breaks.
    const auto l = plain(ts, c.text, 1.0f);
    EXPECT_EQ(l.line_count(), c.lines) << c.text;
  }
  const auto crlf = plain(ts, "a\r\nb");
  // CR LF counts as one break and belongs to the line it ends: 1 + 2 bytes end the first line at
  // 3, where the next one starts without a gap.
  EXPECT_EQ(crlf.lines()[0].text_end, 3u);
  EXPECT_EQ(crlf.lines()[1].text_start, 3u);
}
