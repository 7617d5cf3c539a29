/*
 * Checks the slider from its arithmetic up to its pixels. The value helpers are called directly
 * with range, NaN and zero-width cases; slider_view is then built with a test message and examined
 * as a node tree, dragged, and laid out. The paint tests call paint_fill on an empty scene and
 * read texels from a small raster, so they see only what the painter adds and not the node's
 * background. Expected numbers mostly rely on the default palette: an 80 px label, a 120 px track
 * and a 56 px value column.
 */
#include "vistral_widget_slider/slider.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_slider {
namespace {

using vistral_compositor::Role;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Scene;
using vistral_widget_testing::DragMessages;
using vistral_widget_testing::Move;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

// NaN compares unequal even to itself, so the tests feed it in as input and expect an ordinary
// number or text back.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Wraps each change in a message that carries the number, so a test can compare what a drag sent.
auto vol_message() {
  return [](float change) { return Msg("vol", change); };
}

TEST(SliderValues, FormatValue) {
  // -0.001 keeps its sign as "-0.00" because only an exact zero takes the special case, and
  // rounding comes later. 2.125 is exactly representable, which makes it a true tie, unlike
  // -123.45.
  const std::pair<float, const char*> cases[] = {
      {1234.4F, "1234"},  {-1234.6F, "-1235"}, {1000.0F, "1000"},   {123.4F, "123.4"},
      {-123.45F, "-123.4"},  // the float lies just below the tie
      {10.0F, "10.0"},    {-10.0F, "-10.0"},   {9.99F, "+9.99"},    {-0.5F, "-0.50"},  {0.0F, "+0.00"},
      {-0.0F, "+0.00"},   {0.5F, "+0.50"},     {-0.001F, "-0.00"},  {2.125F, "+2.12"},  // ties to even
      {kNaN, "NaN"},      {kInf, "inf"},       {-kInf, "-inf"},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(format_value(x), want) << x;
}

TEST(SliderValues, StepValueClampsBetweenTheBoundsWhicheverOrder) {
  struct Case {
    float value, min, max, step;
    std::int32_t steps;
    float want;
  };
  // 5 - 7 = -2 stops at 0 even though 0 is passed as max. The start value is not clamped before
  // the step: -30 + 12 lands on -18, where clamping first would give -12.
  const Case cases[] = {
      {5, 0, 10, 1, 2, 7},       {5, 0, 10, 1, 7, 10},    {5, 10, 0, 1, 7, 10},  // reversed bounds
      {5, 10, 0, 1, -7, 0},      {5, 10, 0, 0.5F, -3, 3.5F}, {-30, -24, 24, 12, 1, -18},
      {5, kNaN, 10, 1, 2, 10},   {5, 10, kNaN, -1, 2, 10},  // one NaN bound serves as both
      {5, kNaN, kNaN, 0.5F, 3, 6.5F},                      // both NaN: unclamped
      {kNaN, 0, 10, 1, 1, 0},                              // a NaN value lands on the lower bound
  };
  for (const Case& c : cases)
    EXPECT_EQ(step_value(c.value, c.min, c.max, c.step, c.steps), c.want)
        << c.value << " " << c.min << " " << c.max << " " << c.step << " " << c.steps;
}

TEST(SliderValues, PositionsToValues) {
  EXPECT_EQ(value_at_x(60, 120, 0, 1), 0.5F);
  EXPECT_EQ(value_at_x(-5, 120, 0, 1), 0.0F);
  EXPECT_EQ(value_at_x(200, 120, 0, 1), 1.0F);
  // A quarter of the track over a span of 2: -1 + 0.5.
  EXPECT_EQ(value_at_x(30, 120, -1, 1), -0.5F);
  EXPECT_EQ(value_at_x(30, 120, 1, -1), 0.5F);  // reversed range runs backwards
  EXPECT_EQ(value_at_x(0, 0, 2, 4), 2.0F);      // width 0 divides by ε
  // 1 / ε is huge and clamps to 1, so on a track without width each position right of 0 gives max.
  EXPECT_EQ(value_at_x(1, 0, 2, 4), 4.0F);
  // The NaN quotient clamps to 0, which selects min.
  EXPECT_EQ(value_at_x(kNaN, 120, 2, 4), 2.0F);
  // 100 + 40 = 140 lies beyond the 120 px track and stops at max; the next case ends at 60, the
  // middle.
  EXPECT_EQ(valor_de_gesto(100, 40, 120, -1, 1), 1.0F);
  EXPECT_EQ(valor_de_gesto(100, -40, 120, -1, 1), 0.0F);
  // 10 - 40 = -30 lies left of the track and stops at min.
  EXPECT_EQ(valor_de_gesto(10, -40, 120, -24, 24), -24.0F);
}

TEST(SliderValues, FillFraction) {
  EXPECT_EQ(fill_fraction(-1, 0, 1), 0.0F);
  EXPECT_EQ(fill_fraction(2, 0, 1), 1.0F);
  // 0.75 / 1.5, a range whose maximum is not 1, so the division by the span is exercised.
  EXPECT_EQ(fill_fraction(0.75F, 0, 1.5F), 0.5F);
  EXPECT_EQ(fill_fraction(0, -1, 1), 0.5F);
  // max not above min: the divisor is ε.
  EXPECT_EQ(fill_fraction(3, 3, 3), 0.0F);
  EXPECT_EQ(fill_fraction(2, 3, 3), 0.0F);
  EXPECT_EQ(fill_fraction(3.0F + 1e-6F, 3, 3), 1.0F);  // 1e-6 is at least ε above min
  // With the range reversed only the side of min counts: 5 lies below 10 and gives an empty bar,
  // while 10.01 lies above it and gives a full one.
  EXPECT_EQ(fill_fraction(5, 10, 0), 0.0F);
  EXPECT_EQ(fill_fraction(10.01F, 10, 0), 1.0F);
  EXPECT_EQ(fill_fraction(kNaN, 0, 1), 0.0F);
}

// Reads the tree straight from the builder, before layout, so sizes appear as the requested
// lengths and percentages and not as pixels.
TEST(SliderView, RowAsBuilt) {
  SliderPalette palette;
  const auto view = slider_view<Msg>("vol", 0.75F, 0.0F, 1.5F, palette, vol_message());
  const Node row(view);
  vistral_layout::Style row_style;
  row_style.size = {Dimension::percent(1.0F), Dimension::length(26)};
  row_style.gap.width = LengthPercentage::length(8);
  row_style.align_items = AlignItems::Center;
  EXPECT_EQ(row.style(), row_style);
  EXPECT_EQ(row.role(), Role::Slider);
  EXPECT_EQ(row.label(), "vol");
  EXPECT_EQ(row.value(), "+0.75");
  ASSERT_EQ(row.child_count(), 3U);

  // Spelled out again here instead of shared with the widget, so a change to the widget's own cell
  // style makes the comparison fail.
  const auto cell = [](float width) {
    vistral_layout::Style s;
    s.size = {Dimension::length(width), Dimension::percent(1.0F)};
    s.flex_shrink = 0.0F;
    s.align_items = AlignItems::Center;
    return s;
  };
  const Node label = row.child(0);
  EXPECT_EQ(label.style(), cell(80));
  EXPECT_EQ(label.text(), "vol");
  EXPECT_EQ(label.text_spec()->size, 12.0F);
  EXPECT_EQ(label.text_spec()->weight, 400.0F);
  EXPECT_EQ(label.text_spec()->colour, palette.label);
  EXPECT_EQ(label.text_spec()->align, vistral_text::TextAlign::Start);

  const Node track_cell = row.child(1);
  vistral_layout::Style track_cell_style = cell(120);
  track_cell_style.justify_content = vistral_layout::flex::JustifyContent::Center;
  EXPECT_EQ(track_cell.style(), track_cell_style);
  // Fatal on purpose: the child lookups below need this node to exist.
  ASSERT_EQ(track_cell.child_count(), 1U);
  const Node track = track_cell.child(0);
  vistral_layout::Style track_style;
  track_style.size = {Dimension::length(120), Dimension::length(12)};
  track_style.flex_shrink = 0.0F;
  EXPECT_EQ(track.style(), track_style);
  EXPECT_EQ(track.background(), palette.track);
  EXPECT_EQ(track.hover_background(), palette.track_hover);
  EXPECT_EQ(track.radius(), 5.0);
  // Compares the complete handler list, so an additional handler on the track would fail too.
  EXPECT_EQ(track.handlers(), std::vector<vistral_widget_testing::Handler>{vistral_widget_testing::Handler::Drag});

  ASSERT_EQ(track.child_count(), 1U);
  const Node fill = track.child(0);
  // 0.75 of 0..1.5 is half, given as a percentage of the track.
  EXPECT_EQ(fill.style().size.width, Dimension::percent(0.5F));
  EXPECT_EQ(fill.style().size.height, Dimension::percent(1.0F));
  EXPECT_EQ(fill.radius(), 5.0);
  // Without a gradient the node carries the colour and the painter adds only the gloss, so both
  // must be present.
  EXPECT_EQ(fill.background(), palette.fill);
  EXPECT_TRUE(fill.has_painter());

  const Node value = row.child(2);
  EXPECT_EQ(value.style(), cell(56));
  EXPECT_EQ(value.text(), "+0.75");
  EXPECT_EQ(value.text_spec()->colour, palette.value);
  EXPECT_EQ(value.text_spec()->align, vistral_text::TextAlign::End);

  // The defaults as listed, colour components over 255.
  EXPECT_EQ(palette.track, (Color{36 / 255.0F, 42 / 255.0F, 56 / 255.0F, 1}));
  EXPECT_EQ(palette.fill, (Color{110 / 255.0F, 140 / 255.0F, 220 / 255.0F, 1}));
  EXPECT_EQ(SliderPalette::defaults().row_height, 26.0F);
  EXPECT_FALSE(palette.fill_gradient);
}

// Each case builds a new view, since the fraction is fixed when the row is made.
TEST(SliderView, FillFollowsTheValueAndTheGradientReplacesTheColour) {
  SliderPalette palette;
  palette.track_width = 0.25F;  // counts as 1
  palette.fill_gradient = std::array<Color, 4>{{{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}};
  struct Case {
    float value, min, max, fraction;
  };
  // -3 and 9 lie outside -1..1 and clamp to empty and full; 0.5 of 0..2 is a quarter; the range
  // 1..1 has no span and gives 0.
  for (const Case c : {Case{-3, -1, 1, 0}, Case{9, -1, 1, 1}, Case{0.5F, 0, 2, 0.25F}, Case{1, 1, 1, 0}}) {
    const auto view = slider_view<Msg>("pan", c.value, c.min, c.max, palette, vol_message());
    const Node track = Node(view).child(1).child(0);
    // The cell and the track must both use the width raised to 1, or the column would no longer
    // match the bar inside it.
    EXPECT_EQ(Node(view).child(1).style().size.width, Dimension::length(1));
    EXPECT_EQ(track.style().size.width, Dimension::length(1));
    EXPECT_EQ(track.child(0).style().size.width, Dimension::percent(c.fraction)) << c.value;
    // The painter supplies the colours here; a background as well would show through translucent
    // gradient stops.
    EXPECT_FALSE(track.child(0).background());
  }
}

TEST(SliderDrag, EachMovementCarriesItsOwnChange) {
  const auto view = slider_view<Msg>("vol", 0.3F, 0.0F, 1.5F, SliderPalette{}, vol_message());
  const Node track = Node(view).child(1).child(0);
  // Each pair is the movement since the previous one, not a distance from the press.
  const DragMessages<Msg> d = track.drag({{12, 0}, {12, 3}, {-6, 0}, {0, 5}});
  ASSERT_EQ(d.moves.size(), 4U);
  // 12 px × 1.5 / 120 = 0.15 for this movement. The slider's own value, 0.3, plays no part.
  EXPECT_EQ(d.moves[0], Msg("vol", 12.0F * 1.5F / 120.0F));
  EXPECT_EQ(d.moves[1], Msg("vol", 12.0F * 1.5F / 120.0F));  // not the 0.3 accumulated
  EXPECT_EQ(d.moves[2], Msg("vol", -6.0F * 1.5F / 120.0F));
  EXPECT_EQ(d.moves[3], Msg("vol", 0.0));  // a purely vertical movement changes nothing
  // Releasing the pointer adds no message of its own, so the last movement is the last change
  // reported.
  EXPECT_EQ(d.end, std::nullopt);
  // A drag that ends without moving sends nothing at all.
  const DragMessages<Msg> still = track.drag({});
  EXPECT_TRUE(still.moves.empty());
  EXPECT_EQ(still.end, std::nullopt);
  // The handler's own arithmetic matches the pure helper, track width clamped to 1.
  EXPECT_EQ(drag_change(3, -1, 1, 0.5F), 6.0F);
  // fmax drops the NaN width and leaves 1, so 3 × 2 / 1 is 6 again.
  EXPECT_EQ(drag_change(3, -1, 1, kNaN), 6.0F);
}

// The application's update: add each change, clamp to the range.
float apply(const DragMessages<Msg>& d, float value, float min, float max) {
  // Clamps after each message and not once at the end, so overshoot is dropped: at a maximum of 1,
  // +0.2 then -0.2 ends at 0.8. A movement without a message leaves the value alone.
  for (const auto& m : d.moves)
    if (m) value = std::fmin(std::fmax(value + static_cast<float>(m->number), min), max);
  return value;
}

// Each change is dx × span / width, so movements that add up to the width must add up to the span,
// however they are divided.
TEST(SliderDrag, RandomDragsMoveTheValueExactlyAsFarAsThePointer) {
  // The fixed seed repeats the same sequence of steps on each run with a given standard library.
  std::mt19937 rng(20240611);
  struct Range {
    float min, max, track_width;
  };
  for (const Range range : {Range{0, 1, 120}, Range{0, 1.5F, 120}, Range{-1, 1, 120}, Range{-24, 24, 120},
                            Range{-12, 12, 37.5F}}) {
    SliderPalette palette;
    palette.track_width = range.track_width;
    for (int round = 0; round < 50; ++round) {
      // Random steps right and left that add up to the whole track, then back to the start.
      std::vector<Move> across;
      std::uniform_real_distribution<float> step(-4.0F, 9.0F);
      float travelled = 0.0F;
      // A step is at most 9, so stopping within 9 px of the end keeps the total below the width,
      // and the closing step is positive. Quarter pixels add up exactly in float here, so the
      // total is the exact track width.
      while (travelled < range.track_width - 9.0F) {
        const float dx = std::round(step(rng) * 4.0F) / 4.0F;  // quarter pixels, as a HiDPI pointer
        across.push_back({dx, 0});
        travelled += dx;
      }
      across.push_back({range.track_width - travelled, 0});
      std::vector<Move> there_and_back = across;
      // Undoes the steps in reverse order; the vertical 1 must have no influence on the net
      // change.
      for (auto it = across.rbegin(); it != across.rend(); ++it) there_and_back.push_back({-it->dx, 1});

      const auto view = slider_view<Msg>("x", range.min, range.min, range.max, palette, vol_message());
      const Node track = Node(view).child(1).child(0);
      const DragMessages<Msg> full = track.drag(across);
      double sum = 0.0;
      // Reads each message without a check, so this relies on each movement having produced one.
      for (const auto& m : full.moves) sum += m->number;
      const double span = static_cast<double>(range.max) - range.min;
      // The tolerance scales with the span because every change is rounded to float separately.
      EXPECT_NEAR(sum, span, 1e-5 * span);
      // Early steps to the left are swallowed by the clamp at min, which only puts the value
      // further ahead. The path ends at its furthest point right, so the value still finishes at
      // max.
      EXPECT_NEAR(apply(full, range.min, range.min, range.max), range.max, 1e-5 * span);

      const DragMessages<Msg> back = track.drag(there_and_back);
      double net = 0.0;
      for (const auto& m : back.moves) net += m->number;
      EXPECT_NEAR(net, 0.0, 1e-5 * span);
    }
  }
}

TEST(SliderView, LaidOutRow) {
  const auto laid = vistral_widget_testing::lay_out(
      slider_view<Msg>("formante", 6.0F, -12.0F, 12.0F, SliderPalette{}, vol_message()), 400, 40);
  // Pre-order: row, label, track cell, track, fill, value.
  ASSERT_EQ(laid.rects.size(), 6U);
  // The track cell starts at 80 + 8 = 88 and the value cell at 88 + 120 + 8 = 216. The 12 px track
  // is centred in 26, hence y = 7. The value 6 is 18 of 24 above -12, so the fill is 90 px wide.
  EXPECT_EQ(laid.rect(0), (Rect{0, 0, 400, 26}));
  EXPECT_EQ(laid.rect(1), (Rect{0, 0, 80, 26}));
  EXPECT_EQ(laid.rect(2), (Rect{88, 0, 120, 26}));
  EXPECT_EQ(laid.rect(3), (Rect{88, 7, 120, 12}));
  EXPECT_EQ(laid.rect(4), (Rect{88, 7, 90, 12}));  // three quarters of the track
  EXPECT_EQ(laid.rect(5), (Rect{216, 0, 56, 26}));
}

TEST(SliderPaint, SheenOverTheTopHalfOfThePlainFill) {
  Scene scene;
  // With no gradient nothing but the gloss is drawn; on the black base a texel therefore reads
  // directly as the gloss's strength.
  paint_fill(scene, {2, 4, 60, 12}, 5.0, std::nullopt, 0.5F);
  const SmallRaster r(scene, 64, 20, {0, 0, 0, 1});
  r.save_png("fill-sheen");
  EXPECT_TRUE(r.ink_only_inside({2, 4, 62, 10}));
  EXPECT_TRUE(r.texel_near(30, 4, {37, 37, 37, 255}, 2));  // 40/255 × (1 − 0.5 / 6)
  EXPECT_TRUE(r.texel_near(2, 4, {0, 0, 0, 255}, 1));      // rounded-off corner
  // Zero, negative and NaN sides must all leave the scene empty, both with a gradient and without.
  for (const Rect rect : {Rect{0, 0, 0, 12}, Rect{0, 0, 10, -1}, Rect{0, 0, kNaN, 12}}) {
    Scene none;
    paint_fill(none, rect, 5.0, std::nullopt, 0.5F);
    paint_fill(none, rect, 5.0, std::array<Color, 4>{}, 0.5F);
    EXPECT_TRUE(none.encoding().draw_tags.empty());
  }
}

TEST(SliderPaint, GradientSpansTheWholeTrack) {
  const std::array<Color, 4> colours{{{1, 1, 1, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}}};
  // Half the 120 px track is filled: the fill's right end shows the colour half-way along the
  // gradient, between red (1/3) and blue (2/3).
  Scene half;
  // Radius 0 keeps the end columns fully covered, so their texels show the gradient itself.
  paint_fill(half, {0, 0, 60, 12}, 0.0, colours, 0.5F);
  const SmallRaster r(half, 120, 12, {0, 0, 0, 1});
  r.save_png("gradient-half");
  EXPECT_TRUE(r.ink_only_inside({0, 0, 60, 12}));
  // Row 10 is below the gloss, which ends at y = 6.
  EXPECT_TRUE(r.texel_near(59, 10, {131, 0, 124, 255}, 3));  // (59.5 / 120 − 1/3) × 3 = 0.4875 of the way
  // The first texel's centre is 0.5 / 120 along, about 1% of the way from white to red.
  EXPECT_TRUE(r.texel_near(0, 10, {254, 252, 252, 255}, 3));
  // Filled whole, the last texel shows the last colour; the sheen lightens only the top half.
  Scene full;
  paint_fill(full, {0, 0, 120, 12}, 0.0, colours, 1.0F);
  const SmallRaster f(full, 120, 12, {0, 0, 0, 1});
  f.save_png("gradient-full");
  EXPECT_TRUE(f.texel_near(119, 10, {0, 255, 0, 255}, 4));
  // Green has no red component, so red here comes from the gloss alone: 34 × (1 - 0.5 / 6) is
  // about 31.
  EXPECT_GT(f.at(119, 0)[0], 25);  // 34/255 of white over green at the top row
  EXPECT_LT(f.at(119, 7)[0], 2);
  // A fill of almost nothing still spans the colours over the track: its gradient runs 1000 × w.
  Scene sliver;
  paint_fill(sliver, {0, 0, 1, 12}, 0.0, colours, 0.0F);
  // Only asks that some ink exists: the floor on the fraction must keep the gradient drawable at
  // 0.
  EXPECT_TRUE(SmallRaster(sliver, 4, 12).ink_bounds());
}

}  // namespace
}  // namespace vistral_widget_slider
