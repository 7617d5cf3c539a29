#pragma once
// The runtime's event-loop helpers: warning and timing lines, the diagnostics switches the
// frames read, the watchdog's entry points (every call of the application's update, view and
// view_overlay goes through them), the redraw, and the rule that decides which tree takes the
// pointer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/render/hit.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_text/typesetter.hpp"
#include "vistral_ui/app.hpp"
#include "vistral_ui/handle.hpp"
#include "vistral_ui/perf.hpp"

namespace vistral_ui {
struct RuntimeState;
struct RenderCache;
struct OverlayCache;
namespace platform {
class Window;
}
}  // namespace vistral_ui

namespace vistral_ui::eventloop {

// One warning line through the toolkit's warning writer.
void aviso_error(std::string_view line);

// "[vistral-timing] <label> epoch_ms=<ms since the Unix epoch>" while VISTRAL_TIMING is set (to
// anything; read at every mark).
void timing_hito(std::string_view label);
// The mark "primer-present", the first time it is called in the process and never again.
void timing_primer_present();
// VISTRAL_FRAME_CALLBACK (perf::notificar_present).
bool notificar_present_activo();
// Tells the window system a frame is about to be presented, while that switch is on.
void notificar_present(platform::Window& window);

// The switches and counters the frames read (perf.hpp has them all).
using perf::modo_vsync_activo;
using perf::OCLUIDOS;
using perf::OMITIDOS;
using perf::PARCIALES;
using perf::PIXELES_PARCIALES;
using perf::over_debug;
using perf::over_fullframe;
using perf::over_nocache;
using perf::over_off;
using perf::RETENIDOS;
using perf::skip_habilitado;

// Draws one frame of the primary window: the fast path when nothing changed, else the full path.
void handle_redraw(RuntimeState& state, const HandleCore& handle);

// What could not be laid out for a frame, from the application's own views (a tree nested
// deeper than the layout takes): the main tree, the overlay tree, a memoised subtree, or the
// first pass of the size-dependent builders. Such a frame is not drawn: the window keeps its
// last picture and the program goes on.
enum class FalloCuadro : std::uint8_t { Layout, LayoutOverlay, LayoutMemo, LayoutBuilder };
// One warning line the first time each kind fails in the process, never again for that kind.
void aviso_fallo_cuadro(FalloCuadro kind, const vistral_layout::LayoutError& error);

namespace vigia {
// The application's update, view and view_overlay. Every call of them goes through here.
AnyState aplicar_update(const AppTable& app, AnyState state, vistral_compositor::AnyMsg message,
                        const HandleCore& handle,
                        std::source_location place = std::source_location::current());
vistral_compositor::ViewNode aplicar_view(const AppTable& app, const AnyState& state);
std::optional<vistral_compositor::ViewNode> aplicar_view_overlay(const AppTable& app,
                                                                 const AnyState& state);
}  // namespace vigia

namespace input {

// A selectable text laid out at `width` as painting lays it out.
vistral_text::Layout build_selectable_layout(vistral_text::Typesetter& typesetter,
                                             const vistral_compositor::TextSpec& text, float width);

// Replaces the render cache by one built on the spot from the current state (mount and layout,
// no painting), so input between an update and the next frame hits what the state shows. When
// the views cannot be laid out (see FalloCuadro) no cache is left.
void build_hit_cache(RuntimeState& state);

// The application's main view with every size-dependent builder expanded for a window of
// width × height (the view is asked twice when it has builders). The error of the first layout
// pass when the view cannot be laid out.
std::expected<vistral_compositor::ViewNode, vistral_layout::LayoutError> resolve_layout_builders(
    const AppTable& app, const AnyState& state, float width, float height, vistral_text::Typesetter& typesetter);

// Which tree takes the pointer at a point. While an overlay exists it takes the pointer only
// where one of its nodes containing the point takes pointer input; elsewhere the point falls
// through to the main tree (a toast or a meter does not make the window deaf, a scrim that
// takes clicks blocks what is below it).
bool overlay_takes_pointer(std::span<const vistral_compositor::MountedNode> overlay,
                           const vistral_layout::ComputedLayout& layout, float x, float y);

struct PointerTree {
  std::span<const vistral_compositor::MountedNode> nodes;
  const vistral_layout::ComputedLayout* layout = nullptr;
  bool overlay = false;
  const vistral_compositor::render::hit::HitTable* hits = nullptr;  // of nodes and layout
};
// The tree of the render cache that pointer queries at (x, y) use.
PointerTree pointer_tree(const RenderCache& cache, float x, float y);
// The point-query tables of a render cache's trees (kept with the cache).
const vistral_compositor::render::hit::HitTable& main_hits(const RenderCache& cache);
const vistral_compositor::render::hit::HitTable& overlay_hits(const OverlayCache& overlay);

}  // namespace input

}  // namespace vistral_ui::eventloop
