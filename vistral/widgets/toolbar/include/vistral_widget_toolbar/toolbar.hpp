#pragma once
// A toolbar described as groups of items and built into one horizontal bar of icon-and-label
// buttons with separators between the groups (`toolbar_view_ext`). Folding items that do not fit
// into an overflow button is left to the caller, with three pieces offered here: a width cell
// the bar fills with its own width each time it is painted (`AnchoBarra`), the width an item
// takes (`item_width`) and how many leading items fit (`overflow_count`).
//
//   auto play = ToolbarItem<Msg>::make(Msg::TogglePlay{}, [](float size, Color c) {
//     return vistral_icons::icon_view<Msg>(Icon::Play, c, 2.0F);
//   }).with_label("play");
//   toolbar_view_ext<Msg>({ToolbarGroup<Msg>{{std::move(play)}}}, {palette, {}});
//
// The typed part below only calls the caller's icon builders and hover function and boxes the
// messages; the bar itself is built once in the library.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_raster/paint.hpp"

namespace vistral_widget_toolbar {

using vistral_compositor::Color;

// An item's icon: (size in pixels, colour) → the icon's view.
using IconSig = vistral_compositor::ViewNode(float size, Color colour);
using ToolbarIcon = vistral_compositor::Callback<IconSig>;

// The widest of the labels as the bar draws them (at 11.5 px), rounded up to a whole pixel.
float widest_label(std::span<const std::string_view> labels);

template <class Msg>
struct ToolbarItem {
  std::optional<std::string> label;  // none: icon only
  Msg action_message;                // sent on click while enabled
  ToolbarIcon icon;                  // shared between copies; none draws an empty icon box
  bool pressed = false;              // shown as pressed (active)
  bool enabled = true;               // a disabled item sends nothing
  // What assistive tools call the item, where the label does not say it (an icon-only item);
  // nothing drawn shows it.
  std::optional<std::string> accessible_name = std::nullopt;
  // The label's box is at least this wide, the label centred in it: an item whose label changes
  // keeps one width, so the items after it stay where they are.
  float label_width = 0.0F;

  // A new item without a label, not pressed, enabled. `icon` is a function (float size, Color)
  // returning a View<Msg>, or a ToolbarIcon to share.
  template <class F>
  static ToolbarItem make(Msg message, F&& icon) {
    return ToolbarItem{std::nullopt,
                       std::move(message),
                       vistral_compositor::typed_callback<IconSig, Msg>(std::forward<F>(icon)),
                       false,
                       true,
                       std::nullopt,
                       0.0F};
  }
  // Replaces the label with a copy of the text.
  ToolbarItem with_label(std::string_view text) && {
    label = std::string(text);
    return std::move(*this);
  }
  // Names the item for assistive tools with a copy of the text.
  ToolbarItem with_accessible_name(std::string_view text) && {
    accessible_name = std::string(text);
    return std::move(*this);
  }
  // Keeps room for the widest of `labels` (measured as the bar draws them), whichever one the
  // item shows.
  ToolbarItem with_room_for(std::span<const std::string_view> labels) && {
    label_width = widest_label(labels);
    return std::move(*this);
  }
};

template <class Msg>
struct ToolbarGroup {
  std::vector<ToolbarItem<Msg>> items;
};

// The bar's width in pixels, shared between the bar's painter, which writes it, and the caller,
// who reads it while building the next frame (both on the UI thread). Copies share one value.
class AnchoBarra {
 public:
  AnchoBarra() = default;
  static AnchoBarra make() { return {}; }
  float px() const { return *w_; }
  // Stores the width when it is greater than 0, else 0 (negative values and NaN store 0).
  void escribir(float width) const;

 private:
  std::shared_ptr<float> w_ = std::make_shared<float>(0.0F);
};

struct ToolbarPalette {
  Color bar_bg{18.0F / 255.0F, 22.0F / 255.0F, 30.0F / 255.0F, 1.0F};
  Color hover_bg{36.0F / 255.0F, 44.0F / 255.0F, 60.0F / 255.0F, 1.0F};
  Color pressed_bg{58.0F / 255.0F, 78.0F / 255.0F, 128.0F / 255.0F, 1.0F};
  Color fg{140.0F / 255.0F, 152.0F / 255.0F, 170.0F / 255.0F, 1.0F};
  Color pressed_fg{110.0F / 255.0F, 140.0F / 255.0F, 220.0F / 255.0F, 1.0F};
  Color disabled_fg{95.0F / 255.0F, 105.0F / 255.0F, 122.0F / 255.0F, 1.0F};
  Color separator{46.0F / 255.0F, 54.0F / 255.0F, 70.0F / 255.0F, 1.0F};

  static ToolbarPalette defaults() { return {}; }
  bool operator==(const ToolbarPalette&) const = default;
};

template <class Msg>
struct ToolbarOptions {
  ToolbarPalette palette;
  // Called while the bar is built, for every item, with (group index, item index, entering):
  // the message to send when the pointer enters (true) or leaves (false) the item, if any.
  std::function<std::optional<Msg>(std::size_t group, std::size_t item, bool entering)> hover;
};

// The colour of an item's icon and label: disabled, else pressed, else the plain foreground.
Color item_foreground(const ToolbarPalette& palette, bool pressed, bool enabled);

// The width an item takes: its label measured at 11.5 px plus 35, or 30 without a label.
float item_width(std::optional<std::string_view> label);

// How many leading items to show in `available` pixels: all when they fit with `gap` between
// them; otherwise as many as fit beside an overflow button `button` pixels wide.
std::size_t overflow_count(std::span<const float> widths, float available, float button, float gap);

namespace detail {
// One item with the caller's parts already built and boxed.
struct Entry {
  std::size_t group = 0;
  std::optional<std::string> label;
  std::optional<std::string> accessible_name;
  float label_width = 0.0F;
  vistral_compositor::ViewNode icon;
  bool has_icon = false;
  std::optional<vistral_compositor::AnyMsg> click;
  std::optional<vistral_compositor::AnyMsg> enter;
  std::optional<vistral_compositor::AnyMsg> leave;
  bool pressed = false;
  bool enabled = true;
};
vistral_compositor::ViewNode toolbar_node(std::vector<Entry> entries, std::size_t group_count,
                                          const ToolbarPalette& palette, std::optional<AnchoBarra> width);
}  // namespace detail

// The bar: 100 % wide, 38 px high, role Toolbar. Items in group order, each a 30-px button with
// its icon at 16 px and its label at 11.5 px; after every group that showed an item and is not
// the last, a separator. With a width cell the bar stores its inner width (its width − 12) in it
// each time it is painted.
template <class Msg>
vistral_compositor::View<Msg> toolbar_view_ext(std::vector<ToolbarGroup<Msg>> groups, const ToolbarOptions<Msg>& options,
                                               std::optional<AnchoBarra> width = std::nullopt) {
  std::size_t n = 0;
  for (const ToolbarGroup<Msg>& g : groups) n += g.items.size();
  std::vector<detail::Entry> entries;
  entries.reserve(n);
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    std::vector<ToolbarItem<Msg>>& items = groups[gi].items;
    for (std::size_t ii = 0; ii < items.size(); ++ii) {
      ToolbarItem<Msg>& item = items[ii];
      detail::Entry& e = entries.emplace_back();
      e.group = gi;
      e.label = std::move(item.label);
      e.accessible_name = std::move(item.accessible_name);
      e.label_width = item.label_width;
      e.pressed = item.pressed;
      e.enabled = item.enabled;
      if (item.icon) {
        e.icon = (*item.icon)(16.0F, item_foreground(options.palette, item.pressed, item.enabled));
        e.has_icon = true;
      }
      if (item.enabled) e.click.emplace(std::move(item.action_message));
      if (options.hover) {
        if (std::optional<Msg> m = options.hover(gi, ii, true)) e.enter.emplace(std::move(*m));
        if (std::optional<Msg> m = options.hover(gi, ii, false)) e.leave.emplace(std::move(*m));
      }
    }
  }
  return vistral_compositor::View<Msg>(detail::toolbar_node(std::move(entries), groups.size(), options.palette, std::move(width)));
}

}  // namespace vistral_widget_toolbar
