#pragma once
// What a built layout holds between shaping, line breaking and alignment.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vistral_text/engine.hpp"

namespace vistral_text::engine {

struct ResolvedStyle {
  std::string family_css;          // used when `generic` is absent
  std::optional<Generic> generic;  // a single generic family over the range
  float size = 16.0f;
  float line_height = 1.2f;  // factor of the size
  float weight = 400.0f;
  FontStyle style = FontStyle::Normal;
  float width = 1.0f;
  std::string features;
  std::string variations;
  std::optional<RunBrush> brush;
  bool underline = false;
  bool strikethrough = false;
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  bool overflow_anywhere = false;
  bool operator==(const ResolvedStyle&) const = default;
};

struct GlyphData {
  std::uint32_t id = 0;
  float x_offset = 0.0f;  // pixels, y up as HarfBuzz gives it
  float y_offset = 0.0f;
  float advance = 0.0f;
};

enum : std::uint8_t {
  kClusterWhitespace = 1,
  kClusterHardBreak = 2,
  kClusterWordSpace = 4,   // receives word spacing and justification
  kClusterBreakAfter = 8,  // a line may end after this cluster (known once `breaks_known`)
  // What measuring a cut of the text without shaping it again needs to know:
  kClusterUnsafeBefore = 16,  // the shaper's glyphs change if the text is cut before the cluster
  kClusterControl = 32,       // starts with a control character (its face comes from a neighbour)
  kClusterStrong = 64,        // its first grapheme has a script of its own (not Common/Inherited)
  kClusterUnsafeConcat = 128,  // text changed on one side of its start may change the other side
};

struct ClusterData {
  std::uint32_t start = 0;  // byte range in the text
  std::uint32_t end = 0;
  std::uint32_t glyph_start = 0;  // glyphs of the cluster, in visual order
  std::uint32_t glyph_count = 0;
  float advance = 0.0f;  // with letter and word spacing
  std::uint32_t item = 0;
  std::uint8_t level = 0;       // bidi embedding level
  std::uint8_t para_level = 0;  // level of its paragraph
  std::uint8_t flags = 0;
};

// A shaping run: one face, one style, one script and one bidi level.
struct ItemData {
  FontRef font;
  float size = 0.0f;
  std::uint32_t style = 0;
  std::uint8_t level = 0;
  std::int32_t script = 0;  // the resolved script it was shaped with (an ICU UScriptCode)
  float ascent = 0.0f;  // pixels
  float descent = 0.0f;
  Decoration underline;  // pixels
  Decoration strikethrough;
  bool synthetic_bold = false;
  bool synthetic_italic = false;
};

struct LineInfo {
  std::uint32_t cluster_start = 0;
  std::uint32_t cluster_end = 0;
  std::vector<std::uint32_t> visual;  // cluster indices in visual order
  std::uint32_t trailing = 0;         // trailing whitespace clusters (incl. a hard break)
  bool ends_paragraph = false;
  std::uint32_t metrics_item = 0;     // item whose metrics an empty line uses
  std::vector<float> xs;              // after alignment: left edge of each visual cluster
  std::vector<float> ws;              // and its width
};

struct LayoutData {
  std::string text;
  std::vector<ResolvedStyle> styles;
  std::vector<ClusterData> clusters;
  std::vector<GlyphData> glyphs;
  std::vector<ItemData> items;
  std::vector<LineInfo> infos;
  std::vector<Line> lines;
  std::uint8_t base_level = 0;
  bool quantize = true;
  float width = 0.0f;
  float full_width = 0.0f;
  float height = 0.0f;
  bool broken = false;
  bool aligned = false;
  // Line-break opportunities are looked for on the first break with a width limit: a layout
  // without one never needs them.
  bool breaks_known = false;
};

// Marks the clusters after which a line may end (UAX #14).
void find_break_opportunities(LayoutData& d);

}  // namespace vistral_text::engine
