// The four controls together in one inspector row, laid out and painted roughly as the paint pass
// will (backgrounds, borders, painters, then texts), to look at the whole and probe a few colours.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>

#include "vistral_raster/scene.hpp"
#include "vistral_text/raster_scene.hpp"
#include "vistral_widget_button/button.hpp"
#include "vistral_widget_segmented/segmented.hpp"
#include "vistral_widget_slider/slider.hpp"
#include "vistral_widget_switch/switch.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace {

using vistral_compositor::Color;
using vistral_layout::Rect;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;
using vistral_widget_testing::Msg;
using V = vistral_compositor::View<Msg>;

// The accent is 110, 140, 220 in bytes (0.431 × 255 ≈ 110), which is also the slider palette's
// default fill; the texel probes in the test rely on both.
constexpr Color kPanel{0.055F, 0.063F, 0.086F, 1};
constexpr Color kCard{0.141F, 0.165F, 0.220F, 1};
constexpr Color kHover{0.212F, 0.251F, 0.337F, 1};
constexpr Color kInk{0.839F, 0.871F, 0.910F, 1};
constexpr Color kAccent{0.431F, 0.549F, 0.863F, 1};

// A fixed-size box that refuses to shrink, so the button row keeps its widths: four of 64 px and
// three 8 px gaps take 280 of the 284 px inside the column.
vistral_layout::Style sized(float w, float h) {
  vistral_layout::Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  s.flex_shrink = 0.0F;
  return s;
}

// Builds the whole row for one track, whose number goes into the slider and switch messages. The
// test finds controls by child index, so the order here matters: 0 volume, 1 pan, 2 switches, 3
// snap segments, 4 buttons.
V mixer_row(std::size_t track) {
  const auto t = static_cast<double>(track);
  vistral_layout::Style column;
  // 300 px wide with 8 px padding leaves 284 px for each line; the height follows from the
  // content.
  column.size = {Dimension::length(300), Dimension::auto_()};
  column.flex_direction = vistral_layout::flex::FlexDirection::Column;
  column.gap.height = LengthPercentage::length(6);
  column.padding = {LengthPercentage::length(8), LengthPercentage::length(8), LengthPercentage::length(8),
                    LengthPercentage::length(8)};
  vistral_layout::Style line;
  line.size = {Dimension::percent(1.0F), Dimension::auto_()};
  line.gap.width = LengthPercentage::length(8);
  line.align_items = vistral_layout::flex::AlignItems::Center;

  vistral_widget_slider::SliderPalette pan_palette;
  // Only the pan slider gets a gradient; the volume slider uses the default palette, so its fill
  // is a flat colour that can be probed.
  pan_palette.fill_gradient = std::array<Color, 4>{{{0.9F, 0.3F, 0.3F, 1}, kAccent, kAccent, {0.3F, 0.9F, 0.5F, 1}}};
  const vistral_widget_switch::SwitchPalette sw{kHover, kAccent, kInk};
  const vistral_widget_button::ButtonPalette button{kCard, kHover, kInk, 5.0};
  const vistral_widget_segmented::SegmentedPalette seg{kCard, kAccent, kPanel, kInk, kHover};

  // Each button sits inside a sized wrapper, so it is reached as child 0 of its box, not as a
  // direct child of the line.
  const auto box = [&](const char* label, double code) {
    return V::make().style(sized(64, 26)).children(
        vistral_widget_button::button_view(label, button, Msg("b", code, label)));
  };
  return V::make().style(column).background(kPanel).children(
      vistral_widget_slider::slider_view<Msg>("vol", 1.1F, 0.0F, 1.5F, vistral_widget_slider::SliderPalette{},
                                              [t](float x) { return Msg("vol", x, std::to_string(int(t))); }),
      vistral_widget_slider::slider_view<Msg>("pan", -0.25F, -1.0F, 1.0F, pan_palette,
                                              [t](float x) { return Msg("pan", x, std::to_string(int(t))); }),
      V::make().style(line).children(vistral_widget_switch::switch_view(1.0F, Msg("mute", t), sw),
                                     vistral_widget_switch::switch_view(0.0F, Msg("solo", t), sw),
                                     vistral_widget_switch::switch_view(0.5F, Msg("midi", t), sw)),
      vistral_widget_segmented::segmented_view<Msg>({"free", "1/1", "1/2", "1/4", "1/8", "1/8t"}, 3, seg,
                                                    [](std::size_t i) { return Msg("snap", double(i)); }),
      V::make().style(line).children(box("Abrir", 0), box("Copiar", 1), box("Borrar", 2), box("Grabar", 3)));
}

// Backgrounds (rounded by the node's radius), borders, painters and texts, node by node.
vistral_raster::Scene paint_look(const vistral_widget_testing::LaidOut& laid) {
  // Nodes and rectangles are parallel arrays with one index. Nodes are drawn in array order into a
  // single scene, so a later node covers an earlier one where they overlap.
  vistral_raster::Scene scene;
  auto& ts = vistral_widget_testing::typesetter();
  const auto& nodes = laid.mounted.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    const Rect r = laid.rects[i];
    const vistral_raster::Rect box{r.x, r.y, r.x + r.width, r.y + r.height};
    // A radius can't exceed half the shorter side, or the corner arcs would run into each other. A
    // 12 px high slider track allows up to 6, so its 5 passes unchanged.
    const double radius = std::fmin(n.radius, 0.5 * std::fmin(r.width, r.height));
    if (n.background)
      scene.fill(vistral_raster::FillRule::NonZero, vistral_raster::Affine::identity(),
                 vistral_raster::Brush{*n.background}, std::nullopt,
                 vistral_raster::RoundedRect{box, vistral_raster::RoundedRectRadii::all(radius)});
    // A stroke is centred on its path, so the path is moved in by half the border width to keep
    // the line within the box. The radius shrinks by the same half to keep the outer corner as
    // asked: width 1 and radius 5 give a path radius of 4.5.
    if (const auto& border = n.rare().border) {
      const double h = border->width / 2;
      vistral_raster::Stroke stroke;
      stroke.width = border->width;
      scene.stroke(stroke, vistral_raster::Affine::identity(), vistral_raster::Brush{border->colour}, std::nullopt,
                   vistral_raster::RoundedRect{{box.x0 + h, box.y0 + h, box.x1 - h, box.y1 - h},
                                               vistral_raster::RoundedRectRadii::all(std::fmax(radius - h, 0.0))});
    }
    // Runs after the background and before the text, so a sheen lies over the segment's colour but
    // under its label.
    if (n.painter) (*n.painter)(scene, ts, r);
    if (const auto* text = n.text.get()) {
      const auto layout = ts.layout(text->content, text->size, std::nullopt, text->align, text->line_height, false,
                                    std::nullopt, text->weight, false, false, 0.0F, 0.0F);
      double x = r.x;
      // Centred against the whole rectangle without regard to padding, which gives the same place
      // when left and right padding are equal, as in the segments. A text wider than its box gets
      // a negative offset and sticks out equally on both sides.
      if (text->align == vistral_text::TextAlign::Center) x += (r.width - layout.width()) / 2;
      if (text->align == vistral_text::TextAlign::End) x += r.width - layout.width();
      vistral_text::RasterTextScene target(scene);
      vistral_text::draw_layout(target, layout, {text->colour.r, text->colour.g, text->colour.b, text->colour.a}, x,
                                r.y + (r.height - layout.height()) / 2);
    }
  }
  return scene;
}

TEST(MixerRow, AllFourControlsTogether) {
  // The view is laid out at 300 × 200, the same size as the raster below, so layout coordinates
  // serve directly as texel coordinates.
  const auto laid = vistral_widget_testing::lay_out(mixer_row(2), 300, 200);
  const vistral_widget_testing::SmallRaster r(paint_look(laid), 300, 200);
  r.save_png("look", 3);
  // A second build with the same argument, used to walk the tree by child index. Its nodes are
  // looked up in the first build's layout, so the two trees must have the same shape.
  const auto view = mixer_row(2);
  const vistral_widget_testing::Node root(view);

  // The volume slider's fill ends at 1.1 / 1.5 of its track.
  const auto vol = root.child(0).child(1).child(0);
  const Rect vol_track = laid.rect(vol);
  const Rect vol_fill = laid.rect(vol.child(0));
  EXPECT_EQ(vol_fill.x, vol_track.x);
  // 120 × 1.1 / 1.5 is 88 px; the tolerance leaves room for an edge rounded to a whole pixel.
  EXPECT_NEAR(vol_fill.width, 120.0F * 1.1F / 1.5F, 0.51F);
  // 40 px in is well inside the 88 px fill and past its rounded corner, and 10 px down a 12 px
  // track is below the sheen, which covers the top half only.
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(vol_fill.x + 40), static_cast<std::uint32_t>(vol_fill.y + 10),
                           {110, 140, 220, 255}, 3));
  // The selected snap segment is the accent colour below its sheen.
  const auto quarter = root.child(3).child(3);
  // Six segments share 284 − 4 − 5 × 2 = 270 px, so each is 45 wide and 24 high. The probe 3 px
  // from the left and bottom edges clears the corner radius of 2, the centred label and the sheen
  // over the upper 12 px.
  const Rect seg = laid.rect(quarter);
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(seg.x + 3), static_cast<std::uint32_t>(seg.y + seg.height - 3),
                           {110, 140, 220, 255}, 3));
  // The muted switch's knob sits at its right end, the other two at the left and the middle.
  EXPECT_EQ(laid.rect(root.child(2).child(0).child(0)).x - laid.rect(root.child(2).child(0)).x, 20.0F);
  // The knob travels from 2 to 20, so the half-way value 0.5 lands at 2 + 18 / 2 = 11.
  EXPECT_EQ(laid.rect(root.child(2).child(1).child(0)).x - laid.rect(root.child(2).child(1)).x, 2.0F);
  EXPECT_EQ(laid.rect(root.child(2).child(2).child(0)).x - laid.rect(root.child(2).child(2)).x, 11.0F);
  // Every control answers with the track's messages.
  EXPECT_EQ(root.child(2).child(0).click(), Msg("mute", 2));
  EXPECT_EQ(root.child(3).child(5).click(), Msg("snap", 5));
  EXPECT_EQ(root.child(4).child(3).child(0).click(), Msg("b", 3, "Grabar"));
  // The message carries the change, not the new value: 60 px on a 120 px track over a range of 2
  // is 60 × 2 / 120 = 1.0, and the starting −0.25 plays no part. The text "2" is the track number.
  EXPECT_EQ(root.child(1).child(1).child(0).drag({{60, 0}}).moves.at(0), Msg("pan", 1.0, "2"));
}

}  // namespace
