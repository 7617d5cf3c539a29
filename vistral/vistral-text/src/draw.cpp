// Glyph and decoration drawing of laid-out text.
#include "vistral_text/draw.hpp"

namespace vistral_text {

namespace {

// Draws a laid-out text into a scene: a run's glyphs go first, then its underline and
// strikethrough as filled rectangles with the same brush and transform. The entry points differ in
// where the brush and the transform come from, and all of them end in draw_run. Rectangles are
// computed in layout coordinates, so the transform moves them together with the glyphs.
engine::Rect decoration(const engine::GlyphRun& run, std::optional<float> offset,
                        std::optional<float> size, const engine::Decoration& font) {
  // Offset and thickness fall back separately: a style may set one and still take the other from
  // the font.
  const float off = offset.value_or(font.offset);
  const float thick = size.value_or(font.size);
  // Offsets count upwards from the baseline while y grows downwards: baseline 20, offset -2 and
  // thickness 1 give a rectangle from y 22 to 23.
  const float y = run.baseline - off;
  return engine::Rect{run.offset, y, run.offset + run.advance, y + thick};
}

void draw_run(TextScene& scene, const engine::GlyphRun& run, const SceneBrush& brush,
              const Affine& xf) {
  scene.draw_glyphs(run, brush, xf, FillRule::NonZero);
  if (run.style.underline) scene.fill_rect(underline_rect(run), brush, xf, FillRule::NonZero);
  if (run.style.strikethrough)
    scene.fill_rect(strikethrough_rect(run), brush, xf, FillRule::NonZero);
}

RunBrush solid(const std::array<float, 4>& c) { return RunBrush{c[0], c[1], c[2], c[3]}; }

}  // namespace

engine::Rect underline_rect(const engine::GlyphRun& run) {
  return decoration(run, run.style.underline_offset, run.style.underline_size, run.underline);
}

engine::Rect strikethrough_rect(const engine::GlyphRun& run) {
  return decoration(run, run.style.strikethrough_offset, run.style.strikethrough_size,
                    run.strikethrough);
}

void draw_layout_brush_xf(TextScene& scene, const Layout& layout, const SceneBrush& brush,
                          const Affine& xf) {
  for (const auto& line : layout.lines())
    for (const auto& run : line.runs) draw_run(scene, run, brush, xf);
}

void draw_layout_xf(TextScene& scene, const Layout& layout, const std::array<float, 4>& color,
                    const Affine& xf) {
  draw_layout_brush_xf(scene, layout, SceneBrush{solid(color)}, xf);
}

void draw_layout(TextScene& scene, const Layout& layout, const std::array<float, 4>& color,
                 double x, double y) {
  draw_layout_xf(scene, layout, color, Affine::translate(x, y));
}

void draw_layout_runs_xf(TextScene& scene, const Layout& layout, const Affine& xf) {
  // A run without a brush of its own gets a value-initialised RunBrush.
  for (const auto& line : layout.lines())
    for (const auto& run : line.runs)
      draw_run(scene, run, SceneBrush{run.style.brush.value_or(RunBrush{})}, xf);
}

void draw_layout_runs(TextScene& scene, const Layout& layout, double x, double y) {
  draw_layout_runs_xf(scene, layout, Affine::translate(x, y));
}

void draw_block(TextScene& scene, Typesetter& ts, const TextBlock& block) {
  // The layout is local, so the block is laid out again on each call.
  const Layout l = layout_block(ts, block);
  draw_layout_xf(scene, l, block.color, Affine::translate(block.x, block.y));
}

}  // namespace vistral_text
