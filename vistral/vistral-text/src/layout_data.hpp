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
  kClusterBreakAfter = 8,  // a line may end after this cluster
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
};

}  // namespace vistral_text::engine
