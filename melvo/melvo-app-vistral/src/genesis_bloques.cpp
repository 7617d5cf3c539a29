/*
 * Supplies the building blocks that the dialogs are assembled from: text cells, buttons, chips,
 * steppers, rows and the modal frame around them. Small style helpers take a style by value and
 * return it changed, so they nest, and the public functions combine them into views. Callers
 * collect rows in a vector and hand it to modal, which stacks them in a panel of fixed width.
 * Nothing is remembered between calls: colours come from the theme passed in, and clicks leave as
 * the message given for each control.
 */
#include "melvo_app_vistral/genesis_bloques.hpp"

#include <cmath>
#include <utility>

#include <vistral_text/typesetter.hpp>
#include <vistral_widget_panel/panel.hpp>

namespace melvo_app_vistral::genesis {

namespace {

using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::LengthPercentage;
using vistral_text::TextAlign;

constexpr float kPanelWidth = 480.0F;
// Shared by all label cells so that controls line up: in a dialog_row a control after one label
// starts at 84 + 6 (the gap) = 90 from the row's left edge.
constexpr float kLabelWidth = 84.0F;
constexpr float kRowHeight = 30.0F;

// Indices used in these blocks run up to 15, so the theme's table needs at least 16 entries.
Color color(const Theme& theme, std::size_t index) { return theme.colors[index]; }

// A row of the given width and height with its children centred vertically.
vistral_layout::Style row_style(Dimension width, float height) {
  vistral_layout::Style s;
  s.size = {width, Dimension::length(height)};
  s.align_items = AlignItems::Center;
  return s;
}

// Centres the children on both axes and leaves sizes alone, so it can wrap a style that already
// has its width or share set.
vistral_layout::Style centred(vistral_layout::Style s) {
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  return s;
}

// Takes an equal share of the free width: basis 0, grows and shrinks by 1, and no content-based
// minimum, so a long label cannot widen its share.
vistral_layout::Style share_style(vistral_layout::Style s) {
  s.size.width = Dimension::percent(0.0F);
  s.min_size.width = Dimension::zero();
  s.flex_grow = 1.0F;
  s.flex_shrink = 1.0F;
  return s;
}

Vista text_leaf(std::string text, float size, Color colour, TextAlign align) {
  return Vista::make().text_aligned(std::move(text), size, colour, align);
}

// Leaves flex_direction at the layout's default, unlike modal's panel, which asks for a column.
Vista row_of(vistral_layout::Style style, std::vector<Vista> children) {
  return Vista::make().style(style).children(std::move(children));
}

}  // namespace

// Keeps a label on one line and cuts it with an ellipsis when space runs out. The zero minimum and
// the shrink factor let the leaf become narrower than its text, without which the cut would not
// come into play; break_anywhere lets it fall inside a word. The leaf must already hold text,
// since node.text is dereferenced directly.
Vista one_line(Vista leaf) {
  leaf.node.style.min_size.width = Dimension::zero();
  leaf.node.style.flex_shrink = 1.0F;
  leaf.node.text->max_lines = 1;
  leaf.node.text->ellipsis = true;
  leaf.node.text->break_anywhere = true;
  return leaf;
}

// Stacks the rows in a column on a panel 480 wide, centred over a backdrop that fills the parent.
// The panel does not shrink, so a narrower window does not squeeze the rows.
Vista modal(std::vector<Vista> rows, const Theme& theme, msg::Msg outside) {
  vistral_layout::Style panel;
  panel.flex_direction = FlexDirection::Column;
  panel.size.width = Dimension::length(kPanelWidth);
  panel.flex_shrink = 0.0F;
  panel.padding = {LengthPercentage::length(16.0F), LengthPercentage::length(16.0F),
                   LengthPercentage::length(14.0F), LengthPercentage::length(14.0F)};
  panel.gap.height = LengthPercentage::length(8.0F);
  const vistral_widget_panel::PanelStyle look{color(theme, 1), color(theme, 15), 12.0, 0.35F, 0.05F};

  Color scrim = color(theme, 0);
  // With 0.6 opacity, the content behind the dialog still shows through at 40 percent.
  scrim.a = 0.6F;
  vistral_layout::Style full;
  full.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};

  // The message is copied for the backdrop and then moved into the panel. The order is sound
  // because, since C++17, the chain before a call is evaluated before that call's arguments, so
  // the copy is taken before the move inside children.
  return Vista::make()
      .style(centred(full))
      .background(scrim)
      .on_click(outside)
      .children(Vista::make()
                    .style(panel)
                    .radius(12.0)
                    .clip_children(true)
                    .paint_with(vistral_widget_panel::panel_signature_painter(look))
                    .on_click(std::move(outside))
                    .children(std::move(rows)));
}

// The row spans the full width and refuses to shrink, so it keeps its 30 units of height when the
// dialog's column runs short.
Vista dialog_row(std::vector<Vista> children) {
  vistral_layout::Style s = row_style(Dimension::percent(1.0F), kRowHeight);
  s.gap.width = LengthPercentage::length(6.0F);
  s.flex_shrink = 0.0F;
  return row_of(s, std::move(children));
}

Vista labeled(const Theme& theme, std::string_view label, Vista control) {
  // A zero basis with grow 1 gives the control whatever width the label and the gap leave,
  // whatever the size of its own content.
  vistral_layout::Style box = row_style(Dimension::percent(0.0F), kRowHeight);
  box.flex_grow = 1.0F;
  box.flex_shrink = 1.0F;
  return dialog_row(vistas(label_cell(theme, label), row_of(box, vistas(std::move(control)))));
}

Vista label_cell(const Theme& theme, std::string_view text) {
  vistral_layout::Style s;
  s.size.width = Dimension::length(kLabelWidth);
  s.flex_shrink = 0.0F;
  return text_leaf(std::string(text), 12.0F, color(theme, 10), TextAlign::Start).style(s);
}

// The zero minimum width lets long text give way to its neighbours in the row instead of pushing
// them out.
Vista text_grow(std::string text, float size, Color colour) {
  vistral_layout::Style s;
  s.min_size.width = Dimension::zero();
  s.flex_grow = 1.0F;
  s.flex_shrink = 1.0F;
  return text_leaf(std::move(text), size, colour, TextAlign::Start).style(s);
}

// Makes a button as wide as its label, unless room_for lists the other labels it may show: then
// the width is fixed to the widest of them all, and the button does not jump when its label
// changes.
Vista pill_button(const Theme& theme, std::string_view label, msg::Msg message, bool primary,
                  std::span<const std::string_view> room_for) {
  vistral_layout::Style s;
  s.size.height = Dimension::length(28.0F);
  if (!room_for.empty()) {
    float widest = vistral_text::text_width(label, 12.0F);
    for (const std::string_view l : room_for) widest = std::fmax(widest, vistral_text::text_width(l, 12.0F));
    // The 24 covers the 12 of padding on each side. If the widest label measures 50.3, the width
    // is 51 + 24 = 75; rounding up keeps the text from missing its room by a fraction.
    s.size.width = Dimension::length(std::ceil(widest) + 24.0F);
  }
  s.flex_shrink = 0.0F;
  s.padding.left = LengthPercentage::length(12.0F);
  s.padding.right = LengthPercentage::length(12.0F);
  return Vista::make()
      .style(centred(s))
      .radius(5.0)
      .background(color(theme, primary ? 15 : 1))
      .hover_background(color(theme, 8))
      .on_click(std::move(message))
      .children(text_leaf(std::string(label), 12.0F, color(theme, primary ? 0 : 9), TextAlign::Center));
}

// Chips side by side in a row get equal widths whatever their labels, and a label too long for its
// share is cut by one_line.
Vista chip(const Theme& theme, std::string_view label, bool selected, msg::Msg message) {
  vistral_layout::Style s;
  s.size.height = Dimension::length(26.0F);
  return Vista::make()
      .style(centred(share_style(s)))
      .radius(5.0)
      .background(color(theme, selected ? 15 : 1))
      .hover_background(color(theme, 8))
      .on_click(std::move(message))
      .children(one_line(text_leaf(std::string(label), 11.0F, color(theme, selected ? 0 : 10), TextAlign::Center)));
}

Vista mini(const Theme& theme, std::string_view label, msg::Msg message) {
  vistral_layout::Style s;
  s.size = {Dimension::length(24.0F), Dimension::length(24.0F)};
  s.flex_shrink = 0.0F;
  return Vista::make()
      .style(centred(s))
      .radius(4.0)
      .background(color(theme, 1))
      .hover_background(color(theme, 8))
      .on_click(std::move(message))
      .children(text_leaf(std::string(label), 13.0F, color(theme, 9), TextAlign::Center));
}

// Of the 96 units, the two buttons take 24 each and the two gaps 2 each, which leaves 44 for the
// value. The value is display text only: no limit is applied here, and the messages are sent as
// given.
Vista stepper(const Theme& theme, std::string value, msg::Msg minus, msg::Msg plus) {
  vistral_layout::Style s = row_style(Dimension::length(96.0F), 26.0F);
  s.gap.width = LengthPercentage::length(2.0F);
  s.flex_shrink = 0.0F;
  return row_of(s, vistas(mini(theme, "\u2212", std::move(minus)),
                          text_leaf(std::move(value), 12.0F, color(theme, 9), TextAlign::Center)
                              .style(share_style(vistral_layout::Style{})),
                          mini(theme, "+", std::move(plus))));
}

Vista title_row(const Theme& theme, std::string title) {
  return row_of(row_style(Dimension::percent(1.0F), 26.0F), vistas(text_grow(std::move(title), 14.0F, color(theme, 9))));
}

Vista summary_row(const Theme& theme, std::string text) {
  return row_of(row_style(Dimension::percent(1.0F), 18.0F), vistas(text_grow(std::move(text), 11.0F, color(theme, 15))));
}

Vista buttons_row(std::vector<Vista> buttons) {
  vistral_layout::Style s = row_style(Dimension::percent(1.0F), kRowHeight);
  // Inside modal this adds to the column's gap of 8, so the buttons stand 14 below the last row.
  s.margin.top = Dimension::length(6.0F);
  s.gap.width = LengthPercentage::length(8.0F);
  s.justify_content = JustifyContent::FlexEnd;
  return row_of(s, std::move(buttons));
}

vistral_widget_text_input::TextInputPalette text_field_palette(const Theme& theme) {
  // Filled by position: a field added or moved in TextInputPalette shifts the meaning of the
  // values after it.
  return vistral_widget_text_input::TextInputPalette{
      color(theme, 3), color(theme, 4), color(theme, 13), color(theme, 14), color(theme, 9), color(theme, 11),
      color(theme, 9), color(theme, 7), 4.0,            44,              1.5,             8.0F,
      true,            true};
}

vistral_widget_segmented::SegmentedPalette segmented_palette(const Theme& theme) {
  // Also filled by position, so the order must follow the fields of SegmentedPalette.
  return {color(theme, 5), color(theme, 1), color(theme, 9), color(theme, 10), color(theme, 8)};
}

}  // namespace melvo_app_vistral::genesis
