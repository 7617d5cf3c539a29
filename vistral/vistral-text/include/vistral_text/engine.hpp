#pragma once
// The paragraph engine under the typesetter: a font collection (installed families through
// fontconfig plus fonts registered from memory), generic families and per-script fallbacks,
// itemisation, per-cluster font selection, HarfBuzz shaping, ICU line breaking and bidi,
// alignment, line metrics, glyph runs and cursor/selection geometry.
//
// Everything here belongs to one thread: a FontContext and the layouts built with it are never
// shared between threads (layouts may be copied to another thread once built; they hold only
// plain data and shared immutable font bytes).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vistral_text {

// One colour: red, green, blue, alpha, straight alpha, sRGB.
struct RunBrush {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  friend bool operator==(const RunBrush&, const RunBrush&) = default;
};

namespace engine {

// Immutable font file bytes. `id` is unique in the process, so a renderer can key its own font
// objects on it; the bytes live as long as any FontBlob refers to them.
struct FontBlob {
  std::uint64_t id = 0;
  std::span<const std::uint8_t> bytes;
  std::shared_ptr<const void> owner;  // keeps `bytes` alive (empty for data linked into the program)
};

// A face: the shared bytes and the face index inside them (font collections hold several).
struct FontRef {
  std::shared_ptr<const FontBlob> blob;
  std::uint32_t index = 0;
  friend bool operator==(const FontRef& a, const FontRef& b) {
    return a.blob == b.blob && a.index == b.index;
  }
};

// The generic family names understood in family lists.
enum class Generic { SansSerif, Serif, Monospace, Cursive, Fantasy, SystemUi, Emoji, Math };
std::optional<Generic> parse_generic(std::string_view name);
std::string_view generic_name(Generic g);

// One entry of a parsed CSS font-family list.
using FamilyName = std::variant<std::string, Generic>;
// Parses "Inter, 'Liberation Mono', monospace": quoted names keep their text, unquoted names are
// trimmed and inner blanks collapsed; unquoted generic keywords become generics. Empty entries
// are dropped.
std::vector<FamilyName> parse_family_list(std::string_view css);

struct FaceInfo;
class FontContextImpl;

// The font collection with its cache of loaded faces.
class FontContext {
 public:
  // Enumerates the installed fonts through fontconfig.
  static FontContext with_system_fonts();
  // A collection with no installed fonts (only what is registered later).
  static FontContext empty();

  FontContext(FontContext&&) noexcept;
  FontContext& operator=(FontContext&&) noexcept;
  ~FontContext();

  // Registers every face of the font data (which must outlive the context unless `owner` keeps
  // it alive). Returns the family names added, in the order first seen; a font that cannot be
  // parsed adds nothing.
  std::vector<std::string> register_fonts(std::span<const std::uint8_t> data,
                                          std::shared_ptr<const void> owner = {});
  // The same with a blob that may be shared by several contexts.
  std::vector<std::string> register_blob(std::shared_ptr<const FontBlob> blob);

  std::vector<std::string> generic_families(Generic g) const;
  void set_generic_families(Generic g, std::vector<std::string> families);
  // Script as an ISO 15924 tag ("Zyyy", "Latn", "Arab").
  void append_fallbacks(std::string_view script, const std::vector<std::string>& families);
  std::vector<std::string> fallbacks(std::string_view script) const;
  // Every family name of the collection (installed and registered), in collection order; a name
  // may appear once per way it entered the collection.
  std::vector<std::string> family_names() const;
  bool has_family(std::string_view name) const;  // exact byte comparison

  FontContextImpl& impl() { return *impl_; }
  const FontContextImpl& impl() const { return *impl_; }

 private:
  explicit FontContext(std::unique_ptr<FontContextImpl> impl);
  std::unique_ptr<FontContextImpl> impl_;
};

enum class FontStyle { Normal, Italic };

// A style property, for the whole text or a byte range of it.
namespace prop {
struct FontStack { std::string css; };        // family list in CSS form
struct GenericFamily { Generic generic; };    // a single generic family
struct FontSize { float px; };
struct LineHeight { float factor; };          // relative to the font size
struct FontWeight { float weight; };          // 100..900, 400 normal
struct Style { FontStyle style; };
struct FontWidth { float ratio; };            // 1.0 normal
struct FontFeatures { std::string css; };     // "\"liga\" 0, \"tnum\""
struct FontVariations { std::string css; };   // "\"wght\" 650"
struct Brush { RunBrush brush; };
struct Underline { bool on; };
struct Strikethrough { bool on; };
struct LetterSpacing { float px; };
struct WordSpacing { float px; };
struct OverflowWrapAnywhere { bool on; };
}  // namespace prop

using StyleProperty =
    std::variant<prop::FontStack, prop::GenericFamily, prop::FontSize, prop::LineHeight,
                 prop::FontWeight, prop::Style, prop::FontWidth, prop::FontFeatures,
                 prop::FontVariations, prop::Brush, prop::Underline, prop::Strikethrough,
                 prop::LetterSpacing, prop::WordSpacing, prop::OverflowWrapAnywhere>;

enum class Alignment { Start, Middle, End, Justified };

// The style a glyph run was laid out with, as far as drawing needs it.
struct RunStyle {
  std::optional<RunBrush> brush;  // absent in layouts built without brushes
  bool underline = false;
  bool strikethrough = false;
  // Explicit decoration metrics; this toolkit never sets them, drawing then uses the font's.
  std::optional<float> underline_offset;
  std::optional<float> underline_size;
  std::optional<float> strikethrough_offset;
  std::optional<float> strikethrough_size;
};

// Decoration metrics of a font at a size: offset above the baseline (negative is below), size.
struct Decoration {
  float offset = 0.0f;
  float size = 0.0f;
};

struct PositionedGlyph {
  std::uint32_t id = 0;
  float x = 0.0f;  // layout coordinates, y down; y is on the baseline plus the glyph's offset
  float y = 0.0f;
};

// A run of glyphs of one font, size and style on one line, in visual order.
struct GlyphRun {
  FontRef font;
  float font_size = 0.0f;
  std::vector<PositionedGlyph> glyphs;
  float baseline = 0.0f;  // y of the baseline
  float offset = 0.0f;    // x where the run starts
  float advance = 0.0f;   // width of the run
  RunStyle style;
  Decoration underline;       // font metrics at font_size
  Decoration strikethrough;   // font metrics at font_size
  std::size_t text_start = 0; // byte range of the text the run draws
  std::size_t text_end = 0;
  bool rtl = false;
  // What the engine would synthesise (not applied by drawing).
  bool synthetic_bold = false;
  bool synthetic_italic = false;
};

struct LineMetrics {
  float ascent = 0.0f;
  float descent = 0.0f;
  float leading = 0.0f;
  float line_height = 0.0f;
  float baseline = 0.0f;     // y of the baseline
  float min_coord = 0.0f;    // top of the line box
  float max_coord = 0.0f;    // bottom of the line box
  float offset = 0.0f;       // x where the line's visual content starts after alignment
  float advance = 0.0f;      // width without trailing whitespace
  float trailing_whitespace = 0.0f;
};

struct Line {
  std::size_t text_start = 0;  // byte range, hard break included
  std::size_t text_end = 0;
  LineMetrics metrics;
  std::vector<GlyphRun> runs;
  bool rtl = false;  // direction of the line's paragraph
};

struct LayoutData;

// A laid-out paragraph. Copies are cheap: they share the built data until one of them is broken
// or aligned again.
class Layout {
 public:
  Layout();
  float width() const;       // widest line without trailing whitespace
  float full_width() const;  // widest line with trailing whitespace
  float height() const;      // sum of the line heights
  std::size_t line_count() const;
  const std::vector<Line>& lines() const;
  std::string_view text() const;
  bool is_rtl() const;  // direction of the first paragraph

  // Breaks into lines no wider than `max_advance` (when given) and at hard breaks.
  void break_all_lines(std::optional<float> max_advance);
  // Aligns against `container_width` (the layout's width when absent).
  void align(std::optional<float> container_width, Alignment alignment);

  const LayoutData& data() const;
  // True when both copies share the same built data.
  bool shares_data_with(const Layout& other) const { return data_ == other.data_; }

 private:
  friend class LayoutBuilder;
  LayoutData& mut();
  std::shared_ptr<LayoutData> data_;
};

// Builds one layout: set default properties for the whole text and properties over byte ranges
// (later pushes win where they overlap), then build.
class LayoutBuilder {
 public:
  LayoutBuilder(FontContext& fonts, std::string_view text, float display_scale = 1.0f,
                bool quantize = true);
  void push_default(StyleProperty p);
  // Ranges are clamped to the text; empty ranges do nothing.
  void push(StyleProperty p, std::size_t start, std::size_t end);
  Layout build();

 private:
  struct Pushed {
    StyleProperty prop;
    std::size_t start;
    std::size_t end;
  };
  FontContext* fonts_;
  std::string text_;
  float scale_;
  bool quantize_;
  std::vector<StyleProperty> defaults_;
  std::vector<Pushed> ranged_;
};

// A cursor: a byte position and the side of the character it sticks to (after = upstream).
struct Cursor {
  std::size_t index = 0;
  bool after = false;
  friend bool operator==(const Cursor&, const Cursor&) = default;
  static Cursor from_byte_index(const Layout& layout, std::size_t index);
  static Cursor from_point(const Layout& layout, float x, float y);
};

struct Rect {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A caret rectangle `width` wide at the cursor.
Rect cursor_geometry(const Layout& layout, const Cursor& c, float width);

struct Selection {
  Cursor anchor;
  Cursor focus;
  static Selection from_point(const Layout& layout, float x, float y);
  // Moves only the focus end.
  Selection extend_to_point(const Layout& layout, float x, float y) const;
  bool is_collapsed() const { return anchor.index == focus.index; }
  // Ordered byte range.
  std::pair<std::size_t, std::size_t> text_range() const;
  // One rectangle per contiguous visual stretch of selected text on each line.
  std::vector<Rect> geometry(const Layout& layout) const;
};

// Character clusters with their emoji presentation class.
enum class EmojiClass { None, Default, Text, Color };
struct CharCluster {
  std::size_t start = 0;  // byte range
  std::size_t end = 0;
  EmojiClass emoji = EmojiClass::None;
};
std::vector<CharCluster> parse_clusters(std::string_view text);

}  // namespace engine
}  // namespace vistral_text
