// Line breaking, bidi reordering per line, line metrics, alignment and glyph runs.
#include <algorithm>
#include <cmath>

#include "layout_data.hpp"

namespace vistral_text::engine {

namespace {

// What a moved-from layout reads as.
const LayoutData& no_data() {
  // Built on the first call and kept until the program ends, so references taken from it stay
  // valid.
  static const LayoutData empty;
  return empty;
}

// Rule L2 of the bidi algorithm: reverse every maximal sequence at or above each odd level.
void reorder(std::vector<std::uint32_t>& order, const std::vector<std::uint8_t>& lv) {
  // Works from the highest level down to the lowest odd one. With levels 0 1 2 2 1, level 2 turns
  // order 0 1 2 3 4 into 0 1 3 2 4, then level 1 reverses positions 1 to 4 and gives 0 4 2 3 1.
  // Both vectors must have the same length.
  if (lv.empty()) return;
  std::uint8_t hi = 0, lo_odd = 255;
  for (auto l : lv) {
    hi = std::max(hi, l);
    if (l & 1) lo_odd = std::min(lo_odd, l);
  }
  if (hi == 0) return;
  // The levels are permuted together with the order, because each lower pass tests the positions
  // left by the passes before it.
  std::vector<std::uint8_t> levels = lv;
  for (int level = hi; level >= lo_odd && level > 0; --level) {
    std::size_t i = 0;
    while (i < order.size()) {
      if (levels[i] >= level) {
        std::size_t j = i;
        while (j < order.size() && levels[j] >= level) ++j;
        std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
        std::reverse(levels.begin() + static_cast<long>(i), levels.begin() + static_cast<long>(j));
        i = j;
      } else {
        ++i;
      }
    }
  }
}

// Rounds halves away from zero, so 2.5 becomes 3; with `on` false the value passes through.
float q(float v, bool on) { return on ? std::round(v) : v; }

}  // namespace

Layout::Layout() : data_(std::make_shared<LayoutData>()) {}

// Copy on write: data with another owner is cloned before a change, so that owner keeps its old
// state. A moved-from layout gets a fresh block. References obtained earlier through `data()` may
// still point at the former block.
LayoutData& Layout::mut() {
  if (!data_) data_ = std::make_shared<LayoutData>();
  else if (data_.use_count() > 1) data_ = std::make_shared<LayoutData>(*data_);
  return *data_;
}

const LayoutData& Layout::data() const { return data_ ? *data_ : no_data(); }
float Layout::width() const { return data().width; }
float Layout::full_width() const { return data().full_width; }
float Layout::height() const { return data().height; }
std::size_t Layout::line_count() const { return data().lines.size(); }
const std::vector<Line>& Layout::lines() const { return data().lines; }
std::string_view Layout::text() const { return data().text; }
bool Layout::is_rtl() const { return (data().base_level & 1) != 0; }

// Greedy breaking in two passes: the first cuts the clusters into ranges, the second derives
// order, metrics and totals for each range. The clusters keep their advances, so it can run again
// with another width.
void Layout::break_all_lines(std::optional<float> max_advance) {
  LayoutData& d = mut();
  d.infos.clear();
  const auto& cl = d.clusters;
  const std::size_t n = cl.size();
  // NaN counts as no limit; only hard breaks then end lines.
  const bool wrap = max_advance.has_value() && !std::isnan(*max_advance);
  const float max = wrap ? *max_advance : 0.0f;
  if (wrap && !d.breaks_known) find_break_opportunities(d);

  std::size_t start = 0;
  const auto push_line = [&](std::size_t s, std::size_t e, bool ends_para) {
    LineInfo li;
    li.cluster_start = static_cast<std::uint32_t>(s);
    li.cluster_end = static_cast<std::uint32_t>(e);
    li.ends_paragraph = ends_para;
    d.infos.push_back(std::move(li));
  };
  while (start < n) {
    float w = 0.0f;
    std::optional<std::size_t> last_break;
    std::size_t i = start;
    std::size_t end = n;
    bool para = true;
    for (; i < n; ++i) {
      const ClusterData& c = cl[i];
      // Checked before the width, so a hard break stays on the line it ends even when that line is
      // already full.
      if (c.flags & kClusterHardBreak) {
        end = i + 1;
        para = true;
        break;
      }
      const bool ws = (c.flags & kClusterWhitespace) != 0;
      // Whitespace may hang past the limit, and `i > start` leaves at least one cluster on each
      // line, so the loop advances. With a limit of 50 and advances 20, 20, 5 (a space) and 20,
      // the last cluster would reach 65, so the line ends after the space.
      if (wrap && !ws && i > start && w + c.advance > max) {
        if (last_break) {
          end = *last_break + 1;
          para = false;
          break;
        }
        // With no earlier opportunity, the line is cut before this cluster if its style permits;
        // otherwise it overflows until a later break is found.
        if (d.styles[d.items[c.item].style].overflow_anywhere) {
          end = i;
          para = false;
          break;
        }
      }
      w += c.advance;
      // Recorded after the width test, so `last_break` names a cluster already accepted on this
      // line.
      if (c.flags & kClusterBreakAfter) last_break = i;
    }
    if (i >= n) end = n;
    push_line(start, end, para);
    start = end;
  }
  // An empty text, or one ending in a hard break, still has a (last) empty line.
  if (n == 0 || (cl.back().flags & kClusterHardBreak)) push_line(n, n, true);

  // Visual order, trailing whitespace and vertical metrics per line.
  float y = 0.0f;
  // `lines` and `infos` run in parallel: entry i of both describes the same line, which alignment
  // and the cursor queries rely on.
  d.lines.clear();
  d.lines.reserve(d.infos.size());
  for (auto& li : d.infos) {
    Line line;
    std::vector<std::uint8_t> lv;
    // An empty line has no cluster of its own and takes the level of the text's last cluster, or
    // the base level when there is no text.
    std::uint8_t para_level = d.base_level;
    if (li.cluster_start < li.cluster_end) para_level = cl[li.cluster_start].para_level;
    else if (n > 0) para_level = cl[n - 1].para_level;
    li.trailing = 0;
    for (std::size_t c = li.cluster_end; c > li.cluster_start; --c) {
      if (cl[c - 1].flags & kClusterWhitespace) ++li.trailing;
      else break;
    }
    li.visual.clear();
    for (std::uint32_t c = li.cluster_start; c < li.cluster_end; ++c) {
      li.visual.push_back(c);
      // Trailing whitespace takes the paragraph's level (rule L1).
      const bool trailing = c >= li.cluster_end - li.trailing;
      lv.push_back(trailing ? para_level : cl[c].level);
    }
    reorder(li.visual, lv);
    if (li.cluster_start < li.cluster_end) li.metrics_item = cl[li.cluster_start].item;
    else if (n > 0) li.metrics_item = cl[n - 1].item;
    else li.metrics_item = 0;

    float above = 0.0f, below = 0.0f, ascent = 0.0f, descent = 0.0f;
    bool any = false;
    const auto take = [&](std::uint32_t item) {
      const ItemData& it = d.items[item];
      const ResolvedStyle& s = d.styles[it.style];
      // Half of the spare height goes above the ascent and half below the descent. Size 16 with
      // factor 1.2 gives 19.2; with ascent 12 and descent 4, half is 1.6, so above is 13.6 and
      // below 5.6.
      float lh = s.line_height * it.size;
      if (!std::isfinite(lh) || lh < 0.0f) lh = 0.0f;
      const float half = (lh - (it.ascent + it.descent)) * 0.5f;
      // The first item sets the value outright, since a tight line height can make it negative and
      // a maximum against the initial 0 would hide that.
      above = any ? std::max(above, it.ascent + half) : it.ascent + half;
      below = any ? std::max(below, it.descent + half) : it.descent + half;
      ascent = std::max(ascent, it.ascent);
      descent = std::max(descent, it.descent);
      any = true;
    };
    std::uint32_t last_item = UINT32_MAX;
    for (std::uint32_t c = li.cluster_start; c < li.cluster_end; ++c) {
      // A hard break's font counts only on a line holding nothing else.
      if ((cl[c].flags & kClusterHardBreak) && li.cluster_end - li.cluster_start > 1) continue;
      if (cl[c].item != last_item) take(cl[c].item);
      last_item = cl[c].item;
    }
    // Only an empty line gets here without metrics; it borrows those of `metrics_item`. A layout
    // without items keeps zero height.
    if (!any && !d.items.empty()) take(li.metrics_item);
    // Rounding the two parts separately, rather than their sum, keeps baselines and line edges on
    // whole pixels: 13.6 and 5.6 become 14 and 6, a line of 20.
    above = q(above, d.quantize);
    below = q(below, d.quantize);
    const float lh = std::max(0.0f, above + below);
    line.metrics.ascent = ascent;
    line.metrics.descent = descent;
    line.metrics.line_height = lh;
    line.metrics.leading = lh - (ascent + descent);
    line.metrics.min_coord = y;
    line.metrics.baseline = y + above;
    line.metrics.max_coord = y + lh;
    line.rtl = (para_level & 1) != 0;
    // An empty last line starts and ends where the last cluster ends, just past the final hard
    // break.
    line.text_start = li.cluster_start < li.cluster_end ? cl[li.cluster_start].start
                                                        : (n > 0 ? cl[n - 1].end : 0);
    line.text_end = li.cluster_start < li.cluster_end ? cl[li.cluster_end - 1].end : line.text_start;
    y += lh;
    float adv = 0.0f, trail = 0.0f;
    for (std::uint32_t c = li.cluster_start; c < li.cluster_end; ++c) {
      if (c >= li.cluster_end - li.trailing) trail += cl[c].advance;
      else adv += cl[c].advance;
    }
    // Trailing whitespace is kept apart so that alignment measures only the visible part of the
    // line.
    line.metrics.advance = adv;
    line.metrics.trailing_whitespace = trail;
    d.lines.push_back(std::move(line));
  }
  d.height = y;
  d.width = 0.0f;
  d.full_width = 0.0f;
  for (const auto& l : d.lines) {
    d.width = std::max(d.width, l.metrics.advance);
    d.full_width = std::max(d.full_width, l.metrics.advance + l.metrics.trailing_whitespace);
  }
  d.broken = true;
  // Fills the runs and cluster positions at once, so a broken layout can be queried without a
  // separate call. The data is already unshared here, so `d` stays the same block.
  align(std::nullopt, Alignment::Start);
}

// Can be repeated without breaking again: offsets, runs and cluster positions are rebuilt from the
// unchanged cluster advances. Before the first break it does nothing.
void Layout::align(std::optional<float> container_width, Alignment alignment) {
  LayoutData& d = mut();
  if (!d.broken) return;
  // Without a finite container the widest line serves as one, so shorter lines still align against
  // it.
  const float container =
      container_width && std::isfinite(*container_width) ? *container_width : d.width;
  const auto& cl = d.clusters;
  for (std::size_t li_index = 0; li_index < d.infos.size(); ++li_index) {
    const LineInfo& li = d.infos[li_index];
    Line& line = d.lines[li_index];
    line.runs.clear();
    // Zero or negative when the line fills or overflows the container; the line is then neither
    // shifted nor stretched.
    const float free = container - line.metrics.advance;
    std::size_t spaces = 0;
    for (std::uint32_t c = li.cluster_start; c + li.trailing < li.cluster_end; ++c)
      if (cl[c].flags & kClusterWordSpace) ++spaces;
    float extra = 0.0f;
    float off = 0.0f;
    if (free > 0.0f) {
      switch (alignment) {
        case Alignment::Start: off = line.rtl ? free : 0.0f; break;
        case Alignment::Middle: off = free * 0.5f; break;
        case Alignment::End: off = line.rtl ? 0.0f : free; break;
        case Alignment::Justified:
          // The free width is shared equally: 100 wide with an advance of 80 and 4 spaces adds 5
          // to each. A paragraph's last line, or one without spaces, falls back to start
          // alignment.
          if (!li.ends_paragraph && spaces > 0) extra = free / static_cast<float>(spaces);
          else off = line.rtl ? free : 0.0f;
          break;
      }
    }
    // In a right-to-left line the trailing whitespace sits at the visual start.
    float x = line.rtl ? off - line.metrics.trailing_whitespace : off;
    // Can be negative in a right-to-left line: with no shift and 5 of trailing whitespace it is
    // -5, which puts the visible text at 0.
    line.metrics.offset = x;
    GlyphRun* run = nullptr;
    std::uint32_t run_item = UINT32_MAX;
    LineInfo& info = d.infos[li_index];
    info.xs.clear();
    info.ws.clear();
    for (std::uint32_t c : li.visual) {
      const ClusterData& cd = cl[c];
      const bool trailing = c >= li.cluster_end - li.trailing;
      float adv = cd.advance;
      if (extra > 0.0f && !trailing && (cd.flags & kClusterWordSpace)) adv += extra;
      // Pushed for every visual cluster, hard breaks included, so `xs` and `ws` keep the same
      // indices as `visual`.
      info.xs.push_back(x);
      info.ws.push_back((cd.flags & kClusterHardBreak) ? 0.0f : adv);
      if (cd.flags & kClusterHardBreak) continue;
      // A new run starts whenever the item changes in visual order, so an item split by reordering
      // yields several runs.
      if (run == nullptr || run_item != cd.item) {
        const ItemData& it = d.items[cd.item];
        const ResolvedStyle& s = d.styles[it.style];
        line.runs.emplace_back();
        run = &line.runs.back();
        run_item = cd.item;
        run->font = it.font;
        run->font_size = it.size;
        run->baseline = line.metrics.baseline;
        run->offset = x;
        run->style.brush = s.brush;
        run->style.underline = s.underline;
        run->style.strikethrough = s.strikethrough;
        run->underline = it.underline;
        run->strikethrough = it.strikethrough;
        run->text_start = cd.start;
        run->text_end = cd.end;
        run->rtl = (it.level & 1) != 0;
        run->synthetic_bold = it.synthetic_bold;
        run->synthetic_italic = it.synthetic_italic;
      }
      float gx = x;
      for (std::uint32_t g = cd.glyph_start; g < cd.glyph_start + cd.glyph_count; ++g) {
        const GlyphData& gd = d.glyphs[g];
        // Glyph offsets move only the glyph, not the pen, and the y offset is subtracted because
        // line coordinates grow downwards.
        run->glyphs.push_back(PositionedGlyph{gd.id, gx + gd.x_offset, line.metrics.baseline - gd.y_offset});
        gx += gd.advance;
      }
      // Clusters of a right-to-left run arrive in descending byte order, so both ends of the range
      // have to be widened.
      run->text_start = std::min<std::size_t>(run->text_start, cd.start);
      run->text_end = std::max<std::size_t>(run->text_end, cd.end);
      x += adv;
      run->advance = x - run->offset;
    }
  }
  d.aligned = true;
}

}  // namespace vistral_text::engine
