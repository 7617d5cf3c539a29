// The side panel's frame, built once here for every message type: the typed front has already
// built the dock rail and the drawer and boxed every message.
#include "vistral_widget_rag_sidebar/unified.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "view_parts.hpp"

namespace vistral_widget_rag_sidebar::unified {

namespace {

using vistral_widget_rag_sidebar::detail::px;
using vistral_widget_rag_sidebar::detail::set_text;
using vistral_widget_rag_sidebar::detail::shared_text;
using vistral_compositor::Callback;
using vistral_compositor::make_callback;
using vistral_compositor::PaintSig;
using vistral_compositor::Role;
using vistral_layout::Style;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::Position;

// Rail-width boxes that centre what they hold, not shrinking.
Style centring_box(float rail_width) {
  Style s;
  s.size.width = Dimension::length(rail_width);
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  s.flex_shrink = 0.0F;
  return s;
}

// A vertical column of rail width with a 4-px gap, centred: [options button, rail] and
// [rail, action gum].
ViewNode stack(float rail_width, ViewNode first, ViewNode second) {
  ViewNode col;
  col.style.size.width = Dimension::length(rail_width);
  col.style.flex_direction = FlexDirection::Column;
  col.style.gap.height = px(4.0F);
  col.style.align_items = AlignItems::Center;
  col.style.flex_shrink = 0.0F;
  col.children.reserve(2);
  col.children.push_back(std::move(first));
  col.children.push_back(std::move(second));
  return col;
}

// A 7-px-high row with a 1-px line centred in it, so 3 px stay clear above and below. The side
// padding shortens the line: a 44-px rail gets a 30-px line.
ViewNode separator(float rail_width, const RagSidebarPalette& pal) {
  ViewNode wrap;
  wrap.style.size = {Dimension::length(rail_width), Dimension::length(7.0F)};
  wrap.style.padding.left = px(7.0F);
  wrap.style.padding.right = px(7.0F);
  wrap.style.flex_direction = FlexDirection::Column;
  wrap.style.justify_content = JustifyContent::Center;
  wrap.style.flex_shrink = 0.0F;
  ViewNode& line = wrap.children.emplace_back();
  line.style.size = {Dimension::percent(1.0F), Dimension::length(1.0F)};
  line.background = pal.line;
  return wrap;
}

// Takes `st` by mutable reference because its messages are moved into the node, so one
// BoxedSubTooth can be built only once. The label is copied, and the icon builder is called in
// place.
ViewNode sub_tooth(detail::BoxedSubTooth& st, float rail_width, const RagSidebarPalette& pal) {
  const float s = sub_tooth_size(rail_width);
  ViewNode v;
  v.style.size = {Dimension::length(s), Dimension::length(s)};
  // The icon builder sizes its own box; the square centres it.
  v.style.align_items = AlignItems::Center;
  v.style.justify_content = JustifyContent::Center;
  v.radius = 5.0;
  v.hover_background = pal.rail.hover_bg;
  vistral_compositor::SemanticsSpec& sem = v.semantics_mut();
  sem.role = Role::Tab;
  sem.label = shared_text(st.label);
  sem.pressed = st.selected;
  vistral_compositor::ViewRare& rare = v.rare_mut();
  rare.tooltip = std::string(st.label);
  if (st.selected) {
    v.background = pal.rail.selection_bg;
    rare.border = vistral_compositor::Border{pal.rail.active_fg, 1.5};
  }
  v.on_click = std::move(st.message);
  // The same message serves the right and the middle button. The copy has to come before the move,
  // or the right click would receive a moved-from message.
  if (st.secondary) {
    rare.on_right_click = st.secondary;
    rare.on_middle_click = std::move(st.secondary);
  }
  // The icon is 6 px smaller than its square: with a 44-px rail the square is 26 px and the icon
  // 20 px. A sub-tooth without an icon keeps its square, label and clicks.
  if (st.icon) v.children.push_back((*st.icon)(s - 6.0F, st.selected ? pal.rail.active_fg : pal.rail.idle_fg));
  return v;
}

// Stacks the sub-teeth of one tooth as a single row of the rail, which is why decorate counts one
// extra row however many there are. The messages inside `subs` are moved out by sub_tooth.
ViewNode sub_teeth_column(std::vector<detail::BoxedSubTooth>& subs, float rail_width, const RagSidebarPalette& pal) {
  ViewNode col;
  col.style.size.width = Dimension::length(rail_width);
  col.style.flex_direction = FlexDirection::Column;
  col.style.padding.top = px(3.0F);
  col.style.padding.bottom = px(3.0F);
  col.style.gap.height = px(3.0F);
  col.style.align_items = AlignItems::Center;
  col.style.justify_content = JustifyContent::Center;
  col.style.flex_shrink = 0.0F;
  col.children.reserve(subs.size());
  for (detail::BoxedSubTooth& st : subs) col.children.push_back(sub_tooth(st, rail_width, pal));
  return col;
}

// Centres the gum, which has a fixed size of its own, within the rail's width. `g.message` is
// moved out, while the texts are only read.
ViewNode gum_wrapper(detail::BoxedGum& g, float rail_width, const RagSidebarPalette& pal, bool grupo) {
  ViewNode wrap;
  wrap.style = centring_box(rail_width);
  wrap.children.push_back(detail::encia_node(g.icon_text, g.label, std::move(g.message), pal, grupo));
  return wrap;
}

// The rail's rows with each tooth's decorations around it:
// [separator] tooth [sub-teeth] [gum] [group gum].
void decorate(ViewNode& rail, std::vector<detail::ToothDecor>& decor, float rail_width, const RagSidebarPalette& pal) {
  // Count the added rows first: a rail without decorations is left untouched, and otherwise the
  // rebuilt list is reserved in one go.
  std::size_t extra = 0;
  for (const detail::ToothDecor& d : decor) {
    extra += (d.separator ? 1U : 0U) + (d.sub_teeth.empty() ? 0U : 1U) + (d.encia ? 1U : 0U) + (d.encia_grupo ? 1U : 0U);
  }
  if (extra == 0) return;
  // The rows are moved out and put back in order, since each decoration has to land next to its
  // own tooth.
  std::vector<ViewNode> rows = std::move(rail.children);
  rail.children.clear();
  rail.children.reserve(rows.size() + extra);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Decorations pair with rows by index. When `decor` is shorter than the rail, the remaining
    // rows go in plain; entries beyond the last row are not used.
    detail::ToothDecor* d = i < decor.size() ? &decor[i] : nullptr;
    if (d != nullptr && d->separator) rail.children.push_back(separator(rail_width, pal));
    rail.children.push_back(std::move(rows[i]));
    if (d == nullptr) continue;
    if (!d->sub_teeth.empty()) rail.children.push_back(sub_teeth_column(d->sub_teeth, rail_width, pal));
    if (d->encia) rail.children.push_back(gum_wrapper(*d->encia, rail_width, pal, false));
    if (d->encia_grupo) rail.children.push_back(gum_wrapper(*d->encia_grupo, rail_width, pal, true));
  }
}

// The layout-options button above the teeth: a dotted line, pressed while the options show.
ViewNode control_dotted_button(float rail_width, bool options_open, std::optional<AnyMsg> toggle,
                               const RagSidebarPalette& pal) {
  ViewNode b;
  b.style.size = {Dimension::length(rail_width), Dimension::length(11.0F)};
  b.style.align_items = AlignItems::Center;
  b.style.justify_content = JustifyContent::Center;
  b.style.flex_shrink = 0.0F;
  b.radius = 4.0;
  b.hover_background = pal.button_hover;
  vistral_compositor::SemanticsSpec& sem = b.semantics_mut();
  sem.role = Role::Button;
  sem.label = shared_text(kOptionsLabel);
  sem.pressed = options_open;
  b.rare_mut().tooltip = std::string(kOptionsLabel);
  b.on_click = std::move(toggle);
  // The painter captures the chosen colour by value, so it does not depend on the palette
  // reference still being valid when the scene is painted.
  b.painter = make_callback<PaintSig>([colour = options_open ? pal.accent : pal.muted](
                                          vistral_raster::Scene& scene, vistral_text::Typesetter&,
                                          vistral_layout::Rect rect) { paint_dotted_line(scene, rect, colour); });
  return b;
}

// The rail strip: the rail's column on the bar colour, full height.
ViewNode rail_franja(float rail_width, ViewNode child, const RagSidebarPalette& pal) {
  ViewNode strip;
  strip.style.size = {Dimension::length(rail_width), Dimension::percent(1.0F)};
  strip.style.flex_direction = FlexDirection::Column;
  strip.style.align_items = AlignItems::Center;
  strip.style.flex_shrink = 0.0F;
  strip.background = pal.bar_bg;
  strip.children.push_back(std::move(child));
  return strip;
}

// The 6-px handle on the panel's inner edge.
ViewNode resize_divider(bool right_panel, Callback<vistral_compositor::DragSig> resize, const RagSidebarPalette& pal) {
  ViewNode d;
  // Absolute position takes the handle out of the row, so it adds nothing to the panel's width.
  // Zero top and bottom insets stretch it over the full height.
  d.style.position = Position::Absolute;
  d.style.size.width = Dimension::length(6.0F);
  d.style.inset.top = Dimension::zero();
  d.style.inset.bottom = Dimension::zero();
  // A right-hand panel meets the rest of the window at its left edge, a left-hand one at its right
  // edge.
  if (right_panel) {
    d.style.inset.left = Dimension::zero();
  } else {
    d.style.inset.right = Dimension::zero();
  }
  d.hover_background = pal.accent;
  if (resize) d.rare_mut().draggable = std::move(resize);
  return d;
}

// Moves the pointer messages out of `parts` onto one node, so panel_node calls it once per branch.
// With neither message set, the node's rare part is not requested at all.
void set_pointer(ViewNode& v, detail::PanelParts& parts) {
  if (!parts.enter && !parts.leave) return;
  vistral_compositor::ViewRare& rare = v.rare_mut();
  rare.on_pointer_enter = std::move(parts.enter);
  rare.on_pointer_leave = std::move(parts.leave);
}

}  // namespace

// 18 px less than the rail, but at least 16: a 44-px rail gives 26, a 30-px rail gives 16 instead
// of 12. A NaN width also gives 16, because fmax returns its other argument.
float sub_tooth_size(float rail_width) { return std::fmax(rail_width - 18.0F, 16.0F); }

// An explicit `active` decides alone, even when it is false. Without it, the open tooth and the
// last one both count, so in two-step mode a tooth marked by the first click is highlighted while
// the drawer is still closed.
bool tooth_highlighted(std::optional<bool> active, const RagSidebarState& s, ToothId id) {
  if (active) return *active;
  return s.open == id || s.last == id;
}

// Tells whether the drawer precedes the rail from left to right. On the left (side 0) an outside
// rail comes first and an inside rail second; on the right the order is reversed, so "outside"
// means the window's edge on both sides.
bool drawer_first(std::uint8_t side, bool rail_outside) { return rail_outside == (side != 0); }

// False only for a fixed panel that does not hide itself. That is the same condition under which
// closing_rule in state.cpp keeps the drawer open when the pointer leaves.
bool tracks_pointer(const RagSidebarState& s) { return !(s.fixed && !s.auto_hide); }

namespace detail {

// `grupo` picks the larger variant: 40 × 20 px with the active colour for text and border, against
// 30 × 18 px in muted tones. The label serves both as tooltip and as accessible name, since the
// visible text is just the icon.
ViewNode encia_node(std::string_view icon_text, std::string_view label, AnyMsg message,
                    const RagSidebarPalette& pal, bool grupo) {
  ViewNode b;
  b.style.size = grupo ? vistral_layout::flex::Size<Dimension>{Dimension::length(40.0F), Dimension::length(20.0F)}
                       : vistral_layout::flex::Size<Dimension>{Dimension::length(30.0F), Dimension::length(18.0F)};
  b.style.align_items = AlignItems::Center;
  b.style.justify_content = JustifyContent::Center;
  b.style.flex_shrink = 0.0F;
  b.radius = grupo ? 6.0 : 5.0;
  const Color ink = grupo ? pal.rail.active_fg : pal.muted;
  vistral_compositor::ViewRare& rare = b.rare_mut();
  rare.border = vistral_compositor::Border{grupo ? pal.rail.active_fg : pal.line, 1.0};
  rare.tooltip = std::string(label);
  b.hover_background = pal.button_hover;
  vistral_compositor::SemanticsSpec& sem = b.semantics_mut();
  sem.role = Role::Button;
  sem.label = shared_text(label);
  b.on_click = std::move(message);
  set_text(b, std::string(icon_text), 13.0F, ink, vistral_text::TextAlign::Center);
  return b;
}

// A 5-px sliver of full height. Without an `enter` message it is still drawn and still changes
// colour under the pointer, but sends nothing.
ViewNode hidden_strip_node(std::optional<AnyMsg> enter, const RagSidebarPalette& pal) {
  ViewNode strip;
  strip.style.size = {Dimension::length(5.0F), Dimension::percent(1.0F)};
  strip.style.flex_shrink = 0.0F;
  strip.background = pal.line;
  strip.hover_background = pal.accent;
  if (enter) strip.rare_mut().on_pointer_enter = std::move(enter);
  return strip;
}

ViewNode panel_node(const RagSidebarState& state, PanelParts parts, std::uint8_t side, float rail_width,
                    const RagSidebarPalette& pal) {
  // Decorating has to come first, because the next statement moves the rail out of `parts`.
  decorate(parts.rail, parts.decor, rail_width, pal);
  ViewNode column = parts.action ? stack(rail_width, std::move(parts.rail),
                                         encia_node(parts.action->icon_text, parts.action->label,
                                                    std::move(parts.action->message), pal, false))
                                 : std::move(parts.rail);
  // An open tooth for which no drawer was built is shown like a closed panel: the rail strip
  // alone, with the dotted options button on top.
  if (!state.open || !parts.drawer) {
    ViewNode strip = rail_franja(
        rail_width,
        stack(rail_width, control_dotted_button(rail_width, state.options_open, std::move(parts.toggle_layout_options), pal),
              std::move(column)),
        pal);
    // The pointer messages go on the outermost node of either branch. With the drawer open, that
    // makes rail and drawer one area for entering and leaving.
    set_pointer(strip, parts);
    return strip;
  }

  const bool right = side != 0;
  ViewNode frame;
  frame.style.size = {Dimension::length(state.width), Dimension::percent(1.0F)};
  frame.style.flex_shrink = 0.0F;
  // Here the drawer reaches the panel's right edge, where the 6-px resize handle lies. The padding
  // keeps its content out from under the handle.
  if (!right && state.rail_outside) frame.style.padding.right = px(6.0F);
  frame.children.push_back(std::move(*parts.drawer));

  ViewNode panel;
  // `state.width` measures the drawer alone; the rail is added to it. A width of 300 with a 44-px
  // rail makes a 344-px panel.
  panel.style.size = {Dimension::length(rail_width + state.width), Dimension::percent(1.0F)};
  panel.style.flex_shrink = 0.0F;
  panel.children.reserve(3);
  // With the drawer open the strip carries no dotted button, so `toggle_layout_options` stays
  // unused in this branch.
  ViewNode strip = rail_franja(rail_width, std::move(column), pal);
  if (drawer_first(side, state.rail_outside)) {
    panel.children.push_back(std::move(frame));
    panel.children.push_back(std::move(strip));
  } else {
    panel.children.push_back(std::move(strip));
    panel.children.push_back(std::move(frame));
  }
  panel.children.push_back(resize_divider(right, std::move(parts.resize), pal));
  set_pointer(panel, parts);
  return panel;
}

}  // namespace detail

}  // namespace vistral_widget_rag_sidebar::unified
