#pragma once
// Text drawn into the vector renderer's scene: the `TextScene` the typesetter's drawing
// functions need, over `vistral_raster::Scene`.
#include <vistral_raster/scene.hpp>

#include "vistral_text/draw.hpp"

namespace vistral_text {

// A brush carried opaquely in a `SceneBrush` is a `vistral_raster::Brush`; anything else in the
// `std::any` draws nothing.
class RasterTextScene final : public TextScene {
 public:
  explicit RasterTextScene(vistral_raster::Scene& scene) : scene_(scene) {}

  void draw_glyphs(const engine::GlyphRun& run, const SceneBrush& brush, const Affine& xf,
                   FillRule rule) override;
  void fill_rect(const engine::Rect& rect, const SceneBrush& brush, const Affine& xf,
                 FillRule rule) override;

 private:
  vistral_raster::Scene& scene_;
};

// The renderer's font for a face of the engine: one per font blob and face for the whole
// process, so a font's identity (and the renderer's glyph caches) stay stable across frames.
vistral_raster::Font raster_font(const engine::FontRef& font);

}  // namespace vistral_text
