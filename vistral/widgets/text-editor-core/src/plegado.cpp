/*
 * Finds foldable regions by indentation alone: a non-blank line owns the deeper lines that follow
 * it, and blank lines neither open nor end a region. Lines are either pulled one by one from a
 * source, which for a buffer is a cached block of lines, or passed as a complete span for a single
 * pass over all of them. Both ways end a region on its last non-blank line.
 */
#include "vistral_widget_text_editor_core/plegado.hpp"

#include <algorithm>

#include "line_pieces.hpp"
#include "utf8_scan.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor_core::plegado {

namespace {

// Bytes of the break that ends a piece (CR LF as one), 0 when it has none.
std::size_t break_bytes(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t n = piece.size();
  if (n == 0 || !detail::is_break_end(p, n - 1, n)) return 0;
  if (p[n - 1] == '\n') return n >= 2 && p[n - 2] == '\r' ? 2 : 1;
  if (p[n - 1] < 0x80) return 1;
  return p[n - 1] == 0x85 ? 2 : 3;
}

// Lines copied from the rope per cache miss.
constexpr std::size_t kBlockLines = 128;

}  // namespace

// Returned views point into text_, so a miss invalidates those handed out before. The functions
// below therefore measure a line before they ask for another.
std::optional<std::string_view> LineasDeBuffer::linea(std::size_t index) {
  const std::size_t n = b_.len_lines();
  if (index >= n) return std::nullopt;
  if (index < first_ || index >= first_ + lines_.size()) {
    // A walk upwards gets the block that ends at the line, any other the block that starts there.
    const bool upwards = !lines_.empty() && index < first_;
    first_ = upwards ? (index + 1 > kBlockLines ? index + 1 - kBlockLines : 0) : index;
    const std::size_t last = std::min(n, first_ + kBlockLines);
    text_ = b_.rope().lines_string(first_, last);
    lines_ = detail::split_lines(text_, last - first_);
    // Fills up with empty views when split_lines gives fewer pieces than the block has lines, so
    // the index below stays in range.
    lines_.resize(last - first_);
    for (std::string_view& l : lines_) l.remove_suffix(break_bytes(l));
  }
  return lines_[index - first_];
}

// Width of the leading blanks with tab stops every 4: for two spaces and a tab, 2 / 4 * 4 + 4 = 4.
// No value means a blank line, which differs from width 0, an unindented line with text.
std::optional<std::size_t> sangria(std::string_view line) {
  std::size_t w = 0;
  for (const char ch : line) {
    if (ch == ' ') {
      ++w;
    } else if (ch == '\t') {
      w = w / 4 * 4 + 4;
    } else if (ch == '\r' || ch == '\n') {
      return std::nullopt;
    } else {
      return w;
    }
  }
  return std::nullopt;
}

std::optional<Region> plegable_desde(std::size_t line, FuenteLineas& src) {
  const auto head = src.linea(line);
  if (!head) return std::nullopt;
  const auto w = sangria(*head);
  if (!w) return std::nullopt;
  std::optional<std::size_t> end;
  for (std::size_t j = line + 1;; ++j) {
    const auto t = src.linea(j);
    if (!t) break;
    const auto wj = sangria(*t);
    if (!wj) continue;
    if (*wj <= *w) break;
    // Moves only on deeper lines, so blank lines inside are covered and trailing ones are not:
    // widths 0, 4, blank, 4, blank, 0 give Region{0, 3}.
    end = j;
  }
  if (!end) return std::nullopt;
  return Region{line, *end};
}

bool hay_plegable_en(std::size_t line, FuenteLineas& src) {
  const auto head = src.linea(line);
  if (!head) return false;
  const auto w = sangria(*head);
  if (!w) return false;
  for (std::size_t j = line + 1;; ++j) {
    const auto t = src.linea(j);
    if (!t) return false;
    // The first non-blank line below decides, so the end of the region need not be searched.
    if (const auto wj = sangria(*t)) return *wj > *w;
  }
}

std::vector<std::size_t> cadena_de_bloques(std::size_t line, std::size_t window, FuenteLineas& src) {
  std::vector<std::size_t> chain;
  std::optional<std::size_t> level;
  // Saturates instead of wrapping; the loop then needs its own exit at SIZE_MAX, where ++j would
  // start again at 0.
  const std::size_t ahead = window > SIZE_MAX - line ? SIZE_MAX : line + window;
  for (std::size_t j = line; j <= ahead; ++j) {
    const auto t = src.linea(j);
    if (!t) break;
    // A blank line borrows the level of the first non-blank line below it, within the window.
    if ((level = sangria(*t))) break;
    if (j == SIZE_MAX) break;
  }
  if (!level) return chain;
  const std::size_t floor = line > window ? line - window : 0;
  for (std::size_t j = line; j-- > floor;) {
    const auto t = src.linea(j);
    if (!t) continue;
    const auto w = sangria(*t);
    if (!w || *w >= *level) continue;
    chain.push_back(j);
    level = w;
    if (*w == 0) break;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::vector<Region> plegables(std::span<const std::string_view> lines) {
  struct Open {
    std::size_t line, width;
  };
  std::vector<Open> stack;
  std::vector<Region> out;
  std::optional<std::size_t> prev;  // the last non-blank line so far
  auto close = [&](const Open& e) {
    // A line with nothing deeper below it is itself prev when it closes, and gives no region.
    if (prev && e.line < *prev) out.push_back({e.line, *prev});
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto w = sangria(lines[i]);
    if (!w) continue;
    // Keeps the widths on the stack strictly increasing. prev must be updated after this loop, as
    // it is the end of the regions closed here.
    while (!stack.empty() && stack.back().width >= *w) {
      close(stack.back());
      stack.pop_back();
    }
    stack.push_back({i, *w});
    prev = i;
  }
  while (!stack.empty()) {
    close(stack.back());
    stack.pop_back();
  }
  // Inner regions close before outer ones, so the list is sorted by start, as the binary search in
  // plegable_en requires.
  std::stable_sort(out.begin(), out.end(), [](const Region& a, const Region& b) { return a.start < b.start; });
  return out;
}

std::optional<Region> plegable_en(std::span<const Region> regions, std::size_t line) {
  const auto it = std::lower_bound(regions.begin(), regions.end(), line,
                                   [](const Region& r, std::size_t l) { return r.start < l; });
  if (it == regions.end() || it->start != line) return std::nullopt;
  return *it;
}

// The views point into text, which must outlive them. "a\n" gives "a" and an empty line.
std::vector<std::string_view> split_lines_without_breaks(std::string_view text) {
  std::vector<std::string_view> out = detail::split_lines(text, 0);
  // A text that ends with a break has one more (empty) line than split_lines gives.
  if (text.empty() || break_bytes(text) > 0) out.push_back(text.substr(text.size()));
  for (std::string_view& l : out) l.remove_suffix(break_bytes(l));
  return out;
}

}  // namespace vistral_widget_text_editor_core::plegado
