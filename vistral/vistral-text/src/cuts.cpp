#include "vistral_text/cuts.hpp"

#include <algorithm>

#include <unicode/uscript.h>

#include "layout_data.hpp"

namespace vistral_text {

CutWidths::CutWidths(Typesetter& ts, std::string_view text, float size, std::optional<std::string> family)
    : ts_(&ts), text_(text), size_(size), family_(std::move(family)) {
  whole_ = ts_->layout(text_, size_, std::nullopt, TextAlign::Start, 1.2f, false, family_, 400.0f, false,
                       false, 0.0f, 0.0f);
  const engine::LayoutData& d = whole_.data();
  // Bidi levels of a cut can depend on text outside it: right-to-left text is always laid out.
  reusable_ = d.base_level == 0 && std::all_of(d.clusters.begin(), d.clusters.end(), [](const auto& c) {
                return c.level == 0 && c.para_level == 0;
              });
  if (!reusable_) return;
  cluster_at_.assign(text_.size() + 1, -1);
  for (std::size_t i = 0; i < d.clusters.size(); ++i) cluster_at_[d.clusters[i].start] = static_cast<std::int32_t>(i);
  cluster_at_[text_.size()] = static_cast<std::int32_t>(d.clusters.size());

  const auto& cl = d.clusters;
  const std::size_t n = cl.size();
  running_.assign(n + 1, 0.0f);
  for (std::size_t c = 0; c < n; ++c) running_[c + 1] = running_[c] + cl[c].advance;
  first_hard_ = n;
  for (std::size_t c = 0; c < n && first_hard_ == n; ++c)
    if (cl[c].flags & engine::kClusterHardBreak) first_hard_ = c;
  prefix_limit_ = n;
  first_strong_ = n;
  for (std::size_t c = 0; c < n; ++c) {
    if (!cut_may_hold(0, c, first_strong_ < c)) {
      prefix_limit_ = c;
      break;
    }
    if (first_strong_ == n && (cl[c].flags & engine::kClusterStrong)) first_strong_ = c;
  }
}

// Whether cluster c may lie in a cut starting with cluster a, `strong_seen` telling whether a
// cluster of a script of its own comes between them.
bool CutWidths::cut_may_hold(std::size_t a, std::size_t c, bool strong_seen) const {
  const engine::LayoutData& d = whole_.data();
  const auto& cl = d.clusters;
  const engine::ItemData& it = d.items[cl[c].item];
  if (it.script == USCRIPT_MONGOLIAN || it.script == USCRIPT_PHAGS_PA) return false;
  if ((cl[c].flags & engine::kClusterControl) && (c == a || d.items[cl[c - 1].item].style != it.style)) return false;
  return strong_seen || it.script == d.items[cl[a].item].script;
}

float CutWidths::width(std::size_t start, std::size_t end) {
  end = std::min(end, text_.size());
  if (start >= end) return 0.0f;
  if (const auto w = summed_width(start, end)) {
    ++summed_;
    return *w;
  }
  ++laid_out_;
  return plain(std::string_view(text_).substr(start, end - start)).width();
}

Layout CutWidths::plain(std::string_view text) {
  return ts_->layout(text, size_, std::nullopt, TextAlign::Start, 1.2f, false, family_, 400.0f, false, false, 0.0f,
                     0.0f);
}

float CutWidths::width_with_tail(std::size_t end, std::string_view tail) {
  end = std::min(end, text_.size());
  if (tail.empty()) return width(0, end);
  if (const auto w = joined_width(end, tail)) {
    ++summed_;
    return *w;
  }
  ++laid_out_;
  std::string joined(std::string_view(text_).substr(0, end));
  joined.append(tail);
  return plain(joined).width();
}

namespace {
// How many clusters back from the cut a restart point for the tail is looked for.
constexpr std::size_t kTailReach = 48;
}  // namespace

// text[0, end) + tail is the cut [0, p) of the whole text followed by a short piece R =
// text[p, end) + tail laid out alone, when the shaper says neither side of p reads the other
// (its unsafe-to-concat flag clear on both sides) and R starts with a character of a script of
// its own, so every script resolves in R as it does in the joined string. Summed in one pass
// over the clusters, in order, as line breaking sums them.
std::optional<float> CutWidths::joined_width(std::size_t end, std::string_view tail) {
  if (!reusable_ || cluster_at_[end] < 0) return std::nullopt;
  const engine::LayoutData& d = whole_.data();
  const auto& cl = d.clusters;
  const auto last = static_cast<std::size_t>(cluster_at_[end]);
  if (first_hard_ < last) return std::nullopt;
  std::optional<std::size_t> restart;
  for (std::size_t c = last, steps = 0; c > 0 && steps < kTailReach; --c, ++steps) {
    const engine::ClusterData& x = cl[c - 1];
    if ((x.flags & engine::kClusterStrong) && !(x.flags & (engine::kClusterUnsafeConcat | engine::kClusterControl))) {
      restart = c - 1;
      break;
    }
  }
  if (!restart) return std::nullopt;
  const std::size_t p = cl[*restart].start;
  // The left side must be what the cut [0, p) is alone; an empty one always is.
  if (p > 0 && !summed_width(0, p)) return std::nullopt;

  std::string piece(std::string_view(text_).substr(p, end - p));
  piece.append(tail);
  const Layout right = plain(piece);
  const engine::LayoutData& r = right.data();
  if (r.clusters.empty() || r.base_level != 0) return std::nullopt;
  const auto& rc = r.clusters;
  if (rc.front().flags & (engine::kClusterUnsafeConcat | engine::kClusterControl)) return std::nullopt;
  if (!(rc.front().flags & engine::kClusterStrong)) return std::nullopt;
  for (std::size_t c = 0; c < rc.size(); ++c) {
    const engine::ItemData& it = r.items[rc[c].item];
    if (rc[c].level != 0 || rc[c].para_level != 0 || (rc[c].flags & engine::kClusterHardBreak)) return std::nullopt;
    if (it.script == USCRIPT_MONGOLIAN || it.script == USCRIPT_PHAGS_PA) return std::nullopt;
    if ((rc[c].flags & engine::kClusterControl) && (c == 0 || r.items[rc[c - 1].item].style != it.style))
      return std::nullopt;
  }
  // One line: everything up to its last cluster that is not white space counts.
  std::size_t content = rc.size();
  while (content > 0 && (rc[content - 1].flags & engine::kClusterWhitespace)) --content;
  float adv = running_[*restart];
  for (std::size_t c = 0; c < content; ++c) adv += rc[c].advance;
  return std::max(0.0f, adv);
}

// The cut's own layout would hold the same clusters with the same advances when: both ends are
// cluster boundaries the shaper may break at, every control character takes its face from a
// neighbour inside the cut, the script the cut's leading Common characters resolve to is the one
// they have in the whole text, and no shaping in the cut reads the characters around it (the
// joining scripts that run left to right). Its width is then summed the way line breaking sums.
std::optional<float> CutWidths::summed_width(std::size_t start, std::size_t end) const {
  if (!reusable_) return std::nullopt;
  const engine::LayoutData& d = whole_.data();
  const std::int32_t first = cluster_at_[start];
  const std::int32_t last = cluster_at_[end];
  if (first < 0 || last < 0) return std::nullopt;
  const auto& cl = d.clusters;
  const auto a = static_cast<std::size_t>(first);
  const auto b = static_cast<std::size_t>(last);
  if (start > 0 && (cl[a].flags & engine::kClusterUnsafeBefore)) return std::nullopt;
  if (b < cl.size() && (cl[b].flags & engine::kClusterUnsafeBefore)) return std::nullopt;

  const std::int32_t leading_script = d.items[cl[a].item].script;
  if (a == 0 && b <= first_hard_) {
    if (b > prefix_limit_ || (first_strong_ >= b && leading_script != USCRIPT_COMMON)) return std::nullopt;
    std::size_t content = b;
    while (content > 0 && (cl[content - 1].flags & engine::kClusterWhitespace)) --content;
    return std::max(0.0f, running_[content]);
  }
  bool strong_seen = false;
  for (std::size_t c = a; c < b; ++c) {
    if (!cut_may_hold(a, c, strong_seen)) return std::nullopt;
    if (cl[c].flags & engine::kClusterStrong) strong_seen = true;
  }
  if (!strong_seen && leading_script != USCRIPT_COMMON) return std::nullopt;

  float width = 0.0f;
  std::size_t line = a;
  while (line < b) {
    std::size_t line_end = line;
    while (line_end < b && !(cl[line_end].flags & engine::kClusterHardBreak)) ++line_end;
    if (line_end < b) ++line_end;  // the hard break ends its line
    std::size_t content = line_end;
    while (content > line && (cl[content - 1].flags & engine::kClusterWhitespace)) --content;
    float adv = 0.0f;
    for (std::size_t c = line; c < content; ++c) adv += cl[c].advance;
    width = std::max(width, adv);
    line = line_end;
  }
  return width;
}

}  // namespace vistral_text
