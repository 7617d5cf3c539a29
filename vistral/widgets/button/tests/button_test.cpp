/*
 * Checks the button from its colour arithmetic up to painted pixels. Tables of cases pin
 * button_look and gloss_geometry to worked numbers, then paint_gloss is rasterised over known
 * backdrops so that single texels can be predicted. The last tests build whole buttons, read their
 * properties back through Node, and lay them out to check their position and painted extent. The
 * palette constants below are shared by the tests that build buttons.
 */
#include "vistral_widget_button/button.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_button {
namespace {

using vistral_compositor::Border;
using vistral_compositor::CursorShape;
using vistral_compositor::Role;
using vistral_layout::Rect;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::RoundedRect;
using vistral_raster::RoundedRectRadii;
using vistral_raster::Scene;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

// Stands in for a broken layout size in the empty-rectangle loop.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Its luminance is about 0.16, so buttons built on it take the dark branch: a border lightened by
// 16 %.
constexpr Color kBlue{0.14F, 0.16F, 0.22F, 1.0F};
constexpr Color kHover{0.21F, 0.25F, 0.34F, 1.0F};
constexpr Color kInk{0.84F, 0.87F, 0.91F, 1.0F};
// In field order: fill, hover fill, label colour, corner radius.
const ButtonPalette kPalette{kBlue, kHover, kInk, 6.0};

TEST(ButtonLook, BorderAndGlossFollowTheBackground) {
  struct Case {
    const char* what;
    Color background;
    bool dark;
    Color border;
    float top_alpha;
    float line_alpha;
  };
  // In the red row the luminance is 0.2126, so the top alpha is 0.12 × 0.7874 + 0.10 = 0.194488.
  // Red is already 1 and stays there, while green and blue rise from 0 to 0.16.
  const Case cases[] = {
      {"black", {0, 0, 0, 1}, true, {0.16F, 0.16F, 0.16F, 1}, 0.22F, 0.42F},
      {"white", {1, 1, 1, 1}, false, {0.86F, 0.86F, 0.86F, 1}, 0.10F, 0.22F},
      // Luminance exactly 0.5 counts as light: 14 % towards black.
      {"grey 0.5", {0.5F, 0.5F, 0.5F, 1}, false, {0.43F, 0.43F, 0.43F, 1}, 0.16F, 0.32F},
      // Just below 0.5 is dark: 16 % towards white.
      {"grey below 0.5", {0.49F, 0.49F, 0.49F, 1}, true, {0.5716F, 0.5716F, 0.5716F, 1}, 0.1612F, 0.322F},
      // Alpha is kept; each channel moves on its own.
      {"translucent red", {1, 0, 0, 0.3F}, true, {1.0F, 0.16F, 0.16F, 0.3F}, 0.194488F, 0.37748F},
      // Components above 1 give a luminance above 1; the alphas follow the formula.
      {"bright", {2, 2, 2, 1}, false, {1.72F, 1.72F, 1.72F, 1}, -0.02F, 0.02F},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.what);
    const ButtonLook look = button_look(c.background);
    EXPECT_EQ(look.dark, c.dark);
    // The channels go through float arithmetic and need a tolerance; the alpha is copied unchanged
    // and is compared exactly.
    EXPECT_NEAR(look.border.r, c.border.r, 1e-6);
    EXPECT_NEAR(look.border.g, c.border.g, 1e-6);
    EXPECT_NEAR(look.border.b, c.border.b, 1e-6);
    EXPECT_EQ(look.border.a, c.border.a);
    EXPECT_NEAR(look.top_alpha, c.top_alpha, 1e-6);
    EXPECT_NEAR(look.line_alpha, c.line_alpha, 1e-6);
  }
  EXPECT_EQ(button_look({0.5F, 0.5F, 0.5F, 1}).luminance, 0.5F);  // exact in 32-bit floats
  // The tolerance above would accept a value slightly over 0.22; this one holds the cap itself.
  EXPECT_LE(button_look({0, 0, 0, 1}).top_alpha, 0.22F);
}

// Covers the limits on the box radius, the line's inset and its own corner radius, then rectangles
// that must give no geometry.
TEST(ButtonGloss, GeometryClampsTheRadiusAndPlacesTheLine) {
  struct Case {
    const char* what;
    Rect rect;
    double radius;
    RoundedRect box;
    std::optional<RoundedRect> line;
  };
  // Takes corner coordinates, whereas the Rect inputs take origin and size: {10, 20, 100, 30}
  // becomes 10, 20, 110, 50.
  const auto rr = [](double x0, double y0, double x1, double y1, double r) {
    return RoundedRect{{x0, y0, x1, y1}, RoundedRectRadii::all(r)};
  };
  // In the first row the inset is 1, so the line runs from x 11 to 109, and its radius is min(3,
  // 0.6) = 0.6. In the narrow row the same inset would put the left edge at 1 and the right at 0,
  // so no line is expected.
  const Case cases[] = {
      {"radius 6", {10, 20, 100, 30}, 6.0, rr(10, 20, 110, 50, 6), rr(11, 20.6, 109, 21.8, 0.6)},
      {"radius beyond half the height", {0, 0, 120, 30}, 100.0, rr(0, 0, 120, 30, 15), rr(1, 0.6, 119, 1.8, 0.6)},
      {"negative radius", {0, 0, 120, 30}, -4.0, rr(0, 0, 120, 30, 4), rr(0.5, 0.6, 119.5, 1.8, 0.6)},
      {"small radius", {0, 0, 50, 30}, 0.2, rr(0, 0, 50, 30, 0.2), rr(0.5, 0.6, 49.5, 1.8, 0.1)},
      {"square corners", {0, 0, 50, 30}, 0.0, rr(0, 0, 50, 30, 0), rr(0.5, 0.6, 49.5, 1.8, 0)},
      {"narrow: no line", {0, 0, 1, 30}, 6.0, rr(0, 0, 1, 30, 0.5), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<GlossGeometry> g = gloss_geometry(c.rect, c.radius);
    // Fatal on failure, because the lines below dereference the result.
    ASSERT_TRUE(g);
    EXPECT_EQ(g->box.radii, c.box.radii);
    EXPECT_EQ(g->box.rect, c.box.rect);
    ASSERT_EQ(g->line.has_value(), c.line.has_value());
    if (c.line) {
      // Sums such as 20 + 0.6 are not exact in binary, hence the small tolerance.
      EXPECT_NEAR(g->line->rect.x0, c.line->rect.x0, 1e-12);
      EXPECT_NEAR(g->line->rect.y0, c.line->rect.y0, 1e-12);
      EXPECT_NEAR(g->line->rect.x1, c.line->rect.x1, 1e-12);
      EXPECT_NEAR(g->line->rect.y1, c.line->rect.y1, 1e-12);
      // One corner is enough, as the line's radii are set equal by all().
      EXPECT_NEAR(g->line->radii.top_left, c.line->radii.top_left, 1e-12);
    }
  }
  // Zero, negative and NaN sides must all be refused, and paint_gloss must then leave the scene
  // without a single draw.
  for (const Rect rect : {Rect{0, 0, 0, 30}, Rect{0, 0, 60, 0}, Rect{0, 0, -5, 30}, Rect{0, 0, kNaN, 30}}) {
    EXPECT_FALSE(gloss_geometry(rect, 6.0));
    Scene scene;
    paint_gloss(scene, rect, 6.0, button_look(kBlue));
    EXPECT_TRUE(scene.encoding().draw_tags.empty());
  }
}

// Rasterises one gloss over black, where its white parts can be read off directly, and over mid
// grey, where the darkening shows too.
TEST(ButtonGloss, HighlightLineAndShadingOnARaster) {
  Scene scene;
  // A black background gives the strongest gloss within the normal colour range, which makes the
  // expected texels easy to tell apart.
  paint_gloss(scene, {0, 0, 60, 30}, 6.0, button_look({0, 0, 0, 1}));  // top 0.22, line 0.42
  // The raster is two rows taller than the 30 px box, leaving room to notice paint below it.
  const SmallRaster r(scene, 60, 32, {0, 0, 0, 1});
  r.save_png("gloss-on-black");
  // Row 1 holds most of the line (y 0.6..1.8, x 1..59) over the sheen: 0.198 of white under the
  // line's 0.42 × 0.8 coverage gives about 0.47.
  EXPECT_TRUE(r.texel_near(30, 1, {119, 119, 119, 255}, 4));
  // Row 3 only has the sheen (0.22 × (1 − 3.5 / 15) ≈ 0.169), row 14 almost none.
  EXPECT_TRUE(r.texel_near(30, 3, {43, 43, 43, 255}, 3));
  // At y = 14.5 the sheen is 0.22 × (1 - 14.5 / 15) ≈ 0.007, about 2 of 255.
  EXPECT_LT(r.at(30, 14)[0], 4);
  // The line stops 1 px from the sides: x = 0 has only the (rounded-off) sheen.
  EXPECT_LT(r.at(0, 1)[0], 20);
  // Nothing is drawn below the box.
  EXPECT_TRUE(r.ink_only_inside({0, 0, 60, 30}));

  // Over a mid grey (128) the bottom half darkens towards black at 26/255: at y = 29.5 the black
  // is at 0.102 × 0.967, giving 115; the middle stays grey; row 3 lightens to 149.
  const SmallRaster g(scene, 60, 32, {0.5F, 0.5F, 0.5F, 1});
  g.save_png("gloss-on-grey");
  EXPECT_TRUE(g.texel_near(30, 29, {115, 115, 115, 255}, 2));
  // Row 15 is centred half a pixel past the clear middle, where the black has reached only about
  // 0.003.
  EXPECT_TRUE(g.texel_near(30, 15, {128, 128, 128, 255}, 2));
  EXPECT_TRUE(g.texel_near(30, 3, {149, 149, 149, 255}, 2));
}

// Reads back each property that button_node and the header's templates set, and checks that the
// click message can be fetched repeatedly.
TEST(ButtonView, StandardButtonAsBuilt) {
  const auto view = button_view("Guardar", kPalette, Msg("guardar"));
  const Node b(view);
  // Spelled out by hand instead of calling button_view_style, so a change to that function fails
  // here.
  vistral_layout::Style style;
  style.size = {Dimension::percent(1.0F), Dimension::length(30)};
  style.padding.left = LengthPercentage::length(10);
  style.padding.right = LengthPercentage::length(10);
  style.align_items = vistral_layout::flex::AlignItems::Center;
  style.justify_content = vistral_layout::flex::JustifyContent::Center;
  EXPECT_EQ(b.style(), style);
  EXPECT_EQ(b.child_count(), 0U);
  EXPECT_EQ(b.background(), kBlue);
  EXPECT_EQ(b.hover_background(), kHover);
  EXPECT_EQ(b.radius(), 6.0);
  EXPECT_EQ(b.shadow(), (vistral_compositor::Shadow{{0, 0, 0, 38.0F / 255.0F}, 5.0, 0.0, 1.5, -1.0}));
  // The border colour is derived from the fill through button_look, as it is not part of the
  // palette.
  EXPECT_EQ(b.border(), (Border{button_look(kBlue).border, 1.0}));
  EXPECT_TRUE(b.has_painter());
  ASSERT_TRUE(b.text_spec());
  EXPECT_EQ(b.text(), "Guardar");
  EXPECT_EQ(b.text_spec()->size, 13.0F);
  EXPECT_EQ(b.text_spec()->colour, kInk);
  EXPECT_EQ(b.text_spec()->weight, 400.0F);
  EXPECT_EQ(b.text_spec()->line_height, 1.2F);
  EXPECT_EQ(b.text_spec()->align, TextAlign::Center);
  EXPECT_EQ(b.role(), Role::Button);
  EXPECT_EQ(b.label(), "Guardar");
  EXPECT_FALSE(b.pressed());
  EXPECT_EQ(b.cursor(), CursorShape::Pointer);
  // Compares the whole list, so an extra handler fails as well as a missing one.
  EXPECT_EQ(b.handlers(), std::vector<vistral_widget_testing::Handler>{vistral_widget_testing::Handler::Click});
  EXPECT_EQ(b.click(), Msg("guardar"));
  EXPECT_EQ(b.click(), Msg("guardar"));  // cloned each time, never consumed

  // An owned string and a view of one build the same button.
  const std::string owned = "\xE2\x96\xB6 Piano";
  // The label has non-ASCII bytes, which must come through unchanged by either route.
  const auto from_owned = button_view(owned, kPalette, Msg("x"));
  const auto from_view = button_view(std::string_view(owned), kPalette, Msg("x"));
  EXPECT_EQ(Node(from_owned).text(), Node(from_view).text());
  EXPECT_EQ(Node(from_owned).label(), owned);
}

// The caller's style must come back untouched, with the alignment showing up in the text alone.
TEST(ButtonView, StyledButtonKeepsTheStyleAndAlignsOnlyItsLabel) {
  vistral_layout::Style row;
  row.size = {Dimension::auto_(), Dimension::length(24)};
  row.padding.left = LengthPercentage::length(10);
  row.padding.right = LengthPercentage::length(10);
  // Differs from the standard style, so a button that fell back to button_view_style would be
  // caught.
  row.flex_shrink = 0.0F;
  row.align_items = vistral_layout::flex::AlignItems::Center;
  row.justify_content = vistral_layout::flex::JustifyContent::Center;
  const ButtonPalette wide{kBlue, kHover, kInk, 5.0};
  for (const TextAlign align : {TextAlign::Start, TextAlign::Center, TextAlign::End}) {
    const auto view = button_styled("Archivo", row, align, wide, Msg("abrir", 0));
    const Node b(view);
    EXPECT_EQ(b.style(), row);
    EXPECT_EQ(b.text_spec()->align, align);
    EXPECT_EQ(b.click(), Msg("abrir", 0));
  }
  // The box is laid out the same whatever the label's alignment.
  vistral_layout::Style fixed;
  fixed.size = {Dimension::length(140), Dimension::length(30)};
  fixed.justify_content = vistral_layout::flex::JustifyContent::End;
  // The button has no child nodes, so neither justify_content nor the label's alignment may move
  // or resize its own box.
  const Rect start = vistral_widget_testing::lay_out(button_styled("Sección", fixed, TextAlign::Start, wide, Msg("s")),
                                                     300, 100)
                         .rect(0);
  const Rect end = vistral_widget_testing::lay_out(button_styled("Sección", fixed, TextAlign::End, wide, Msg("s")),
                                                   300, 100)
                       .rect(0);
  EXPECT_EQ(start, (Rect{0, 0, 140, 30}));
  EXPECT_EQ(end, start);
}

// Runs the full path from layout to pixels with the button inside a padded parent.
TEST(ButtonView, LaidOutButtonPaintsItsGlossOverTheWholeBox) {
  vistral_layout::Style parent;
  parent.size = {Dimension::length(80), Dimension::length(40)};
  // The order is left, right, top, bottom, which puts the button at (4, 5).
  parent.padding = {LengthPercentage::length(4), LengthPercentage::length(4), LengthPercentage::length(5),
                    LengthPercentage::length(5)};
  const auto laid = vistral_widget_testing::lay_out(
      vistral_compositor::View<Msg>::make().style(parent).children(button_view("OK", kPalette, Msg("ok"))), 100, 60);
  // Index 1 is the button, after its parent. The width is 80 - 4 - 4 = 72, and 30 is the standard
  // height.
  EXPECT_EQ(laid.rect(1), (Rect{4, 5, 72, 30}));
  // The backdrop has the button's own fill colour, so the fill alone changes no pixel and the
  // extent must come from the other things drawn.
  const SmallRaster r(vistral_widget_testing::paint_all(laid), 100, 60, {kBlue.r, kBlue.g, kBlue.b, 1});
  r.save_png("laid-out");
  ASSERT_TRUE(r.ink_bounds(2));
  // The far edges are 4 + 72 = 76 and 5 + 30 = 35, matching the laid-out box.
  EXPECT_EQ(*r.ink_bounds(2), (vistral_widget_testing::PixelBox{4, 5, 76, 35}));
}

}  // namespace
}  // namespace vistral_widget_button
