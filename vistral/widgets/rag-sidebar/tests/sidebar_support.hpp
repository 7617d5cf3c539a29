#pragma once
// What the side panel's view tests share: a message type that carries either a panel message or
// a caller's own message, the identity mapper into it, a palette of distinct colours, icons that
// show what the panel handed them, and pixel helpers.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <variant>

#include "vistral_compositor/view.hpp"
#include "vistral_icons/icon.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_rag_sidebar/palette.hpp"
#include "vistral_widget_rag_sidebar/state.hpp"
#include "vistral_widget_rag_sidebar/unified.hpp"
#include "vistral_widget_testing/msg.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace rag_sidebar_testing {

using vistral_compositor::Color;
using vistral_widget_rag_sidebar::state::RagSidebarMsg;

// A panel message as the caller receives it, or one of the caller's own messages.
using TMsg = std::variant<RagSidebarMsg, vistral_widget_testing::Msg>;
std::ostream& operator<<(std::ostream& os, const TMsg& m);

// What the panel description's mapper makes of a panel message: the message itself, boxed.
TMsg to_tmsg(const RagSidebarMsg& m);
vistral_widget_rag_sidebar::unified::RagMapper<TMsg> mapper();
TMsg own(const char* tag, double number = 0.0);

Color rgb8(int r, int g, int b);
// The colour as the renderer writes it (premultiplied bytes).
vistral_widget_testing::Rgba rgba(const Color& c);

// Every colour different, so a probe tells which one it sees.
vistral_widget_rag_sidebar::RagSidebarPalette palette();

// An icon that shows what the panel gave its builder: the colour as its background, the size as
// its accessible name.
vistral_widget_rag_sidebar::unified::DockRailIcon probe_icon();
// A built-in icon in a square box of the size asked for.
vistral_widget_rag_sidebar::unified::DockRailIcon real_icon(vistral_icons::Icon icon);

// Whether two scenes render to the same texels.
bool same_picture(const vistral_raster::Scene& a, const vistral_raster::Scene& b, std::uint32_t w, std::uint32_t h);
// Whether some texel of the box has roughly the colour.
bool has_colour(const vistral_widget_testing::SmallRaster& r, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                std::uint32_t y1, const Color& c, int tolerance = 10);

}  // namespace rag_sidebar_testing
