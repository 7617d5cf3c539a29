// Cursor positions, selections and their geometry on a laid-out paragraph; character clusters
// with their emoji presentation class.
#include <algorithm>
#include <cmath>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "layout_data.hpp"
#include "scratch.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_text::engine {

namespace emoji = vistral_text::emoji;

namespace {

// A y above the text gives the first line and one below it the last. A y exactly on the border of
// two lines belongs to the lower one.
std::size_t line_at_y(const LayoutData& d, float y) {
  if (d.lines.empty()) return 0;
  for (std::size_t i = 0; i < d.lines.size(); ++i)
    if (y < d.lines[i].metrics.max_coord) return i;
  return d.lines.size() - 1;
}

// With lines covering bytes 0 to 6 and 6 to 10, index 6 is on the second line, or on the first
// when `after` is set. An index that no line claims falls back to the last line.
std::size_t line_of_index(const LayoutData& d, std::size_t index, bool after) {
  for (std::size_t i = 0; i < d.infos.size(); ++i) {
    const LineInfo& li = d.infos[i];
    const Line& l = d.lines[i];
    if (li.cluster_start == li.cluster_end) {
      // An empty line covers no bytes, so it matches only its exact position, such as the end of a
      // text closed by a hard break.
      if (index == l.text_start) return i;
      continue;
    }
    const bool last = i + 1 == d.infos.size();
    // The byte after a soft wrap belongs to the next line unless the cursor sticks upstream.
    if (index >= l.text_start && (index < l.text_end || (after && index == l.text_end) ||
                                  (last && index == l.text_end)))
      return i;
  }
  return d.lines.empty() ? 0 : d.lines.size() - 1;
}

}  // namespace

// Clamps to the text length but does not snap to a cluster boundary; the cursor belongs to what
// follows it.
Cursor Cursor::from_byte_index(const Layout& layout, std::size_t index) {
  return Cursor{std::min(index, layout.text().size()), false};
}

// Picks the line by y, then walks its clusters from left to right using the positions stored by
// alignment. A layout without lines gives the default cursor.
Cursor Cursor::from_point(const Layout& layout, float x, float y) {
  const LayoutData& d = layout.data();
  if (d.lines.empty()) return Cursor{};
  const std::size_t li_index = line_at_y(d, y);
  const LineInfo& li = d.infos[li_index];
  const Line& line = d.lines[li_index];
  // Clusters that can hold the cursor: everything but the hard break.
  std::vector<std::size_t> slots;
  for (std::size_t k = 0; k < li.visual.size(); ++k)
    if (!(d.clusters[li.visual[k]].flags & kClusterHardBreak)) slots.push_back(k);
  if (slots.empty()) return Cursor{line.text_start, false};
  // A cluster's end is returned with `after` set, so that at a soft wrap the cursor stays on the
  // line that was hit instead of moving to the next.
  const auto edge = [&](std::size_t k, bool right_half) {
    const ClusterData& c = d.clusters[li.visual[k]];
    const bool rtl = (c.level & 1) != 0;
    // The right half of a left-to-right cluster is its end; of a right-to-left one, its start.
    if (right_half != rtl) return Cursor{c.end, true};
    return Cursor{c.start, false};
  };
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const std::size_t k = slots[s];
    const float x0 = li.xs[k], x1 = x0 + li.ws[k];
    // The last slot also takes any x beyond it. For a cluster from 10 to 20, 14 picks its left
    // edge and 15 its right.
    if (x < x1 || s + 1 == slots.size()) {
      if (x < x0) return edge(k, false);
      return edge(k, x >= (x0 + x1) * 0.5f);
    }
  }
  return Cursor{line.text_end, true};
}

// Gives a rectangle `width` wide and as tall as the line, starting at the edge where the cursor
// sits. An empty line uses its offset.
Rect cursor_geometry(const Layout& layout, const Cursor& cur, float width) {
  const LayoutData& d = layout.data();
  if (d.lines.empty()) return Rect{0.0f, 0.0f, width, 0.0f};
  const std::size_t li_index = line_of_index(d, cur.index, cur.after);
  const LineInfo& li = d.infos[li_index];
  const Line& line = d.lines[li_index];
  float x = line.metrics.offset;
  bool found = false;
  for (std::size_t k = 0; k < li.visual.size() && !found; ++k) {
    const ClusterData& c = d.clusters[li.visual[k]];
    const bool rtl = (c.level & 1) != 0;
    // The first match in visual order wins. Within one direction both candidates meet: with
    // clusters drawn from 10 to 20 and 20 to 30, the index between them gives 20 either way. Where
    // directions meet they can differ, and `after` then passes over the start of a cluster in
    // favour of an end.
    if (c.start == cur.index && !(cur.after && c.start > 0 && k > 0)) {
      x = rtl ? li.xs[k] + li.ws[k] : li.xs[k];
      found = true;
    } else if (c.end == cur.index) {
      x = rtl ? li.xs[k] : li.xs[k] + li.ws[k];
      found = true;
    }
  }
  if (!found && !li.visual.empty()) {
    // Past the last cluster: the visual end of the line in its direction.
    const std::size_t k = line.rtl ? 0 : li.visual.size() - 1;
    x = line.rtl ? li.xs[k] : li.xs[k] + li.ws[k];
  }
  return Rect{x, line.metrics.min_coord, x + width, line.metrics.max_coord};
}

Selection Selection::from_point(const Layout& layout, float x, float y) {
  const Cursor c = Cursor::from_point(layout, x, y);
  return Selection{c, c};
}

Selection Selection::extend_to_point(const Layout& layout, float x, float y) const {
  return Selection{anchor, Cursor::from_point(layout, x, y)};
}

// The focus lies before the anchor when selecting backwards, so the two are put in order here.
std::pair<std::size_t, std::size_t> Selection::text_range() const {
  return {std::min(anchor.index, focus.index), std::max(anchor.index, focus.index)};
}

// Each line contributes its own rectangles, and more than one where bidi reordering separates the
// selected clusters visually.
std::vector<Rect> Selection::geometry(const Layout& layout) const {
  std::vector<Rect> out;
  const auto [s, e] = text_range();
  if (s == e) return out;
  const LayoutData& d = layout.data();
  for (std::size_t i = 0; i < d.infos.size(); ++i) {
    const LineInfo& li = d.infos[i];
    const Line& line = d.lines[i];
    std::optional<Rect> cur;
    for (std::size_t k = 0; k < li.visual.size(); ++k) {
      const ClusterData& c = d.clusters[li.visual[k]];
      if (c.flags & kClusterHardBreak) continue;
      // Half-open overlap: a cluster that merely touches the range is left out, while one only
      // partly covered is highlighted whole.
      const bool inside = c.start < e && c.end > s;
      if (!inside) {
        if (cur) out.push_back(*cur);
        cur.reset();
        continue;
      }
      const float x0 = li.xs[k], x1 = x0 + li.ws[k];
      // Neighbours are joined when their edges agree within a hundredth of a pixel, which absorbs
      // rounding in the summed positions.
      if (cur && std::fabs(cur->x1 - x0) < 0.01f) cur->x1 = x1;
      else {
        if (cur) out.push_back(*cur);
        cur = Rect{x0, line.metrics.min_coord, x1, line.metrics.max_coord};
      }
    }
    if (cur) out.push_back(*cur);
  }
  return out;
}

// Splits the text at the iterator's boundaries and reports byte ranges. Empty text or an ICU
// failure gives an empty list.
std::vector<CharCluster> parse_clusters(std::string_view text) {
  std::vector<CharCluster> out;
  if (text.empty()) return out;
  std::vector<UChar> u16;
  std::vector<std::uint32_t> u16_byte;
  to_utf16(text, u16, u16_byte);
  UBreakIterator* it = scratch().chars;
  if (it == nullptr) return out;
  UErrorCode e = U_ZERO_ERROR;
  // The iterator reads `u16` in place, so the buffer must stay alive and unchanged throughout the
  // loop.
  ubrk_setText(it, u16.data(), static_cast<std::int32_t>(u16.size()), &e);
  if (U_FAILURE(e)) return out;
  std::int32_t prev = 0;
  for (std::int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
    CharCluster cc;
    // Boundaries are UTF-16 offsets; the table turns them back into byte offsets of the original
    // text.
    cc.start = u16_byte[prev];
    cc.end = u16_byte[b];
    // Classify by the characters of the cluster.
    bool vs16 = false, vs15 = false, modifier = false, zwj = false, keycap = false, tag = false;
    int regional = 0;
    UChar32 first = 0;
    U16_GET(u16.data(), 0, prev, b, first);
    // ICU knows Unicode 15; the newer emoji of the presentation table count as well.
    const bool first_emoji = u_hasBinaryProperty(first, UCHAR_EMOJI) != 0 ||
                             emoji::presentacion_emoji(static_cast<char32_t>(first));
    // `U16_NEXT` moves `k` by one unit, or two for a surrogate pair, so the loop has no increment
    // of its own.
    for (std::int32_t k = prev; k < b;) {
      UChar32 c = 0;
      U16_NEXT(u16.data(), k, b, c);
      if (c == 0xFE0F) vs16 = true;
      else if (c == 0xFE0E) vs15 = true;
      else if (c >= 0x1F3FB && c <= 0x1F3FF) modifier = true;
      else if (c == 0x200D) zwj = true;
      else if (c == 0x20E3) keycap = true;
      else if (c >= 0xE0020 && c <= 0xE007F) tag = true;
      else if (c >= 0x1F1E6 && c <= 0x1F1FF) ++regional;
    }
    if (first_emoji) {
      // The text selector wins over every sign of colour. A plain digit carries the Unicode emoji
      // property and gets the default class, while the same digit followed by U+FE0F and U+20E3
      // becomes colour. One regional indicator stays default; a pair, as in a flag, is colour.
      if (vs15) cc.emoji = EmojiClass::Text;
      else if (vs16 || modifier || (zwj && (b - prev) > 2) || keycap || tag || regional >= 2)
        cc.emoji = EmojiClass::Color;
      else
        cc.emoji = EmojiClass::Default;
    }
    prev = b;
    out.push_back(cc);
  }
  return out;
}

}  // namespace vistral_text::engine
