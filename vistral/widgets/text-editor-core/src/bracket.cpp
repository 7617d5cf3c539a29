/*
 * Finds the bracket pair touching the caret by counting nesting depth outward from one bracket,
 * forwards from an opening one and backwards from a closing one. Both tries read through the same
 * CharWindow.
 */
#include "vistral_widget_text_editor_core/bracket.hpp"

#include "char_window.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor_core::bracket {

namespace {

struct Pair {
  char32_t open, close;
};
constexpr Pair kPairs[] = {{U'(', U')'}, {U'[', U']'}, {U'{', U'}'}};

// The partner of the bracket at offset `at`, if it is a bracket and has one.
std::optional<std::size_t> partner(detail::CharWindow& w, std::size_t at) {
  const char32_t ch = w.at(at);
  for (const Pair& p : kPairs) {
    if (ch == p.open) {
      // Only brackets of the same kind change the depth: in "([)]" the "(" at 0 pairs with the ")"
      // at 2, whatever stands between.
      std::size_t depth = 1;
      for (std::size_t i = at + 1; i < w.size(); ++i) {
        const char32_t c = w.at(i);
        if (c == p.open) {
          ++depth;
        } else if (c == p.close && --depth == 0) {
          return i;
        }
      }
      return std::nullopt;
    }
    if (ch == p.close) {
      // A closing bracket at the very start has nothing before it.
      std::size_t depth = 1;
      for (std::size_t i = at; i-- > 0;) {
        const char32_t c = w.at(i);
        if (c == p.close) {
          ++depth;
        } else if (c == p.open && --depth == 0) {
          return i;
        }
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<Pos, Pos>> find_bracket_pair(const buffer::Buffer& b, const cursor::Cursor& c) {
  detail::CharWindow w(b);
  const std::size_t p = b.pos_to_offset(c.caret);
  // The bracket after the caret wins; the one before it is tried also when the first has no
  // partner. The pair starts with the bracket at the caret, so its second position may be the
  // earlier one.
  if (p < w.size()) {
    if (auto q = partner(w, p)) return std::pair{b.offset_to_pos(p), b.offset_to_pos(*q)};
  }
  if (p > 0) {
    if (auto q = partner(w, p - 1)) return std::pair{b.offset_to_pos(p - 1), b.offset_to_pos(*q)};
  }
  return std::nullopt;
}

}  // namespace vistral_widget_text_editor_core::bracket
