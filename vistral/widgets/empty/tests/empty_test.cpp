/*
 * Checks the placeholder in two stages: first its tree of roles, styles and text, then its
 * laid-out rectangles and painted icon in a 480 × 300 area. Both tests build it through one helper
 * with a fixed title and palette, so only the body varies. The last step paints the icon directly
 * and compares the encoding with what the view's own painter produces.
 */
#include "vistral_widget_empty/empty.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vistral_icons/icon_view.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_empty {
namespace {

using vistral_compositor::Role;
using vistral_icons::Icon;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Color;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::PixelBox;
using vistral_widget_testing::SmallRaster;

// The application's: theme colour 10 (#8c98aa) at 96/255, whole, and at 140/255.
const EmptyPalette kPalette{{0.549F, 0.596F, 0.667F, 96.0F / 255.0F},
                            {0.549F, 0.596F, 0.667F, 1.0F},
                            {0.549F, 0.596F, 0.667F, 140.0F / 255.0F}};

// The return type is left to deduction; passing std::nullopt gives the two-child form and a string
// the three-child form.
auto placeholder(std::optional<std::string> body) {
  return empty_view<Msg>(Icon::Music, "Proyecto sin pistas", std::move(body), kPalette);
}

TEST(EmptyView, ColumnWithIconHeadingAndOptionalBody) {
  for (const bool with_body : {false, true}) {
    SCOPED_TRACE(with_body);
    const auto view = placeholder(with_body ? std::optional<std::string>("Agrega la primera con «+ pista nueva» abajo.")
                                            : std::nullopt);
    const Node root(view);
    EXPECT_EQ(root.role(), Role::Status);
    EXPECT_EQ(root.label(), "Proyecto sin pistas");
    EXPECT_EQ(root.style().flex_direction, FlexDirection::Column);
    EXPECT_EQ(root.style().size.width, Dimension::percent(1.0F));
    EXPECT_EQ(root.style().size.height, Dimension::percent(1.0F));
    // The column itself does not go through the fixed-size helper, so unlike its children it may
    // still shrink with its parent.
    EXPECT_EQ(root.style().flex_shrink, 1.0F);
    EXPECT_EQ(root.style().gap.height, LengthPercentage::length(14.0F));
    EXPECT_EQ(root.style().align_items, AlignItems::Center);
    EXPECT_EQ(root.style().justify_content, JustifyContent::Center);
    EXPECT_TRUE(root.handlers().empty());
    // Fatal on a mismatch, because the steps below index the children by position and the third
    // exists only with a body.
    ASSERT_EQ(root.child_count(), with_body ? 3U : 2U);

    const Node icon_box = root.child(0);
    EXPECT_EQ(icon_box.style().size.width, Dimension::length(72.0F));
    EXPECT_EQ(icon_box.style().size.height, Dimension::length(72.0F));
    EXPECT_EQ(icon_box.style().flex_shrink, 0.0F);
    ASSERT_EQ(icon_box.child_count(), 1U);
    // Compared with the icon library's own style rather than literal values, so the test follows a
    // change made there.
    EXPECT_EQ(icon_box.child(0).style(), vistral_icons::icon_view_style());

    const Node heading = root.child(1);
    EXPECT_EQ(heading.role(), Role::Heading);
    EXPECT_EQ(heading.text(), "Proyecto sin pistas");
    EXPECT_EQ(heading.style().size.width, Dimension::percent(1.0F));
    EXPECT_EQ(heading.style().size.height, Dimension::length(28.0F));
    EXPECT_EQ(heading.style().flex_shrink, 0.0F);
    // Stops the test here if the node has no text, since the next lines dereference the pointer.
    ASSERT_NE(heading.text_spec(), nullptr);
    EXPECT_EQ(heading.text_spec()->size, 15.5F);
    // Weight, line height and alignment are not passed by the builder, which gives only text, size
    // and colour; these checks pin the defaults it relies on.
    EXPECT_EQ(heading.text_spec()->weight, 400.0F);
    EXPECT_EQ(heading.text_spec()->line_height, 1.2F);
    EXPECT_EQ(heading.text_spec()->align, vistral_text::TextAlign::Center);
    EXPECT_EQ(heading.text_spec()->colour, kPalette.title);

    if (with_body) {
      const Node body = root.child(2);
      // The builder sets no role on the body line, so only the heading and the column carry one.
      EXPECT_EQ(body.role(), Role::None);
      EXPECT_EQ(body.text(), "Agrega la primera con «+ pista nueva» abajo.");
      EXPECT_EQ(body.style().size.width, Dimension::length(360.0F));
      EXPECT_EQ(body.style().size.height, Dimension::length(40.0F));
      EXPECT_EQ(body.style().flex_shrink, 0.0F);
      ASSERT_NE(body.text_spec(), nullptr);
      EXPECT_EQ(body.text_spec()->size, 12.0F);
      EXPECT_EQ(body.text_spec()->colour, kPalette.body);
      EXPECT_EQ(body.text_spec()->align, vistral_text::TextAlign::Center);
    }
  }
}

TEST(EmptyView, CentredInItsAreaWithTheIconInItsColour) {
  // Without a body the column holds 72 + 14 + 28 = 114 px; with one, 114 + 14 + 40 = 168.
  const auto laid = vistral_widget_testing::lay_out(placeholder(std::nullopt), 480, 300);
  // Centred both ways: x = (480 − 72) / 2 = 204 and y = (300 − 114) / 2 = 93.
  EXPECT_EQ(laid.rect(1), (Rect{204, 93, 72, 72}));
  // Indices run depth first: 0 the column, 1 the icon box, 2 the icon inside it, 3 the heading, 4
  // the body. The heading starts at 93 + 72 + 14 = 179.
  EXPECT_EQ(laid.rect(3), (Rect{0, 179, 480, 28}));
  const auto with_body = vistral_widget_testing::lay_out(placeholder("Agrega la primera"), 480, 300);
  // The body's extra 54 px move everything up by half of that, 27: (300 − 168) / 2 = 66.
  EXPECT_EQ(with_body.rect(1), (Rect{204, 66, 72, 72}));
  // y = 66 + 72 + 14 + 28 + 14 = 194, and x = (480 − 360) / 2 = 60.
  EXPECT_EQ(with_body.rect(4), (Rect{60, 194, 360, 40}));

  // The icon is stroked at 1.4 design units inside its box, in the palette's icon colour.
  const SmallRaster r(vistral_widget_testing::paint_all(laid), 480, 300, {0.086F, 0.102F, 0.141F, 1.0F});
  r.save_png("music-icon");
  const std::optional<PixelBox> ink = r.ink_bounds(4);
  ASSERT_TRUE(ink);
  // The box is given by its edges, not its size: 204 + 72 = 276 and 93 + 72 = 165.
  EXPECT_TRUE(r.ink_only_inside({204, 93, 276, 165}));
  // More than half of the 72 px box must be covered in width.
  EXPECT_GT(ink->x1 - ink->x0, 36U);  // a large icon, not a speck
  const auto view = placeholder(std::nullopt);
  const Node icon = Node(view).child(0).child(0);
  // The reference drawing repeats the rectangle, colour and 1.4 stroke width that the builder
  // uses, so a change to the width there has to be made here too.
  const vistral_raster::Scene direct = [] {
    vistral_raster::Scene s;
    vistral_icons::paint_icon(s, Rect{204, 93, 72, 72}, Icon::Music, kPalette.icon, 1.4F);
    return s;
  }();
  const vistral_raster::Scene via_view = vistral_widget_testing::run_painter(icon, Rect{204, 93, 72, 72});
  // Comparing encodings rather than pixels catches small differences that a raster tolerance could
  // hide; only the draw data and the styles are compared.
  EXPECT_EQ(via_view.encoding().draw_data, direct.encoding().draw_data);
  EXPECT_EQ(via_view.encoding().styles, direct.encoding().styles);
}

}  // namespace
}  // namespace vistral_widget_empty
