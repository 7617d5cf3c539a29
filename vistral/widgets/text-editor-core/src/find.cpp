#include "vistral_widget_text_editor_core/find.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/unicode.hpp"
#include "utf8_scan.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor_core::find {

namespace {

std::string valid(std::string_view s) {
  return detail::valid_utf8(s) ? std::string(s) : base::from_utf8_lossy(s);
}

// Full lower-case mapping of one code point, without context (so a capital sigma is always σ).
// Non-ASCII characters go through ICU; a small cache keeps the common ones.
class LowerOne {
 public:
  // Writes the UTF-8 of the mapping to out (at most 16 bytes) and returns its length; `single`
  // tells whether the mapping is one code point.
  std::size_t map(char32_t cp, char* out, bool& single) {
    Slot& s = cache_[cp % cache_.size()];
    if (s.cp != cp || s.len == 0) {
      s.cp = cp;
      fill(cp, s);
    }
    std::memcpy(out, s.bytes.data(), s.len);
    single = s.single;
    return s.len;
  }

 private:
  struct Slot {
    char32_t cp = 0;
    std::array<char, 16> bytes{};
    std::uint8_t len = 0;
    bool single = true;
  };
  static void fill(char32_t cp, Slot& s) {
    UChar in[2];
    int32_t in_len = 0;
    if (cp > 0xFFFF) {
      in[0] = static_cast<UChar>(0xD7C0 + (cp >> 10));
      in[1] = static_cast<UChar>(0xDC00 | (cp & 0x3FF));
      in_len = 2;
    } else {
      in[0] = static_cast<UChar>(cp);
      in_len = 1;
    }
    UChar out[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_strToLower(out, 8, in, in_len, "", &err);
    std::string utf8;
    std::size_t points = 0;
    if (U_FAILURE(err) || n <= 0 || n > 8) {
      base::append_utf8(utf8, cp);
      points = 1;
    } else {
      for (int32_t i = 0; i < n; ++i) {
        char32_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
          c = 0x10000 + ((c - 0xD800) << 10) + (out[i + 1] - 0xDC00);
          ++i;
        }
        base::append_utf8(utf8, c);
        ++points;
      }
    }
    s.len = static_cast<std::uint8_t>(std::min<std::size_t>(utf8.size(), s.bytes.size()));
    std::memcpy(s.bytes.data(), utf8.data(), s.len);
    s.single = points == 1;
  }
  std::array<Slot, 512> cache_{};
};

// A character whose lower-case form does not line up byte for byte with it: where that form lies
// in the lower-cased text and where the character lies in the original.
struct Irregular {
  std::size_t low_start, low_end, src_start, src_end;
};

struct Lowered {
  std::string text;
  std::vector<Irregular> irregular;  // in text order
};

// Appends the lower-case form of a piece of valid text that starts at byte `src_base` of the
// whole; a piece never splits a character.
void lower_into(Lowered& r, std::string_view src, std::size_t src_base, LowerOne& one) {
  std::size_t w = r.text.size();
  r.text.resize(w + src.size() + src.size() / 8 + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(src.data());
  const std::size_t n = src.size();
  char buf[16];
  for (std::size_t i = 0; i < n;) {
    if (r.text.size() < w + 16) r.text.resize((r.text.size() + 16) * 2);
    if (p[i] < 0x80) {
      // Runs of ASCII, the common case, without decoding.
      char* out = r.text.data();
      std::size_t j = i;
      const std::size_t room = std::min(n, i + (r.text.size() - w));
      while (j < room && p[j] < 0x80) {
        const unsigned char c = p[j];
        out[w++] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
        ++j;
      }
      i = j;
      continue;
    }
    const std::size_t len = detail::seq_len(p[i]);
    const char32_t cp = detail::decode_at(src.data() + i);
    bool single = true;
    const std::size_t m = one.map(cp, buf, single);
    if (m != len || !single) r.irregular.push_back({w, w + m, src_base + i, src_base + i + len});
    std::memcpy(r.text.data() + w, buf, m);
    w += m;
    i += len;
  }
  r.text.resize(w);
}

Lowered lower(std::string_view src) {
  Lowered r;
  LowerOne one;
  lower_into(r, src, 0, one);
  return r;
}

// Maps byte offsets of the lower-cased text, asked in rising order, to byte offsets of the
// original; an offset strictly inside one character's lower-case form has none.
class BackMap {
 public:
  explicit BackMap(const std::vector<Irregular>& irr) : irr_(irr) {}
  std::optional<std::size_t> operator()(std::size_t b) {
    while (k_ < irr_.size() && irr_[k_].low_start <= b) ++k_;
    if (k_ == 0) return b;
    const Irregular& e = irr_[k_ - 1];
    if (b < e.low_end) {
      if (b == e.low_start) return e.src_start;
      return std::nullopt;
    }
    return e.src_end + (b - e.low_end);
  }

 private:
  const std::vector<Irregular>& irr_;
  std::size_t k_ = 0;
};

// The needle of one find and where it occurs.
class Finder {
 public:
  explicit Finder(std::string_view needle) : needle_(needle) {}
  std::size_t size() const { return needle_.size(); }
  std::string_view needle() const { return needle_; }
  // The first occurrence at or after `from`; null when there is none.
  const char* operator()(std::string_view hay, std::size_t from) const {
    if (from > hay.size() || needle_.size() > hay.size() - from) return nullptr;
    return static_cast<const char*>(memmem(hay.data() + from, hay.size() - from, needle_.data(), needle_.size()));
  }

 private:
  std::string_view needle_;
};

// Every occurrence of the needle in the rope's pieces, in order and not overlapping, without
// copying the text: f(character offset of the match) for each. An occurrence may span pieces.
template <class F>
void occurrences(const buffer::nucleo::Nucleo& rope, const Finder& search, F&& f) {
  const std::size_t nl = search.size();
  std::string carry;           // the last nl - 1 bytes before the piece
  std::size_t base = 0;        // the piece's first byte in the whole text
  std::size_t chars_base = 0;  // characters before the piece
  std::size_t allowed = 0;     // where the next occurrence may begin
  std::string window;
  auto pieces = rope.chunks();
  while (const auto piece = pieces.next()) {
    const std::string_view c = *piece;
    if (c.empty()) continue;
    if (!carry.empty()) {
      // Those that begin in the bytes before the piece.
      window.assign(carry);
      window.append(c.substr(0, std::min(c.size(), nl - 1)));
      const std::size_t carry_start = base - carry.size();
      for (std::size_t from = allowed > carry_start ? allowed - carry_start : 0; from < carry.size();) {
        const char* hit = search(window, from);
        if (!hit) break;
        const std::size_t at = static_cast<std::size_t>(hit - window.data());
        if (at >= carry.size()) break;  // begins in the piece: found below
        f(chars_base - detail::count_chars(carry.data() + at, carry.size() - at));
        allowed = carry_start + at + nl;
        from = at + nl;
      }
    }
    std::size_t counted = 0, chars = chars_base;
    for (std::size_t from = allowed > base ? allowed - base : 0;;) {
      const char* hit = search(c, from);
      if (!hit) break;
      const std::size_t at = static_cast<std::size_t>(hit - c.data());
      chars += detail::count_chars(c.data() + counted, at - counted);
      counted = at;
      f(chars);
      allowed = base + at + nl;
      from = at + nl;
    }
    chars_base = chars + detail::count_chars(c.data() + counted, c.size() - counted);
    if (nl > 1) {
      carry.append(c.size() > nl - 1 ? c.substr(c.size() - (nl - 1)) : c);
      if (carry.size() > nl - 1) carry.erase(0, carry.size() - (nl - 1));
    }
    base += c.size();
  }
}

}  // namespace

std::vector<Match> all_matches(const Buffer& b, const FindQuery& q) {
  std::vector<Match> out;
  if (q.needle.empty()) return out;
  const std::string needle = valid(q.needle);
  if (q.case_sensitive) {
    const std::size_t needle_chars = detail::count_chars(needle.data(), needle.size());
    occurrences(b.rope(), Finder(needle), [&](std::size_t at) { out.push_back({at, at + needle_chars}); });
    return out;
  }
  const Lowered low_needle = lower(needle);
  Lowered low;
  low.text.reserve(b.len_bytes() + b.len_bytes() / 8 + 16);
  {
    LowerOne one;
    std::size_t at = 0;
    auto pieces = b.rope().chunks();
    while (const auto piece = pieces.next()) {
      lower_into(low, *piece, at, one);
      at += piece->size();
    }
  }
  // Byte offsets of the text come back in rising order; characters are counted piece by piece.
  auto pieces = b.rope().chunks();
  std::string_view piece;
  std::size_t piece_start = 0, counted = 0, chars = 0;
  auto char_of = [&](std::size_t byte) {
    while (byte > piece_start + piece.size()) {
      chars += detail::count_chars(piece.data() + counted, piece.size() - counted);
      piece_start += piece.size();
      counted = 0;
      const auto next = pieces.next();
      piece = next ? *next : std::string_view();
      if (!next) break;
    }
    const std::size_t local = std::min(byte - piece_start, piece.size());
    chars += detail::count_chars(piece.data() + counted, local - counted);
    counted = local;
    return chars;
  };
  const std::string_view nd = low_needle.text;
  const Finder search(nd);
  BackMap back(low.irregular);
  for (std::size_t from = 0;;) {
    const char* hit = search(low.text, from);
    if (!hit) break;
    const std::size_t at = static_cast<std::size_t>(hit - low.text.data());
    from = at + nd.size();
    const auto s = back(at);
    const auto e = back(at + nd.size());
    if (!s || !e) continue;
    const std::size_t cs = char_of(*s);
    out.push_back({cs, char_of(*e)});
  }
  return out;
}

namespace {
std::pair<Pos, Pos> positions(const Buffer& b, const Match& m) { return {b.offset_to_pos(m.start), b.offset_to_pos(m.end)}; }
}  // namespace

std::optional<std::pair<Pos, Pos>> find_next(const Buffer& b, const FindQuery& q, const Cursor& c) {
  const auto ms = all_matches(b, q);
  if (ms.empty()) return std::nullopt;
  const std::size_t p = b.pos_to_offset(c.caret);
  const auto it = std::lower_bound(ms.begin(), ms.end(), p, [](const Match& m, std::size_t v) { return m.start < v; });
  return positions(b, it == ms.end() ? ms.front() : *it);
}

std::optional<std::pair<Pos, Pos>> find_prev(const Buffer& b, const FindQuery& q, const Cursor& c) {
  const auto ms = all_matches(b, q);
  if (ms.empty()) return std::nullopt;
  const std::size_t p = b.pos_to_offset(c.caret);
  // Matches do not overlap, so their ends rise with their starts.
  const auto it = std::lower_bound(ms.begin(), ms.end(), p, [](const Match& m, std::size_t v) { return m.end < v; });
  return positions(b, it == ms.begin() ? ms.back() : *std::prev(it));
}

std::optional<EditDelta> replace_next(Buffer& b, const FindQuery& q, Cursor& c, std::string_view replacement) {
  const auto m = find_next(b, q, c);
  if (!m) return std::nullopt;
  c.anchor = m->first;
  c.caret = m->second;
  return ops::replace_selection(b, c, replacement);
}

std::optional<std::pair<EditDelta, std::size_t>> replace_all(Buffer& b, const FindQuery& q, Cursor& c,
                                                               std::string_view replacement) {
  const auto ms = all_matches(b, q);
  if (ms.empty()) return std::nullopt;
  const std::string repl = valid(replacement);
  const std::size_t s = ms.front().start, e = ms.back().end;
  std::string removed = b.slice(s, e);
  // The span's text, walked once: what lies between matches stays, each match gives way.
  std::string inserted;
  inserted.reserve(removed.size());
  const char* p = removed.data();
  const std::size_t n = removed.size();
  std::size_t byte = 0, ch = s;
  auto advance_to = [&](std::size_t target, bool keep) {
    const std::size_t from = byte;
    byte += detail::byte_of_char(p + byte, n - byte, target - ch);
    ch = target;
    if (keep) inserted.append(p + from, byte - from);
  };
  for (const Match& m : ms) {
    advance_to(m.start, true);
    inserted += repl;
    advance_to(m.end, false);
  }
  const Cursor before = c;
  b.rope().remove(s, e);
  if (!inserted.empty()) b.rope().insert(s, inserted);
  const std::size_t inserted_chars = detail::count_chars(inserted.data(), inserted.size());
  c.anchor.reset();
  c.caret = cursor::caret_at(b, std::min(s + inserted_chars, b.len_chars()));
  c.desired_col = c.caret.col;
  EditDelta rec{before, c, std::move(removed), std::move(inserted), s};
  return std::make_pair(std::move(rec), ms.size());
}

}  // namespace vistral_widget_text_editor_core::find
