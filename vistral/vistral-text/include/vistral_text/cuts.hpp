#pragma once
// Widths of many cuts of one text, each exactly what a plain one-line layout of the cut alone
// measures (`Typesetter::layout` with no width limit, start-aligned, line height 1.2, weight 400,
// no decoration or spacing). The text is shaped once; a cut whose glyphs are provably those of
// the whole text is summed from its clusters, any other cut is laid out on its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vistral_text/typesetter.hpp"

namespace vistral_text {

class CutWidths {
 public:
  // The text is copied; `ts` must outlive this object.
  CutWidths(Typesetter& ts, std::string_view text, float size, std::optional<std::string> family);

  // Width of bytes [start, end) of the text (clamped to it), trailing white space left out.
  // Cuts inside a UTF-8 sequence are measured as such, on their own.
  float width(std::size_t start, std::size_t end);
  float whole_width() const { return whole_.width(); }
  // Width of the first `end` bytes of the text followed by `tail`, as that string laid out alone
  // measures. Only the end of the cut near the tail is shaped again, where the shaper allows.
  float width_with_tail(std::size_t end, std::string_view tail);

  // How many cuts were summed from the whole text and how many laid out on their own.
  std::size_t summed() const { return summed_; }
  std::size_t laid_out() const { return laid_out_; }

 private:
  std::optional<float> summed_width(std::size_t start, std::size_t end) const;
  bool cut_may_hold(std::size_t a, std::size_t c, bool strong_seen) const;
  std::optional<float> joined_width(std::size_t end, std::string_view tail);
  Layout plain(std::string_view text);

  Typesetter* ts_;
  std::string text_;
  float size_;
  std::optional<std::string> family_;
  Layout whole_;
  bool reusable_ = false;                 // no right-to-left text
  std::vector<std::int32_t> cluster_at_;  // per byte: the cluster starting there, or −1
  // Cuts from the start, which a click's search asks for again and again: the advances summed in
  // order from the first cluster, the first cluster such a cut may not reach (a script or control
  // character it cannot take from the whole text), the first with a script of its own and the
  // first hard break.
  std::vector<float> running_;
  std::size_t prefix_limit_ = 0;
  std::size_t first_strong_ = 0;
  std::size_t first_hard_ = 0;
  std::size_t summed_ = 0;
  std::size_t laid_out_ = 0;
};

}  // namespace vistral_text
