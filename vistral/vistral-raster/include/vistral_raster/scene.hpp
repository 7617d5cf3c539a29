#pragma once
// The recorded vector scene. Drawing calls are encoded at once into flat streams of tags and
// words plus a few resource lists; rasterising replays the streams and fingerprinting hashes them.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "vistral_raster/geometry.hpp"
#include "vistral_raster/paint.hpp"

namespace vistral_raster {

// Path tags, one byte per element.
namespace path_tag {
inline constexpr std::uint8_t kLineTo = 0x01;     // one point
inline constexpr std::uint8_t kQuadTo = 0x02;     // two points
inline constexpr std::uint8_t kCurveTo = 0x03;    // three points
inline constexpr std::uint8_t kMoveTo = 0x04;     // one point
inline constexpr std::uint8_t kClose = 0x05;      // no point
inline constexpr std::uint8_t kPathEnd = 0x10;    // ends the path of the next path-consuming draw
inline constexpr std::uint8_t kTransform = 0x20;  // the next transform becomes current
inline constexpr std::uint8_t kStyle = 0x40;      // the next style becomes current
}  // namespace path_tag

// Draw tags, one 32-bit word per draw object; the low byte is the kind.
namespace draw_tag {
inline constexpr std::uint32_t kColor = 0x01;           // data: r, g, b, a (f32)
inline constexpr std::uint32_t kLinearGradient = 0x02;  // data: ramp, x0, y0, x1, y1
inline constexpr std::uint32_t kRadialGradient = 0x03;  // data: ramp, x0, y0, r0, x1, y1, r1
inline constexpr std::uint32_t kSweepGradient = 0x04;   // data: ramp, cx, cy, start, end
inline constexpr std::uint32_t kImage = 0x05;           // data: image slot, extend x, extend y, quality, alpha
inline constexpr std::uint32_t kBlurredRect = 0x06;     // data: r, g, b, a, x0, y0, x1, y1, radius, std dev
inline constexpr std::uint32_t kBeginClip = 0x07;       // data: blend word, alpha
inline constexpr std::uint32_t kEndClip = 0x08;         // no data, no path
inline constexpr std::uint32_t kStrokeParams = 0x09;    // data: miter limit, dash offset, n, n dashes; no path
inline constexpr std::uint32_t kGlyphRun = 0x0a;        // data: run index; the next brush draws the run
inline constexpr std::uint32_t kKindMask = 0xff;
// A brush draw with this flag carries six more data words: its brush transform, relative to the
// path transform.
inline constexpr std::uint32_t kBrushTransform = 0x100;
}  // namespace draw_tag

// Blend word of a layer: mix in bits 0..7, compose in bits 8..15, luminance-mask flag in bit 16.
inline constexpr std::uint32_t kBlendLuminanceMask = 1u << 16;

// Style words: word 0 holds the flags and enumerations, word 1 the stroke width (f32 bits).
namespace style_word {
inline constexpr std::uint32_t kStroke = 1u << 31;
inline constexpr std::uint32_t kEvenOdd = 1u << 30;
// Stroke: join in bits 0..1, start cap in bits 2..3, end cap in bits 4..5.
}  // namespace style_word

// Counter flags.
namespace scene_flag {
inline constexpr std::uint32_t kBlur = 1u << 0;
inline constexpr std::uint32_t kSweep = 1u << 1;
inline constexpr std::uint32_t kBlendLayer = 1u << 2;
inline constexpr std::uint32_t kLuminanceMask = 1u << 3;
}  // namespace scene_flag

// Six 32-bit floats: the four matrix coefficients a, b, c, d, then the translation e, f.
struct EncodedTransform {
  std::array<float, 6> m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  bool operator==(const EncodedTransform&) const = default;
};

struct EncodedStyle {
  std::uint32_t flags = 0;
  std::uint32_t width_bits = 0;
  bool operator==(const EncodedStyle&) const = default;
};

struct RampPatch {
  std::uint32_t draw_data_offset = 0;
  std::uint32_t stops_start = 0;
  std::uint32_t stops_end = 0;
  Extend extend = Extend::Pad;
};

struct GlyphRunPatch {
  std::uint32_t run_index = 0;
};

struct ImagePatch {
  std::uint32_t draw_data_offset = 0;
  Image image;
};

using Patch = std::variant<RampPatch, GlyphRunPatch, ImagePatch>;

// Colour stop as kept in the resources: colour space 0 is sRGB, the only one used; flags are 0.
struct EncodedColorStop {
  float offset = 0.0f;
  std::uint8_t color_space = 0;
  std::uint8_t flags = 0;
  std::array<float, 4> components{};
};

struct StreamOffsets {
  std::uint32_t path_tags = 0;
  std::uint32_t path_data = 0;
  std::uint32_t draw_tags = 0;
  std::uint32_t draw_data = 0;
  std::uint32_t transforms = 0;
  std::uint32_t styles = 0;
};

struct EncodedGlyphRun {
  Font font;
  EncodedTransform transform;
  std::optional<EncodedTransform> glyph_transform;
  float font_size = 0.0f;
  bool hint = false;
  std::uint32_t glyphs_start = 0;
  std::uint32_t glyphs_end = 0;
  std::uint32_t coords_start = 0;
  std::uint32_t coords_end = 0;
  StreamOffsets offsets;
  std::variant<FillRule, Stroke> style;
};

struct Resources {
  std::vector<Patch> patches;
  std::vector<EncodedColorStop> color_stops;
  std::vector<Glyph> glyphs;
  std::vector<EncodedGlyphRun> glyph_runs;
  std::vector<std::int16_t> normalized_coords;
};

struct Counters {
  std::uint32_t paths = 0;
  std::uint32_t path_segments = 0;
  std::uint32_t clips = 0;
  std::uint32_t open_clips = 0;
  std::uint32_t flags = 0;
};

struct Encoding {
  std::vector<std::uint8_t> path_tags;
  std::vector<std::uint32_t> path_data;
  std::vector<std::uint32_t> draw_tags;
  std::vector<std::uint32_t> draw_data;
  std::vector<EncodedTransform> transforms;
  std::vector<EncodedStyle> styles;
  Resources resources;
  Counters counters;
};

class Scene {
 public:
  // Forgets everything drawn.
  void reset();

  // Opens a layer: what is drawn until the matching pop_layer is clipped to clip (under
  // transform, with fill_rule), then blended onto what lies below with blend and alpha.
  void push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip,
                  FillRule fill_rule = FillRule::NonZero);
  // Opens a layer whose luminance (times its alpha and alpha) multiplies what lies below it
  // inside the enclosing layer; outside the clip shape that factor is zero.
  void push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip);
  // Closes the innermost open layer; does nothing when none is open.
  void pop_layer();

  void fill(FillRule fill_rule, const Affine& transform, const Brush& brush,
            const std::optional<Affine>& brush_transform, const Shape& shape);
  void stroke(const Stroke& style, const Affine& transform, const Brush& brush,
              const std::optional<Affine>& brush_transform, const Shape& shape);
  // The image's rectangle (0, 0, width, height) under transform.
  void draw_image(const ImageBrush& brush, const Affine& transform);
  // A rounded rectangle blurred by a Gaussian of standard deviation std_dev.
  void draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color, double radius,
                                 double std_dev);
  void draw_glyphs(const GlyphRun& run);
  // Adds everything of other after what this scene holds, under transform when given.
  void append(const Scene& other, const std::optional<Affine>& transform = std::nullopt);

  const Encoding& encoding() const { return enc_; }

 private:
  void encode_transform(const Affine& t);
  void encode_style(const EncodedStyle& s);
  bool encode_shape(const Shape& shape);  // false when the shape has no element
  void encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform);
  void encode_layer(std::uint32_t blend_word, float alpha, const Affine& transform, const Shape& clip,
                    FillRule fill_rule);

  Encoding enc_;
  std::optional<EncodedTransform> last_transform_;
  std::optional<EncodedStyle> last_style_;
  // The outline of the last shape that is not encoded in place; kept so the next one does not
  // allocate its own.
  std::vector<PathEl> outline_;
};

}  // namespace vistral_raster
