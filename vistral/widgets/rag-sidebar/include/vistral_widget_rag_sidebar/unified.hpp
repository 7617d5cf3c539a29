#pragma once
// The docking side panel for one window edge, built afresh on every frame from the caller's
// state record, a description of its teeth and drawer body, and a palette:
//   - hidden: an auto-hiding panel the pointer is away from shrinks to a 5-px edge strip;
//   - rail: the teeth (a dock rail, with the panel's decorations between them) under a dotted
//     layout-options button;
//   - open: the rail beside a drawer showing the open tooth's content, and a resize divider.
// The panel never changes its state: every interaction leaves it as a RagSidebarMsg through the
// panel description's mapper, and the caller applies it (normally with persistencia::update_persistente).
//
//   View<Msg> left = unified::rag_sidebar_view<Msg>(app.left_panel, std::move(desc), 0, palette);
//
// The typed part below calls the caller's functions while the view is built and boxes what they
// return; the panel itself is built in the library.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_widget_dock_rail/dock_rail.hpp"
#include "vistral_widget_rag_sidebar/drawer.hpp"
#include "vistral_widget_rag_sidebar/palette.hpp"
#include "vistral_widget_rag_sidebar/state.hpp"

namespace vistral_widget_rag_sidebar::unified {

using state::RagSidebarMsg;
using state::RagSidebarState;
using state::ToothId;
using vistral_compositor::AnyMsg;
using vistral_compositor::Callback;
using vistral_compositor::View;
using vistral_compositor::ViewNode;
using vistral_widget_dock_rail::BadgeWord;
using vistral_widget_dock_rail::DockRailIcon;
using vistral_widget_dock_rail::DockRailMarker;
using vistral_widget_dock_rail::rail_icon;

// The way every panel message leaves the panel: into the caller's own message.
template <class Msg>
using RagMapper = std::function<Msg(const RagSidebarMsg&)>;

// A small labelled button under a tooth or under the rail: an icon text (a glyph), its
// accessible name and tooltip, and what a click sends.
template <class Msg>
struct RagEncia {
  std::string icon_text;
  std::string label;
  Msg message;
};

// A small square button in a column under its tooth.
template <class Msg>
struct RagSubTooth {
  std::string label;               // accessible name and tooltip
  Msg message;                     // sent on click
  std::optional<Msg> secondary;    // sent on right and middle click
  DockRailIcon icon;               // (size, colour) → view
  bool selected = false;
};

// One tooth of the rail.
template <class Msg>
struct RagTooth {
  std::optional<std::uint64_t> rail_key;  // what a drag of the tooth carries; none: `id`
  std::string label;                      // accessible name; the drawer's title while open
  std::vector<RagSubTooth<Msg>> sub_teeth;
  std::optional<RagEncia<Msg>> encia;        // gum button under the tooth
  std::optional<RagEncia<Msg>> encia_grupo;  // group gum button under the gum
  std::optional<Msg> context_message;        // right and middle click
  std::optional<std::pair<Msg, Msg>> hover_messages;  // pointer enters, leaves
  std::optional<DockRailMarker> marker;     // level bar on the edge indicator
  BadgeWord badge;                          // kind 2: none
  DockRailIcon icon;                        // (size, colour) → view
  ToothId id = 0;                           // the tooth's key in the state
  // Called with the pointer's window position on a right click.
  std::function<std::optional<Msg>(float screen_x, float screen_y)> context_action;
  bool headerless = false;        // open, the drawer shows its body without the title header
  bool separator_before = false;  // a line above the tooth (never above the first)
  bool dimmed = false;            // an inactive tooth drawn half-highlighted
  std::optional<bool> active;     // none: highlighted while open or last selected

  static RagTooth make(ToothId id, std::string label, DockRailIcon icon) {
    RagTooth t;
    t.id = id;
    t.label = std::move(label);
    t.icon = std::move(icon);
    return t;
  }
  static RagTooth make(ToothId id, std::string_view label, DockRailIcon icon) {
    return make(id, std::string(label), std::move(icon));
  }
  static RagTooth make(ToothId id, const char* label, DockRailIcon icon) {
    return make(id, std::string(label), std::move(icon));
  }
};

// What the caller describes anew on every frame; consumed by the call.
template <class Msg>
struct RagSidebarSpec {
  View<Msg> body;                          // the drawer content for the open tooth
  std::optional<View<Msg>> header_extra;   // after the title in the drawer header
  std::vector<RagTooth<Msg>> teeth;        // top to bottom
  std::optional<RagEncia<Msg>> action;     // a gum button under the rail
  RagMapper<Msg> on_msg;
  double pulse_phase = 0.0;  // seconds; the halo of the drawer's options button
  vistral_widget_dock_rail::RailDropAction<Msg> on_rail_drop;   // a tooth dropped on the rail
  vistral_widget_dock_rail::ItemDropAction<Msg> on_tooth_drop;  // a tooth dropped on another
  float rail_width = 46.0F;
  bool attention = false;  // the drawer's options icon in the accent colour
};

// ---- Pure pieces ----

// A sub-tooth's side: the rail width less 18, at least 16 (28 for a 46-px rail).
float sub_tooth_size(float rail_width);
// A tooth's highlight: `active` when given, else whether it is open or was selected last.
bool tooth_highlighted(std::optional<bool> active, const RagSidebarState& state, ToothId id);
// Whether the drawer comes before the rail strip: so when the rail is outside on the right
// panel, or inside on the left one; the rail is then on the window edge for "Afuera".
bool drawer_first(std::uint8_t side, bool rail_outside);
// Whether the panel reports the pointer entering and leaving it: always, unless it is fixed
// and never hides.
bool tracks_pointer(const RagSidebarState& state);
// The left ends of the dots of the dotted line: 2-px dots every 5 px from 6 px inside the left
// edge while they end 6 px inside the right one; none when the rectangle has no area or is
// narrower than 14 px.
std::vector<float> dotted_line_dots(const vistral_layout::Rect& rect);
void paint_dotted_line(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, Color colour);

namespace detail {

struct BoxedGum {
  std::string_view icon_text;
  std::string_view label;
  AnyMsg message;
};
struct BoxedSubTooth {
  std::string_view label;
  AnyMsg message;
  std::optional<AnyMsg> secondary;
  DockRailIcon icon;
  bool selected = false;
};
// What follows a tooth in the rail, and whether a separator precedes it.
struct ToothDecor {
  std::vector<BoxedSubTooth> sub_teeth;
  std::optional<BoxedGum> encia;
  std::optional<BoxedGum> encia_grupo;
  bool separator = false;
};

ViewNode encia_node(std::string_view icon_text, std::string_view label, AnyMsg message,
                    const RagSidebarPalette& palette, bool grupo);
ViewNode hidden_strip_node(std::optional<AnyMsg> enter, const RagSidebarPalette& palette);

struct PanelParts {
  ViewNode rail;  // the dock rail, one row per tooth
  std::vector<ToothDecor> decor;
  std::optional<BoxedGum> action;
  std::optional<AnyMsg> toggle_layout_options;
  std::optional<AnyMsg> enter;  // both absent when the panel does not track the pointer
  std::optional<AnyMsg> leave;
  Callback<vistral_compositor::DragSig> resize;
  std::optional<ViewNode> drawer;  // the open shape
};
ViewNode panel_node(const RagSidebarState& state, PanelParts parts, std::uint8_t side, float rail_width,
                    const RagSidebarPalette& palette);

template <class Msg>
BoxedGum box_gum(RagEncia<Msg>& g) {
  return BoxedGum{g.icon_text, g.label, AnyMsg(std::move(g.message))};
}

}  // namespace detail

// Gum button: 30 × 18, the icon text at 13 px in `muted`, a 1-px border in `line`.
template <class Msg>
View<Msg> rag_encia_view(std::string_view icon_text, std::string_view label, Msg message,
                         const RagSidebarPalette& palette) {
  return View<Msg>(detail::encia_node(icon_text, label, AnyMsg(std::move(message)), palette, false));
}
// Group gum button: 40 × 20, text and border in the rail's `active_fg`.
template <class Msg>
View<Msg> rag_encia_grupo_view(std::string_view icon_text, std::string_view label, Msg message,
                               const RagSidebarPalette& palette) {
  return View<Msg>(detail::encia_node(icon_text, label, AnyMsg(std::move(message)), palette, true));
}

// The whole panel. `side` 0 is the left window edge, anything else the right one. While the
// view is built the mapper is called for the messages the panel stores (one SelectTooth per
// tooth and the others once); the divider calls it on every movement of a drag.
template <class Msg>
View<Msg> rag_sidebar_view(const RagSidebarState& state, RagSidebarSpec<Msg> desc, std::uint8_t side,
                           const RagSidebarPalette& palette) {
  namespace dr = vistral_widget_dock_rail;
  namespace m = state::msg;
  const RagMapper<Msg>& on_msg = desc.on_msg;
  const auto emit = [&on_msg](const RagSidebarMsg& message) -> std::optional<AnyMsg> {
    if (!on_msg) return std::nullopt;
    return AnyMsg(Msg(on_msg(message)));
  };
  if (state.shape() == state::Shape::Hidden) {
    return View<Msg>(detail::hidden_strip_node(emit(m::SetHover{true}), palette));
  }

  // The rail.
  std::vector<RagTooth<Msg>>& teeth = desc.teeth;
  std::vector<dr::DockRailItem> items(teeth.size());
  dr::DockRailIcons icons;
  icons.reserve(teeth.size());
  dr::DockRailBadges badges;
  std::vector<std::pair<Msg, std::uint64_t>> context_messages;
  bool any_context_action = false;
  bool any_hover = false;
  for (std::size_t i = 0; i < teeth.size(); ++i) {
    const RagTooth<Msg>& t = teeth[i];
    dr::DockRailItem& it = items[i];
    it.rail_key = t.rail_key;
    it.label = t.label;
    it.marker = t.marker;
    it.id = t.id;
    it.active = tooth_highlighted(t.active, state, t.id);
    it.dimmed = t.dimmed;
    icons.emplace_back(t.id, t.icon);
    if (t.badge.kind != 2) badges.emplace_back(t.id, t.badge);
    if (t.context_message) context_messages.emplace_back(*t.context_message, t.id);
    any_context_action = any_context_action || static_cast<bool>(t.context_action);
    any_hover = any_hover || t.hover_messages.has_value();
  }
  const auto select = [&on_msg](const dr::DockRailEvent& e) -> std::optional<Msg> {
    if (!on_msg) return std::nullopt;
    return Msg(on_msg(m::SelectTooth{std::get<dr::Select>(e).id}));
  };
  const auto toggle_fixed = [&on_msg](std::uint64_t) -> std::optional<Msg> {
    if (!on_msg) return std::nullopt;
    return Msg(on_msg(m::ToggleFixed{}));
  };
  dr::ContextAction<Msg> context_action;
  if (any_context_action) {
    using Action = std::function<std::optional<Msg>(float, float)>;
    auto actions = std::make_shared<std::vector<std::pair<ToothId, Action>>>();
    for (RagTooth<Msg>& t : teeth)
      if (t.context_action) actions->emplace_back(t.id, std::move(t.context_action));
    context_action = [actions](std::uint64_t id, float x, float y) -> std::optional<Msg> {
      for (const auto& [key, action] : *actions)
        if (key == id) return action(x, y);
      return std::nullopt;
    };
  }
  dr::HoverAction<Msg> hover;
  if (any_hover) {
    hover = [&teeth](std::uint64_t id, bool entering) -> std::optional<Msg> {
      for (const RagTooth<Msg>& t : teeth) {
        if (t.id != id) continue;
        if (!t.hover_messages) return std::nullopt;
        return entering ? t.hover_messages->first : t.hover_messages->second;
      }
      return std::nullopt;
    };
  }
  detail::PanelParts parts;
  parts.rail = std::move(dr::dock_rail_view_core_at<Msg>(items, desc.rail_width, side != 0, palette.rail, icons,
                                                         badges, select, context_messages, std::move(context_action),
                                                         toggle_fixed, hover, std::move(desc.on_rail_drop),
                                                         std::move(desc.on_tooth_drop))
                             .node);

  // The decorations between the teeth.
  parts.decor.resize(teeth.size());
  for (std::size_t i = 0; i < teeth.size(); ++i) {
    RagTooth<Msg>& t = teeth[i];
    detail::ToothDecor& d = parts.decor[i];
    d.separator = i > 0 && t.separator_before;
    d.sub_teeth.reserve(t.sub_teeth.size());
    for (RagSubTooth<Msg>& st : t.sub_teeth) {
      d.sub_teeth.push_back(detail::BoxedSubTooth{
          st.label, AnyMsg(std::move(st.message)),
          st.secondary ? std::optional<AnyMsg>(AnyMsg(std::move(*st.secondary))) : std::nullopt, st.icon,
          st.selected});
    }
    if (t.encia) d.encia = detail::box_gum(*t.encia);
    if (t.encia_grupo) d.encia_grupo = detail::box_gum(*t.encia_grupo);
  }
  if (desc.action) parts.action = detail::box_gum(*desc.action);
  parts.toggle_layout_options = emit(m::ToggleLayoutOptions{});
  if (tracks_pointer(state)) {
    parts.enter = emit(m::SetHover{true});
    parts.leave = emit(m::SetHover{false});
  }

  // The drawer.
  if (state.open) {
    const RagTooth<Msg>* open = nullptr;
    for (const RagTooth<Msg>& t : teeth) {
      if (t.id == *state.open) {
        open = &t;
        break;
      }
    }
    vistral_widget_rag_sidebar::detail::DrawerParts d;
    d.body = std::move(desc.body.node);
    if (desc.header_extra) d.header_extra = std::move(desc.header_extra->node);
    if (open != nullptr) d.title = open->label;
    d.search = state.search;
    d.toggle_layout_options = emit(m::ToggleLayoutOptions{});
    d.focus_search = emit(m::SetSearchFocus{true});
    // "Limpiar la búsqueda" empties the text; the focus stays as it is.
    d.clear_search = emit(m::SetSearch{std::string()});
    d.pulse_phase = desc.pulse_phase;
    d.headerless = open != nullptr && open->headerless;
    d.search_focus = state.search_focus;
    d.attention = desc.attention;
    d.options_open = state.options_open;
    parts.drawer = vistral_widget_rag_sidebar::detail::drawer_node(std::move(d), palette);

    // Dragging toward the content widens the drawer on both sides; the drag's end says nothing.
    if (on_msg) {
      const float sign = side != 0 ? -1.0F : 1.0F;
      parts.resize = vistral_compositor::typed_callback<vistral_compositor::DragSig, Msg>(
          [mapper = std::move(desc.on_msg), sign](std::uint8_t phase, float dx, float) -> std::optional<Msg> {
            if (phase != 0) return std::nullopt;
            return Msg(mapper(m::Resize{dx * sign}));
          });
    }
  }
  return View<Msg>(detail::panel_node(state, std::move(parts), side, desc.rail_width, palette));
}

}  // namespace vistral_widget_rag_sidebar::unified
