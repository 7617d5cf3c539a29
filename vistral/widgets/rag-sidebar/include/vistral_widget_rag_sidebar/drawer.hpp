#pragma once
// What an open side panel shows in its drawer: a search bar (the field and a trailing button),
// the open tooth's title header, the caller's body and, when asked, the layout-options card;
// the card on its own (`rag_multiselect_view`), which the application shows in its overlay; and
// the two painters these use.
//
// Typing is the caller's: while the state's `search_focus` is set it turns keys into SetSearch
// and SetSearchFocus messages; the drawer only shows the text and the field's state.
//
// The typed part below calls the caller's functions while the view is built and boxes the
// messages; the views themselves are built in the library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_raster/geometry.hpp"
#include "vistral_widget_rag_sidebar/palette.hpp"
#include "vistral_widget_rag_sidebar/state.hpp"

namespace vistral_widget_rag_sidebar {

using vistral_compositor::AnyMsg;
using vistral_compositor::Color;
using vistral_compositor::View;
using vistral_compositor::ViewNode;

inline constexpr std::string_view kSearchLabel = "Buscar";
inline constexpr std::string_view kSearchPlaceholder = "Buscar…";
inline constexpr std::string_view kCaret = "▌";
inline constexpr std::string_view kOptionsLabel = "Opciones de disposición";
inline constexpr std::string_view kClearSearchLabel = "Limpiar la búsqueda";
inline constexpr std::string_view kCardTitle = "Disposición";

// One row of the layout-options card: a title and a segmented control of its options.
template <class Msg>
struct RagSwitchGroup {
  std::string title;
  std::vector<std::string> options;
  std::function<Msg(std::size_t)> on_change;  // what choosing option i sends
  std::size_t selected_index = 0;

  static RagSwitchGroup make(std::string_view title, std::span<const std::string_view> options,
                             std::size_t selected_index, std::function<Msg(std::size_t)> on_change) {
    RagSwitchGroup g;
    g.title = std::string(title);
    g.options.assign(options.begin(), options.end());
    g.on_change = std::move(on_change);
    g.selected_index = selected_index;
    return g;
  }
  static RagSwitchGroup make(std::string_view title, std::initializer_list<std::string_view> options,
                             std::size_t selected_index, std::function<Msg(std::size_t)> on_change) {
    return make(title, std::span<const std::string_view>(options.begin(), options.size()), selected_index,
                std::move(on_change));
  }
};

// The five layout choices, in the card's order.
enum class LayoutChoice : std::uint8_t { Rail, Espacio, Ocultar, Dientes, Fondo };
inline constexpr std::size_t kLayoutChoices = 5;

struct LayoutChoiceText {
  std::string_view title;
  std::array<std::string_view, 2> options;
};
// "Rail" Adentro/Afuera, "Espacio" Flota/Fijo, "Ocultar" Nunca/Autoesconde, "Dientes" Un paso/
// Dos pasos, "Fondo" Sólido/Vidrio.
const LayoutChoiceText& layout_choice_text(LayoutChoice choice);
// The state's flag of a choice, shown as option 0 (false) or 1 (true).
bool layout_choice_value(const state::RagSidebarState& state, LayoutChoice choice);
// The message that picks option `index` of a choice: true for option 1, false otherwise.
state::RagSidebarMsg layout_choice_message(LayoutChoice choice, std::size_t index);

// What the drawer shows in its field: the typed text, with the caret "▌" after it while the
// field holds the keyboard, or the placeholder "Buscar…" for an empty field that does not. An
// empty field's caret or placeholder is muted.
struct SearchFieldText {
  std::string text;
  bool muted = false;
};
SearchFieldText search_field_text(std::string_view search, bool focused);

// Everything the drawer shows, gathered by the side panel from its desc and state.
template <class Msg>
struct DrawerInputs {
  View<Msg> body;
  std::optional<View<Msg>> header_extra;
  std::string title;   // the open tooth's label; empty when no tooth matches
  std::string search;  // as typed
  std::vector<RagSwitchGroup<Msg>> switch_groups;  // the options card under the body, when any
  Msg toggle_layout_options;
  std::function<Msg(bool)> set_search_focus;  // the caller's SetSearchFocus message
  // What "Limpiar la búsqueda" sends; none: SetSearchFocus(false), which ends typing and keeps
  // the text. The side panel passes SetSearch with the empty text.
  std::optional<Msg> clear_search;
  double pulse_phase = 0.0;  // seconds; the halo behind the options icon
  bool headerless = false;
  bool search_focus = false;
  bool attention = false;  // the options icon in the accent colour
  bool options_open = false;
};

// ---- Painters (nothing for a rectangle without positive width and height) ----

// A top-to-bottom gloss over a rounded rectangle (radius at most half the shorter side): white at
// `top_alpha`/255, clear in the middle, black at `bottom_alpha`/255 at the bottom.
void paint_sheen(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius,
                 std::uint8_t top_alpha, std::uint8_t bottom_alpha);

// A steady disc behind an icon that breathes with the phase (2-s period): radius
// |min(w, h) × 0.5 × c| and alpha ⌊clamp(90 c, 0, 255)⌋ with c = 0.55 + 0.2 sin(π phase);
// none for a phase that is not finite.
struct PulseHalo {
  vistral_raster::Point centre;
  double radius = 0.0;
  std::uint8_t alpha = 0;
};
std::optional<PulseHalo> pulse_halo(const vistral_layout::Rect& rect, double phase);
void paint_pulse_halo(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double phase, Color colour);

namespace detail {

// One card row with its messages made and boxed, one per option.
struct SwitchRow {
  std::string_view title;
  std::span<const std::string> options;
  std::vector<AnyMsg> messages;
  std::size_t selected = 0;
};
ViewNode card_node(std::vector<SwitchRow> rows, const RagSidebarPalette& palette);

// The drawer with its messages boxed.
struct DrawerParts {
  ViewNode body;
  std::optional<ViewNode> header_extra;
  std::optional<ViewNode> card;
  std::string_view title;
  std::string_view search;
  std::optional<AnyMsg> toggle_layout_options;
  std::optional<AnyMsg> focus_search;
  std::optional<AnyMsg> clear_search;
  double pulse_phase = 0.0;
  bool headerless = false;
  bool search_focus = false;
  bool attention = false;
  bool options_open = false;
};
ViewNode drawer_node(DrawerParts parts, const RagSidebarPalette& palette);

}  // namespace detail

// The layout-options card: 238 px wide, the title "Disposición" and one row per group.
template <class Msg>
View<Msg> multiswitch_card(const std::vector<RagSwitchGroup<Msg>>& groups, const RagSidebarPalette& palette) {
  std::vector<detail::SwitchRow> rows;
  rows.reserve(groups.size());
  for (const RagSwitchGroup<Msg>& g : groups) {
    detail::SwitchRow& row = rows.emplace_back();
    row.title = g.title;
    row.options = g.options;
    row.selected = g.selected_index;
    if (g.on_change) {
      row.messages.reserve(g.options.size());
      for (std::size_t i = 0; i < g.options.size(); ++i) row.messages.emplace_back(Msg(g.on_change(i)));
    }
  }
  return View<Msg>(detail::card_node(std::move(rows), palette));
}

// The card for a panel's state: one group per choice whose flag is set, in the card's order;
// picking an option sends the choice's message through `mapper`.
template <class Msg, class Mapper>
  requires std::is_invocable_r_v<Msg, const Mapper&, const state::RagSidebarMsg&>
View<Msg> rag_multiselect_view(const state::RagSidebarState& state, const std::array<bool, kLayoutChoices>& which,
                               const Mapper& mapper, const RagSidebarPalette& palette) {
  std::vector<RagSwitchGroup<Msg>> groups;
  for (std::size_t c = 0; c < kLayoutChoices; ++c) {
    if (!which[c]) continue;
    const auto choice = static_cast<LayoutChoice>(c);
    const LayoutChoiceText& t = layout_choice_text(choice);
    groups.push_back(RagSwitchGroup<Msg>::make(
        t.title, t.options, layout_choice_value(state, choice) ? 1 : 0,
        [&mapper, choice](std::size_t i) -> Msg { return mapper(layout_choice_message(choice, i)); }));
  }
  // The groups' functions refer to `mapper`: they are all called here, while it lives.
  return multiswitch_card<Msg>(groups, palette);
}

// The drawer's content: a column 100 % wide holding the search bar, the title header (unless
// headerless), the body taking the height left, and the options card when groups were passed.
template <class Msg>
View<Msg> drawer_inner(DrawerInputs<Msg> in, const RagSidebarPalette& palette) {
  detail::DrawerParts p;
  p.body = std::move(in.body.node);
  if (in.header_extra) p.header_extra = std::move(in.header_extra->node);
  if (!in.switch_groups.empty()) p.card = std::move(multiswitch_card<Msg>(in.switch_groups, palette).node);
  p.title = in.title;
  p.search = in.search;
  p.toggle_layout_options.emplace(std::move(in.toggle_layout_options));
  if (in.set_search_focus) p.focus_search.emplace(Msg(in.set_search_focus(true)));
  if (in.clear_search) {
    p.clear_search.emplace(std::move(*in.clear_search));
  } else if (in.set_search_focus) {
    p.clear_search.emplace(Msg(in.set_search_focus(false)));
  }
  p.pulse_phase = in.pulse_phase;
  p.headerless = in.headerless;
  p.search_focus = in.search_focus;
  p.attention = in.attention;
  p.options_open = in.options_open;
  return View<Msg>(detail::drawer_node(std::move(p), palette));
}

}  // namespace vistral_widget_rag_sidebar
