/*
 * Gives the view tests printable messages, recognisable input and pixel checks. Panel messages
 * enter the shared variant through mapper(), and own() puts a test's own message into the same
 * variant, so one equality check serves both kinds. Palette colours built by rgb8() go into a view
 * as floats; rgba() turns them back into the bytes that has_colour() looks for in the raster. The
 * icon builders close the same loop: they show the size and colour the panel passed them, so a
 * test can read both from the built tree.
 */
#include "sidebar_support.hpp"

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "vistral_icons/icon_view.hpp"

namespace rag_sidebar_testing {

namespace m = vistral_widget_rag_sidebar::state::msg;
using vistral_compositor::View;

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. Overload resolution
// then prefers a lambda for an exact message type over the generic one, which acts as the
// fallback.
template <class... F>
struct Cases : F... {
  using F::operator()...;
};
template <class... F>
Cases(F...) -> Cases<F...>;

}  // namespace

std::ostream& operator<<(std::ostream& os, const TMsg& msg) {
  if (const auto* own_msg = std::get_if<vistral_widget_testing::Msg>(&msg)) return os << *own_msg;
  const auto& panel = std::get<RagSidebarMsg>(msg);
  os << "panel#" << panel.index();
  std::visit(Cases{
                 [&](const m::SelectTooth& x) { os << "(" << x.id << ")"; },
                 [&](const m::Resize& x) { os << "(" << x.delta << ")"; },
                 [&](const m::SetSearch& x) { os << "(\"" << x.text << "\")"; },
                 [&](const auto& x) {
                   // A message type without a member called value still compiles here and prints
                   // just its index, as in "panel#3".
                   if constexpr (requires { x.value; }) os << "(" << x.value << ")";
                 },
             },
             panel);
  return os;
}

TMsg to_tmsg(const RagSidebarMsg& msg) { return TMsg(msg); }

vistral_widget_rag_sidebar::unified::RagMapper<TMsg> mapper() { return to_tmsg; }

TMsg own(const char* tag, double number) { return TMsg(vistral_widget_testing::Msg(tag, number)); }

Color rgb8(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, 1.0F};
}

vistral_widget_testing::Rgba rgba(const Color& c) {
  // Rounding to the nearest byte undoes the division in rgb8(), so 24 becomes 24/255 and then 24
  // again. Truncating could lose one. With alpha 0.5 a full channel gives 127.5 and becomes 128.
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0F)); };
  return {byte(c.r * c.a), byte(c.g * c.a), byte(c.b * c.a), byte(c.a)};
}

vistral_widget_rag_sidebar::RagSidebarPalette palette() {
  vistral_widget_rag_sidebar::RagSidebarPalette p;
  p.rail.rail_bg = rgb8(20, 24, 34);
  p.rail.selection_bg = rgb8(54, 64, 110);
  p.rail.hover_bg = rgb8(40, 46, 60);
  p.rail.active_fg = rgb8(110, 140, 220);
  p.rail.idle_fg = rgb8(140, 152, 170);
  p.body_bg = rgb8(24, 28, 38);
  p.bar_bg = rgb8(14, 16, 22);
  p.field_bg = rgb8(36, 42, 56);
  p.field_focus_bg = rgb8(50, 60, 84);
  p.button_bg = rgb8(30, 36, 48);
  p.button_hover = rgb8(54, 64, 86);
  p.button_open_bg = rgb8(58, 78, 128);
  p.text = rgb8(214, 222, 232);
  p.muted = rgb8(128, 140, 160);
  p.line = rgb8(60, 66, 80);
  p.accent = rgb8(230, 150, 60);
  p.switches = {rgb8(18, 22, 30), rgb8(110, 140, 220), rgb8(250, 250, 250), rgb8(150, 160, 176), rgb8(44, 50, 66)};
  return p;
}

vistral_widget_rag_sidebar::unified::DockRailIcon probe_icon() {
  return vistral_widget_rag_sidebar::unified::rail_icon<TMsg>([](float size, Color colour) {
    return View<TMsg>::make().background(colour).aria_label(std::to_string(static_cast<int>(size)));
  });
}

vistral_widget_rag_sidebar::unified::DockRailIcon real_icon(vistral_icons::Icon icon) {
  return vistral_widget_rag_sidebar::unified::rail_icon<TMsg>([icon](float size, Color colour) {
    vistral_layout::Style s;
    s.size = {vistral_layout::flex::Dimension::length(size), vistral_layout::flex::Dimension::length(size)};
    return View<TMsg>::make().style(s).children(vistral_icons::icon_view<TMsg>(icon, colour, 2.0F));
  });
}

bool same_picture(const vistral_raster::Scene& a, const vistral_raster::Scene& b, std::uint32_t w, std::uint32_t h) {
  const vistral_widget_testing::SmallRaster ra(a, w, h);
  const vistral_widget_testing::SmallRaster rb(b, w, h);
  // Two blank rasters have equal pixels too, so some ink is required; otherwise a comparison of
  // two empty scenes would pass.
  return ra.texture().pixels == rb.texture().pixels && ra.ink_count() > 0;
}

bool has_colour(const vistral_widget_testing::SmallRaster& r, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                std::uint32_t y1, const Color& c, int tolerance) {
  const vistral_widget_testing::Rgba want = rgba(c);
  // The box is half-open and cut at the raster's edges: x1 and y1 are not read, and a box wholly
  // outside gives false.
  for (std::uint32_t y = y0; y < y1 && y < r.height(); ++y) {
    for (std::uint32_t x = x0; x < x1 && x < r.width(); ++x) {
      const vistral_widget_testing::Rgba t = r.at(x, y);
      // Bytes promote to int before the subtraction, so a negative difference is handled by abs.
      // Alpha takes no part in the match.
      if (std::abs(t[0] - want[0]) <= tolerance && std::abs(t[1] - want[1]) <= tolerance &&
          std::abs(t[2] - want[2]) <= tolerance)
        return true;
    }
  }
  return false;
}

}  // namespace rag_sidebar_testing
