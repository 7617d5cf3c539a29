// The drawer's content and the layout-options card, built once here for every message type: the
// typed front has already made and boxed the messages.
#include "vistral_widget_rag_sidebar/drawer.hpp"

#include <memory>
#include <string>
#include <utility>

#include "view_parts.hpp"
#include "vistral_icons/icon_view.hpp"
#include "vistral_widget_segmented/segmented.hpp"

namespace vistral_widget_rag_sidebar {

namespace {

using detail::px;
using detail::set_text;
using detail::shared_text;
using vistral_compositor::Callback;
using vistral_compositor::make_callback;
using vistral_compositor::PaintSig;
using vistral_compositor::Role;
using vistral_layout::Style;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_text::TextAlign;

namespace m = state::msg;

constexpr std::array<LayoutChoiceText, kLayoutChoices> kChoiceTexts{{
    {"Rail", {"Adentro", "Afuera"}},
    {"Espacio", {"Flota", "Fijo"}},
    {"Ocultar", {"Nunca", "Autoesconde"}},
    {"Dientes", {"Un paso", "Dos pasos"}},
    {"Fondo", {"Sólido", "Vidrio"}},
}};

// The sheens are the same for every drawer: made once.
Callback<PaintSig> sheen_painter(double radius, std::uint8_t top, std::uint8_t bottom) {
  return make_callback<PaintSig>(
      [radius, top, bottom](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
        paint_sheen(scene, rect, radius, top, bottom);
      });
}
const Callback<PaintSig>& search_bar_sheen() {
  static const Callback<PaintSig> p = sheen_painter(0.0, 10, 12);
  return p;
}
const Callback<PaintSig>& header_sheen() {
  static const Callback<PaintSig> p = sheen_painter(0.0, 12, 14);
  return p;
}
const Callback<PaintSig>& card_sheen() {
  static const Callback<PaintSig> p = sheen_painter(10.0, 14, 16);
  return p;
}

Style fixed_size(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

struct Styles {
  Style column;       // the drawer: 100 % wide, a column
  Style search_bar;   // 100 % × 28, padding 8 left and right, gap 6, centred, not shrinking
  Style field;        // grows from 0, 22 high, padding 8, gap 6, centred
  Style icon_16;      // 16 × 16
  Style field_text;   // grows and shrinks
  Style trailing;     // 22 × 22, centred, not shrinking
  Style icon_18;      // 18 × 18
  Style header;       // 100 % × 40, a column
  Style header_row;   // 100 % × 39, padding 8, gap 8, centred, spread
  Style title;        // grows from 0, 39 high
  Style header_line;  // 100 % × 1
  Style body;         // 100 % × 100 %, min 0 × 0, grows and shrinks
  Style card;         // 238 wide, a column, padding 10 10 8 10, gap 7
  Style card_row;     // 100 % × 22, gap 8, centred
  Style card_label;   // 60 × 22, not shrinking
  Style card_control; // grows from 0, 22 high
};

const Styles& styles() {
  static const Styles st = [] {
    Styles s;
    s.column.size.width = Dimension::percent(1.0F);
    s.column.flex_direction = FlexDirection::Column;

    s.search_bar.size = {Dimension::percent(1.0F), Dimension::length(28.0F)};
    s.search_bar.padding.left = px(8.0F);
    s.search_bar.padding.right = px(8.0F);
    s.search_bar.gap.width = px(6.0F);
    s.search_bar.align_items = AlignItems::Center;
    s.search_bar.flex_shrink = 0.0F;

    s.field.size.height = Dimension::length(22.0F);
    s.field.flex_basis = Dimension::percent(0.0F);
    s.field.flex_grow = 1.0F;
    s.field.min_size.width = Dimension::zero();  // its one-line text never widens it
    s.field.padding.left = px(8.0F);
    s.field.padding.right = px(8.0F);
    s.field.gap.width = px(6.0F);
    s.field.align_items = AlignItems::Center;

    s.icon_16 = fixed_size(16.0F, 16.0F);
    s.icon_16.flex_shrink = 0.0F;  // a long query must not squeeze the icon
    s.field_text.flex_grow = 1.0F;
    s.field_text.flex_shrink = 1.0F;
    s.field_text.min_size.width = Dimension::zero();

    s.trailing = fixed_size(22.0F, 22.0F);
    s.trailing.align_items = AlignItems::Center;
    s.trailing.justify_content = JustifyContent::Center;
    s.trailing.flex_shrink = 0.0F;
    s.icon_18 = fixed_size(18.0F, 18.0F);

    s.header.size = {Dimension::percent(1.0F), Dimension::length(40.0F)};
    s.header.flex_direction = FlexDirection::Column;
    s.header_row.size = {Dimension::percent(1.0F), Dimension::length(39.0F)};
    s.header_row.padding.left = px(8.0F);
    s.header_row.padding.right = px(8.0F);
    s.header_row.gap.width = px(8.0F);
    s.header_row.align_items = AlignItems::Center;
    s.header_row.justify_content = JustifyContent::SpaceBetween;
    s.title.size.height = Dimension::length(39.0F);
    s.title.flex_basis = Dimension::percent(0.0F);
    s.title.flex_grow = 1.0F;
    s.header_line.size = {Dimension::percent(1.0F), Dimension::length(1.0F)};

    s.body.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
    s.body.min_size = {Dimension::zero(), Dimension::zero()};
    s.body.flex_grow = 1.0F;
    s.body.flex_shrink = 1.0F;

    s.card.size.width = Dimension::length(238.0F);
    s.card.flex_direction = FlexDirection::Column;
    s.card.padding = {px(10.0F), px(10.0F), px(8.0F), px(10.0F)};
    s.card.gap.height = px(7.0F);
    s.card_row.size = {Dimension::percent(1.0F), Dimension::length(22.0F)};
    s.card_row.gap.width = px(8.0F);
    s.card_row.align_items = AlignItems::Center;
    s.card_label = fixed_size(60.0F, 22.0F);
    s.card_label.flex_shrink = 0.0F;
    s.card_label.align_items = AlignItems::Center;
    s.card_control.size.height = Dimension::length(22.0F);
    s.card_control.flex_basis = Dimension::percent(0.0F);
    s.card_control.flex_grow = 1.0F;
    return s;
  }();
  return st;
}

// A box of the given style holding one icon.
ViewNode icon_box(const Style& style, vistral_icons::Icon icon, Color colour, float stroke) {
  ViewNode box;
  box.style = style;
  ViewNode& leaf = box.children.emplace_back();
  leaf.style = vistral_icons::icon_view_style();
  leaf.painter = vistral_icons::icon_painter(icon, colour, stroke);
  return box;
}

ViewNode search_field(const detail::DrawerParts& p, const RagSidebarPalette& pal) {
  const Styles& st = styles();
  ViewNode field;
  field.style = st.field;
  field.radius = 7.0;
  field.background = p.search_focus ? pal.field_focus_bg : pal.field_bg;
  field.hover_background = pal.field_focus_bg;
  vistral_compositor::SemanticsSpec& sem = field.semantics_mut();
  sem.role = Role::TextInput;
  sem.label = shared_text(kSearchLabel);
  sem.value = shared_text(p.search);
  field.on_click = p.focus_search;
  field.children.reserve(2);
  field.children.push_back(icon_box(st.icon_16, vistral_icons::Icon::Search, pal.muted, 1.8F));
  ViewNode& text = field.children.emplace_back();
  text.style = st.field_text;
  SearchFieldText shown = search_field_text(p.search, p.search_focus);
  set_text(text, std::move(shown.text), 12.5F, shown.muted ? pal.muted : pal.text, TextAlign::Start);
  // The field is one line: a query longer than it is cut at its edge rather than wrapped out of
  // its 22 px. (Measured unwrapped; the paint pass wraps at the box's width, so a second line
  // is cut as well.)
  text.text->no_wrap = true;
  text.text->max_lines = 1;
  field.clip_children = true;
  return field;
}

ViewNode trailing_button(const detail::DrawerParts& p, const RagSidebarPalette& pal) {
  ViewNode b;
  b.style = styles().trailing;
  b.radius = 8.0;
  b.hover_background = pal.button_hover;
  vistral_compositor::SemanticsSpec& sem = b.semantics_mut();
  sem.role = Role::Button;
  if (p.search.empty()) {
    sem.label = shared_text(kOptionsLabel);
    sem.pressed = p.options_open;
    b.background = p.options_open ? pal.button_open_bg : pal.button_bg;
    const Color icon = p.options_open || p.attention ? pal.accent : pal.muted;
    b.on_click = p.toggle_layout_options;
    b.painter = make_callback<PaintSig>(
        [phase = p.pulse_phase, icon](vistral_raster::Scene& scene, vistral_text::Typesetter&,
                                      vistral_layout::Rect rect) { paint_pulse_halo(scene, rect, phase, icon); });
    b.children.push_back(icon_box(styles().icon_18, vistral_icons::Icon::Settings, icon, 1.9F));
  } else {
    sem.label = shared_text(kClearSearchLabel);
    sem.pressed = false;
    b.background = pal.button_bg;
    b.on_click = p.clear_search;
    b.children.push_back(icon_box(styles().icon_18, vistral_icons::Icon::Search, pal.accent, 1.9F));
  }
  return b;
}

ViewNode title_header(detail::DrawerParts& p, const RagSidebarPalette& pal) {
  const Styles& st = styles();
  ViewNode header;
  header.style = st.header;
  header.children.resize(2);
  ViewNode& row = header.children[0];
  row.style = st.header_row;
  row.background = pal.bar_bg;
  row.painter = header_sheen();
  ViewNode& title = row.children.emplace_back();
  title.style = st.title;
  set_text(title, std::string(p.title), 13.0F, pal.text, TextAlign::Center);
  // The header is one line high: a title that names a file (a project opened from a path) keeps
  // its file name in view by shortening the path from its start; any other long title loses its
  // end. Its text stays whole for whoever reads it.
  title.text->path_label = true;
  if (p.header_extra) row.children.push_back(std::move(*p.header_extra));
  ViewNode& line = header.children[1];
  line.style = st.header_line;
  line.background = pal.line;
  return header;
}

}  // namespace

const LayoutChoiceText& layout_choice_text(LayoutChoice choice) {
  return kChoiceTexts.at(static_cast<std::size_t>(choice));
}

bool layout_choice_value(const state::RagSidebarState& s, LayoutChoice choice) {
  switch (choice) {
    case LayoutChoice::Rail:
      return s.rail_outside;
    case LayoutChoice::Espacio:
      return s.fixed;
    case LayoutChoice::Ocultar:
      return s.auto_hide;
    case LayoutChoice::Dientes:
      return s.two_step;
    case LayoutChoice::Fondo:
      return s.glass;
  }
  return false;
}

state::RagSidebarMsg layout_choice_message(LayoutChoice choice, std::size_t index) {
  const bool v = index == 1;
  switch (choice) {
    case LayoutChoice::Rail:
      return m::SetRailOutside{v};
    case LayoutChoice::Espacio:
      return m::SetFixed{v};
    case LayoutChoice::Ocultar:
      return m::SetAutoHide{v};
    case LayoutChoice::Dientes:
      return m::SetTwoStep{v};
    case LayoutChoice::Fondo:
      return m::SetGlass{v};
  }
  return m::SetGlass{v};
}

SearchFieldText search_field_text(std::string_view search, bool focused) {
  SearchFieldText out;
  out.muted = search.empty();
  if (!search.empty()) {
    out.text = std::string(search);
    if (focused) out.text += kCaret;
  } else if (focused) {
    out.text = std::string(kCaret);
  } else {
    out.text = std::string(kSearchPlaceholder);
  }
  return out;
}

namespace detail {

ViewNode card_node(std::vector<SwitchRow> rows, const RagSidebarPalette& pal) {
  const Styles& st = styles();
  ViewNode card;
  card.style = st.card;
  card.background = pal.bar_bg;
  card.radius = 10.0;
  card.rare_mut().border = vistral_compositor::Border{pal.line, 1.0};
  card.painter = card_sheen();
  card.children.reserve(rows.size() + 1);
  set_text(card.children.emplace_back(), std::string(kCardTitle), 11.0F, pal.muted, TextAlign::Start);
  for (SwitchRow& r : rows) {
    ViewNode& row = card.children.emplace_back();
    row.style = st.card_row;
    row.children.resize(2);
    // Start-aligned text is drawn at the top of its box: the title sits in a child of its own
    // height, centred in the 22-px box, so it lines up with the options' labels.
    ViewNode& label = row.children[0];
    label.style = st.card_label;
    set_text(label.children.emplace_back(), std::string(r.title), 11.5F, pal.muted, TextAlign::Start);
    ViewNode& holder = row.children[1];
    holder.style = st.card_control;
    std::vector<ViewNode> segments;
    segments.reserve(r.options.size());
    for (std::size_t i = 0; i < r.options.size(); ++i) {
      ViewNode& seg = segments.emplace_back(
          vistral_widget_segmented::detail::segment_node(r.options[i], i == r.selected, pal.switches));
      if (i < r.messages.size()) seg.on_click = std::move(r.messages[i]);
    }
    ViewNode& control =
        holder.children.emplace_back(vistral_widget_segmented::detail::control_node(std::move(segments), pal.switches));
    // The card's rows are 22 px: a control of its usual 28 px would hang below its label and,
    // in the last row, over the card's bottom edge.
    control.style.size.height = Dimension::percent(1.0F);
  }
  return card;
}

ViewNode drawer_node(DrawerParts p, const RagSidebarPalette& pal) {
  const Styles& st = styles();
  ViewNode column;
  column.style = st.column;
  column.background = pal.body_bg;
  column.children.reserve(4);

  ViewNode& bar = column.children.emplace_back();
  bar.style = st.search_bar;
  bar.background = pal.bar_bg;
  bar.painter = search_bar_sheen();
  bar.children.reserve(2);
  bar.children.push_back(search_field(p, pal));
  bar.children.push_back(trailing_button(p, pal));

  if (!p.headerless) column.children.push_back(title_header(p, pal));

  ViewNode& body = column.children.emplace_back();
  body.style = st.body;
  body.background = pal.body_bg;
  body.children.push_back(std::move(p.body));

  if (p.card) column.children.push_back(std::move(*p.card));
  return column;
}

}  // namespace detail

}  // namespace vistral_widget_rag_sidebar
