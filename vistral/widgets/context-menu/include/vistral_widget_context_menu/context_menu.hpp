#pragma once
// A pop-up menu over the whole window: a dimming backdrop whose click closes it, a floating panel
// of entries placed at an anchor and kept inside the window, an optional header in capitals,
// entries with a leading glyph or icon, a label and a shortcut hint or submenu arrow, separators,
// check marks, disabled and danger entries, a keyboard highlight and one level of submenu beside
// the panel. The whole menu fades in and slides up 8 px as its opening progress goes 0 → 1.
//
//   ContextMenuSpec<Msg> desc{items, "nota midi 60", Msg::Close{}, [](std::size_t i) { ... },
//                             {x, y}, {window_w, window_h}, kNoHighlight, style};
//   overlay.push_back(context_menu_view_ex<Msg>(std::move(desc), {.progress = 1.0F}));
//
// The menu keeps no state: the caller passes the highlight, the open submenu and the progress on
// every frame. Message builders are called while the view is built (for each enabled entry) and
// their messages stored; the typed part below does only that, the views are built once in the
// library.
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_raster/paint.hpp"
#include "vistral_widget_panel/panel.hpp"

namespace vistral_widget_context_menu {

using vistral_compositor::Color;

// One entry; a plain value that owns its texts. Made from its label (`ContextMenuItem{"Copiar"}`)
// with every other field at the value shown.
struct ContextMenuItem {
  std::string label;                      // the text, also the accessible label
  std::vector<ContextMenuItem> submenu;   // a non-empty list shows the arrow "›"
  std::optional<std::string> shortcut;    // key hint at the right
  std::optional<std::string> icon;        // glyph for the leading slot
  bool enabled = true;                    // a disabled entry is dimmed and does not react
  bool separator = false;                 // a separator row; nothing else of it is shown
  bool danger = false;                    // the label in the danger colour
  std::optional<bool> checked;            // true "✓", false blank, none the icon

  // Replaces the shortcut with a copy of the text.
  ContextMenuItem with_shortcut(std::string_view text) &&;

  bool operator==(const ContextMenuItem&) const = default;
};

struct ContextMenuStyle {
  Color hover_bg;        // an enabled entry under the pointer
  Color highlight_bg;    // the highlighted entry
  Color text;            // label of an enabled entry
  Color highlight_text;  // label, shortcut and arrow of the highlighted entry
  Color secondary_text;  // shortcut of an enabled entry (also a danger one) not highlighted
  Color disabled_text;   // everything of a disabled entry
  Color danger_text;     // label and arrow of an enabled danger entry
  Color header_text;     // the header
  Color icon;            // glyph of an entry neither highlighted nor checked
  Color accent;          // glyph of a highlighted or checked entry; the highlight's bar
  Color border;          // the panel's outer box, seen as a 1-px frame
  Color separator;       // separator lines
  Color backdrop;        // the full-window backdrop
  vistral_widget_panel::PanelStyle panel;  // the gradient of the panel's inner box
  double radius = 0.0;   // the outer box's corner radius; the inner box uses radius − 1

  bool operator==(const ContextMenuStyle&) const = default;
};

// A highlight that highlights nothing (any index outside the entries does the same).
inline constexpr std::size_t kNoHighlight = std::numeric_limits<std::size_t>::max();

template <class Msg>
struct ContextMenuSpec {
  std::vector<ContextMenuItem> items;         // the main panel's entries
  std::optional<std::string> header;          // shown above the entries, in capitals
  Msg on_close;                               // sent when the backdrop is clicked
  std::function<Msg(std::size_t)> on_pick;    // the message of a picked main-panel entry
  std::pair<float, float> anchor;             // the wished top-left corner of the main panel
  std::pair<float, float> viewport;           // the window size; the panels stay inside it
  std::size_t highlight = kNoHighlight;       // the keyboard-highlighted main-panel entry
  ContextMenuStyle style;
};

template <class Msg>
struct ContextMenuExtras {
  std::optional<std::size_t> open_submenu;  // the main-panel entry whose submenu is shown
  // (parent index, entry index) → the message of a picked submenu entry; empty: no submenu.
  std::function<Msg(std::size_t, std::size_t)> on_pick_sub;
  // (has a submenu, entry index) → the message sent as the pointer enters an enabled main-panel
  // entry; empty: none.
  std::function<Msg(bool, std::size_t)> on_hover;
  float progress = 1.0F;  // opening progress, clamped to 0..1
};

// ---- Sizes and placement ----

inline constexpr float kPanelWidth = 252.0F;
inline constexpr float kRowHeight = 32.0F;
inline constexpr float kSeparatorHeight = 11.0F;
inline constexpr float kHeaderHeight = 26.0F;

// min(1, max(0, progress)); NaN counts as 0.
float opening_t(float progress);
// How far below its place a panel sits at that progress: (1 − t) × 8.
float slide_offset(float progress);

// Rows (32, or 11 for a separator) plus 14 for the frame and padding, plus 26 with a header.
float content_height(std::span<const ContextMenuItem> items, bool with_header);

// Where a panel goes: its top-left corner (before the opening slide) and its height.
struct PanelPlace {
  float x = 0.0F;
  float y = 0.0F;
  float height = 0.0F;
  bool operator==(const PanelPlace&) const = default;
};
// The main panel at the anchor, kept 4 px inside the viewport: x at most viewport width − 256,
// height at most viewport height − 8 (and never negative), y at most viewport height − height − 4,
// both at least 4.
PanelPlace place_main(std::pair<float, float> anchor, std::pair<float, float> viewport, float content_height);
// The submenu of main-panel entry `parent`: to the right of the main panel overlapping it by
// 6 px, or to its left when it would not fit, level with the parent entry.
PanelPlace place_submenu(const PanelPlace& main, std::pair<float, float> viewport,
                         std::span<const ContextMenuItem> items, std::size_t parent, bool with_header,
                         float submenu_content_height);

// ---- One row's look ----

struct RowColors {
  Color label;     // label and arrow
  Color shortcut;
  Color glyph;     // the leading slot
  bool operator==(const RowColors&) const = default;
};
RowColors row_colors(const ContextMenuItem& entry, bool highlighted, const ContextMenuStyle& style);
// "✓" when checked, empty when unchecked, else the icon text (empty without one).
std::string leading_glyph(const ContextMenuItem& entry);

namespace detail {
using vistral_compositor::AnyMsg;
using vistral_compositor::ViewNode;

// What one row sends, already boxed.
struct RowMsgs {
  std::optional<AnyMsg> pick;
  std::optional<AnyMsg> hover;
};

// A disabled entry or a separator sends nothing.
template <class Msg>
RowMsgs row_msgs(const ContextMenuItem& entry, std::size_t index, const std::function<Msg(std::size_t)>& pick,
                 const std::function<Msg(bool, std::size_t)>* hover) {
  RowMsgs out;
  if (entry.separator || !entry.enabled) return out;
  if (pick) out.pick.emplace(Msg(pick(index)));
  if (hover != nullptr && *hover) out.hover.emplace(Msg((*hover)(!entry.submenu.empty(), index)));
  return out;
}

ViewNode item_node(const ContextMenuItem& entry, bool highlighted, RowMsgs msgs, const ContextMenuStyle& style);
ViewNode panel_node(float x, float y, float height, std::vector<ViewNode> children, const ContextMenuStyle& style);

struct MenuParts {
  std::vector<ContextMenuItem> items;
  std::optional<std::string> header;
  AnyMsg close;
  std::vector<RowMsgs> rows;
  std::optional<std::size_t> submenu;  // the parent whose submenu shows
  std::vector<RowMsgs> submenu_rows;
  std::pair<float, float> anchor;
  std::pair<float, float> viewport;
  std::size_t highlight = kNoHighlight;
  float progress = 0.0F;
};
ViewNode menu_node(MenuParts parts, const ContextMenuStyle& style);
}  // namespace detail

// One row (a separator row when the entry is one). An enabled row sends pick(index) when clicked
// and, with a hover function, hover(has a submenu, index) when the pointer enters it. For a
// submenu row pass a pick function that adds its parent index.
template <class Msg>
vistral_compositor::View<Msg> item_view(const ContextMenuItem& entry, std::size_t index, bool highlighted,
                                        const std::function<Msg(std::size_t)>& pick,
                                        const std::function<Msg(bool, std::size_t)>& hover,
                                        const ContextMenuStyle& style) {
  return vistral_compositor::View<Msg>(
      detail::item_node(entry, highlighted, detail::row_msgs<Msg>(entry, index, pick, &hover), style));
}

// One floating panel at (x, y), 252 px wide and `height` high, holding the rows.
template <class Msg>
vistral_compositor::View<Msg> panel_container(float x, float y, float height,
                                              std::vector<vistral_compositor::View<Msg>> children,
                                              const ContextMenuStyle& style) {
  std::vector<vistral_compositor::ViewNode> nodes;
  nodes.reserve(children.size());
  for (auto& c : children) nodes.push_back(std::move(c.node));
  return vistral_compositor::View<Msg>(detail::panel_node(x, y, height, std::move(nodes), style));
}

// The whole menu, covering the window: backdrop, main panel and, when `open_submenu` names an
// entry with submenu entries and `on_pick_sub` is given, the submenu panel.
template <class Msg>
vistral_compositor::View<Msg> context_menu_view_ex(ContextMenuSpec<Msg> desc, ContextMenuExtras<Msg> extras) {
  detail::MenuParts parts{.items = std::move(desc.items),
                          .header = std::move(desc.header),
                          .close = vistral_compositor::AnyMsg(std::move(desc.on_close)),
                          .anchor = desc.anchor,
                          .viewport = desc.viewport,
                          .highlight = desc.highlight,
                          .progress = extras.progress};
  const std::vector<ContextMenuItem>& items = parts.items;
  parts.rows.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    parts.rows.push_back(detail::row_msgs<Msg>(items[i], i, desc.on_pick, &extras.on_hover));
  if (extras.open_submenu && *extras.open_submenu < items.size() && !items[*extras.open_submenu].submenu.empty() &&
      extras.on_pick_sub) {
    const std::size_t p = *extras.open_submenu;
    const std::vector<ContextMenuItem>& sub = items[p].submenu;
    const std::function<Msg(std::size_t)> pick_sub = [&extras, p](std::size_t k) { return extras.on_pick_sub(p, k); };
    parts.submenu = p;
    parts.submenu_rows.reserve(sub.size());
    for (std::size_t k = 0; k < sub.size(); ++k)
      parts.submenu_rows.push_back(detail::row_msgs<Msg>(sub[k], k, pick_sub, nullptr));
  }
  return vistral_compositor::View<Msg>(detail::menu_node(std::move(parts), desc.style));
}

}  // namespace vistral_widget_context_menu
