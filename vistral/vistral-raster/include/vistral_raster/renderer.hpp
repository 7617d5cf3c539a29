#pragma once
// Rasterises recorded scenes into RGBA8 textures with Cairo.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vistral_raster/scene.hpp"

namespace vistral_raster {

// A block of RGBA8 texels: bytes R, G, B, A per texel, premultiplied alpha, rows of stride bytes
// (stride ≥ width × 4). The view does not own the bytes.
struct TextureView {
  std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
};

// An owned RGBA8 premultiplied texture with tightly packed rows.
struct Texture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::vector<std::uint8_t> pixels;

  static Texture create(std::uint32_t width, std::uint32_t height) {
    return {width, height, width * 4, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  }
  TextureView view() { return {pixels.data(), width, height, stride}; }
  // The texel at (x, y) as R, G, B, A (premultiplied).
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

class RasterError {
 public:
  enum class Kind : std::uint8_t { Init, Render };
  static RasterError init(std::string message) { return {Kind::Init, std::move(message)}; }
  static RasterError render(std::string message) { return {Kind::Render, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // "vector renderer init: <message>" or "vector renderer render: <message>".
  std::string to_string() const;
  // Init("<message>") or Render("<message>").
  std::string debug() const;

 private:
  RasterError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
};

struct BaseColor {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// Device pixels: columns x0 to x1 - 1 of rows y0 to y1 - 1.
struct PixelRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t area() const { return static_cast<std::int64_t>(x1 - x0) * (y1 - y0); }
  bool operator==(const PixelRect&) const = default;
};

class Renderer {
 public:
  static std::expected<Renderer, RasterError> create();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

  // Draws scene over base into the top-left width × height texels of view.
  std::expected<void, RasterError> render_to_view(const Scene& scene, TextureView view, std::uint32_t width,
                                                  std::uint32_t height, BaseColor base);

  // Where the pictures of two scenes drawn over the same base at width × height can differ: a
  // few disjoint rectangles (none when they are the same picture), or nullopt when the change
  // covers more than half the surface or cannot be bounded (a layer opened or closed elsewhere,
  // a blurred shape changed), so the whole surface is to be drawn.
  std::optional<std::vector<PixelRect>> changed_area(const Scene& before, const Scene& after, std::uint32_t width,
                                                     std::uint32_t height);

  // Draws scene over base again inside the disjoint rectangles of area only, onto a view that
  // holds the picture of a scene that differs from this one only there (as changed_area finds):
  // the texels then equal those of render_to_view, and the texels outside are not touched.
  std::expected<void, RasterError> render_area_to_view(const Scene& scene, TextureView view, std::uint32_t width,
                                                       std::uint32_t height, BaseColor base,
                                                       std::span<const PixelRect> area);

  // Identities of the images refreshed since the list was last emptied, in order.
  const std::vector<std::uint64_t>& refreshed_images() const;
  // How many times an image was marked as changed (its pixels to be uploaded again).
  std::uint64_t images_marked_changed() const;
  // How many times image pixels were converted for drawing.
  std::uint64_t image_uploads() const;

  struct State;

 private:
  explicit Renderer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vistral_raster
