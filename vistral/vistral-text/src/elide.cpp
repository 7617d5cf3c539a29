#include "vistral_text/elide.hpp"

#include <vector>

#include "vistral_text/engine.hpp"

namespace vistral_text {

std::optional<std::size_t> path_start(std::string_view label) {
  std::size_t word = 0;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == ' ') {
      word = i + 1;
    } else if (label[i] == '/') {
      return word;
    }
  }
  return std::nullopt;
}

Elided elide(std::string_view text, std::size_t from, std::size_t to, ElideAt at, float max_width,
             const WidthOf& width_of) {
  const bool fits = width_of(text) <= max_width;
  if (fits || from >= to || to > text.size()) return {std::string(text), fits};
  // The places a cut may fall: the range's ends and the grapheme boundaries between them (the
  // range alone is split: the rest of the text cannot move a boundary inside it, since its ends
  // are cut points whatever lies beyond them).
  std::vector<std::size_t> cuts{from};
  for (const engine::CharCluster& c : engine::parse_clusters(text.substr(from, to - from))) {
    if (c.end > 0 && from + c.end < to) cuts.push_back(from + c.end);
  }
  cuts.push_back(to);
  const std::size_t n = cuts.size() - 1;  // clusters in the range
  // Leaving out k clusters (1 … n): from the range's start, or from its end.
  const auto candidate = [&](std::size_t k) {
    std::string out;
    out.reserve(text.size() + kEllipsis.size());
    if (at == ElideAt::Start) {
      out.append(text.substr(0, from));
      out.append(kEllipsis);
      out.append(text.substr(cuts[k]));
    } else {
      out.append(text.substr(0, cuts[n - k]));
      out.append(kEllipsis);
      out.append(text.substr(to));
    }
    return out;
  };
  // The fewest left out that fit: narrower as more is left out, so a bisection finds it.
  std::string most = candidate(n);
  if (width_of(most) > max_width) return {std::move(most), false};
  std::size_t lo = 1;  // lo … hi holds the answer; hi always fits
  std::size_t hi = n;
  std::string best = std::move(most);
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::string c = candidate(mid);
    if (width_of(c) <= max_width) {
      hi = mid;
      best = std::move(c);
    } else {
      lo = mid + 1;
    }
  }
  return {std::move(best), true};
}

std::string fit_label(std::string_view label, float max_width, const WidthOf& width_of) {
  if (const auto p = path_start(label)) {
    Elided e = elide(label, *p, label.size(), ElideAt::Start, max_width, width_of);
    if (e.fits) return std::move(e.text);
    // Not even the head and "…": the head gives way from its end, the ellipsis with it.
    return elide(e.text, 0, e.text.size(), ElideAt::End, max_width, width_of).text;
  }
  return elide(label, 0, label.size(), ElideAt::End, max_width, width_of).text;
}

}  // namespace vistral_text
