/*
 * Counts, finds and checks things in UTF-8 bytes. A character is counted at its first byte and a
 * line break at its last, with CR LF as one break. Forward searches for breaks take two bytes
 * singly, then blocks of 16, then the rest singly, because a block also reads two bytes before
 * itself and one after. Copying counts look only backwards and need nothing past the piece.
 * Validation checks whole vector blocks and leaves the tail to a byte-wise check; it and the
 * copying choose their width at run time.
 */
#include "utf8_scan.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
// Without this macro the block loops vanish and the byte loops after them do the whole work,
// starting from the same index. Both forms must therefore give the same results.
#define TEXT_CORE_SSE2 1
#endif

namespace vistral_widget_text_editor_core::detail {
namespace {

// Plain char may be signed, and then a byte such as 0xC3 would be negative and comparisons with
// 0x80 or 0xC0 would go wrong.
inline const unsigned char* u8(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

#if TEXT_CORE_SSE2
inline __m128i splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i set when byte i of the block is not a continuation byte (0x80..0xBF are -128..-65 signed).
inline unsigned lead_mask(const unsigned char* q) {
  // The compare is signed: 0x80..0xBF lie at or below -65, while ASCII is 0 or more and 0xC0..0xFF
  // are -64..-1, so one comparison separates both kinds from continuation bytes.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(load(q), splat(-65))));
}

// Bit i set when byte i of the block ends a break; reads q[-2] .. q[16].
inline unsigned break_mask(const unsigned char* q) {
  // The caller must have two readable bytes before the block and one after it, which is why the
  // loops start at index 2 and run while i + 16 < n.
  const __m128i a = load(q);
  const __m128i next = load(q + 1);
  const __m128i prev = load(q - 1);
  const __m128i prev2 = load(q - 2);
  // The subtraction wraps, so one unsigned test for at most 2 finds 0x0A, 0x0B and 0x0C: a tab,
  // 0x09, becomes 0xFF and fails.
  const __m128i t = _mm_sub_epi8(a, splat(0x0A));
  const __m128i lf_vt_ff = _mm_cmpeq_epi8(_mm_min_epu8(t, splat(2)), t);
  // A CR counts only if no LF follows; otherwise the LF ends the pair. This is what makes the byte
  // after the block necessary.
  const __m128i cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, splat(0x0A)), _mm_cmpeq_epi8(a, splat(0x0D)));
  const __m128i nel = _mm_and_si128(_mm_cmpeq_epi8(a, splat(0x85)), _mm_cmpeq_epi8(prev, splat(0xC2)));
  // Clearing the lowest bit turns 0xA9 into 0xA8, so one compare covers the last byte of both E2
  // 80 A8 and E2 80 A9.
  const __m128i ls_ps = _mm_and_si128(
      _mm_cmpeq_epi8(_mm_and_si128(a, splat(0xFE)), splat(0xA8)),
      _mm_and_si128(_mm_cmpeq_epi8(prev, splat(0x80)), _mm_cmpeq_epi8(prev2, splat(0xE2))));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(lf_vt_ff, cr), _mm_or_si128(nel, ls_ps))));
}

inline bool all_ascii(const unsigned char* q) { return _mm_movemask_epi8(load(q)) == 0; }
#endif

// Bits set in a 16-bit mask, without relying on the POPCNT instruction (not in baseline x86-64).
constexpr struct PopTable {
  unsigned char v[256];
  constexpr PopTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<unsigned char>((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) +
                                                                     ((i >> 3) & 1) + ((i >> 4) & 1) + ((i >> 5) & 1) +
                                                                     ((i >> 6) & 1) + ((i >> 7) & 1));
  }
} kPop;
// The table holds counts for one byte, so the mask is looked up in two halves. Bits above the 16th
// are ignored.
inline std::size_t pop16(unsigned m) { return kPop.v[m & 0xFF] + kPop.v[(m >> 8) & 0xFF]; }

// Index of the j-th set bit (j from 0) of m.
inline unsigned nth_bit(unsigned m, std::size_t j) {
  while (j-- > 0) m &= m - 1;
  // j must be less than the number of set bits, since the builtin is undefined for zero. For m =
  // 0b10110 and j = 1 the loop clears bit 1, and the lowest bit left is 2.
  return static_cast<unsigned>(__builtin_ctz(m));
}

}  // namespace

// Counts the bytes before `end`, while `limit` says how far the text may be read. With `end`
// between a CR and its LF, the CR can still be seen as half of a pair and is not counted as a
// break.
Counts count(const char* s, std::size_t end, std::size_t limit) {
  const unsigned char* p = u8(s);
  Counts c;
  c.bytes = end;
  std::size_t i = 0;
  auto scalar = [&](std::size_t k) {
    c.chars += (p[k] & 0xC0) != 0x80;
    c.breaks += is_break_end(p, k, limit);
  };
  // The block loop loads from q - 2, so the first two bytes are done singly.
  for (; i < end && i < 2; ++i) scalar(i);
#if TEXT_CORE_SSE2
  // Per-byte counters (each compare gives -1 where it holds), folded into 64-bit sums before any
  // lane can reach 255.
  while (i + 16 <= end && i + 16 < limit) {
    __m128i lead = _mm_setzero_si128(), brk = _mm_setzero_si128();
    // Each round adds at most 1 to a byte lane. After 255 rounds, or 4080 bytes, a lane can hold
    // 255; one more round could wrap it to 0.
    for (int r = 0; r < 255 && i + 16 <= end && i + 16 < limit; ++r, i += 16) {
      const unsigned char* q = p + i;
      const __m128i a = load(q);
      lead = _mm_sub_epi8(lead, _mm_cmpgt_epi8(a, splat(-65)));
      const __m128i next = load(q + 1);
      const __m128i prev = load(q - 1);
      const __m128i t = _mm_sub_epi8(a, splat(0x0A));
      const __m128i lf_vt_ff = _mm_cmpeq_epi8(_mm_min_epu8(t, splat(2)), t);
      const __m128i cr =
          _mm_andnot_si128(_mm_cmpeq_epi8(next, splat(0x0A)), _mm_cmpeq_epi8(a, splat(0x0D)));
      const __m128i nel = _mm_and_si128(_mm_cmpeq_epi8(a, splat(0x85)), _mm_cmpeq_epi8(prev, splat(0xC2)));
      const __m128i ls_ps = _mm_and_si128(
          _mm_cmpeq_epi8(_mm_and_si128(a, splat(0xFE)), splat(0xA8)),
          _mm_and_si128(_mm_cmpeq_epi8(prev, splat(0x80)), _mm_cmpeq_epi8(load(q - 2), splat(0xE2))));
      brk = _mm_sub_epi8(brk, _mm_or_si128(_mm_or_si128(lf_vt_ff, cr), _mm_or_si128(nel, ls_ps)));
    }
    const __m128i zero = _mm_setzero_si128();
    // The sum of absolute differences against zero adds eight byte lanes into each 64-bit half,
    // and the two halves are then added together.
    const __m128i sl = _mm_sad_epu8(lead, zero), sb = _mm_sad_epu8(brk, zero);
    c.chars += static_cast<std::size_t>(_mm_cvtsi128_si64(sl)) +
               static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sl, sl)));
    c.breaks += static_cast<std::size_t>(_mm_cvtsi128_si64(sb)) +
                static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sb, sb)));
  }
#endif
  for (; i < end; ++i) scalar(i);
  return c;
}

std::size_t count_lf(const char* s, std::size_t n) {
  const unsigned char* p = u8(s);
  std::size_t lfs = 0, i = 0;
#if TEXT_CORE_SSE2
  // Only the byte itself matters here, so blocks can start at 0 and the last one may end exactly
  // at n, unlike in the searches for breaks.
  for (; i + 16 <= n; i += 16)
    lfs += pop16(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(p + i), splat(0x0A)))));
#endif
  for (; i < n; ++i) lfs += p[i] == 0x0A;
  return lfs;
}

std::size_t count_chars(const char* s, std::size_t n) {
  const unsigned char* p = u8(s);
  std::size_t chars = 0, i = 0;
#if TEXT_CORE_SSE2
  for (; i + 16 <= n; i += 16) chars += pop16((lead_mask(p + i)));
#endif
  for (; i < n; ++i) chars += (p[i] & 0xC0) != 0x80;
  return chars;
}

// Gives the byte offset of character c, counted from 0, or n when there are not that many. In the
// bytes 61 C3 A9 62 character 2 is at offset 3.
std::size_t byte_of_char(const char* s, std::size_t n, std::size_t c) {
  const unsigned char* p = u8(s);
  std::size_t i = 0;
#if TEXT_CORE_SSE2
  for (; i + 16 <= n; i += 16) {
    const unsigned m = lead_mask(p + i);
    const auto k = pop16((m));
    // With c equal to k the character lies in a later block: c becomes 0 and the search goes on to
    // the next lead byte, past continuation bytes that still belong to the character before.
    if (c < k) return i + nth_bit(m, c);
    c -= k;
  }
#endif
  for (; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      if (c == 0) return i;
      --c;
    }
  }
  return n;
}

// k counts from 1 and must not be 0, since it is decremented before the test and would wrap. The
// result is the byte just after the k-th break, or n when there are fewer breaks.
std::size_t after_break(const char* s, std::size_t n, std::size_t k) {
  const unsigned char* p = u8(s);
  std::size_t i = 0;
  for (; i < n && i < 2; ++i)
    if (is_break_end(p, i, n) && --k == 0) return i + 1;
#if TEXT_CORE_SSE2
  for (; i + 16 < n; i += 16) {
    const unsigned m = break_mask(p + i);
    const auto b = pop16((m));
    if (k <= b) return i + nth_bit(m, k - 1) + 1;
    k -= b;
  }
#endif
  for (; i < n; ++i)
    if (is_break_end(p, i, n) && --k == 0) return i + 1;
  return n;
}

// Gives the byte offset of character c and the number of breaks that end before it. In `a`, LF,
// `b`, character 1 is the LF itself and gives byte 1 with 0 breaks; character 2 gives byte 2 with
// 1 break.
CharPlace char_place(const char* s, std::size_t n, std::size_t c) {
  const unsigned char* p = u8(s);
  CharPlace r;
  std::size_t i = 0;
  auto scalar = [&](std::size_t k) {
    // The target is tested before its byte is counted as a break, so a break character that is
    // itself the target is left out.
    if ((p[k] & 0xC0) != 0x80) {
      if (c == 0) return true;
      --c;
    }
    r.breaks += is_break_end(p, k, n);
    return false;
  };
  for (; i < n && i < 2; ++i)
    if (scalar(i)) return {i, r.breaks};
#if TEXT_CORE_SSE2
  for (; i + 16 < n; i += 16) {
    const unsigned lead = lead_mask(p + i);
    const unsigned brk = break_mask(p + i);
    const auto k = pop16((lead));
    if (c < k) {
      const unsigned bit = nth_bit(lead, c);
      // Keeps only the bits below the target, in line with the order in the byte-wise step: for
      // bit 5 the mask is 0x1F.
      r.breaks += pop16((brk & ((1u << bit) - 1u)));
      return {i + bit, r.breaks};
    }
    c -= k;
    r.breaks += pop16((brk));
  }
#endif
  for (; i < n; ++i)
    if (scalar(i)) return {i, r.breaks};
  return {n, r.breaks};
}

// Finds the byte after the k-th break, with k from 1, and the number of characters up to there,
// the break included. For `a`, CR, LF, `b` and k = 1 both are 3. With too few breaks it returns n
// and the count of the whole text.
BreakPlace break_place(const char* s, std::size_t n, std::size_t k) {
  const unsigned char* p = u8(s);
  std::size_t chars = 0, i = 0;
  for (; i < n && i < 2; ++i) {
    chars += (p[i] & 0xC0) != 0x80;
    if (is_break_end(p, i, n) && --k == 0) return {i + 1, chars};
  }
#if TEXT_CORE_SSE2
  for (; i + 16 < n; i += 16) {
    const unsigned brk = break_mask(p + i);
    const unsigned lead = lead_mask(p + i);
    const auto b = pop16((brk));
    if (k <= b) {
      const unsigned bit = nth_bit(brk, k - 1);
      const unsigned upto = bit == 15 ? 0xFFFFu : ((1u << (bit + 1)) - 1u);
      return {i + bit + 1, chars + pop16((lead & upto))};
    }
    k -= b;
    chars += pop16((lead));
  }
#endif
  for (; i < n; ++i) {
    chars += (p[i] & 0xC0) != 0x80;
    if (is_break_end(p, i, n) && --k == 0) return {i + 1, chars};
  }
  return {n, chars};
}

// Walks back from b - 1 and gives the byte after the nearest break, or the largest size_t when
// there is none, which callers must test before using it as an offset. Passing n rather than b as
// the limit lets a CR just before b see an LF at b, so the pair is not split.
std::size_t line_start_before(const char* s, std::size_t n, std::size_t b) {
  const unsigned char* p = u8(s);
  for (std::size_t i = b; i-- > 0;)
    if (is_break_end(p, i, n)) return i + 1;
  return static_cast<std::size_t>(-1);
}

// Appends one length for each break found. `len` is carried in and out: it holds the characters of
// the line still open, so a text can be handed over in pieces if the caller starts it at 0 and
// keeps it between calls. Characters after the last break are left in it, not appended.
void line_lengths(const char* s, std::size_t n, std::size_t& len, std::vector<std::size_t>& out) {
  const unsigned char* p = u8(s);
  auto scalar = [&](std::size_t i) {
    len += (p[i] & 0xC0) != 0x80;
    if (is_break_end(p, i, n)) {
      // Only a final LF is left out of the length; other break characters stay in. `ab` with LF
      // gives 2, and `ab` with CR LF gives 3 because the CR is still counted.
      out.push_back(p[i] == 0x0A ? len - 1 : len);
      len = 0;
    }
  };
  std::size_t i = 0;
  for (; i < n && i < 2; ++i) scalar(i);
#if TEXT_CORE_SSE2
  for (; i + 16 < n; i += 16) {
    unsigned brk = break_mask(p + i);
    const unsigned lead = lead_mask(p + i);
    unsigned done = 0;  // bits of the block already counted
    while (brk != 0) {
      const auto bit = static_cast<unsigned>(__builtin_ctz(brk));
      const unsigned upto = bit == 15 ? 0xFFFFu : ((1u << (bit + 1)) - 1u);
      // `done` removes the characters that went to earlier lines of this block. With breaks at
      // bits 3 and 9 the second round counts bits 4 to 9 only.
      len += pop16(lead & upto & ~done);
      out.push_back(p[i + bit] == 0x0A ? len - 1 : len);
      len = 0;
      done = upto;
      brk &= brk - 1;
    }
    // What follows the last break of the block opens the next line; with no break in the block
    // `done` is 0 and the whole block is added.
    len += pop16(lead & ~done & 0xFFFFu);
  }
#endif
  for (; i < n; ++i) scalar(i);
}

LineEnd line_end_from(const char* s, std::size_t n, std::size_t from) {
  const unsigned char* p = u8(s);
  LineEnd r;
  auto end_at = [&](std::size_t i) {
    r.found = true;
    r.byte = i + 1;
    r.ends_lf = p[i] == 0x0A;
    // The pair counts as two characters only when its CR lies within the scanned range. If `from`
    // points at the LF of a CR LF, the break is one character long, and the byte before `from` is
    // not looked at.
    r.break_chars = (p[i] == 0x0A && i > from && p[i - 1] == 0x0D) ? 2 : 1;
    return r;
  };
  std::size_t i = from;
  // When `from` is 0 or 1 this brings the index up to 2 for break_mask; from 2 on it does nothing.
  for (; i < n && i < 2; ++i) {
    r.chars += (p[i] & 0xC0) != 0x80;
    if (is_break_end(p, i, n)) return end_at(i);
  }
#if TEXT_CORE_SSE2
  for (; i + 16 < n; i += 16) {
    const unsigned brk = break_mask(p + i);
    const unsigned lead = lead_mask(p + i);
    if (brk != 0) {
      const auto bit = static_cast<unsigned>(__builtin_ctz(brk));
      const unsigned upto = bit == 15 ? 0xFFFFu : ((1u << (bit + 1)) - 1u);
      r.chars += pop16(lead & upto);
      return end_at(i + bit);
    }
    r.chars += pop16(lead);
  }
#endif
  for (; i < n; ++i) {
    r.chars += (p[i] & 0xC0) != 0x80;
    if (is_break_end(p, i, n)) return end_at(i);
  }
  // Reached when no break was found: the text's end is given as the position, and `chars` holds
  // everything from `from` on.
  r.byte = n;
  return r;
}

namespace {

// `i` must be at the start of a character, because a continuation byte there is taken as a fault.
// The vector versions keep to this by resuming at a lead byte or after a complete character.
bool valid_utf8_scalar(const unsigned char* p, std::size_t n, std::size_t i) {
  while (i < n) {
#if TEXT_CORE_SSE2
    if (i + 16 <= n && all_ascii(p + i)) {
      i += 16;
      continue;
    }
#endif
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    // The range of the second byte is narrowed for four lead bytes: after E0 and F0 lower values
    // would be overlong forms, after ED higher ones would be surrogates, and after F4 higher ones
    // would pass U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end is a fault: E2 82 at the end of the text has need = 2 but only
    // one byte after the lead.
    if (i + need >= n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= need; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += need + 1;
  }
  return true;
}

#if TEXT_CORE_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define TEXT_CORE_SSSE3 1
// Table-lookup validation (Keiser and Lemire, "Validating UTF-8 in less than one instruction per
// byte"): every byte pair is classified by the high nibble of the first byte, its low nibble and
// the high nibble of the second; a fault shows as a bit set in all three lookups. The tables are
// the same for the 16- and the 32-byte forms (the wider one repeats them in both halves).
constexpr char TOO_SHORT = 1 << 0, TOO_LONG = 1 << 1, OVERLONG_3 = 1 << 2, TOO_LARGE = 1 << 3, SURROGATE = 1 << 4,
               OVERLONG_2 = 1 << 5, TOO_LARGE_1000 = 1 << 6, OVERLONG_4 = 1 << 6;
constexpr char TWO_CONTS = static_cast<char>(1 << 7);
// These three faults do not depend on the low nibble of the first byte, so each entry of kT1Low
// carries them and that lookup never cancels them.
constexpr char CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;
// Worked pair ED A0: nibble E allows TOO_SHORT, OVERLONG_3 or SURROGATE, nibble D of kT1Low keeps
// SURROGATE among these, and nibble A of kT2High has it too, so that bit survives the three-way
// AND. For ED 9F the last table has no SURROGATE bit, and nothing is left.
constexpr char kT1High[16] = {TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
                              TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
                              TOO_SHORT | OVERLONG_3 | SURROGATE,
                              TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4};
constexpr char kT1Low[16] = {CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
                             CARRY | TOO_LARGE, CARRY | TOO_LARGE | TOO_LARGE_1000,
                             CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
                             CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
                             CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
                             CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,
                             CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000};
constexpr char kT2High[16] = {TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                              TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
                              TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
                              TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
                              TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT,
                              TOO_SHORT, TOO_SHORT};

// The vector loop checks whole blocks; the last sequence that starts before `i` may run past it,
// so the byte-wise check starts again at its lead byte.
std::size_t back_to_lead(const unsigned char* p, std::size_t i) {
  // Steps back over at most four bytes. If a block ends with E2 82 and AC comes after it, i = 64
  // gives 62. After an ASCII byte, or when four continuation bytes are found in a row, i itself is
  // returned. A complete last sequence is merely checked twice.
  std::size_t b = i;
  for (int k = 0; k < 4 && b > 0; ++k) {
    --b;
    if ((p[b] & 0xC0) != 0x80) break;
  }
  return b < i && p[b] >= 0xC0 ? b : i;
}

// Sets `ok` for the whole blocks and returns where the byte-wise check must resume. `ok` alone is
// not a verdict: a sequence left open at the end of the last block is not in `error` and shows
// only in that second check.
__attribute__((target("ssse3"))) std::size_t valid_prefix_ssse3(const unsigned char* p, std::size_t n, bool& ok) {
  const __m128i t1_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kT1High));
  const __m128i t1_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kT1Low));
  const __m128i t2_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kT2High));
  const __m128i nib = _mm_set1_epi8(0x0F);
  // The last bytes of a block may not start a sequence that the block cannot finish.
  const __m128i incomplete_max =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                    static_cast<char>(0xDF), static_cast<char>(0xBF));
  __m128i prev = _mm_setzero_si128(), error = _mm_setzero_si128(), prev_incomplete = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(in) == 0) {
      // An ASCII block can be wrong only if the block before it left a sequence open.
      // prev_incomplete needs no update: it is either zero already, or has just been recorded as
      // an error.
      error = _mm_or_si128(error, prev_incomplete);
    } else {
      const __m128i prev1 = _mm_alignr_epi8(in, prev, 15);
      // There is no shift for single bytes, so the 16-bit shift drags in bits from the
      // neighbouring byte, and the nibble mask removes them.
      const __m128i b1h = _mm_shuffle_epi8(t1_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), nib));
      const __m128i b1l = _mm_shuffle_epi8(t1_low, _mm_and_si128(prev1, nib));
      const __m128i b2h = _mm_shuffle_epi8(t2_high, _mm_and_si128(_mm_srli_epi16(in, 4), nib));
      const __m128i sc = _mm_and_si128(_mm_and_si128(b1h, b1l), b2h);
      const __m128i prev2 = _mm_alignr_epi8(in, prev, 14);
      const __m128i prev3 = _mm_alignr_epi8(in, prev, 13);
      // The subtraction stops at zero, so the top bit is set only where the byte two back is at
      // least 0xE0, or, in the next line, the byte three back is at least 0xF0. In those places a
      // continuation byte must follow another one.
      const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      const __m128i must23 = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
      // TWO_CONTS is the same 0x80 bit as must23, so the XOR cancels it where two continuation
      // bytes in a row are due and leaves a fault where they are missing or unexpected. In E2 82
      // AC both bits are set at AC and give zero.
      error = _mm_or_si128(error, _mm_xor_si128(must23, sc));
      // Nonzero if the last byte is at least 0xC0, the one before at least 0xE0, or the third from
      // the end at least 0xF0: leads whose sequence must go on in the next block.
      prev_incomplete = _mm_subs_epu8(in, incomplete_max);
    }
    prev = in;
  }
  ok = _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
  return back_to_lead(p, i);
}

// The bytes of `in` shifted up by N, the last N of `prev` coming in below.
template <int N>
__attribute__((target("avx2"))) inline __m256i before(__m256i in, __m256i prev) {
  // The byte shift works within each 128-bit lane, so the permute first builds the upper half of
  // `prev` followed by the lower half of `in`. With N = 1, byte 0 is then byte 31 of `prev` and
  // byte 16 is byte 15 of `in`.
  return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(prev, in, 0x21), 16 - N);
}

__attribute__((target("avx2"))) std::size_t valid_prefix_avx2(const unsigned char* p, std::size_t n, bool& ok) {
  const __m256i t1_high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kT1High)));
  const __m256i t1_low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kT1Low)));
  const __m256i t2_high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kT2High)));
  const __m256i nib = _mm256_set1_epi8(0x0F);
  const __m256i incomplete_max = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, static_cast<char>(0xEF), static_cast<char>(0xDF), static_cast<char>(0xBF));
  __m256i prev = _mm256_setzero_si256(), error = _mm256_setzero_si256(), prev_incomplete = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if (_mm256_movemask_epi8(in) == 0) {
      error = _mm256_or_si256(error, prev_incomplete);
    } else {
      const __m256i prev1 = before<1>(in, prev);
      const __m256i b1h = _mm256_shuffle_epi8(t1_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nib));
      const __m256i b1l = _mm256_shuffle_epi8(t1_low, _mm256_and_si256(prev1, nib));
      const __m256i b2h = _mm256_shuffle_epi8(t2_high, _mm256_and_si256(_mm256_srli_epi16(in, 4), nib));
      const __m256i sc = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
      const __m256i third = _mm256_subs_epu8(before<2>(in, prev), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      const __m256i fourth = _mm256_subs_epu8(before<3>(in, prev), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      const __m256i must23 =
          _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
      error = _mm256_or_si256(error, _mm256_xor_si256(must23, sc));
      prev_incomplete = _mm256_subs_epu8(in, incomplete_max);
    }
    prev = in;
  }
  ok = _mm256_testz_si256(error, error) != 0;
  return back_to_lead(p, i);
}

// Counting a piece on its own: a break ends at LF, VT, FF, CR, NEL's 0x85 and the last byte of
// LS/PS, less one for every LF right after a CR (the pair is one break, ending at the LF). Only
// bytes before each position are looked at, so a block needs nothing from beyond its end.
__attribute__((target("avx2"))) inline __m256i eq32(__m256i a, int b) {
  return _mm256_cmpeq_epi8(a, _mm256_set1_epi8(static_cast<char>(b)));
}
__attribute__((target("avx2,popcnt"))) inline std::size_t ones32(__m256i m, std::uint32_t keep) {
  return static_cast<std::size_t>(__builtin_popcount(static_cast<std::uint32_t>(_mm256_movemask_epi8(m)) & keep));
}

// One block `a` with the bytes one and two before each of its own in `p1` and `p2`.
__attribute__((target("avx2,popcnt"))) inline void count_block_avx2(PieceCounts& c, __m256i a, __m256i p1, __m256i p2,
                                                                   std::uint32_t keep) {
  const __m256i lead = _mm256_cmpgt_epi8(a, _mm256_set1_epi8(-65));
  const __m256i t = _mm256_sub_epi8(a, _mm256_set1_epi8(0x0A));
  const __m256i lf_vt_ff = _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(2)), t);
  const __m256i lf = eq32(a, 0x0A);
  // CR LF sets two break bits and one pair bit, which makes one break. A CR that ends a piece
  // counts at once, so `a` CR and LF `b` counted separately give 2 breaks where the joined text
  // has 1; whoever adds up pieces has to allow for that.
  const __m256i pair = _mm256_and_si256(lf, eq32(p1, 0x0D));
  const __m256i nel = _mm256_and_si256(eq32(a, 0x85), eq32(p1, 0xC2));
  const __m256i ls_ps = _mm256_and_si256(eq32(_mm256_and_si256(a, _mm256_set1_epi8(static_cast<char>(0xFE))), 0xA8),
                                         _mm256_and_si256(eq32(p1, 0x80), eq32(p2, 0xE2)));
  const __m256i brk = _mm256_or_si256(_mm256_or_si256(lf_vt_ff, eq32(a, 0x0D)), _mm256_or_si256(nel, ls_ps));
  c.chars += ones32(lead, keep);
  // Every pair bit is also a break bit (its LF), so the difference never goes below zero.
  c.breaks += ones32(brk, keep) - ones32(pair, keep);
  c.lfs += ones32(lf, keep);
}

__attribute__((target("avx2"))) inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Counting a piece on its own: a break ends at LF, VT, FF, CR, NEL's 0x85 and the last byte of
// LS/PS, less one for every LF right after a CR (the pair is one break, ending at the LF). Only
// bytes before each position are looked at, so a block needs nothing from beyond its end.
__attribute__((target("avx2,popcnt"))) PieceCounts copy_count_avx2(char* dst, const char* src, std::size_t n) {
  PieceCounts c;
  c.bytes = n;
  if (n < 64) {
    // A short piece goes through a zeroed room, its padding masked out of every count.
    alignas(32) char room[96] = {};
    std::memcpy(room + 32, src, n);
    std::memcpy(dst, src, n);
    // The 32 zero bytes in front let the loads one and two bytes back stay inside the room. For n
    // = 40 the second round has 8 bytes left and the mask 0xFF.
    for (std::size_t k = 0; k < n; k += 32) {
      const std::size_t left = n - k;
      count_block_avx2(c, load32(room + 32 + k), load32(room + 31 + k), load32(room + 30 + k),
                       left >= 32 ? ~0u : (1u << left) - 1u);
    }
    return c;
  }
  // The first block has nothing before it; the others read the bytes before them in place.
  {
    const __m256i a = load32(src);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), a);
    const __m256i zero = _mm256_setzero_si256();
    count_block_avx2(c, a, before<1>(a, zero), before<2>(a, zero), ~0u);
  }
  std::size_t i = 32;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = load32(src + i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
    count_block_avx2(c, a, load32(src + i - 1), load32(src + i - 2), ~0u);
  }
  if (i < n) {
    // The last block ends at n and overlaps bytes already counted, which the mask leaves out.
    const std::size_t at = n - 32;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), load32(src + at));
    // For n = 70 the loop stops at i = 64, the block starts at 38, and a shift by 26 keeps the top
    // 6 bits, bytes 64 to 69. Here n - i is 1 to 31, so the shift stays below 32.
    count_block_avx2(c, load32(src + at), load32(src + at - 1), load32(src + at - 2), ~0u << (32 - (n - i)));
  }
  return c;
}

// The 64-byte forms (AVX-512 with byte and word instructions): compares give bit masks directly,
// and masked loads and stores take a piece's last bytes without reading or writing past it.
#define TEXT_CORE_AVX512 "avx512f,avx512bw,popcnt"

__attribute__((target(TEXT_CORE_AVX512))) inline std::uint64_t eq64(__m512i a, int b) {
  return _mm512_cmpeq_epi8_mask(a, _mm512_set1_epi8(static_cast<char>(b)));
}
__attribute__((target(TEXT_CORE_AVX512))) inline std::size_t ones64(std::uint64_t m) {
  return static_cast<std::size_t>(__builtin_popcountll(m));
}

__attribute__((target(TEXT_CORE_AVX512))) PieceCounts copy_count_avx512(char* dst, const char* src, std::size_t n) {
  PieceCounts c;
  c.bytes = n;
  for (std::size_t i = 0; i < n; i += 64) {
    // A full block is a separate case because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t keep = n - i >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (n - i)) - 1;
    const __m512i a = _mm512_maskz_loadu_epi8(keep, src + i);
    _mm512_mask_storeu_epi8(dst + i, keep, a);
    // The bytes one and two before each; before the piece's start they are taken as zero (the
    // masked-off lanes are never read).
    const __m512i p1 = _mm512_maskz_loadu_epi8(i >= 1 ? keep : keep & ~std::uint64_t{1}, src + i - 1);
    const __m512i p2 = _mm512_maskz_loadu_epi8(i >= 2 ? keep : keep & ~std::uint64_t{3}, src + i - 2);
    const std::uint64_t lead = _mm512_cmpgt_epi8_mask(a, _mm512_set1_epi8(-65));
    const std::uint64_t lf_vt_ff =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(a, _mm512_set1_epi8(0x0A)), _mm512_set1_epi8(2));
    const std::uint64_t lf = eq64(a, 0x0A);
    const std::uint64_t pair = lf & eq64(p1, 0x0D);
    const std::uint64_t nel = eq64(a, 0x85) & eq64(p1, 0xC2);
    const std::uint64_t ls_ps = eq64(_mm512_and_si512(a, _mm512_set1_epi8(static_cast<char>(0xFE))), 0xA8) &
                                eq64(p1, 0x80) & eq64(p2, 0xE2);
    // The mask is needed although the missing bytes were loaded as zero: a zero byte is not a
    // continuation byte and would count as a character.
    c.chars += ones64(lead & keep);
    c.breaks += ones64((lf_vt_ff | eq64(a, 0x0D) | nel | ls_ps) & keep) - ones64(pair & keep);
    c.lfs += ones64(lf & keep);
  }
  return c;
}

// The bytes of `in` shifted up by N across the whole register, the last N of `prev` coming in.
template <int N>
__attribute__((target(TEXT_CORE_AVX512))) inline __m512i before64(__m512i in, __m512i prev) {
  // 64-bit elements: prev's last 128 bits, then in's first 384.
  const __m512i idx = _mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13);
  // As in the 32-byte form, the shift stays within 128-bit lanes, so the permute first lines up
  // each lane with the 128 bits that come before it.
  return _mm512_alignr_epi8(in, _mm512_permutex2var_epi64(prev, idx, in), 16 - N);
}

__attribute__((target(TEXT_CORE_AVX512))) std::size_t valid_prefix_avx512(const unsigned char* p, std::size_t n,
                                                                         bool& ok) {
  // Each table in all four 128-bit lanes (byte shuffles look up within a lane).
  alignas(64) char rep[3][64];
  for (int k = 0; k < 4; ++k) {
    std::memcpy(rep[0] + 16 * k, kT1High, 16);
    std::memcpy(rep[1] + 16 * k, kT1Low, 16);
    std::memcpy(rep[2] + 16 * k, kT2High, 16);
  }
  const __m512i t1_high = _mm512_load_si512(rep[0]);
  const __m512i t1_low = _mm512_load_si512(rep[1]);
  const __m512i t2_high = _mm512_load_si512(rep[2]);
  const __m512i nib = _mm512_set1_epi8(0x0F);
  alignas(64) static constexpr unsigned char kIncompleteMax[64] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};
  const __m512i incomplete_max = _mm512_load_si512(kIncompleteMax);
  __m512i prev = _mm512_setzero_si512(), error = _mm512_setzero_si512(), prev_incomplete = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i in = _mm512_loadu_si512(p + i);
    if (_mm512_movepi8_mask(in) == 0) {
      error = _mm512_or_si512(error, prev_incomplete);
    } else {
      const __m512i prev1 = before64<1>(in, prev);
      const __m512i b1h = _mm512_shuffle_epi8(t1_high, _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nib));
      const __m512i b1l = _mm512_shuffle_epi8(t1_low, _mm512_and_si512(prev1, nib));
      const __m512i b2h = _mm512_shuffle_epi8(t2_high, _mm512_and_si512(_mm512_srli_epi16(in, 4), nib));
      const __m512i sc = _mm512_and_si512(_mm512_and_si512(b1h, b1l), b2h);
      const __m512i third = _mm512_subs_epu8(before64<2>(in, prev), _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      const __m512i fourth = _mm512_subs_epu8(before64<3>(in, prev), _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      const __m512i must23 =
          _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(static_cast<char>(0x80)));
      error = _mm512_or_si512(error, _mm512_xor_si512(must23, sc));
      prev_incomplete = _mm512_subs_epu8(in, incomplete_max);
    }
    prev = in;
  }
  ok = _mm512_test_epi8_mask(error, error) == 0;
  return back_to_lead(p, i);
}

bool has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
bool has_avx2() {
  // popcnt is tested too because the counting functions are built with it. A feature added to a
  // target attribute has to be added to its test as well, or the call could reach an instruction
  // the processor lacks.
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return yes;
}
bool has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("popcnt");
  return yes;
}
#endif

#if TEXT_CORE_SSE2
// The same count as copy_count_avx2, 16 bytes at a time with baseline instructions only.
PieceCounts copy_count_sse2(char* dst, const char* src, std::size_t n) {
  PieceCounts c;
  c.bytes = n;
  const auto eq = [](__m128i a, int b) { return _mm_cmpeq_epi8(a, splat(b)); };
  const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  __m128i prev = _mm_setzero_si128();
  const auto block = [&](__m128i a, unsigned keep) {
    // The byte-align instruction used in valid_prefix_ssse3 is not in SSE2, so two shifts and an
    // OR build the same thing: the block moved up, with the last bytes of the previous one below.
    // The zeroed start of `prev` stands for nothing before the piece.
    const __m128i p1 = _mm_or_si128(_mm_slli_si128(a, 1), _mm_srli_si128(prev, 15));
    const __m128i p2 = _mm_or_si128(_mm_slli_si128(a, 2), _mm_srli_si128(prev, 14));
    const __m128i lead = _mm_cmpgt_epi8(a, splat(-65));
    const __m128i t = _mm_sub_epi8(a, splat(0x0A));
    const __m128i lf_vt_ff = _mm_cmpeq_epi8(_mm_min_epu8(t, splat(2)), t);
    const __m128i lf = eq(a, 0x0A);
    const __m128i pair = _mm_and_si128(lf, eq(p1, 0x0D));
    const __m128i nel = _mm_and_si128(eq(a, 0x85), eq(p1, 0xC2));
    const __m128i ls_ps =
        _mm_and_si128(eq(_mm_and_si128(a, splat(0xFE)), 0xA8), _mm_and_si128(eq(p1, 0x80), eq(p2, 0xE2)));
    const __m128i brk = _mm_or_si128(_mm_or_si128(lf_vt_ff, eq(a, 0x0D)), _mm_or_si128(nel, ls_ps));
    c.chars += pop16(bits(lead) & keep);
    c.breaks += pop16(bits(brk) & keep) - pop16(bits(pair) & keep);
    c.lfs += pop16(bits(lf) & keep);
    prev = a;
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = load(u8(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
    block(a, 0xFFFFu);
  }
  if (i < n) {
    // The tail goes through a zeroed buffer so that neither side is touched past n. With 5 bytes
    // left the mask is 0x1F, which keeps the padding out of the counts.
    alignas(16) char tail[16] = {};
    std::memcpy(tail, src + i, n - i);
    std::memcpy(dst + i, tail, n - i);
    block(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)), (1u << (n - i)) - 1u);
  }
  return c;
}
#endif

PieceCounts copy_count_bytes(char* dst, const char* src, std::size_t n) {
  // memcpy must not be given null pointers even for zero bytes, so an empty piece skips it.
  if (n > 0) std::memcpy(dst, src, n);
  const unsigned char* p = u8(src);
  PieceCounts c;
  c.bytes = n;
  for (std::size_t i = 0; i < n; ++i) {
    c.chars += (p[i] & 0xC0) != 0x80;
    c.breaks += is_break_end(p, i, n);
    c.lfs += p[i] == 0x0A;
  }
  return c;
}

}  // namespace

#if TEXT_CORE_SSSE3
Width widest() {
  // The choice is made once and kept. x16 is also the answer without SSSE3: copy_count_with then
  // needs only SSE2, and valid_utf8_with tests for SSSE3 again before using it.
  static const Width w = has_avx512() ? Width::x64 : has_avx2() ? Width::x32 : Width::x16;
  return w;
}
#endif

bool width_available(Width w) {
  switch (w) {
    case Width::bytes: return true;
#if TEXT_CORE_SSSE3
    case Width::x16: return has_ssse3();
    case Width::x32: return has_avx2();
    case Width::x64: return has_avx512();
#else
    case Width::x16:
    case Width::x32:
    case Width::x64: return false;
#endif
  }
  return false;
}

PieceCounts copy_count_with(Width w, char* dst, const char* src, std::size_t n) {
#if TEXT_CORE_SSSE3
  if (w == Width::x64 && has_avx512()) return copy_count_avx512(dst, src, n);
  // The comparison relies on the order of the Width values. A width the processor does not have
  // falls through to the next narrower form, so asking for x64 without AVX-512 still gives a
  // correct count.
  if (w >= Width::x32 && has_avx2()) return copy_count_avx2(dst, src, n);
  if (w != Width::bytes) return copy_count_sse2(dst, src, n);
#endif
  return copy_count_bytes(dst, src, n);
}

PieceCounts copy_count(char* dst, const char* src, std::size_t n) {
#if TEXT_CORE_SSSE3
  return copy_count_with(widest(), dst, src, n);
#else
  return copy_count_bytes(dst, src, n);
#endif
}

bool valid_utf8_with(Width w, std::string_view sv) {
  const unsigned char* p = u8(sv.data());
  const std::size_t n = sv.size();
#if TEXT_CORE_SSSE3
  // The 64-byte form needs at least two full blocks. A text of 64 to 127 bytes asked for at x64
  // goes on to the 32-byte form, and below 64 bytes the byte-wise check does it all.
  if (w == Width::x64 && has_avx512() && n >= 128) {
    bool ok = true;
    const std::size_t rest = valid_prefix_avx512(p, n, ok);
    return ok && valid_utf8_scalar(p, n, rest);
  }
  if (w >= Width::x32 && has_avx2() && n >= 64) {
    bool ok = true;
    const std::size_t rest = valid_prefix_avx2(p, n, ok);
    return ok && valid_utf8_scalar(p, n, rest);
  }
  if (w != Width::bytes && has_ssse3() && n >= 64) {
    bool ok = true;
    const std::size_t rest = valid_prefix_ssse3(p, n, ok);
    return ok && valid_utf8_scalar(p, n, rest);
  }
#endif
  return valid_utf8_scalar(p, n, 0);
}

bool valid_utf8(std::string_view sv) {
#if TEXT_CORE_SSSE3
  return valid_utf8_with(widest(), sv);
#else
  return valid_utf8_with(Width::bytes, sv);
#endif
}

// `s` must point at the lead byte of valid UTF-8, since nothing is checked and up to three more
// bytes are read. E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
char32_t decode_at(const char* s) {
  const unsigned char* p = u8(s);
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return b0;
  if (b0 < 0xE0) return (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
  if (b0 < 0xF0) return (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  return (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
         (p[3] & 0x3F);
}

}  // namespace vistral_widget_text_editor_core::detail
