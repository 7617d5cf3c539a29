/*
 * Checks what the drawing functions ask of a scene, using one that records the calls instead of
 * painting. Text is laid out by a real Typesetter, drawn into the recorder with a position or
 * transform, and the recorded runs, rectangles, brushes and transforms are then compared with the
 * layout and the arguments.
 */
#include <gtest/gtest.h>

#include "vistral_text/draw.hpp"

namespace vt = vistral_text;
namespace en = vistral_text::engine;

namespace {

// Records what drawing asks of the scene.
struct Recorder : vt::TextScene {
  struct Glyphs {
    // A pointer, not a copy: the run must still be alive when a test reads it.
    const en::GlyphRun* run;
    vt::SceneBrush brush;
    vt::Affine xf;
    vt::FillRule rule;
  };
  struct Fill {
    en::Rect rect;
    vt::SceneBrush brush;
    vt::Affine xf;
  };
  std::vector<Glyphs> glyphs;
  std::vector<Fill> fills;
  void draw_glyphs(const en::GlyphRun& run, const vt::SceneBrush& brush, const vt::Affine& xf,
                   vt::FillRule rule) override {
    glyphs.push_back({&run, brush, xf, rule});
  }
  void fill_rect(const en::Rect& rect, const vt::SceneBrush& brush, const vt::Affine& xf,
                 vt::FillRule) override {
    fills.push_back({rect, brush, xf});
  }
};

// std::get throws if the brush holds another kind, so a wrong brush type fails the test before any
// colour is compared.
vt::RunBrush solid(const vt::SceneBrush& b) { return std::get<vt::RunBrush>(b); }

}  // namespace

TEST(TextDraw, GlyphsAndDecorationsUnderATransform) {
  vt::Typesetter ts;
  // The two true flags turn on both decorations, hence the two fills expected below.
  const auto l = ts.layout("Under and through", 20.0f, std::nullopt, vt::TextAlign::Start, 1.2f,
                           false, std::nullopt, 400.0f, true, true, 0.0f, 0.0f);
  Recorder rec;
  vt::draw_layout(rec, l, {0.1f, 0.2f, 0.3f, 1.0f}, 10.0, 20.0);
  ASSERT_EQ(rec.glyphs.size(), 1u);
  EXPECT_EQ(rec.glyphs[0].xf, vt::Affine::translate(10.0, 20.0));
  EXPECT_EQ(rec.glyphs[0].rule, vt::FillRule::NonZero);
  EXPECT_EQ(solid(rec.glyphs[0].brush), (vt::RunBrush{0.1f, 0.2f, 0.3f, 1.0f}));
  ASSERT_EQ(rec.fills.size(), 2u);
  const auto& run = *rec.glyphs[0].run;
  // Underline below the baseline, strikethrough above it, both across the run.
  const auto& u = rec.fills[0].rect;
  // Rectangles stay in layout coordinates: the 10 and 20 are not added here because they travel in
  // the transform.
  EXPECT_FLOAT_EQ(u.x0, run.offset);
  EXPECT_FLOAT_EQ(u.x1, run.offset + run.advance);
  // y grows downwards while the offset is measured upwards, so an underline has a negative one:
  // baseline 20 and offset -2 would give a top of 22.
  EXPECT_FLOAT_EQ(u.y0, run.baseline - run.underline.offset);
  EXPECT_FLOAT_EQ(u.y1 - u.y0, run.underline.size);
  EXPECT_GT(u.y0, run.baseline);
  EXPECT_GT(run.underline.size, 0.0f);
  const auto& s = rec.fills[1].rect;
  EXPECT_LT(s.y0, run.baseline);
  EXPECT_FLOAT_EQ(s.y0, run.baseline - run.strikethrough.offset);
  EXPECT_EQ(solid(rec.fills[1].brush), solid(rec.glyphs[0].brush));
}

TEST(TextDraw, OpaqueBrushesPassThrough) {
  vt::Typesetter ts;
  const auto l = ts.layout("x", 20.0f, std::nullopt, vt::TextAlign::Start, 1.2f, false,
                           std::nullopt, 400.0f, false, false, 0.0f, 0.0f);
  Recorder rec;
  const vt::Affine xf{2.0, 0.0, 0.0, 2.0, 5.0, 5.0};
  // The string is built explicitly because a bare literal would be stored as const char*, and the
  // any_cast to std::string below would throw.
  vt::draw_layout_brush_xf(rec, l, vt::SceneBrush{std::any(std::string("gradient"))}, xf);
  ASSERT_EQ(rec.glyphs.size(), 1u);
  EXPECT_EQ(rec.glyphs[0].xf, xf);
  const auto& any = std::get<std::any>(rec.glyphs[0].brush);
  EXPECT_EQ(std::any_cast<std::string>(any), "gradient");
  EXPECT_TRUE(rec.fills.empty());
}

TEST(TextDraw, RichRunsUseTheirOwnBrushes) {
  vt::Typesetter ts;
  const vt::RunBrush black{0, 0, 0, 1}, red{1, 0, 0, 1};
  // The range is in bytes with its end excluded: "plain " fills 0 to 5 and "red" 6 to 8. Text
  // outside it takes the black brush, which splits the line into two glyph runs.
  const auto l = ts.layout_runs("plain red", 16.0f, black, {{6, 9, red}}, vt::TextAlign::Start, 1.2f,
                                400.0f, true, false, std::nullopt);
  Recorder rec;
  vt::draw_layout_runs(rec, l, 1.0, 2.0);
  ASSERT_EQ(rec.glyphs.size(), 2u);
  EXPECT_EQ(solid(rec.glyphs[0].brush), black);
  EXPECT_EQ(solid(rec.glyphs[1].brush), red);
  // One decoration is on, and each run draws its own piece of it, so the line under "red" can be
  // red.
  ASSERT_EQ(rec.fills.size(), 2u);
  EXPECT_EQ(solid(rec.fills[1].brush), red);
  EXPECT_EQ(rec.fills[1].xf, vt::Affine::translate(1.0, 2.0));
}

TEST(TextDraw, BlocksDrawAtTheirPosition) {
  vt::Typesetter ts;
  vt::TextBlock b;
  // The newline makes two lines, each recorded as one glyph run.
  b.text = "two\nlines";
  b.size = 12.0f;
  b.color = {1.0f, 1.0f, 1.0f, 0.5f};
  b.x = 7.5;
  b.y = -3.0;
  Recorder rec;
  vt::draw_block(rec, ts, b);
  ASSERT_EQ(rec.glyphs.size(), 2u);
  for (const auto& g : rec.glyphs) {
    EXPECT_EQ(g.xf, vt::Affine::translate(7.5, -3.0));
    EXPECT_EQ(solid(g.brush), (vt::RunBrush{1.0f, 1.0f, 1.0f, 0.5f}));
  }
  // The larger baseline is the lower line, so this also pins the order: the first line is drawn
  // first.
  EXPECT_GT(rec.glyphs[1].run->baseline, rec.glyphs[0].run->baseline);
  // Line breaks draw nothing.
  EXPECT_EQ(rec.glyphs[0].run->glyphs.size(), 3u);
}
