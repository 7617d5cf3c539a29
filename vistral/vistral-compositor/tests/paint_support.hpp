#pragma once
// Helpers of the painting tests: mounted and laid-out frames built from views, the scene's
// encoded streams decoded into a list of operations, rasterising with the real renderer, and
// PNG pictures of frames (kept for every failed pixel check and for the frames a test names).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_msg.hpp"
#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/render/rango.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/renderer.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_text/typesetter.hpp"

namespace paint_test {

namespace vc = vistral_compositor;
namespace vr = vistral_raster;
using V = vc::View<vc::testing::Msg>;
using Rgba = std::array<std::uint8_t, 4>;

// One typesetter for the whole test program (it is costly to make).
vistral_text::Typesetter& typesetter();

// A style placing a node at (x, y) inside its parent with a fixed size.
vistral_layout::Style at(float x, float y, float w, float h);
// A style with a fixed size only.
vistral_layout::Style fixed(float w, float h);

// A root view of a fixed size.
V root(float w, float h);

// A view mounted into its own layout tree and laid out at w × h.
struct Frame {
  vistral_layout::LayoutTree tree;
  vc::Mounted mounted;
  vistral_layout::ComputedLayout layout;
  const std::vector<vc::MountedNode>& nodes() const { return mounted.nodes; }
  vistral_layout::Rect rect(std::size_t i) const;
};
Frame frame(V view, float w = 400.0F, float h = 300.0F);

// The whole frame painted with `paint_range` (identity base transform).
vr::Scene paint(const Frame& f, std::optional<std::size_t> hovered = std::nullopt,
                std::optional<std::size_t> pressed = std::nullopt,
                vc::render::rango::OverRoot over_root = vc::render::rango::OverRoot::Paint);

// One decoded drawing operation of a scene.
struct Op {
  enum class Kind { Push, Pop, Fill, Stroke, Blur, Glyphs };
  Kind kind = Kind::Fill;
  std::uint32_t blend = 0;  // Push: the blend word
  float alpha = 1.0F;       // Push
  std::uint32_t brush = 0;  // Fill, Stroke, Glyphs: the brush's draw tag (kind and flags)
  vc::Color colour;         // solid brushes, blurred rectangles
  vr::Affine transform;     // the path transform (the run transform for glyphs)
  // Bounds of the path's points under the transform; empty paths give all zero.
  vr::Rect bounds;
  float stroke_width = 0.0F;                    // Stroke
  std::array<float, 6> blur_data{};             // Blur: x0, y0, x1, y1, radius, std dev
  std::optional<vr::Affine> brush_transform;    // Fill with a brush transform
};
std::vector<Op> ops(const vr::Scene& scene);
// Only the layer pushes and pops, as "push <blend word hex> a=<alpha> [x0,y0,x1,y1]" and "pop"
// (bounds rounded to whole pixels).
std::vector<std::string> layer_ops(const vr::Scene& scene);
std::vector<Op> of_kind(const std::vector<Op>& all, Op::Kind kind);
std::string describe(const Op& op);

// The blend word of a layer push.
std::uint32_t blend_word(vr::Mix mix, vr::Compose compose);

// Rasterises the scene over base into a w × h texture.
vr::Texture rasterise(const vr::Scene& scene, std::uint32_t w, std::uint32_t h,
                   vr::BaseColor base = {1, 1, 1, 1});
// Writes the texture as a PNG named after the running test and `name`; returns its path.
std::filesystem::path save_png(const vr::Texture& tex, const std::string& name);
bool near(const Rgba& a, const Rgba& b, int tol = 3);
bool same_pixels(const vr::Texture& a, const vr::Texture& b);

// An RGBA8 image with straight alpha, its texels from `texel(x, y)`.
vr::ImageBrush image(std::uint32_t w, std::uint32_t h,
                     const std::function<Rgba(std::uint32_t, std::uint32_t)>& texel);

// Runs f with standard error going to a file and returns what was written there.
std::string capture_stderr(const std::function<void()>& f);

// Sets (or, with null, unsets) an environment variable until the end of the scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kRedPx{255, 0, 0, 255};
inline constexpr vc::Color kRed{1, 0, 0, 1};
inline constexpr vc::Color kGreen{0, 1, 0, 1};
inline constexpr vc::Color kBlue{0, 0, 1, 1};
inline constexpr vc::Color kBlack{0, 0, 0, 1};

}  // namespace paint_test

namespace vistral_raster {
// Readable failures of comparisons of matrices and rectangles.
void PrintTo(const Affine& m, std::ostream* os);
void PrintTo(const Rect& r, std::ostream* os);
}  // namespace vistral_raster

// Checks the texel at (x, y); on failure the frame is kept as a PNG and its path reported.
#define EXPECT_TEXEL(tex, x, y, ...)                                                              \
  do {                                                                                            \
    const ::paint_test::Rgba got_ = (tex).at((x), (y));                                           \
    const ::paint_test::Rgba want_ = __VA_ARGS__;                                                 \
    if (!::paint_test::near(got_, want_)) {                                                       \
      ADD_FAILURE() << "texel (" << (x) << ", " << (y) << ") is " << int(got_[0]) << ","          \
                    << int(got_[1]) << "," << int(got_[2]) << "," << int(got_[3])                 \
                    << " instead of " << int(want_[0]) << "," << int(want_[1]) << ","            \
                    << int(want_[2]) << "," << int(want_[3])                                      \
                    << "; picture: " << ::paint_test::save_png((tex), "failed").string();         \
    }                                                                                             \
  } while (0)
