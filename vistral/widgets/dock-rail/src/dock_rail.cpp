// The rail's views, built once here for every message type: the typed front has already made
// and boxed the messages.
#include <memory>
#include <string>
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

// The styles are the same for every rail: made once. Views are built field by field below, in
// place in their parent's child list: a rail is rebuilt every frame, and a view is large to move.
struct Styles {
  vistral_layout::Style strip;  // the edge indicator and the spacer that balances it: 3 × 40
  vistral_layout::Style tile;
  vistral_layout::Style row;
  vistral_layout::Style badge_left;
  vistral_layout::Style badge_right;
};

const Styles& styles() {
  static const Styles st = [] {
    Styles s;
    s.strip.size = {Dimension::length(3.0F), Dimension::length(40.0F)};
    s.strip.flex_shrink = 0.0F;
    s.tile.size = {Dimension::length(0.0F), Dimension::length(kRowHeight)};
    s.tile.flex_grow = 1.0F;
    s.tile.align_items = AlignItems::Center;
    s.tile.justify_content = JustifyContent::Center;
    s.row.size = {Dimension::percent(1.0F), Dimension::length(kRowHeight)};
    s.row.align_items = AlignItems::Center;
    s.row.flex_shrink = 0.0F;
    s.badge_left.position = Position::Absolute;
    s.badge_left.inset.top = Dimension::length(2.0F);
    s.badge_right = s.badge_left;
    s.badge_left.inset.left = Dimension::length(2.0F);
    s.badge_right.inset.right = Dimension::length(2.0F);
    return s;
  }();
  return st;
}

void add_strip(std::vector<ViewNode>& kids) { kids.emplace_back().style = styles().strip; }

void add_indicator(std::vector<ViewNode>& kids, const DockRailItem& item, const DockRailPalette& palette) {
  ViewNode& v = kids.emplace_back();
  v.style = styles().strip;
  if (std::optional<Color> c = indicator_colour(palette, item.active, item.dimmed)) {
    v.background = *c;
    v.radius = 2.0;
  }
  if (item.marker) {
    v.painter = make_callback<vistral_compositor::PaintSig>(
        [m = *item.marker](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect rect) {
          paint_level_bar(scene, rect, m.amount, m.colour);
        });
  }
}

void add_icon_tile(std::vector<ViewNode>& kids, const DockRailItem& item, const DockRailPalette& palette,
                   const DockRailIcons& icons) {
  ViewNode& tile = kids.emplace_back();
  tile.style = styles().tile;
  if (const DockRailIcon* icon = find_by_id(icons, item.id); icon != nullptr && *icon) {
    tile.children.push_back((**icon)(kIconSize, icon_colour(palette, item.active, item.dimmed)));
  }
}

void add_badge(std::vector<ViewNode>& kids, const DockRailItem& item, bool side, const DockRailBadges& badges) {
  const BadgeWord* word = find_by_id(badges, item.id);
  if (word == nullptr) return;
  const BadgeShape shape = badge_shape(word->kind);
  if (shape == BadgeShape::None) return;
  ViewNode& v = kids.emplace_back();
  v.style = side ? styles().badge_left : styles().badge_right;
  v.children.push_back(shape == BadgeShape::Dot ? vistral_widget_badge::dot_badge_node(word->tone)
                                                : vistral_widget_badge::count_badge_node(word->count, word->tone));
}

void build_row(ViewNode& row, const DockRailItem& item, bool side, const DockRailPalette& palette,
               const DockRailIcons& icons, const DockRailBadges& badges, detail::RowMessages&& msgs,
               const detail::RailActions& actions) {
  row.style = styles().row;
  row.hover_background = palette.hover_bg;
  vistral_compositor::SemanticsSpec& sem = row.semantics_mut();
  sem.role = Role::Tab;
  sem.pressed = item.active;
  if (item.label) sem.label = std::make_shared<const std::string>(*item.label);
  vistral_compositor::ViewRare& rare = row.rare_mut();

  // The look: an active item wins over dimmed.
  const std::array<double, 4> radii = highlight_corner_radii(side);
  if (item.active) {
    rare.corner_radii = radii;
    if (palette.glass > 0.0F) {
      Color c = palette.selection_bg;
      c.a *= 0.55F;
      row.background = c;
      rare.backdrop_blur = palette.glass;
    } else {
      row.background = palette.selection_bg;
    }
    if (palette.shine) {
      row.painter = make_callback<vistral_compositor::PaintSig>(
          [radii, phase = palette.shine_phase](vistral_raster::Scene& scene, vistral_text::Typesetter&,
                                               vistral_layout::Rect rect) { paint_shine(scene, rect, radii, phase); });
    }
  } else if (palette.idle_bg) {
    row.background = *palette.idle_bg;
    rare.corner_radii = radii;
  }

  std::vector<ViewNode>& kids = row.children;
  kids.reserve(4);
  if (side) {
    add_strip(kids);
    add_icon_tile(kids, item, palette, icons);
    add_indicator(kids, item, palette);
  } else {
    add_indicator(kids, item, palette);
    add_icon_tile(kids, item, palette, icons);
    add_strip(kids);
  }
  add_badge(kids, item, side, badges);

  // Events, in this order: click, right and middle click, right click with the screen point,
  // double click, enter and leave, drag, drop.
  if (msgs.select) {
    rare.on_click_at = make_callback<vistral_compositor::PointSig>(
        [m = *msgs.select](float, float, float, float) -> std::optional<AnyMsg> { return m; });
    row.on_click = std::move(msgs.select);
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
}

}  // namespace

ViewNode detail::dock_rail_node(const std::vector<DockRailItem>& items, float width, bool side,
                                const DockRailPalette& palette, const DockRailIcons& icons,
                                const DockRailBadges& badges, std::vector<RowMessages> messages,
                                RailActions actions) {
  messages.resize(items.size());
  ViewNode rail;
  rail.style.size.width = Dimension::length(width);
  rail.style.flex_direction = FlexDirection::Column;
  rail.style.flex_shrink = 0.0F;
  rail.background = palette.rail_bg;
  if (palette.glass > 0.0F) rail.background->a = 0.0F;
  rail.radius = 5.0;
  rail.children.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    build_row(rail.children[i], items[i], side, palette, icons, badges, std::move(messages[i]), actions);
  vistral_compositor::ViewRare& rare = rail.rare_mut();
  rare.pressed_background = palette.hover_bg;
  rare.on_drop = actions.rail_drop ? std::move(actions.rail_drop) : silent_drop();
  return rail;
}

}  // namespace vistral_widget_dock_rail
