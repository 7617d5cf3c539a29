#pragma once
// The runtime: the event loop's handler object and everything the primary window keeps between
// frames. Compiled once; the application is reached through its table (app.hpp).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "vistral_compositor/anim_registry.hpp"
#include "vistral_compositor/hero.hpp"
#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/render/cache.hpp"
#include "vistral_compositor/render/hit.hpp"
#include "vistral_compositor/render/memo.hpp"
#include "vistral_compositor/render/retenido.hpp"
#include "vistral_compositor/ripple.hpp"
#include "vistral_compositor/sugerencia.hpp"
#include "vistral_entrada/entrada.hpp"
#include "vistral_hal/compositors.hpp"
#include "vistral_hal/hal.hpp"
#include "vistral_hal/surface.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/renderer.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_text/engine.hpp"
#include "vistral_text/typesetter.hpp"
#include "vistral_ui/a11y.hpp"
#include "vistral_ui/app.hpp"
#include "vistral_ui/clock.hpp"
#include "vistral_ui/handle.hpp"
#include "vistral_ui/platform.hpp"

namespace vistral_ui {

// ---- Pointer gestures (set by the pointer input, read by the redraw and the before-wait pass) ----

// How a drag reports to its node's handler.
struct DragHandlerKind {
  struct Plain {
    vistral_compositor::Callback<vistral_compositor::DragSig> handler;
  };
  struct WithOrigin {  // gets the press offset inside the node with every call
    float offset_x = 0.0F;
    float offset_y = 0.0F;
    vistral_compositor::Callback<vistral_compositor::Drag2Sig> handler;
  };
  struct WithVelocity {  // gets the release velocity at the end
    vistral_compositor::Callback<vistral_compositor::Drag2Sig> handler;
  };
  std::variant<Plain, WithOrigin, WithVelocity> kind;
};

struct DragSample {
  Instant at{};
  double dx = 0.0;
  double dy = 0.0;
};

struct DragState {
  static constexpr std::size_t kMaxSamples = 8;
  std::optional<std::uint64_t> payload;  // a drag with a payload looks for drop targets
  std::vector<DragSample> samples;       // at most kMaxSamples, of a drag with velocity
  DragHandlerKind handler;
  double last_x = 0.0;  // the pointer at the last movement delivered
  double last_y = 0.0;
};

// A double-tap or long-press target: a message cloned from the node, or its positional handler
// with the press's local position and the node's size.
struct GestureResolved {
  struct Positional {
    vistral_compositor::Callback<vistral_compositor::PointSig> handler;
    float x = 0.0F;
    float y = 0.0F;
    float width = 0.0F;
    float height = 0.0F;
  };
  std::variant<vistral_compositor::AnyMsg, Positional> target;

  // The message the gesture yields when it fires.
  std::optional<vistral_compositor::AnyMsg> fire() const;
};

struct PendingLongPress {
  GestureResolved gesture;
  Instant deadline{};  // the press + 500 ms
  double x = 0.0;      // the press
  double y = 0.0;
};

// A click held back until the release or a deadline.
struct PendingTap {
  vistral_compositor::AnyMsg message;
  std::optional<Instant> deadline;
  double x = 0.0;  // the press
  double y = 0.0;
  bool released = false;
};

struct LastTap {
  Instant at{};
  double x = 0.0;
  double y = 0.0;
};

struct TextSelection {
  vistral_text::engine::Cursor anchor;
  vistral_text::engine::Cursor focus;
  std::uint64_t key = 0;  // the node's selectable key
  bool dragging = false;
};

struct KeyRepeat {
  Instant deadline{};       // of the next repeat
  platform::KeyInput held;  // the key as the platform reported it
};

// ---- What the last drawn frame leaves for input ----

// A cache's trees never change once it is made (a new frame makes a new cache), so each keeps
// the point-query table of its nodes, built by the pointer queries once they repeat.
struct OverlayCache {
  std::optional<std::size_t> hover_target;
  vistral_compositor::Mounted mounted;
  vistral_layout::ComputedLayout layout;
  vistral_compositor::render::hit::HitTable hits;
};

struct RenderCache {
  std::optional<std::size_t> drop_target;  // in the main tree
  std::optional<OverlayCache> overlay;
  vistral_compositor::Mounted main;
  vistral_layout::ComputedLayout main_layout;
  vistral_compositor::render::hit::HitTable main_hits;
};

struct FrameFingerprint {
  std::uint64_t hash = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameFingerprint&) const = default;
};

// GPU passes of the last full frame: 0 none, 1 some, 2 not known (before the first full frame,
// after an on-the-spot render-cache rebuild, after a GPU-stack rebuild).
enum class GpuPasses : std::uint8_t { No = 0, Yes = 1, Undetermined = 2 };

// The over layer's texture, kept between frames while the over layer keeps its size.
struct OverTexture {
  std::shared_ptr<vistral_hal::gpu::Texture> texture;
  vistral_hal::gpu::TextureView view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Everything the primary window keeps between frames. The resource fields come first and are
// released in declaration order (see the destructor), then the plain bookkeeping.
struct RuntimeState {
  RuntimeState() = default;
  RuntimeState(const RuntimeState&) = delete;
  RuntimeState& operator=(const RuntimeState&) = delete;
  ~RuntimeState();

  // ---- Resources, in release order ----
  std::shared_ptr<platform::Window> window;
  vistral_hal::Hal hal;
  std::optional<vistral_hal::WindowSurface> surface;
  std::optional<vistral_raster::Renderer> renderer;
  vistral_raster::Scene scene;  // of the last full frame, re-rasterised by the fast path
  // The scene before it, while a full frame compares the two to draw only what changed.
  vistral_raster::Scene previous_scene;
  // The frame target that holds the picture of `scene` and nothing else (no GPU pass drew over
  // it): the next full frame may draw onto it only where its scene differs.
  std::weak_ptr<vistral_hal::gpu::Texture> kept_target;
  std::optional<vistral_hal::OverlayCompositor> overlay_compositor;
  std::vector<float> previous_path_coords;
  std::optional<vistral_hal::BlurCompositor> blur_compositor;
  std::optional<vistral_hal::ColorFilterCompositor> color_filter_compositor;
  // The over layer's texture and the fingerprint of the over scene it holds (none after a new
  // texture or a failed raster).
  std::optional<OverTexture> over_texture;
  std::optional<std::uint64_t> over_fingerprint;
  // The over-layer trace's memory of the previous over scene's per-stream fingerprints (the
  // previous path coordinates are `previous_path_coords`).
  std::vector<std::pair<std::string_view, std::uint64_t>> previous_stream_hashes;
  std::optional<AnyState> model;  // absent only while update runs
  std::optional<vistral_text::Typesetter> typesetter;
  vistral_layout::LayoutTree main_tree;
  vistral_layout::LayoutTree overlay_tree;
  std::optional<vistral_compositor::render::retenido::RetainedLayout> retained;
  vistral_compositor::render::memo::MemoRegistry memos;
  std::optional<RenderCache> render_cache;
  std::optional<vistral_compositor::Mounted> recycled;
  std::optional<vistral_layout::ComputedLayout> spare_layout;
  std::optional<DragState> drag;
  std::optional<TextSelection> selection;
  vistral_compositor::anim::AnimRegistry anims;
  vistral_compositor::anim::SizeAnimRegistry size_anims;
  vistral_compositor::hero::HeroRegistry heroes;
  std::unique_ptr<a11y::Adapter> a11y_adapter;
  vistral_compositor::ripple::RippleRegistry ripples;
  vistral_compositor::render::cache::RepaintCache repaint_cache;
  std::optional<vistral_compositor::sugerencia::DetectorBoundaries> boundary_detector;
  std::optional<PendingLongPress> pending_long_press;
  std::optional<PendingTap> pending_tap;
  std::optional<KeyRepeat> key_repeat;

  // ---- Bookkeeping ----
  bool repeat_latch = false;
  bool platform_repeats = false;
  // Input.
  vistral_entrada::Modifiers modifiers;
  double cursor_x = 0.0;
  double cursor_y = 0.0;
  std::optional<std::uint64_t> focus;
  std::optional<std::size_t> hovered;
  // The hovered node's pointer-leave message, taken when the pointer entered it: the tree is
  // rebuilt by every update, so the index alone may name another node by the time it is left.
  std::optional<vistral_compositor::AnyMsg> hovered_leave;
  std::optional<LastTap> last_tap;
  std::optional<std::pair<float, float>> pending_wheel;  // summed while no render cache exists
  // Frames.
  std::optional<FrameFingerprint> fingerprint;
  std::uint32_t last_full_width = 0;
  std::uint32_t last_full_height = 0;
  bool animation_running = false;
  bool ripple_alive = false;
  bool overlay_present = false;
  GpuPasses gpu_passes = GpuPasses::Undetermined;
  std::uint32_t acquire_failures = 0;
  bool device_lost = false;
  // Reused by every full frame.
  std::vector<vistral_compositor::render::memo::MemoBuilder> memo_scratch;

  // What the state runs with (set at resume).
  const AppTable* app = nullptr;
  std::shared_ptr<const Clock> clock;

  // Drops the render cache, keeping its main tree for the next mount to recycle and its layout
  // table as the next layout's storage.
  void invalidar_render();
  // The application state; stops the program ("model") when it is absent.
  AnyState& model_ref();
  const AnyState& model_ref() const;
  vistral_text::Typesetter& text() { return *typesetter; }
};

// ---- Pointer ----

// Whether a press at (x, y) now completes a double tap with the last tap (400 ms, 16 px).
bool double_tap_qualifies(const std::optional<LastTap>& last, Instant now, double x, double y);
// The release velocity of a drag in pixels per second, over the samples of the last 100 ms.
std::pair<float, float> compute_drag_velocity(const std::vector<DragSample>& samples, Instant now);

// ---- Keys ----

// The platform's key as the toolkit's.
vistral_entrada::Tecla tecla_de_ventana(const platform::KeyInput& key);
// Whether the key is a character whose first character is c (ASCII letters without case).
bool key_is_char(const vistral_entrada::Tecla& key, char32_t c);
// The key probe line, while VISTRAL_DEBUG_KEY is on.
void depurar_tecla(const platform::KeyInput& key, const vistral_entrada::Modifiers& modifiers);
// Puts the text on the system clipboard; failures are ignored.
void copy_to_clipboard(std::string_view text);
// VORDA_CLICK_DIAG, read once.
bool click_diag_enabled();

// A window opened by the application besides the primary one.
struct SecondaryState {
  std::uint64_t id = 0;  // the application's id for the window
  std::shared_ptr<platform::Window> window;
  std::optional<vistral_hal::WindowSurface> surface;
  std::unique_ptr<vistral_text::Typesetter> typesetter;
  std::unique_ptr<vistral_layout::LayoutTree> tree;
  std::optional<RenderCache> render_cache;
  vistral_raster::Scene scene;
  // Its own input state.
  double cursor_x = 0.0;
  double cursor_y = 0.0;
  std::optional<std::size_t> hovered;
  vistral_entrada::Modifiers modifiers;
  std::optional<DragState> drag;
};

// The event loop's handler object.
class Runtime final : public platform::Handler {
 public:
  Runtime(const AppTable& app, HandleCore handle, std::shared_ptr<const Clock> clock);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void resumed(platform::EventLoop& loop) override;
  void suspended(platform::EventLoop& loop) override;
  void user_event(platform::EventLoop& loop, UserEvent event) override;
  void window_event(platform::EventLoop& loop, platform::WindowId id, platform::WindowEvent event) override;
  void about_to_wait(platform::EventLoop& loop) override;

  // The per-message path: update through the watchdog, the render cache dropped, a redraw
  // requested. Without a window state the message is dropped.
  void dispatch_model(vistral_compositor::AnyMsg message);
  void handle_primary_window_event(platform::EventLoop& loop, platform::WindowEvent event);
  // The primary window's keyboard path: repeat bookkeeping, Tab focus, copying, the application.
  void handle_keyboard_input(const platform::KeyInput& key);
  // A dropped file handed to the application; without a window state it is discarded.
  void aplicar_file_drop(std::filesystem::path path);
  // Draws secondary window `index` from the application's view of it.
  void render_secondary(std::size_t index);
  // A message from a secondary window: applied, then that window and the main one redrawn.
  void dispatch_and_render_secondary(std::size_t index, vistral_compositor::AnyMsg message);
  // Presses and releases at the cursor, and cursor moves.
  void handle_left_press();
  void handle_left_release();
  void handle_right_press();
  void handle_middle_press();
  void handle_cursor_moved(double x, double y);
  // After a lost device: a new GPU stack for the primary window and new surfaces for the
  // secondary ones. A failure leaves the device-lost flag set and asks for the next frame,
  // which tries again.
  void rebuild_gpu_after_device_loss();
  // A wheel movement in lines (dy > 0 scrolls down in the classic direction) at the cursor.
  static void process_wheel(RuntimeState& state, const HandleCore& handle, float dx, float dy);

  const AppTable& app() const { return *app_; }
  const Clock& clock() const { return *clock_; }

  // The runtime's own handle: event-loop kind, no quit flag.
  HandleCore handle;
  std::unique_ptr<RuntimeState> window_state;
  std::vector<SecondaryState> secondary_windows;  // in opening order
  std::optional<AnyState> parked;
  std::optional<std::uint64_t> primary_touch;

 private:
  void open_window(platform::EventLoop& loop, UserEvent::OpenWindow&& request);
  // A focus loss ends the drag in progress: phase 1 with no movement.
  void end_drag_on_focus_loss();
  void handle_wheel(RuntimeState& state, const platform::ev::MouseWheel& wheel);
  void handle_other_press(bool right);
  // A secondary window's events (Runtime::secondary_windows[index]).
  void handle_secondary_event(std::size_t index, platform::WindowEvent event);
  // Applies a message through the watchdog and stores the state, without invalidating.
  void apply_and_store(std::optional<vistral_compositor::AnyMsg> message);

  const AppTable* app_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace vistral_ui
