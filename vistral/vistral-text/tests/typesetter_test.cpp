/*
 * Tests Typesetter from the text down to lines, glyph runs and metrics, using the embedded fonts
 * and whatever the machine has installed. The helpers at the top fix most layout arguments so that
 * a test shows only what it varies. Text positions are UTF-8 byte offsets. The font behind a run
 * is identified by the address of its bytes, and reference widths come from shaping the same bytes
 * with HarfBuzz directly. Where the result depends on installed fonts, a test branches or skips.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "font_support.hpp"
#include "vistral_text/typesetter.hpp"

namespace vt = vistral_text;
namespace en = vistral_text::engine;

namespace {

// Varies the text, size, width, alignment and family. The rest stays at line-height factor 1.2,
// upright, weight 400, no underline and no letter or word spacing.
vt::Layout plain(vt::Typesetter& ts, std::string_view text, float size = 16.0f,
                 std::optional<float> max_width = std::nullopt,
                 vt::TextAlign align = vt::TextAlign::Start,
                 std::optional<std::string> family = std::nullopt) {
  return ts.layout(text, size, max_width, align, 1.2f, false, family, 400.0f, false, false, 0.0f,
                   0.0f);
}

// With anywhere set, lines may also break inside a word; otherwise a long word stays whole.
vt::Layout clamped(vt::Typesetter& ts, std::string_view text, std::optional<float> max_width,
                   std::optional<std::size_t> max_lines, bool ellipsis, bool anywhere = false) {
  return ts.layout_clamped(text, 16.0f, max_width, vt::TextAlign::Start, 1.2f, false, std::nullopt,
                           400.0f, max_lines, ellipsis, false, false, 0.0f, 0.0f, anywhere, "", "",
                           100.0f);
}

// A line's range includes the blanks at its end, so joining the lines of a wrapped text gives the
// text back.
std::string line_text(const vt::Layout& l, std::size_t i) {
  const auto& line = l.lines()[i];
  return std::string(l.text().substr(line.text_start, line.text_end - line.text_start));
}

// The address tells an embedded font from an installed copy of the same family, which a comparison
// of names could not do.
const std::uint8_t* blob_data(const en::GlyphRun& r) { return r.font.blob->bytes.data(); }

// The glyph runs of every line, in order.
std::vector<const en::GlyphRun*> all_runs(const vt::Layout& l) {
  // The pointers refer into the layout's own runs, so the layout has to outlive the returned list.
  std::vector<const en::GlyphRun*> out;
  for (const auto& line : l.lines())
    for (const auto& r : line.runs) out.push_back(&r);
  return out;
}

}  // namespace

TEST(Typesetter, RegistersTheThreeFontsWithTheirRoles) {
  vt::Typesetter ts;
  ASSERT_EQ(ts.embedded_families(),
            (std::vector<std::string>{"Inter", "DejaVu Sans", "Liberation Mono"}));
  auto& fc = ts.font_context_mut();
  const auto sans = fc.generic_families(en::Generic::SansSerif);
  ASSERT_FALSE(sans.empty());
  EXPECT_EQ(sans.front(), "Inter");
  const auto zyyy = fc.fallbacks("Zyyy");
  ASSERT_FALSE(zyyy.empty());
  // DejaVu Sans closes the list, so other fallbacks for common characters may stand ahead of it;
  // the check looks at the end rather than at a fixed position.
  EXPECT_EQ(zyyy.back(), "DejaVu Sans");

  // Text naming no family is drawn with the Inter held in the program, not an installed copy.
  const auto l = plain(ts, "Hello");
  ASSERT_EQ(all_runs(l).size(), 1u);
  EXPECT_EQ(blob_data(*all_runs(l)[0]), vt::embedded_inter().bytes.data());
  // The monospace head is the Liberation Mono held in the program.
  const auto m = plain(ts, "Hello", 16.0f, std::nullopt, vt::TextAlign::Start, "Liberation Mono");
  EXPECT_EQ(blob_data(*all_runs(m)[0]), vt::embedded_liberation_mono().bytes.data());
}

TEST(Typesetter, TextWidthOfEmptyAndTrailingBlanks) {
  EXPECT_EQ(vt::text_width("", 14.0f), 0.0f);
  vt::Typesetter ts;
  EXPECT_EQ(vt::text_width_with(ts, "", 14.0f), 0.0f);
  EXPECT_TRUE(ts.shape_cache().hot().empty()) << "an empty text lays nothing out";
  const float ab = vt::text_width("ab", 14.0f);
  EXPECT_GT(ab, 0.0f);
  EXPECT_EQ(vt::text_width("ab  ", 14.0f), ab);
  // Tabs and the ideographic space U+3000 count as trailing blanks just like ordinary spaces.
  EXPECT_EQ(vt::text_width("ab\t \u3000", 14.0f), ab);
  EXPECT_GT(vt::text_width("abc", 14.0f), ab);
  EXPECT_GT(vt::text_width("ab", 28.0f), ab);
  // The full width keeps the trailing blanks.
  const auto trailing = ts.layout("ab  ", 14.0f, std::nullopt, vt::TextAlign::Start, 1.2f, false,
                                  std::nullopt, 400.0f, false, false, 0.0f, 0.0f);
  EXPECT_EQ(trailing.width(), ab);
  EXPECT_GT(trailing.full_width(), ab);
  // Leading blanks count.
  EXPECT_GT(vt::text_width("  ab", 14.0f), ab);
}

TEST(Typesetter, WidthsMatchHarfBuzzWithTheEmbeddedFonts) {
  vt::Typesetter ts;
  const auto inter = vt::embedded_inter().bytes;
  const auto mono = vt::embedded_liberation_mono().bytes;
  for (std::string_view s : {"Hello, world", "Typesetter 123", "WAVE fill"}) {
    for (float size : {11.0f, 16.0f, 40.0f}) {
      SCOPED_TRACE(std::string(s) + " @ " + std::to_string(size));
      // A thousandth of a pixel only leaves room for float rounding, so rounding each advance to
      // whole pixels would fail here.
      EXPECT_NEAR(vt::text_width_with(ts, s, size), text_test::harfbuzz_width(inter, s, size), 1e-3);
      const auto l = plain(ts, s, size, std::nullopt, vt::TextAlign::Start, "Liberation Mono");
      EXPECT_NEAR(l.width(), text_test::harfbuzz_width(mono, s, size), 1e-3);
    }
  }
  // Monospace: every character has the same advance.
  const auto a = plain(ts, "iiii", 16.0f, std::nullopt, vt::TextAlign::Start, "Liberation Mono");
  const auto b = plain(ts, "WWWW", 16.0f, std::nullopt, vt::TextAlign::Start, "Liberation Mono");
  EXPECT_FLOAT_EQ(a.width(), b.width());
  // Inter is proportional, so the same two strings must differ when no family is named.
  EXPECT_GT(vt::text_width_with(ts, "WWWW", 16.0f), vt::text_width_with(ts, "iiii", 16.0f));
}

TEST(Typesetter, TextWidthUsesOneTypesetterPerThread) {
  const float here = vt::text_width("Measure me", 13.0f);
  // No width is negative, so a slot that a thread failed to fill shows up as a mismatch.
  std::vector<float> got(4, -1.0f);
  std::vector<std::thread> threads;
  // The vector already has its final size and each thread writes only its own slot, so no lock is
  // needed. The index is captured by value because the loop goes on changing it.
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = vt::text_width("Measure me", 13.0f); });
  for (auto& t : threads) t.join();
  for (float w : got) EXPECT_EQ(w, here);
}

TEST(Typesetter, MonoStackTakesTheFirstNerdFontInByteOrder) {
  const auto dejavu = vt::embedded_dejavu_sans().bytes;
  const char32_t king = U'\u2654';  // in DejaVu Sans, not in Liberation Mono
  // These two conditions carry the test: the king must be missing from Liberation Mono, or no
  // second font would be needed, and present in the source of the renamed fonts.
  ASSERT_TRUE(text_test::font_has(dejavu, king));
  ASSERT_FALSE(text_test::font_has(vt::embedded_liberation_mono().bytes, king));
  auto beta = text_test::renamed_font(dejavu, "Beta Nerd Font", U"A\u2654");
  auto alpha = text_test::renamed_font(dejavu, "Alpha Nerd Font", U"A\u2654");
  ASSERT_TRUE(beta && alpha);

  // Installed fonts are in the collection as well, so an installed Nerd Font whose name sorts
  // before "Alpha Nerd Font" would change the expected stack.
  auto collection = en::FontContext::with_system_fonts();
  // Beta is registered before Alpha, so taking the first one registered would give the wrong
  // stack. The second argument hands over shared ownership of the bytes, which are used in place:
  // the run's data is later compared with alpha->data().
  EXPECT_EQ(collection.register_fonts(*beta, beta), std::vector<std::string>{"Beta Nerd Font"});
  EXPECT_EQ(collection.register_fonts(*alpha, alpha), std::vector<std::string>{"Alpha Nerd Font"});
  vt::Typesetter ts(std::move(collection));
  EXPECT_EQ(ts.mono_stack(), "Liberation Mono, Alpha Nerd Font");

  // Liberation Mono draws the letters, the Nerd Font the symbol it lacks.
  const std::string text = "x\u2654";
  const auto l = plain(ts, text, 16.0f, std::nullopt, vt::TextAlign::Start, "Liberation Mono");
  auto runs = all_runs(l);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(blob_data(*runs[0]), vt::embedded_liberation_mono().bytes.data());
  EXPECT_EQ(blob_data(*runs[1]), alpha->data());

  // Lower case is not the 15-byte name: no stack, the symbol comes from the common fallback.
  const auto lower = plain(ts, text, 16.0f, std::nullopt, vt::TextAlign::Start, "liberation mono");
  runs = all_runs(lower);
  ASSERT_FALSE(runs.empty());
  // The king now comes from the embedded DejaVu Sans itself, not from a renamed font cut from it,
  // which has its own address.
  EXPECT_EQ(blob_data(*runs.back()), dejavu.data());

  // A span's family is taken as written.
  vt::TextSpan span;
  span.range = {0, text.size()};
  span.family = "Liberation Mono";
  const auto rich = ts.layout_spans(text, 16.0f, vt::RunBrush{}, 400.0f, 1.2f, false, std::nullopt,
                                    false, false, {span}, std::nullopt, vt::TextAlign::Start);
  runs = all_runs(rich);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(blob_data(*runs[0]), vt::embedded_liberation_mono().bytes.data());
  // The span spells the family exactly, yet the Nerd Font is not added: the symbol comes from
  // DejaVu Sans, as it does for the lower-case name.
  EXPECT_EQ(blob_data(*runs[1]), dejavu.data());
}

TEST(Typesetter, MonoStackAloneWithoutNerdFonts) {
  vt::Typesetter ts;
  bool any_nerd = false;
  for (const auto& f : ts.familias_disponibles())
    any_nerd = any_nerd || f.find("Nerd Font") != std::string::npos;
  // An installed Nerd Font would rightly join the stack, so the expected value only holds on
  // machines without one.
  if (any_nerd) GTEST_SKIP() << "this machine has a Nerd Font installed";
  EXPECT_EQ(ts.mono_stack(), "Liberation Mono");
}

TEST(Typesetter, ClampedLayouts) {
  vt::Typesetter ts;
  // The second line ends in a blank before its line break, so a cut after two lines has to drop
  // both.
  const std::string five = "one two\nthree four \nfive six\nseven\neight nine";
  const auto full = clamped(ts, five, std::nullopt, std::nullopt, true);
  ASSERT_EQ(full.line_count(), 5u);
  // A limit of 0 means no limit, and a limit above the real number of lines changes nothing, so no
  // ellipsis appears in either case.
  EXPECT_EQ(clamped(ts, five, std::nullopt, 0, true).line_count(), 5u);
  EXPECT_EQ(clamped(ts, five, std::nullopt, 7, true).line_count(), 5u);

  const auto cut = clamped(ts, five, std::nullopt, 2, false);
  EXPECT_EQ(cut.text(), "one two\nthree four");
  EXPECT_EQ(cut.line_count(), 2u);

  const auto ell = clamped(ts, five, std::nullopt, 2, true);
  EXPECT_LE(ell.line_count(), 2u);
  // The ellipsis follows the last visible character directly, without the blank that stood before
  // the line break.
  EXPECT_EQ(ell.text(), "one two\nthree four\u2026");

  // Wrapped lines: the ellipsis must fit on the last allowed line, so letters give way to it.
  const std::string para = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
  // One pixel more than the measured words lets "alpha beta gamma" fit while "delta" has to move
  // to the next line.
  const float w = vt::text_width_with(ts, "alpha beta gamma", 16.0f) + 1.0f;
  const auto wrapped = clamped(ts, para, w, std::nullopt, false);
  ASSERT_GT(wrapped.line_count(), 2u);
  const auto two = clamped(ts, para, w, 2, true);
  EXPECT_LE(two.line_count(), 2u);
  // Keeps the subtraction below from wrapping around; the ellipsis takes three bytes in UTF-8.
  ASSERT_GE(two.text().size(), 3u);
  EXPECT_EQ(two.text().substr(two.text().size() - 3), "\u2026");
  // The first 17 bytes are the first line with its blank: 5 + 1 + 4 + 1 + 5 + 1. They stay
  // untouched, since room for the ellipsis is made on the last line only.
  EXPECT_EQ(two.text().substr(0, 17), "alpha beta gamma ");
  EXPECT_LT(two.text().size(), para.size());
  const auto two_plain = clamped(ts, para, w, 2, false);
  EXPECT_EQ(two_plain.line_count(), 2u);
  // Without the ellipsis the text is the first two wrapped lines exactly, less the blanks that end
  // the second; the blank between the lines stays.
  EXPECT_EQ(two_plain.text(), line_text(wrapped, 0) + line_text(wrapped, 1).substr(0, line_text(wrapped, 1).find_last_not_of(' ') + 1));
}

TEST(Typesetter, ClampedFallsBackToTheEllipsisAlone) {
  vt::Typesetter ts;
  // At a width of one pixel every character takes a line, so even "a…" needs two.
  const auto l = clamped(ts, "ab cd", 1.0f, 1, true, /*anywhere=*/true);
  // The ellipsis is kept even though it is wider than the one pixel allowed, since alone it still
  // takes a single line.
  EXPECT_EQ(l.text(), "\u2026");
  EXPECT_EQ(l.line_count(), 1u);
}

TEST(Typesetter, ClampCutsOnCharacterBoundaries) {
  vt::Typesetter ts;
  // Each accented letter takes two bytes, so the first line has 7 characters but ends at byte 11.
  // A cut counted in characters would stop too early.
  const std::string text = "\u00e9t\u00e9 \u00e9t\u00e9\n\u00fcber\n\u00e0 la";
  const auto l = clamped(ts, text, std::nullopt, 1, false);
  EXPECT_EQ(l.text(), "\u00e9t\u00e9 \u00e9t\u00e9");
}

TEST(Typesetter, WrapsAtTheMaximumWidth) {
  vt::Typesetter ts;
  const std::string text = "The quick brown fox jumps over the lazy dog again and again";
  const float max = 120.0f;
  const auto l = plain(ts, text, 16.0f, max);
  ASSERT_GT(l.line_count(), 2u);
  float sum = 0.0f;
  std::string joined;
  for (std::size_t i = 0; i < l.line_count(); ++i) {
    const auto& line = l.lines()[i];
    EXPECT_LE(line.metrics.advance, max) << "line " << i;
    sum += line.metrics.line_height;
    joined += line_text(l, i);
    // Lines break between words, never inside one.
    if (i + 1 < l.line_count()) {
      // The blank at a break stays with the line it ends, so the next line starts with a letter.
      EXPECT_EQ(text[line.text_end - 1], ' ');
    }
  }
  EXPECT_EQ(joined, text);
  // Line heights add up to the layout's height, with no gap between lines.
  EXPECT_FLOAT_EQ(l.height(), sum);
  // A word longer than the width stays whole on its own line.
  const auto longw = plain(ts, "a supercalifragilistic b", 16.0f, 40.0f);
  ASSERT_EQ(longw.line_count(), 3u);
  EXPECT_EQ(line_text(longw, 1), "supercalifragilistic ");
  // The maximum is exceeded rather than the word split, so callers cannot rely on width() staying
  // within max_width.
  EXPECT_GT(longw.lines()[1].metrics.advance, 40.0f);
  EXPECT_GT(longw.width(), 40.0f);
  // Unless overflow-wrap anywhere lets it break between characters.
  const auto any = ts.layout_inner("a supercalifragilistic b", 16.0f, 40.0f, vt::TextAlign::Start,
                                   1.2f, false, std::nullopt, 400.0f, false, false, 0.0f, 0.0f,
                                   true, "", "", 100.0f);
  EXPECT_GT(any.line_count(), 3u);
  // The same text and width as above, but now no line may be wider than the maximum.
  for (const auto& line : any.lines()) EXPECT_LE(line.metrics.advance, 40.0f);
}

TEST(Typesetter, AlignmentAgainstOwnWidthAndMaximum) {
  vt::Typesetter ts;
  // With no maximum width, lines are aligned against the widest one: the long line stays at offset
  // 0 and the short one is centred over it.
  const auto l = plain(ts, "ab\nlonger line here", 16.0f, std::nullopt, vt::TextAlign::Center);
  ASSERT_EQ(l.line_count(), 2u);
  const auto& short_line = l.lines()[0].metrics;
  EXPECT_NEAR(short_line.offset, (l.width() - short_line.advance) / 2.0f, 1e-3);
  EXPECT_NEAR(l.lines()[1].metrics.offset, 0.0f, 1e-3);

  const auto end = plain(ts, "ab", 16.0f, 200.0f, vt::TextAlign::End);
  // With a maximum, that width is the reference instead, so the free space is measured from 200
  // and not from the text's own width.
  EXPECT_NEAR(end.lines()[0].metrics.offset, 200.0f - end.lines()[0].metrics.advance, 1e-3);
  const auto start = plain(ts, "ab", 16.0f, 200.0f, vt::TextAlign::Start);
  EXPECT_EQ(start.lines()[0].metrics.offset, 0.0f);

  // A line wider than the maximum width stays at the start whatever the alignment.
  for (auto a : {vt::TextAlign::Center, vt::TextAlign::End, vt::TextAlign::Justify}) {
    const auto wide = plain(ts, "Unbreakable", 16.0f, 20.0f, a);
    // Centring would otherwise give a negative offset, (20 - advance) / 2, and push the start of
    // the word to the left of the origin.
    EXPECT_EQ(wide.lines()[0].metrics.offset, 0.0f);
  }

  // Justified lines fill the width, except the last one.
  const std::string text = "one two three four five six seven eight nine ten";
  const auto j = plain(ts, text, 16.0f, 150.0f, vt::TextAlign::Justify);
  ASSERT_GT(j.line_count(), 1u);
  for (std::size_t i = 0; i + 1 < j.line_count(); ++i) {
    const auto& runs = j.lines()[i].runs;
    const auto& last = runs.back();
    // The right edge of the last visible glyph's cluster reaches the width.
    float right = last.offset + last.advance;
    // The blank at the end of a justified line hangs past the width, so it is taken off before the
    // comparison.
    EXPECT_NEAR(right - j.lines()[i].metrics.trailing_whitespace, 150.0f, 0.05f) << i;
  }
  const auto& last_line = j.lines().back();
  EXPECT_EQ(last_line.metrics.offset, 0.0f);
}

TEST(Typesetter, FamilyQueries) {
  vt::Typesetter ts;
  EXPECT_TRUE(ts.hay_familia("inter"));
  EXPECT_TRUE(ts.hay_familia("LIBERATION MONO"));
  // Letter case is ignored in the lookup, but blanks are not trimmed.
  EXPECT_FALSE(ts.hay_familia("Inter "));
  EXPECT_FALSE(ts.hay_familia("No Such Family"));
  const auto names = ts.familias_disponibles();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // adjacent_find only compares neighbours, so it proves there are no duplicates only because the
  // list was found to be sorted just above.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const char* n : {"Inter", "DejaVu Sans", "Liberation Mono"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

TEST(Typesetter, UnknownFamilyFallsBackToTheDefault) {
  vt::Typesetter ts;
  const auto l = plain(ts, "Hello", 16.0f, std::nullopt, vt::TextAlign::Start, "No Such Family");
  EXPECT_EQ(blob_data(*all_runs(l)[0]), vt::embedded_inter().bytes.data());
  // The unknown name leaves no trace: the width equals that of the same text with no family given.
  EXPECT_FLOAT_EQ(l.width(), vt::text_width_with(ts, "Hello", 16.0f));
}

TEST(Typesetter, CommonCharactersFallBackToDejaVuSans) {
  vt::Typesetter ts;
  const auto inter = vt::embedded_inter().bytes;
  const char32_t king = U'\u2654';
  ASSERT_FALSE(text_test::font_has(inter, king));
  const auto l = plain(ts, "K \u2654 k");
  const auto runs = all_runs(l);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(blob_data(*runs[0]), inter.data());
  EXPECT_EQ(blob_data(*runs[1]), vt::embedded_dejavu_sans().bytes.data());
  // "K" and the blank fill bytes 0 and 1 and the king bytes 2 to 4. The blanks on both sides stay
  // with Inter, so the fallback run holds the symbol alone.
  EXPECT_EQ(runs[1]->text_start, 2u);
  EXPECT_EQ(runs[1]->text_end, 5u);
  EXPECT_EQ(blob_data(*runs[2]), inter.data());
  // Every glyph found a face: no missing-glyph boxes.
  for (const auto* r : runs)
    for (const auto& g : r->glyphs) EXPECT_NE(g.id, 0u);
}

TEST(Typesetter, ItalicUsesTheFaceActuallyChosen) {
  vt::Typesetter ts;
  const auto up = plain(ts, "Italic text");
  const auto it = ts.layout("Italic text", 16.0f, std::nullopt, vt::TextAlign::Start, 1.2f, true,
                            std::nullopt, 400.0f, false, false, 0.0f, 0.0f);
  // Installed fonts decide which branch runs: a slant made from the upright face keeps its
  // advances, while a real italic brings its own.
  const auto* run = all_runs(it)[0];
  if (blob_data(*run) == vt::embedded_inter().bytes.data()) {
    // No italic Inter installed: drawn upright, measured as upright.
    EXPECT_TRUE(run->synthetic_italic);
    EXPECT_FLOAT_EQ(it.width(), up.width());
  } else {
    // An installed italic face was chosen and the width is its own.
    EXPECT_FALSE(run->synthetic_italic);
    EXPECT_NE(it.width(), up.width());
  }
}

TEST(Typesetter, SpansStyleRangesAndIgnoreBadOnes) {
  vt::Typesetter ts;
  const std::string text = "Hello brave world";
  const vt::RunBrush black{0, 0, 0, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  const auto spans = [&](std::vector<vt::TextSpan> s) {
    return ts.layout_spans(text, 16.0f, black, 400.0f, 1.2f, false, std::nullopt, false, false, s,
                           std::nullopt, vt::TextAlign::Start);
  };
  const auto base = spans({});
  ASSERT_EQ(all_runs(base).size(), 1u);
  EXPECT_EQ(all_runs(base)[0]->style.brush, black);

  vt::TextSpan past;
  // The text has 17 bytes, so this range ends one past it. The span is dropped as a whole, not
  // clipped, and nothing turns red.
  past.range = {6, text.size() + 1};
  past.brush = red;
  vt::TextSpan empty;
  empty.range = {3, 3};
  // If the empty range had any effect, the 40-pixel size would make the line taller, which the
  // height comparison below would reveal.
  empty.size = 40.0f;
  const auto ignored = spans({past, empty});
  ASSERT_EQ(all_runs(ignored).size(), 1u);
  EXPECT_EQ(all_runs(ignored)[0]->style.brush, black);
  EXPECT_FLOAT_EQ(ignored.height(), base.height());

  vt::TextSpan r1;
  r1.range = {6, 17};
  r1.brush = red;
  r1.underline = true;
  vt::TextSpan r2;
  r2.range = {12, 17};
  r2.brush = blue;
  r2.size = 24.0f;
  // The spans overlap over "world", so the text splits at bytes 6 and 12 into three runs:
  // unstyled, r1 alone, and r1 with r2 on top.
  const auto styled = spans({r1, r2});
  const auto runs = all_runs(styled);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0]->style.brush, black);
  EXPECT_FALSE(runs[0]->style.underline);
  EXPECT_EQ(runs[1]->style.brush, red);
  EXPECT_TRUE(runs[1]->style.underline);
  EXPECT_EQ(runs[1]->text_start, 6u);
  EXPECT_EQ(runs[2]->style.brush, blue);  // the later span wins for what it sets
  EXPECT_TRUE(runs[2]->style.underline);  // and inherits what it does not
  EXPECT_FLOAT_EQ(runs[2]->font_size, 24.0f);
  // One larger run is enough to raise the height of the line it stands on.
  EXPECT_GT(styled.height(), base.height());

  // italic = false forces the normal style inside an italic text.
  vt::TextSpan upright;
  upright.range = {0, 5};
  upright.italic = false;
  const auto mixed = ts.layout_spans(text, 16.0f, black, 400.0f, 1.2f, true, std::nullopt, false,
                                     false, {upright}, std::nullopt, vt::TextAlign::Start);
  const auto mr = all_runs(mixed);
  // Upright Inter is expected here even on machines with an installed italic, which the rest of
  // the text may use.
  EXPECT_EQ(blob_data(*mr[0]), vt::embedded_inter().bytes.data());
  EXPECT_FALSE(mr[0]->synthetic_italic);
}

TEST(Typesetter, RunsColourRangesAndNeverWrap) {
  vt::Typesetter ts;
  const std::string text = "red green blue and a long tail that would wrap at any width";
  const vt::RunBrush black{0, 0, 0, 1}, red{1, 0, 0, 1}, green{0, 1, 0, 1};
  // {5, 999} passes the end and {7, 7} is empty, so both are ignored. What remains is red over 0
  // to 3, black for byte 3, green over 4 to 9 and black to the end: four runs.
  const auto l = ts.layout_runs(text, 16.0f, black, {{0, 3, red}, {4, 9, green}, {5, 999, red}, {7, 7, red}},
                                vt::TextAlign::Start, 1.2f, 400.0f, false, false, std::nullopt);
  ASSERT_EQ(l.line_count(), 1u);
  const auto runs = all_runs(l);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0]->style.brush, red);
  EXPECT_EQ(runs[1]->style.brush, black);
  EXPECT_EQ(runs[2]->style.brush, green);
  EXPECT_EQ(runs[3]->style.brush, black);
  // Only automatic wrapping is absent; a line break in the text still starts a new line.
  const auto two = ts.layout_runs("a\nb", 16.0f, black, {}, vt::TextAlign::Start, 1.2f, 400.0f,
                                  false, false, std::nullopt);
  EXPECT_EQ(two.line_count(), 2u);
}

TEST(Typesetter, RightToLeftTextInVisualOrder) {
  vt::Typesetter ts;
  // "abc " then the Hebrew word shalom, then " def".
  const std::string text = "abc \u05e9\u05dc\u05d5\u05dd def";
  const auto l = plain(ts, text);
  ASSERT_EQ(l.line_count(), 1u);
  EXPECT_FALSE(l.is_rtl());
  const auto runs = all_runs(l);
  ASSERT_GE(runs.size(), 3u);
  // Visual order equals logical order at the top level; the Hebrew run is right to left.
  const en::GlyphRun* hebrew = nullptr;
  for (const auto* r : runs)
    if (r->rtl) hebrew = r;
  ASSERT_NE(hebrew, nullptr);
  // "abc " takes four bytes and the four Hebrew letters two each, so their run covers bytes 4 to
  // 12.
  EXPECT_EQ(hebrew->text_start, 4u);
  EXPECT_EQ(hebrew->text_end, 12u);
  EXPECT_NE(blob_data(*hebrew), vt::embedded_inter().bytes.data()) << "Hebrew needs a fallback face";
  for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_GE(runs[i]->offset, runs[i - 1]->offset);
  // Within the right-to-left run the first letter (shin) is drawn rightmost.
  ASSERT_EQ(hebrew->glyphs.size(), 4u);
  // Glyphs are stored from left to right even in a right-to-left run, so x grows along the list
  // while the text position goes backwards.
  for (std::size_t i = 1; i < hebrew->glyphs.size(); ++i)
    EXPECT_GT(hebrew->glyphs[i].x, hebrew->glyphs[i - 1].x);

  // A right-to-left paragraph: words appear right to left and Start means the right edge.
  const std::string rtl = "\u05d0\u05d1 \u05d2\u05d3";
  const auto r = plain(ts, rtl, 16.0f, 300.0f);
  EXPECT_TRUE(r.is_rtl());
  ASSERT_EQ(r.line_count(), 1u);
  const auto& m = r.lines()[0].metrics;
  EXPECT_NEAR(m.offset + m.trailing_whitespace + m.advance, 300.0f, 1e-3);
  const auto rr = all_runs(r);
  ASSERT_FALSE(rr.empty());
  // The leftmost glyph belongs to the second word.
  std::size_t leftmost_text = SIZE_MAX;
  // Starts far beyond any real position, so the first run with glyphs replaces it.
  float left = 1e9f;
  for (const auto* run : rr)
    if (!run->glyphs.empty() && run->glyphs.front().x < left) {
      left = run->glyphs.front().x;
      leftmost_text = run->text_end;
    }
  // The run drawn furthest left ends at the last byte, so the logical end of the text lies at the
  // left.
  EXPECT_EQ(leftmost_text, rtl.size());
}

TEST(Typesetter, EmojiClustersUseTheEmojiFamily) {
  vt::Typesetter ts;
  // Without a colour emoji font the middle run has no emoji face to use, so the checks below would
  // not apply.
  if (!ts.hay_fuente_de_emoji()) GTEST_SKIP() << "no colour emoji font installed";
  const std::string text = "a\U0001F44Db";
  const auto l = plain(ts, text);
  const auto runs = all_runs(l);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(blob_data(*runs[0]), vt::embedded_inter().bytes.data());
  EXPECT_NE(blob_data(*runs[1]), vt::embedded_inter().bytes.data());
  EXPECT_NE(runs[1]->glyphs.at(0).id, 0u);
  EXPECT_EQ(runs[1]->text_start, 1u);
  EXPECT_EQ(runs[1]->text_end, 5u);
  // A default-text character stays in the text face even though the emoji font has it.
  const auto digits = plain(ts, "#1");
  // "#" and the digits can begin keycap emoji, but without U+FE0F and U+20E3 after them they
  // remain text and share one run.
  EXPECT_EQ(all_runs(digits).size(), 1u);
  EXPECT_EQ(blob_data(*all_runs(digits)[0]), vt::embedded_inter().bytes.data());
}

TEST(Typesetter, EmptyTextHasOneLine) {
  vt::Typesetter ts;
  const auto l = plain(ts, "");
  EXPECT_EQ(l.line_count(), 1u);
  EXPECT_EQ(l.width(), 0.0f);
  EXPECT_GT(l.height(), 0.0f);
  const auto nl = plain(ts, "a\n");
  EXPECT_EQ(nl.line_count(), 2u);
  // The empty line after a final line break is as tall as any other, so "a\n" measures twice the
  // height of an empty text.
  EXPECT_FLOAT_EQ(nl.height(), 2.0f * l.height());
}

TEST(Typesetter, BlocksMeasureLikeLayouts) {
  vt::Typesetter ts;
  vt::TextBlock b;
  b.text = "Block of text";
  b.size = 18.0f;
  b.max_width = 60.0f;
  b.align = vt::TextAlign::Center;
  const auto l = vt::layout_block(ts, b);
  const auto [w, h] = vt::measure(ts, b);
  EXPECT_EQ(w, l.width());
  EXPECT_EQ(h, l.height());
  EXPECT_EQ(l.line_count(), 2u);
  // The block leaves several fields unset, so its defaults must match the values spelled out here,
  // among them factor 1.2 and weight 400, for both calls to share one layout.
  const auto direct = ts.layout(b.text, 18.0f, 60.0f, vt::TextAlign::Center, 1.2f, false,
                                std::nullopt, 400.0f, false, false, 0.0f, 0.0f);
  EXPECT_TRUE(l.shares_data_with(direct)) << "same inputs: served by the cache";
}

TEST(Typesetter, LineMetricsAreWholePixels) {
  vt::Typesetter ts;
  const auto l = plain(ts, "first\nsecond\nthird", 13.0f);
  // Carries the bottom of one line to the top of the next. Because heights are whole numbers, the
  // edges can be compared exactly.
  float y = 0.0f;
  for (const auto& line : l.lines()) {
    EXPECT_EQ(line.metrics.min_coord, y);
    EXPECT_EQ(line.metrics.baseline, std::round(line.metrics.baseline));
    EXPECT_EQ(line.metrics.line_height, std::round(line.metrics.line_height));
    EXPECT_GT(line.metrics.baseline, line.metrics.min_coord);
    EXPECT_LT(line.metrics.baseline, line.metrics.max_coord);
    y = line.metrics.max_coord;
  }
  EXPECT_EQ(l.height(), y);
  // A larger factor makes taller lines.
  const auto tall = ts.layout("first", 13.0f, std::nullopt, vt::TextAlign::Start, 2.0f, false,
                              std::nullopt, 400.0f, false, false, 0.0f, 0.0f);
  EXPECT_GT(tall.height(), plain(ts, "first", 13.0f).height());
}

TEST(Typesetter, SpacingWidensText) {
  vt::Typesetter ts;
  const float base = vt::text_width_with(ts, "a b c", 16.0f);
  const auto letter = ts.layout("a b c", 16.0f, std::nullopt, vt::TextAlign::Start, 1.2f, false,
                                std::nullopt, 400.0f, false, false, 2.0f, 0.0f);
  // Five clusters; the last one's spacing stays on the line too.
  EXPECT_NEAR(letter.width(), base + 5 * 2.0f, 1e-3);
  const auto word = ts.layout("a b c", 16.0f, std::nullopt, vt::TextAlign::Start, 1.2f, false,
                              std::nullopt, 400.0f, false, false, 0.0f, 3.0f);
  // Word spacing is added at the blanks only: two of them at 3 pixels each give 6.
  EXPECT_NEAR(word.width(), base + 2 * 3.0f, 1e-3);
}

TEST(Typesetter, FeatureSettingsReachTheShaper) {
  vt::Typesetter ts;
  const auto lay = [&](std::string_view features) {
    return ts.layout_inner("0123456789", 16.0f, std::nullopt, vt::TextAlign::Start, 1.2f, false,
                           std::nullopt, 400.0f, false, false, 0.0f, 0.0f, false, features, "",
                           100.0f);
  };
  const auto normal = lay("");
  // The feature string holds a quoted four-letter tag followed by its value, where 1 turns the
  // feature on.
  const auto tabular = lay("\"tnum\" 1");
  // Inter's tabular figures give every digit the same advance.
  const auto& g = all_runs(tabular)[0]->glyphs;
  ASSERT_EQ(g.size(), 10u);
  // The first pair of digits sets the expected step, and the loop compares the remaining pairs
  // with it.
  const float step = g[1].x - g[0].x;
  for (std::size_t i = 2; i < g.size(); ++i) EXPECT_NEAR(g[i].x - g[i - 1].x, step, 1e-3);
  // Inter's default figures are not all equally wide, so an unchanged width would mean that the
  // setting was lost on the way.
  EXPECT_NE(normal.width(), tabular.width());
}

TEST(Typesetter, ControlCharactersDrawNothing) {
  vt::Typesetter ts;
  const auto l = plain(ts, "a\tb\x01");
  std::size_t glyphs = 0;
  for (const auto* r : all_runs(l)) {
    glyphs += r->glyphs.size();
    for (const auto& g : r->glyphs) EXPECT_NE(g.id, 0u) << "no missing-glyph box";
  }
  // Of four characters only "a" and "b" give glyphs; the tab and U+0001 leave none behind, not
  // even an empty one, and do not break the line.
  EXPECT_EQ(glyphs, 2u);
  EXPECT_EQ(l.line_count(), 1u);
}

TEST(Typesetter, OddSizesAndWidthsNeitherCrashNorHang) {
  vt::Typesetter ts;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Six sizes and five widths make 30 layouts. The text has three words that are never split, so
  // three lines is the most even at zero or negative width.
  for (float size : {0.0f, -5.0f, nan, inf, 1e-6f, 4000.0f})
    for (std::optional<float> max : {std::optional<float>{}, std::optional<float>{0.0f},
                                     std::optional<float>{-10.0f}, std::optional<float>{nan},
                                     std::optional<float>{inf}}) {
      const auto l = ts.layout("some words here", size, max, vt::TextAlign::Center, 1.2f, false,
                               std::nullopt, 400.0f, false, false, 0.0f, 0.0f);
      EXPECT_GE(l.line_count(), 1u);
      EXPECT_LE(l.line_count(), 3u);
    }
  // Invalid UTF-8 is laid out with replacement characters instead of failing.
  const std::string bad("ok\xC3(\xFF", 5);
  // The byte 0xC3 opens a two-byte sequence that "(" does not continue, and 0xFF never occurs in
  // UTF-8.
  const auto l = plain(ts, bad);
  EXPECT_EQ(l.line_count(), 1u);
  EXPECT_GT(l.width(), vt::text_width_with(ts, "ok", 16.0f));
}

TEST(Typesetter, WeightAndWidthPickInstalledFaces) {
  vt::Typesetter ts;
  const auto lay = [&](std::optional<std::string> family, float weight, float width) {
    return ts.layout_inner("Weight and width", 16.0f, std::nullopt, vt::TextAlign::Start, 1.2f,
                           false, family, weight, false, false, 0.0f, 0.0f, false, "", "", width);
  };
  const auto regular = lay(std::nullopt, 400.0f, 100.0f);
  const auto bold = lay(std::nullopt, 700.0f, 100.0f);
  const auto* bold_run = all_runs(bold)[0];
  // Which bold is available depends on the machine. Widths are compared only in the other branch,
  // where a real bold face has its own advances.
  if (blob_data(*bold_run) == vt::embedded_inter().bytes.data()) {
    EXPECT_TRUE(bold_run->synthetic_bold) << "no bold Inter installed: the regular face stands in";
  } else {
    EXPECT_FALSE(bold_run->synthetic_bold);
    EXPECT_GT(bold.width(), regular.width());
  }
  // The skip comes after the weight checks, so those count even on machines without the condensed
  // font.
  if (!ts.hay_familia("DejaVu Sans Condensed")) GTEST_SKIP() << "no condensed DejaVu installed";
  const auto normal = lay("DejaVu Sans", 400.0f, 100.0f);
  // The family name stays the same; only the width argument, 75 against the normal 100, selects
  // the narrower face.
  const auto condensed = lay("DejaVu Sans", 400.0f, 75.0f);
  EXPECT_LT(condensed.width(), normal.width());
}
