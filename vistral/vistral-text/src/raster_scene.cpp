/*
 * Draws laid-out glyph runs and rectangles into a raster scene by translating the engine's types
 * into the renderer's. Both drawing methods convert the brush first and draw nothing if that
 * fails. Glyph runs also need a renderer font, which comes from a process-wide cache shared by all
 * scenes and guarded by a mutex.
 */
#include "vistral_text/raster_scene.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace vistral_text {
namespace {

namespace vr = vistral_raster;

vr::Affine to_raster(const Affine& xf) { return vr::Affine{xf.a, xf.b, xf.c, xf.d, xf.e, xf.f}; }

vr::FillRule to_raster(FillRule rule) {
  return rule == FillRule::EvenOdd ? vr::FillRule::EvenOdd : vr::FillRule::NonZero;
}

// The cast needs the exact type: a `std::any` holding a bare `vr::Color` rather than a `vr::Brush`
// gives no brush.
std::optional<vr::Brush> to_raster(const SceneBrush& brush) {
  if (const auto* solid = std::get_if<RunBrush>(&brush)) return vr::Color{solid->r, solid->g, solid->b, solid->a};
  const auto& any = std::get<std::any>(brush);
  if (const auto* b = std::any_cast<vr::Brush>(&any)) return *b;
  return std::nullopt;
}

}  // namespace

vr::Font raster_font(const engine::FontRef& font) {
  // The renderer keeps font bytes in its own shared form; each face is copied into it once.
  static std::mutex mutex;
  static std::map<std::pair<std::uint64_t, std::uint32_t>, vr::Font> fonts;
  // Faces of one blob differ by index; fonts without a blob share id 0.
  const std::pair key{font.blob ? font.blob->id : 0, font.index};
  // Held during the conversion too, so two threads cannot convert the same face twice.
  std::lock_guard lock(mutex);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  std::vector<std::uint8_t> bytes;
  if (font.blob) bytes.assign(font.blob->bytes.begin(), font.blob->bytes.end());
  vr::Font converted = vr::Font::from_bytes(std::move(bytes), font.index);
  fonts.emplace(key, converted);
  return converted;
}

void RasterTextScene::draw_glyphs(const engine::GlyphRun& run, const SceneBrush& brush, const Affine& xf,
                                  FillRule rule) {
  auto b = to_raster(brush);
  if (!b || run.glyphs.empty()) return;
  vr::GlyphRun out{.font = raster_font(run.font),
                   .font_size = run.font_size,
                   .transform = to_raster(xf),
                   .brush = std::move(*b),
                   .style = to_raster(rule)};
  out.glyphs.reserve(run.glyphs.size());
  // Glyph positions already include the run's offset and baseline, so neither is added here.
  for (const auto& g : run.glyphs) out.glyphs.push_back(vr::Glyph{g.id, g.x, g.y});
  scene_.draw_glyphs(out);
}

void RasterTextScene::fill_rect(const engine::Rect& rect, const SceneBrush& brush, const Affine& xf,
                                FillRule rule) {
  auto b = to_raster(brush);
  if (!b) return;
  scene_.fill(to_raster(rule), to_raster(xf), *b, std::nullopt, vr::Rect{rect.x0, rect.y0, rect.x1, rect.y1});
}

}  // namespace vistral_text
