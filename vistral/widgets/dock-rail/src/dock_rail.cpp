// The rail's views, built once here for every message type: the typed front has already made
// and boxed the messages.
#include <utility>

#include "vistral_widget_dock_rail/dock_rail.hpp"

namespace vistral_widget_dock_rail {
namespace {

using vistral_compositor::make_callback;
using vistral_compositor::Role;
using vistral_compositor::ViewNode;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::JustifyContent;
using vistral_layout::flex::Position;

// A view whose messages are already boxed: each one is stored as the box it came in.
using Built = vistral_compositor::View<AnyMsg>;

constexpr float kRowHeight = 42.0F;
constexpr float kIconSize = 20.0F;

// Rows are drag sources; the runtime starts a drag only on a node with a drag handler, and only
// the positional form still lets a press that does not move fire the row's click. The drag itself
// says nothing, so every row shares this one.
const Callback<vistral_compositor::Drag2Sig>& silent_drag() {
  static const Callback<vistral_compositor::Drag2Sig> drag = make_callback<vistral_compositor::Drag2Sig>(
      [](std::uint8_t, float, float, float, float) -> std::optional<AnyMsg> { return std::nullopt; });
  return drag;
}

// The rail is a drop target even when the caller has nothing to say about a drop on it.
const Callback<vistral_compositor::DropSig>& silent_drop() {
  static const Callback<vistral_compositor::DropSig> drop =
      make_callback<vistral_compositor::DropSig>([](std::uint64_t) -> std::optional<AnyMsg> { return std::nullopt; });
  return drop;
}

template <class T>
const T* find_by_id(const std::vector<std::pair<std::uint64_t, T>>& list, std::uint64_t id) {
  for (const auto& [key, value] : list)
    if (key == id) return &value;
  return nullptr;
}

// The edge indicator and the spacer that balances it on the other side: 3 × 40.
Built strip() {
  vistral_layout::Style s;
  s.size = {Dimension::length(3.0F), Dimension::length(40.0F)};
  s.flex_shrink = 0.0F;
  return Built::make().style(s);
}

Built indicator(const DockRailItem& item, const DockRailPalette& palette) {
  Built v = strip();
  if (std::optional<Color> c = indicator_colour(palette, item.active, item.dimmed)) std::move(v).background(*c).radius(2.0);
  if (item.marker) {
    std::move(v).paint_with(
        [m = *item.marker](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
          paint_level_bar(scene, rect, m.amount, m.colour);
        });
  }
  return v;
}

Built icon_tile(const DockRailItem& item, const DockRailPalette& palette, const DockRailIcons& icons) {
  vistral_layout::Style s;
  s.size = {Dimension::length(0.0F), Dimension::length(kRowHeight)};
  s.flex_grow = 1.0F;
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  Built tile = Built::make().style(s);
  if (const DockRailIcon* icon = find_by_id(icons, item.id); icon != nullptr && *icon) {
    std::move(tile).children(Built((**icon)(kIconSize, icon_colour(palette, item.active, item.dimmed))));
  }
  return tile;
}

std::optional<Built> badge(const DockRailItem& item, bool side, const DockRailBadges& badges) {
  const BadgeWord* word = find_by_id(badges, item.id);
  if (word == nullptr) return std::nullopt;
  const BadgeShape shape = badge_shape(word->kind);
  if (shape == BadgeShape::None) return std::nullopt;
  vistral_layout::Style s;
  s.position = Position::Absolute;
  s.inset.top = Dimension::length(2.0F);
  (side ? s.inset.left : s.inset.right) = Dimension::length(2.0F);
  return Built::make().style(s).children(Built(shape == BadgeShape::Dot
                                                   ? vistral_widget_badge::dot_badge_node(word->tone)
                                                   : vistral_widget_badge::count_badge_node(word->count, word->tone)));
}

Built row_view(const DockRailItem& item, bool side, const DockRailPalette& palette, const DockRailIcons& icons,
               const DockRailBadges& badges, detail::RowMessages&& msgs, const detail::RailActions& actions) {
  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::length(kRowHeight)};
  s.align_items = AlignItems::Center;
  s.flex_shrink = 0.0F;
  Built row = Built::make().style(s).hover_background(palette.hover_bg).role(Role::Tab).aria_pressed(item.active);
  if (item.label) std::move(row).aria_label(std::string_view(*item.label));

  // The look: an active item wins over dimmed.
  const std::array<double, 4> radii = highlight_corner_radii(side);
  if (item.active) {
    std::move(row).corner_radii(radii);
    if (palette.glass > 0.0F) {
      Color c = palette.selection_bg;
      c.a *= 0.55F;
      std::move(row).background(c).backdrop_blur(palette.glass);
    } else {
      std::move(row).background(palette.selection_bg);
    }
    if (palette.shine) {
      std::move(row).paint_with([radii, phase = palette.shine_phase](vistral_raster::Scene& scene,
                                                                     vistral_text::Typesetter&,
                                                                     vistral_layout::Rect rect) {
        paint_shine(scene, rect, radii, phase);
      });
    }
  } else if (palette.idle_bg) {
    std::move(row).background(*palette.idle_bg).corner_radii(radii);
  }

  std::vector<Built> kids;
  kids.reserve(4);
  if (side) {
    kids.push_back(strip());
    kids.push_back(icon_tile(item, palette, icons));
    kids.push_back(indicator(item, palette));
  } else {
    kids.push_back(indicator(item, palette));
    kids.push_back(icon_tile(item, palette, icons));
    kids.push_back(strip());
  }
  if (std::optional<Built> b = badge(item, side, badges)) kids.push_back(std::move(*b));
  std::move(row).children(std::move(kids));

  // Events, in this order: click, right and middle click, right click with the screen point,
  // double click, enter and leave, drag, drop.
  vistral_compositor::ViewRare& rare = row.rare_mut();
  if (msgs.select) {
    rare.on_click_at = make_callback<vistral_compositor::PointSig>(
        [m = *msgs.select](float, float, float, float) -> std::optional<AnyMsg> { return m; });
    row.node.on_click = std::move(msgs.select);
  }
  if (msgs.context) {
    rare.on_right_click = msgs.context;
    rare.on_middle_click = std::move(msgs.context);
  }
  if (actions.context) {
    rare.on_right_click_screen = make_callback<vistral_compositor::PointSig>(
        [action = actions.context, id = item.id](float x, float y, float, float) { return (*action)(id, x, y); });
  }
  if (msgs.double_click) {
    rare.on_double_tap = std::move(msgs.double_click);
    rare.exclusive_double_tap = true;
  }
  if (msgs.enter) rare.on_pointer_enter = std::move(msgs.enter);
  if (msgs.leave) rare.on_pointer_leave = std::move(msgs.leave);
  rare.drag_data = item.rail_key.value_or(item.id);
  rare.draggable_at = silent_drag();
  if (actions.item_drop) {
    rare.on_drop = make_callback<vistral_compositor::DropSig>(
        [action = actions.item_drop, id = item.id](std::uint64_t key) { return (*action)(key, id); });
    rare.pressed_background = palette.hover_bg;
  }
  return row;
}

}  // namespace

ViewNode detail::dock_rail_node(const std::vector<DockRailItem>& items, float width, bool side,
                                const DockRailPalette& palette, const DockRailIcons& icons,
                                const DockRailBadges& badges, std::vector<RowMessages> messages,
                                RailActions actions) {
  messages.resize(items.size());
  std::vector<Built> rows;
  rows.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    rows.push_back(row_view(items[i], side, palette, icons, badges, std::move(messages[i]), actions));

  vistral_layout::Style s;
  s.size.width = Dimension::length(width);
  s.flex_direction = FlexDirection::Column;
  s.flex_shrink = 0.0F;
  Color bg = palette.rail_bg;
  if (palette.glass > 0.0F) bg.a = 0.0F;
  Built rail = Built::make().style(s).background(bg).radius(5.0).children(std::move(rows)).pressed_background(palette.hover_bg);
  rail.rare_mut().on_drop = actions.rail_drop ? std::move(actions.rail_drop) : silent_drop();
  return std::move(rail.node);
}

}  // namespace vistral_widget_dock_rail
