// The counting kernels against plain byte-at-a-time answers, on pieces long enough for the vector
// paths and on their edges.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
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

// Bytes weighted towards the ones the kernels look at: breaks, the leads and continuation bytes of
// NEL, LS and PS, and other leads, so that pairs and three-byte breaks fall on every block edge.
std::string random_scan_bytes(std::mt19937_64& rng, std::size_t n) {
  static const unsigned char kInteresting[] = {'\n', '\r', 0x0B, 0x0C, 0x85, 0xC2, 0xE2, 0x80, 0xA8, 0xA9,
                                               0xC3, 0xF0, 0x9F, 0xBF, 0xFF, 0x00, 'a'};
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng() % 3 == 0 ? static_cast<unsigned char>(rng()) : kInteresting[rng() % std::size(kInteresting)]);
  return s;
}

constexpr scan::Width kWidths[] = {scan::Width::bytes, scan::Width::x16, scan::Width::x32, scan::Width::x64};

// Every width of the copying count against a plain byte-by-byte count, on any bytes (valid or
// not) of every length around the vector widths and a leaf's; nothing outside the target changes.
TEST(Utf8Scan, CopyCountOfEveryWidthAgreesWithByteByByte) {
  std::mt19937_64 rng(2024);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 140; ++n) lengths.push_back(n);
  for (std::size_t n : {191u, 192u, 193u, 255u, 256u, 257u, 1000u, 1015u, 1016u}) lengths.push_back(n);
  int widths_run = 0;
  for (const scan::Width w : kWidths) {
    if (!scan::width_available(w)) continue;
    ++widths_run;
    for (const std::size_t n : lengths) {
      for (int round = 0; round < 40; ++round) {
        const std::string src = round % 4 == 3 ? [&] {
          // Valid text made of whole characters, cut to n bytes.
          std::string t;
          while (t.size() < n) t += kPieces[rng() % 19];
          return t.substr(0, n);
        }()
                                               : random_scan_bytes(rng, n);
        const auto* p = reinterpret_cast<const unsigned char*>(src.data());
        scan::PieceCounts want;
        want.bytes = n;
        for (std::size_t i = 0; i < n; ++i) {
          want.chars += (p[i] & 0xC0) != 0x80;
          want.breaks += scan::is_break_end(p, i, n);
          want.lfs += p[i] == '\n';
        }
        // The target sits between guard bytes, at an odd offset so no store is aligned by luck.
        std::string room(n + 67, '\x5A');
        const scan::PieceCounts got = scan::copy_count_with(w, room.data() + 33, src.data(), n);
        const std::string where =
            "width " + std::to_string(static_cast<int>(w)) + ", " + std::to_string(n) + " bytes, round " + std::to_string(round);
        ASSERT_EQ(got, want) << where;
        ASSERT_EQ(room.substr(33, n), src) << where;
        ASSERT_EQ(room.substr(0, 33), std::string(33, '\x5A')) << where;
        ASSERT_EQ(room.substr(33 + n), std::string(34, '\x5A')) << where;
      }
    }
  }
  EXPECT_GE(widths_run, 1);
  // The default picks one of the widths and so agrees with them.
  const std::string text = "a\r\nb\r\u2028\u0085\n\v\f€😀 ";
  std::string out(text.size(), '\0');
  EXPECT_EQ(scan::copy_count(out.data(), text.data(), text.size()),
            scan::copy_count_with(scan::Width::bytes, out.data(), text.data(), text.size()));
}

// Pieces that start right after, or end right before, a page that cannot be read: no width may
// touch a byte outside the piece (a fault would stop the test).
TEST(Utf8Scan, NoWidthReadsOutsideThePiece) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* map = static_cast<char*>(::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(::mprotect(map, page, PROT_NONE), 0);
  ASSERT_EQ(::mprotect(map + 2 * page, page, PROT_NONE), 0);
  char* const first = map + page;  // the readable page
  std::mt19937_64 rng(5150);
  std::string out(page, '\0');
  for (const scan::Width w : kWidths) {
    if (!scan::width_available(w)) continue;
    for (std::size_t n = 0; n <= 300; ++n) {
      const std::string bytes = random_scan_bytes(rng, n);
      for (char* src : {first, first + page - n}) {
        std::memcpy(src, bytes.data(), n);
        const scan::PieceCounts got = scan::copy_count_with(w, out.data(), src, n);
        ASSERT_EQ(got, scan::copy_count_with(scan::Width::bytes, out.data(), bytes.data(), n)) << n;
        ASSERT_EQ(scan::valid_utf8_with(w, std::string_view(src, n)), base::is_valid_utf8(bytes)) << n;
      }
    }
  }
  // The same for the target: a piece copied to the very end of the writable page.
  for (const scan::Width w : kWidths) {
    if (!scan::width_available(w)) continue;
    for (std::size_t n = 0; n <= 300; ++n) {
      const std::string bytes = random_scan_bytes(rng, n);
      scan::copy_count_with(w, first + page - n, bytes.data(), n);
      ASSERT_EQ(std::string(first + page - n, n), bytes) << n;
      scan::copy_count_with(w, first, bytes.data(), n);
      ASSERT_EQ(std::string(first, n), bytes) << n;
    }
  }
  ::munmap(map, 3 * page);
}

// Every width of the validity check against base's, with one fault put at every offset around the
// block edges of a valid run, and on random bytes.
TEST(Utf8Scan, ValidityOfEveryWidthAgreesWithBase) {
  static const char* const kFaults[] = {"\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80",
                                        "\xC0\x80", "\xF4\x90\x80\x80", "\xFF", "\xE0\x80\x80", "\xC3\xC3"};
  std::mt19937_64 rng(77);
  for (const scan::Width w : kWidths) {
    if (!scan::width_available(w)) continue;
    std::vector<std::string> texts;
    for (std::size_t len : {60u, 64u, 70u, 96u, 130u, 200u, 260u}) {
      std::string t;
      while (t.size() < len) t += kPieces[rng() % 4];  // a, é, €, 😀: all valid
      texts.push_back(t);
    }
    // Plain ASCII, where a vector check passes whole blocks by: a sequence cut short just before
    // one must still be seen.
    texts.emplace_back(64, 'a');
    texts.emplace_back(130, 'a');
    texts.emplace_back(260, 'a');
    for (const std::string& base_text : texts) {
      for (std::size_t at = 0; at <= base_text.size(); ++at) {
        if (at < base_text.size() && (static_cast<unsigned char>(base_text[at]) & 0xC0) == 0x80) continue;
        for (const char* f : kFaults) {
          std::string s = base_text;
          s.insert(at, f);
          ASSERT_EQ(scan::valid_utf8_with(w, s), base::is_valid_utf8(s))
              << "width " << static_cast<int>(w) << ", fault at " << at << " of " << s.size();
        }
        ASSERT_TRUE(scan::valid_utf8_with(w, base_text));
      }
    }
    for (int round = 0; round < 4000; ++round) {
      const std::string s = random_scan_bytes(rng, rng() % 300);
      ASSERT_EQ(scan::valid_utf8_with(w, s), base::is_valid_utf8(s)) << "width " << static_cast<int>(w);
    }
  }
}

}  // namespace
