#pragma once
// Drawing laid-out text into a vector scene. The scene is reached through `TextScene`;
// `RasterTextScene` (raster_scene.hpp) adapts the vector renderer's scene to it.
#include <any>
#include <array>
#include <variant>

#include "vistral_text/engine.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_text {

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Affine {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
  static Affine translate(double x, double y) { return Affine{1.0, 0.0, 0.0, 1.0, x, y}; }
  friend bool operator==(const Affine&, const Affine&) = default;
};

// A brush of the renderer: a solid colour, or one the renderer defines itself (gradient, image),
// carried opaquely.
using SceneBrush = std::variant<RunBrush, std::any>;

enum class FillRule { NonZero, EvenOdd };

class TextScene {
 public:
  virtual ~TextScene() = default;
  // The run's positioned glyphs with its font and size under `xf`. Nothing else of the run
  // applies: no synthetic emboldening or slant, no variation coordinates, no hinting.
  virtual void draw_glyphs(const engine::GlyphRun& run, const SceneBrush& brush, const Affine& xf,
                           FillRule rule) = 0;
  virtual void fill_rect(const engine::Rect& rect, const SceneBrush& brush, const Affine& xf,
                         FillRule rule) = 0;
};

void draw_layout_brush_xf(TextScene& scene, const Layout& layout, const SceneBrush& brush,
                          const Affine& xf);
void draw_layout_xf(TextScene& scene, const Layout& layout, const std::array<float, 4>& color,
                    const Affine& xf);
void draw_layout(TextScene& scene, const Layout& layout, const std::array<float, 4>& color,
                 double x, double y);
// Each run with its own brush (rich layouts).
void draw_layout_runs_xf(TextScene& scene, const Layout& layout, const Affine& xf);
void draw_layout_runs(TextScene& scene, const Layout& layout, double x, double y);
void draw_block(TextScene& scene, Typesetter& ts, const TextBlock& block);

// The decoration rectangles of a run, as drawing fills them.
engine::Rect underline_rect(const engine::GlyphRun& run);
engine::Rect strikethrough_rect(const engine::GlyphRun& run);

}  // namespace vistral_text
