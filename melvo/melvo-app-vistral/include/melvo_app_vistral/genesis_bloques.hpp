#pragma once
// The building blocks every dialog of the application is made of: the modal frame over a dimmed
// scrim, rows, label cells, push buttons, toggle chips, small square buttons, a numeric stepper
// and a text that takes the rest of its row. Each is a pure function of the theme and its
// content; a control carries the message its click yields.
//
//   modal(rows, theme, Msg::GenesisInput{TextInputEvent::DragEnd{}})
//
// No block sets an accessibility role or label; the widgets placed inside them keep their own.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vistral_compositor/view.hpp>
#include <vistral_theme/theme.hpp>
#include <vistral_widget_segmented/segmented.hpp>
#include <vistral_widget_text_input/view.hpp>

#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::genesis {

using Vista = vistral_compositor::View<msg::Msg>;
using vistral_compositor::Color;
using vistral_theme::Theme;

// A list of views from temporaries, for the builders above: vistas(label_cell(..), chip(..)).
template <class... Vs>
std::vector<Vista> vistas(Vs&&... views) {
  std::vector<Vista> out;
  out.reserve(sizeof...(Vs));
  (out.push_back(std::forward<Vs>(views)), ...);
  return out;
}

// The full-window scrim (colour 0 at 60 %) with the 480-px dialog panel centred on it. A click
// on the scrim, or on the panel where no control is, yields `outside`: a dialog never closes
// from a stray click.
Vista modal(std::vector<Vista> rows, const Theme& theme, msg::Msg outside);
// A row 100 % × 30 px, 6 px between children, centred vertically, never shrinking.
Vista dialog_row(std::vector<Vista> children);
// A dialog row with an 84-px label and the control in a box that takes the rest of the row.
Vista labeled(const Theme& theme, std::string_view label, Vista control);
// An 84-px start-aligned label, size 12, colour 10.
Vista label_cell(const Theme& theme, std::string_view text);
// A text leaf kept to one line of its box, whatever the box: it may shrink to nothing, and what
// does not fit ends in "…" (inside a word too) instead of spilling past both edges.
Vista one_line(Vista leaf);
// A start-aligned text that takes the remaining width of its row (and gives it up first).
Vista text_grow(std::string text, float size, Color colour);
// A 28-px push button as wide as its label; the primary one is filled with the accent. A button
// whose label changes with the state names in `room_for` every label it may show: it is as wide
// as the widest of them, so the controls after it stay where they are.
Vista pill_button(const Theme& theme, std::string_view label, msg::Msg message, bool primary,
                  std::span<const std::string_view> room_for = {});
// A 26-px toggle chip; the chips of one row share its free width equally, whatever their labels.
// A label wider than its share ends in "…" on one line.
Vista chip(const Theme& theme, std::string_view label, bool selected, msg::Msg message);
// A 24 × 24 px button with a one-character label.
Vista mini(const Theme& theme, std::string_view label, msg::Msg message);
// "−" / value / "+" in a fixed 96 × 26 px group: a long value shrinks, the buttons stay.
Vista stepper(const Theme& theme, std::string value, msg::Msg minus, msg::Msg plus);

// ---- Shapes the dialogs are built from ----

// A row 100 % × 26 px with the title at size 14 in colour 9.
Vista title_row(const Theme& theme, std::string title);
// A row 100 % × 18 px with the text at size 11 in colour 15 (summary and source lines).
Vista summary_row(const Theme& theme, std::string text);
// Buttons packed at the right end of a 30-px row, 8 px apart, after 6 px of margin; the
// confirming button comes last and primary.
Vista buttons_row(std::vector<Vista> buttons);

// The dialogs' text-field look: theme colours 3, 4, 13, 14, 9, 11, 9, 7, a soft 4-px shadow at
// 44/255, radius 8, caret shown and raised.
vistral_widget_text_input::TextInputPalette text_field_palette(const Theme& theme);
// The segmented controls' palette: theme colours 5, 1, 9, 10, 8.
vistral_widget_segmented::SegmentedPalette segmented_palette(const Theme& theme);
// A dialog's single-line text field, drawn focused (caret and selection always showing: every key
// goes to it while its dialog is open); each field event becomes a message through `to_msg`.
// No focus id: with no focusable node in the frame, Tab reaches the application.
template <class F>
Vista text_field(const vistral_widget_text_input::TextInputState& state, std::string_view placeholder,
                 const Theme& theme, F to_msg) {
  return vistral_widget_text_input::build_input<msg::Msg>(
      state, placeholder, true, text_field_palette(theme),
      vistral_widget_text_input::InputHook<msg::Msg>::map(std::move(to_msg)));
}
// The message a dialog's stray click yields: the field's pointer release, which at most ends a
// selection drag.
inline vistral_widget_text_input::TextInputEvent pointer_release() {
  return vistral_widget_text_input::TextInputEvent::DragEnd{};
}

}  // namespace melvo_app_vistral::genesis
