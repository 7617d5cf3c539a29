#pragma once
// The dock rail: a vertical rail of tabs ("teeth"), one 42-px row per item with an edge
// indicator, an icon and an optional badge; the active item highlighted (solid, or glass over a
// backdrop blur, with an optional moving shine), level bars on the indicators, and the pointer
// wiring for selecting, context actions, a double click, hovering and dragging items onto the
// rail or onto each other.
//
//   auto view = dock_rail_view_core_at<Msg>(
//       items, 46.0F, /*side=*/false, palette, icons, badges,
//       [](const DockRailEvent& e) { return std::optional<Msg>(Msg::Select{std::get<Select>(e).id}); },
//       {}, nullptr, nullptr, nullptr, nullptr, nullptr);
//
// The typed part below only calls the caller's functions while the view is built and boxes
// what they return; the rail itself is built in the library.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_raster/geometry.hpp"
#include "vistral_raster/paint.hpp"
#include "vistral_widget_badge/badge.hpp"

namespace vistral_widget_dock_rail {

using vistral_compositor::AnyMsg;
using vistral_compositor::Callback;
using vistral_compositor::Color;
using vistral_widget_badge::BadgeKind;

// A level bar on an item's edge indicator: `amount` 0..1 of its height, at least 2 px.
struct DockRailMarker {
  float amount = 0.0F;
  Color colour;
  bool operator==(const DockRailMarker&) const = default;
};

// One tab, built anew on every frame.
struct DockRailItem {
  std::optional<std::uint64_t> rail_key;  // what a drag of the item carries; none: `id`
  std::optional<std::string> label;       // accessible name
  std::optional<DockRailMarker> marker;
  std::uint64_t id = 0;  // names the item to icons, badges, messages and events
  bool active = false;   // the highlighted item
  bool dimmed = false;   // an inactive item drawn half-highlighted (42 %)
};

struct DockRailPalette {
  bool shine = false;        // active items get the moving shine
  double shine_phase = 0.0;  // the shine's time input, in seconds
  Color rail_bg;             // the rail (transparent in glass mode)
  Color selection_bg;        // the active item
  Color hover_bg;            // an item under the pointer; a drop target under a drag
  Color active_fg;           // the active item's icon; the edge indicator
  Color idle_fg;             // the other items' icons
  std::optional<Color> idle_bg;  // inactive items, when set
  float glass = 0.0F;        // > 0: translucent active item over a backdrop blur of this radius
  bool operator==(const DockRailPalette&) const = default;
};

// The badge an item id carries. `kind` 2 draws none; otherwise an odd kind draws the dot badge
// in `tone` and an even one the count badge with `count`.
struct BadgeWord {
  std::uint8_t kind = 2;
  BadgeKind tone = BadgeKind::Neutral;
  std::uint32_t count = 0;
  bool operator==(const BadgeWord&) const = default;
};

enum class BadgeShape : std::uint8_t { None, Dot, Count };
BadgeShape badge_shape(std::uint8_t kind);

// What the rail hands the caller's mapper: an item was clicked.
struct Select {
  std::uint64_t id = 0;
  bool operator==(const Select&) const = default;
};
using DockRailEvent = std::variant<Select>;

// An item's icon: (size in pixels, colour) → its view. Shared between frames and copies.
using IconSig = vistral_compositor::ViewNode(float size, Color colour);
using DockRailIcon = Callback<IconSig>;
// Makes an icon builder from a function (float size, Color) returning a View<Msg>.
template <class Msg, class F>
DockRailIcon rail_icon(F&& f) {
  return vistral_compositor::typed_callback<IconSig, Msg>(std::forward<F>(f));
}

using DockRailIcons = std::vector<std::pair<std::uint64_t, DockRailIcon>>;
using DockRailBadges = std::vector<std::pair<std::uint64_t, BadgeWord>>;

// The caller's functions; an empty one is absent.
template <class Msg>
using RailMapper = std::function<std::optional<Msg>(const DockRailEvent&)>;
template <class Msg>
using ContextAction = std::function<std::optional<Msg>(std::uint64_t id, float screen_x, float screen_y)>;
template <class Msg>
using DoubleClickAction = std::function<std::optional<Msg>(std::uint64_t id)>;
template <class Msg>
using HoverAction = std::function<std::optional<Msg>(std::uint64_t id, bool entering)>;
template <class Msg>
using RailDropAction = std::function<std::optional<Msg>(std::uint64_t dragged_key)>;
template <class Msg>
using ItemDropAction = std::function<std::optional<Msg>(std::uint64_t dragged_key, std::uint64_t target_id)>;

// ---- Pure pieces of the look ----

// The icon colour: `active_fg` when active; otherwise `idle_fg`, moved 42 % of the way to
// `active_fg` in red, green and blue when dimmed, keeping the idle alpha.
Color icon_colour(const DockRailPalette& palette, bool active, bool dimmed);
// The edge indicator's fill: `active_fg` when active, at 42 % alpha when dimmed, else none.
std::optional<Color> indicator_colour(const DockRailPalette& palette, bool active, bool dimmed);
// The highlighted look's corners (top-left, top-right, bottom-right, bottom-left): square on the
// indicator's side, 8 on the other.
std::array<double, 4> highlight_corner_radii(bool side);

// `keys` with `moved` taken out and put at the index `target` had: after the target when it
// came from above, before it when from below. Unchanged when `moved` is `target` or either is
// missing.
std::vector<std::uint64_t> mover_grupo(std::span<const std::uint64_t> keys, std::uint64_t moved,
                                       std::uint64_t target);

// ---- Painters (nothing for a rectangle without positive width and height) ----

// The level bar's height in an indicator `h` high: the amount's share, never under 2 px nor
// over `h`; a NaN amount counts as 0.
float level_bar_height(float h, float amount);
// A capsule track in the colour at 16 % alpha, then the bar from the bottom in the colour.
void paint_level_bar(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, float amount, Color colour);

// The shine is a white band that sweeps diagonally across the node during the first 0.9 s of
// every 6 s. At a given phase: the band's peak alpha (1..70 of 255) and the gradient line it
// runs along (alpha 0 at both ends, the peak in the middle); none while it rests or when the
// phase is not finite.
struct ShineBand {
  std::uint8_t alpha = 0;
  vistral_raster::Point from;
  vistral_raster::Point to;
};
std::optional<ShineBand> shine_band(const vistral_layout::Rect& rect, double phase);
// The band filled into the node's rounded rectangle (radii as magnitudes, at most half the
// smaller side).
void paint_shine(vistral_raster::Scene& scene, const vistral_layout::Rect& rect,
                 const std::array<double, 4>& corner_radii, double phase);

// A small triangle centred in the rectangle: pointing down when open, else right.
void paint_chevron(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, bool open, Color colour);

namespace detail {
using ContextSig = std::optional<AnyMsg>(std::uint64_t id, float screen_x, float screen_y);
using RailDropSig = vistral_compositor::DropSig;
using ItemDropSig = std::optional<AnyMsg>(std::uint64_t dragged_key, std::uint64_t target_id);

// The messages of one row, already made and boxed.
struct RowMessages {
  std::optional<AnyMsg> select;
  std::optional<AnyMsg> context;
  std::optional<AnyMsg> double_click;
  std::optional<AnyMsg> enter;
  std::optional<AnyMsg> leave;
};
// The caller's functions that run when their event fires, boxed; null when absent.
struct RailActions {
  Callback<ContextSig> context;
  Callback<RailDropSig> rail_drop;
  Callback<ItemDropSig> item_drop;
};

vistral_compositor::ViewNode dock_rail_node(const std::vector<DockRailItem>& items, float width, bool side,
                                            const DockRailPalette& palette, const DockRailIcons& icons,
                                            const DockRailBadges& badges, std::vector<RowMessages> messages,
                                            RailActions actions);

template <class Sig, class Msg, class F>
Callback<Sig> box_action(F&& f) {
  if (!f) return nullptr;
  return vistral_compositor::typed_callback<Sig, Msg>(std::forward<F>(f));
}
}  // namespace detail

// The rail: `width` wide, one row per item top to bottom. `side` false puts the indicators on
// the left and the badges on the right; true mirrors both. The mapper is called once per item
// with its select event, the double-click action once per item and the hover action twice per
// item (entering, leaving) while the view is built; their messages are stored and a clone is
// sent each time the event fires. The context action and the two drop actions are called when
// their event fires. Context messages are (message, item id) pairs.
template <class Msg>
vistral_compositor::View<Msg> dock_rail_view_core_at(
    const std::vector<DockRailItem>& items, float width, bool side, const DockRailPalette& palette,
    const DockRailIcons& icons, const DockRailBadges& badges, const std::type_identity_t<RailMapper<Msg>>& mapper,
    const std::vector<std::pair<Msg, std::uint64_t>>& context_messages,
    std::type_identity_t<ContextAction<Msg>> context_action,
    const std::type_identity_t<DoubleClickAction<Msg>>& double_click,
    const std::type_identity_t<HoverAction<Msg>>& hover, std::type_identity_t<RailDropAction<Msg>> rail_drop,
    std::type_identity_t<ItemDropAction<Msg>> item_drop) {
  using vistral_compositor::box_msg;
  std::vector<detail::RowMessages> rows(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::uint64_t id = items[i].id;
    detail::RowMessages& row = rows[i];
    if (mapper) row.select = box_msg(mapper(DockRailEvent{Select{id}}));
    for (const auto& [message, owner] : context_messages) {
      if (owner == id) {
        row.context.emplace(message);
        break;
      }
    }
    if (double_click) row.double_click = box_msg(double_click(id));
    if (hover) {
      row.enter = box_msg(hover(id, true));
      row.leave = box_msg(hover(id, false));
    }
  }
  detail::RailActions actions{detail::box_action<detail::ContextSig, Msg>(std::move(context_action)),
                              detail::box_action<detail::RailDropSig, Msg>(std::move(rail_drop)),
                              detail::box_action<detail::ItemDropSig, Msg>(std::move(item_drop))};
  return vistral_compositor::View<Msg>(
      detail::dock_rail_node(items, width, side, palette, icons, badges, std::move(rows), std::move(actions)));
}

// The public entry: the same inputs, with the hover action given as any function object
// (id, entering) → std::optional<Msg>, or nullptr for none.
template <class Msg, class Hover>
vistral_compositor::View<Msg> dock_rail_view_full_at_doble_hover(
    const std::vector<DockRailItem>& items, float width, bool side, const DockRailPalette& palette,
    const DockRailIcons& icons, const DockRailBadges& badges, const std::type_identity_t<RailMapper<Msg>>& mapper,
    const std::vector<std::pair<Msg, std::uint64_t>>& context_messages,
    std::type_identity_t<ContextAction<Msg>> context_action,
    const std::type_identity_t<DoubleClickAction<Msg>>& double_click, Hover&& hover,
    std::type_identity_t<RailDropAction<Msg>> rail_drop, std::type_identity_t<ItemDropAction<Msg>> item_drop) {
  HoverAction<Msg> hover_action(std::forward<Hover>(hover));
  return dock_rail_view_core_at<Msg>(items, width, side, palette, icons, badges, mapper, context_messages,
                                     std::move(context_action), double_click, hover_action, std::move(rail_drop),
                                     std::move(item_drop));
}

}  // namespace vistral_widget_dock_rail
