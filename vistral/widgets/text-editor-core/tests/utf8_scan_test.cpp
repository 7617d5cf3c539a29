// The counting kernels against plain byte-at-a-time answers, on pieces long enough for the vector
// paths and on their edges.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "utf8_scan.hpp"

namespace {

namespace scan = vistral_widget_text_editor_core::detail;

// Valid and broken sequences: truncated, overlong, surrogate, past U+10FFFF, stray continuation.
const char* const kPieces[] = {"a",      "é",        "€",           "😀",     "\x80", "\xc3",    "\xe2\x82",
                               "\xf0\x9f\x98", "\xed\xa0\x80", "\xc0\x80", "\xf4\x90\x80\x80", "\xff", "bcdefgh",
                               "\xe0\x80\x80", "\r\n", "\u2028", "\u0085", "\n", "\r"};

TEST(Utf8Scan, ValidityAgreesWithBase) {
  std::mt19937_64 rng(42);
  for (int it = 0; it < 20000; ++it) {
    std::string s;
    const int len = static_cast<int>(rng() % 60);
    for (int k = 0; k < len; ++k) {
      // Mostly valid text, so that a single fault sits somewhere inside a long valid run.
      std::size_t j = rng() % 19;
      if (rng() % 8 != 0) j = rng() % 4 == 0 ? 12 : rng() % 4;
      s += kPieces[j];
    }
    ASSERT_EQ(scan::valid_utf8(s), base::is_valid_utf8(s)) << "case " << it << " of " << s.size() << " bytes";
  }
}

TEST(Utf8Scan, CountsAgreeWithByteByByte) {
  std::mt19937_64 rng(7);
  for (int it = 0; it < 3000; ++it) {
    std::string s;
    const int len = static_cast<int>(rng() % 80);
    for (int k = 0; k < len; ++k) {
      const char* p = kPieces[rng() % 19];
      if (base::is_valid_utf8(p)) s += p;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t chars = 0, breaks = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      chars += (p[i] & 0xC0) != 0x80;
      breaks += scan::is_break_end(p, i, s.size());
    }
    const scan::Counts c = scan::count(s);
    ASSERT_EQ(c.chars, chars);
    ASSERT_EQ(c.breaks, breaks);
    // Every character's place and every break's place.
    std::size_t seen_chars = 0, seen_breaks = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || (p[i] & 0xC0) != 0x80) {
        const scan::CharPlace cp = scan::char_place(s.data(), s.size(), seen_chars);
        ASSERT_EQ(cp.byte, i);
        ASSERT_EQ(cp.breaks, seen_breaks);
        ASSERT_EQ(scan::byte_of_char(s.data(), s.size(), seen_chars), i);
        ++seen_chars;
      }
      if (i < s.size() && scan::is_break_end(p, i, s.size())) {
        ++seen_breaks;
        const scan::BreakPlace bp = scan::break_place(s.data(), s.size(), seen_breaks);
        ASSERT_EQ(bp.byte, i + 1);
        ASSERT_EQ(bp.chars, scan::count_chars(s.data(), i + 1));
        ASSERT_EQ(scan::after_break(s.data(), s.size(), seen_breaks), i + 1);
      }
    }
  }
}

// The end of the line from every line start, against a byte-at-a-time walk; lines are long enough
// now and then for the vector path.
TEST(Utf8Scan, LineEndAgreesWithByteByByte) {
  std::mt19937_64 rng(11);
  for (int it = 0; it < 3000; ++it) {
    std::string s;
    const int len = static_cast<int>(rng() % 80);
    for (int k = 0; k < len; ++k) {
      const char* p = kPieces[rng() % 4 == 0 ? rng() % 19 : 12];
      if (base::is_valid_utf8(p)) s += p;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::vector<std::size_t> want_lens;
    std::size_t run = 7;  // characters carried in from an earlier piece
    for (std::size_t i = 0; i < s.size(); ++i) {
      run += (p[i] & 0xC0) != 0x80;
      if (scan::is_break_end(p, i, s.size())) {
        want_lens.push_back(p[i] == '\n' ? run - 1 : run);
        run = 0;
      }
    }
    std::vector<std::size_t> lens;
    std::size_t carried = 7;
    scan::line_lengths(s.data(), s.size(), carried, lens);
    ASSERT_EQ(lens, want_lens) << "case " << it;
    ASSERT_EQ(carried, run) << "case " << it;
    for (std::size_t from = 0; from <= s.size(); ++from) {
      if (from > 0 && !scan::is_break_end(p, from - 1, s.size())) continue;
      scan::LineEnd want;
      for (std::size_t i = from; i < s.size(); ++i) {
        want.chars += (p[i] & 0xC0) != 0x80;
        if (scan::is_break_end(p, i, s.size())) {
          want.found = true;
          want.byte = i + 1;
          want.ends_lf = p[i] == '\n';
          want.break_chars = p[i] == '\n' && i > from && p[i - 1] == '\r' ? 2 : 1;
          break;
        }
      }
      if (!want.found) want.byte = s.size();
      const scan::LineEnd got = scan::line_end_from(s.data(), s.size(), from);
      ASSERT_EQ(got.found, want.found) << "case " << it << " from " << from;
      ASSERT_EQ(got.byte, want.byte) << "case " << it << " from " << from;
      ASSERT_EQ(got.chars, want.chars) << "case " << it << " from " << from;
      ASSERT_EQ(got.break_chars, want.break_chars) << "case " << it << " from " << from;
      ASSERT_EQ(got.ends_lf, want.ends_lf) << "case " << it << " from " << from;
    }
  }
}

}  // namespace
