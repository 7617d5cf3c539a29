#pragma once
// What a scene paints with: colours, gradients, images, fonts and glyph runs, fill rules, stroke
// styles and blend modes.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vistral_raster/geometry.hpp"

namespace vistral_raster {

// sRGB components with straight (not premultiplied) alpha, each nominally 0..1.
struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
  bool operator==(const Color&) const = default;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

enum class Join : std::uint8_t { Bevel, Miter, Round };
enum class Cap : std::uint8_t { Butt, Square, Round };

struct Stroke {
  double width = 1.0;
  Join join = Join::Round;
  double miter_limit = 4.0;
  Cap start_cap = Cap::Round;
  Cap end_cap = Cap::Round;
  std::vector<double> dash_pattern;
  double dash_offset = 0.0;
  bool operator==(const Stroke&) const = default;
};

enum class Extend : std::uint8_t { Pad, Repeat, Reflect };

struct ColorStop {
  float offset = 0.0f;
  Color color;
  bool operator==(const ColorStop&) const = default;
};

struct LinearGradient {
  Point start;
  Point end;
  bool operator==(const LinearGradient&) const = default;
};

// Two-point conical gradient from the start circle to the end circle.
struct RadialGradient {
  Point start_center;
  float start_radius = 0.0f;
  Point end_center;
  float end_radius = 0.0f;
  bool operator==(const RadialGradient&) const = default;
};

// Angles in radians, measured from +x towards +y.
struct SweepGradient {
  Point center;
  float start_angle = 0.0f;
  float end_angle = 6.2831853f;
  bool operator==(const SweepGradient&) const = default;
};

struct Gradient {
  std::variant<LinearGradient, RadialGradient, SweepGradient> kind;
  Extend extend = Extend::Pad;
  std::vector<ColorStop> stops;
  bool operator==(const Gradient&) const = default;
};

enum class ImageFormat : std::uint8_t { Rgba8, Bgra8 };
enum class ImageAlphaType : std::uint8_t { Alpha, AlphaPremultiplied };
enum class ImageQuality : std::uint8_t { Low, Medium, High };

struct ImageError {
  std::string message;
  std::string to_string() const { return message; }
};

// Immutable pixels with a process-unique identity: new pixels always mean a new image, so nothing
// keyed by the identity (fingerprints, converted-texture caches) can show stale pixels.
class Image {
 public:
  // Rows of width × 4 bytes, tightly packed; fails when the byte count does not match or a side
  // is zero.
  static std::expected<Image, ImageError> create(std::uint32_t width, std::uint32_t height, ImageFormat format,
                                                 ImageAlphaType alpha_type, std::vector<std::uint8_t> pixels);

  std::uint64_t id() const { return id_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  ImageFormat format() const { return format_; }
  ImageAlphaType alpha_type() const { return alpha_type_; }
  std::span<const std::uint8_t> pixels() const { return *pixels_; }

  // Same identity means same pixels.
  bool operator==(const Image& o) const { return id_ == o.id_; }

 private:
  Image() = default;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
  std::uint64_t id_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  ImageFormat format_ = ImageFormat::Rgba8;
  ImageAlphaType alpha_type_ = ImageAlphaType::Alpha;
};

struct ImageBrush {
  Image image;
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1.0f;
  bool operator==(const ImageBrush&) const = default;
};

using Brush = std::variant<Color, Gradient, ImageBrush>;

// Font bytes shared between everything that draws with them, with a process-unique identity and
// the index of the face inside a collection.
class Font {
 public:
  static Font from_bytes(std::vector<std::uint8_t> bytes, std::uint32_t index = 0);
  static Font from_shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint32_t index = 0);

  std::uint64_t id() const { return id_; }
  std::uint32_t index() const { return index_; }
  const std::shared_ptr<const std::vector<std::uint8_t>>& data() const { return data_; }
  bool operator==(const Font& o) const { return id_ == o.id_ && index_ == o.index_; }

 private:
  Font() = default;
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
  std::uint64_t id_ = 0;
  std::uint32_t index_ = 0;
};

struct Glyph {
  std::uint32_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Glyph&) const = default;
};

// A run of positioned glyphs of one font. Positions are in the run's space, which the run
// transform maps to the scene; the optional glyph transform applies to each glyph outline alone
// (for example a skew).
struct GlyphRun {
  Font font;
  float font_size = 16.0f;
  Affine transform;
  std::optional<Affine> glyph_transform;
  Brush brush = Color{};
  bool hint = false;
  std::variant<FillRule, Stroke> style = FillRule::NonZero;
  std::vector<Glyph> glyphs;
  // Variation coordinates in 2.14 fixed point, one per axis of a variable font.
  std::vector<std::int16_t> normalized_coords;
};

enum class Mix : std::uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

enum class Compose : std::uint8_t {
  Clear,
  Copy,
  Dest,
  SrcOver,
  DestOver,
  SrcIn,
  DestIn,
  SrcOut,
  DestOut,
  SrcAtop,
  DestAtop,
  Xor,
  Plus,
  PlusLighter,
};

struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;
  bool operator==(const BlendMode&) const = default;
};

}  // namespace vistral_raster
