#pragma once
// What the two side panels share: layout shorthands and the layout-options popup.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <vistral_compositor/view.hpp>
#include <vistral_layout/style.hpp>
#include <vistral_theme/theme.hpp>
#include <vistral_widget_rag_sidebar/drawer.hpp>

#include "melvo_app_vistral/chrome_panels.hpp"
#include "melvo_app_vistral/msg.hpp"
#include "overview_view_estilo.hpp"

namespace melvo_app_vistral::chrome::comun {

using namespace estilo;
using vistral_layout::flex::JustifyContent;

// Keeps its size: grows only when asked elsewhere, never shrinks.
inline Style fixed_h(Style s) {
  s.flex_shrink = 0.0F;
  return s;
}
// Content centred both ways.
inline Style centred(Style s) {
  s.align_items = AlignItems::Center;
  s.justify_content = JustifyContent::Center;
  return s;
}
// A cell of width 0 that grows to fill its row, `height` px high.
inline Style grow_cell(float height) {
  Style s = sized(px(0.0F), px(height));
  s.flex_grow = 1.0F;
  s.min_size.width = px(0.0F);
  return s;
}

// A colour as 8 bits per channel, each channel clamped to 0 … 255.
inline vistral_raster::Color quantised(vistral_raster::Color c) {
  const auto q = [](float v) {
    const float s = std::isnan(v) ? 0.0F : std::clamp(std::round(v * 255.0F), 0.0F, 255.0F);
    return s / 255.0F;
  };
  return vistral_raster::Color{q(c.r), q(c.g), q(c.b), q(c.a)};
}

// The four layout groups the popups offer ("Fondo" is left out: nothing draws it).
inline constexpr std::array<bool, vistral_widget_rag_sidebar::kLayoutChoices> kGruposDisposicion = {true, true, true,
                                                                                                     true, false};

// A full-window layer: a clear backdrop whose click toggles the popup flag, and the panel's
// layout-options card at (left, top).
template <class Mapper>
Vista layout_popup(const vistral_widget_rag_sidebar::state::RagSidebarState& panel, const Mapper& mapper,
                   const vistral_theme::Theme& theme, float left, float top) {
  Style backdrop = sized(pct(1.0F), pct(1.0F));
  backdrop.position = vistral_layout::flex::Position::Absolute;
  backdrop.inset = {vistral_layout::flex::LengthPercentageAuto::length(0.0F),
                    vistral_layout::flex::LengthPercentageAuto::length(0.0F),
                    vistral_layout::flex::LengthPercentageAuto::length(0.0F),
                    vistral_layout::flex::LengthPercentageAuto::length(0.0F)};
  Style holder;
  holder.position = vistral_layout::flex::Position::Absolute;
  holder.inset.left = vistral_layout::flex::LengthPercentageAuto::length(left);
  holder.inset.top = vistral_layout::flex::LengthPercentageAuto::length(top);
  const msg::Msg toggle = mapper(vistral_widget_rag_sidebar::state::msg::ToggleLayoutOptions{});
  return Vista::make()
      .style(sized(pct(1.0F), pct(1.0F)))
      .children(Vista::make().style(backdrop).on_click(toggle),
                Vista::make().style(holder).children(vistral_widget_rag_sidebar::rag_multiselect_view<msg::Msg>(
                    panel, kGruposDisposicion, mapper, side_palette(theme))));
}

}  // namespace melvo_app_vistral::chrome::comun
