#pragma once
// The toolbar under the menu bar: groups of icon buttons rebuilt from the state on every view.
// Tools, navigation (track editor only), transport, edit, track, file and, for an active track
// holding recorded audio, the voice group.
#include <optional>
#include <string_view>
#include <vector>

#include <vistral_compositor/view.hpp>
#include <vistral_icons/icon.hpp>
#include <vistral_theme/theme.hpp>
#include <vistral_widget_toolbar/toolbar.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::chrome {

using ToolbarItem = vistral_widget_toolbar::ToolbarItem<msg::Msg>;
using ToolbarGroup = vistral_widget_toolbar::ToolbarGroup<msg::Msg>;

// One toolbar button: `icon` drawn at the size and colour the bar asks for with a 2-px stroke,
// an optional label, the message it sends; not pressed, enabled.
ToolbarItem tb(vistral_icons::Icon icon, std::optional<std::string_view> label, msg::Msg message);

// The groups the bar shows for this state, left to right.
std::vector<ToolbarGroup> toolbar_groups(const appmodel::Model& state);

// The bar's colours from the theme: background 2, hover 8, pressed 7, text 10, pressed text 15,
// disabled text 11, separators 13.
vistral_widget_toolbar::ToolbarPalette toolbar_palette(const vistral_theme::Theme& theme);

// The whole bar: every item shown, nothing folded into an overflow menu.
vistral_compositor::View<msg::Msg> toolbar_bar(const appmodel::Model& state, const vistral_theme::Theme& theme);

}  // namespace melvo_app_vistral::chrome
