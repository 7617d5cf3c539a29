// Pinch and rotation of the primary window, against the last drawn frame.
#include "vistral_ui/gestos.hpp"

#include <cmath>
#include <utility>

#include "vistral_compositor/render/hit.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

namespace vc = vistral_compositor;
namespace hit = vc::render::hit;
using platform::ev::GesturePhase;

namespace {

// The hit test runs on the tree that pointer_tree picks, so an overlay that takes the pointer
// hides the main tree's handlers. The position returned is relative to the node's rectangle, or
// 0,0 when the layout has none for it.
std::optional<GestureHit> gesture_hit(const RenderCache& cache, float x, float y, hit::Pred pred) {
  const auto tree = eventloop::input::pointer_tree(cache, x, y);
  const auto i = hit::hit_test_pred(*tree.hits, tree.nodes, *tree.layout, x, y, pred);
  if (!i) return std::nullopt;
  const vc::MountedNode& node = tree.nodes[*i];
  const auto rect = tree.layout->get(node.layout_id);
  const auto& handler = pred == hit::Pred::Scale ? node.rare().on_scale : node.rare().on_rotate;
  return GestureHit{handler, rect ? x - rect->x : 0.0F, rect ? y - rect->y : 0.0F};
}

bool moving(GesturePhase phase) { return phase == GesturePhase::Moved; }

// The target is looked up afresh for each event at the current cursor position; no target is kept
// from the gesture's start. Without a drawn frame the event is dropped.
void deliver(Runtime& runtime, hit::Pred pred, std::uint8_t phase, float value) {
  if (!runtime.window_state || !runtime.window_state->render_cache) return;
  const RuntimeState& st = *runtime.window_state;
  const auto target = gesture_hit(*st.render_cache, static_cast<float>(st.cursor_x), static_cast<float>(st.cursor_y), pred);
  if (!target || !target->handler) return;
  if (auto message = (*target->handler)(phase, value, target->x, target->y)) runtime.dispatch_model(std::move(*message));
}

}  // namespace

std::optional<GestureHit> scale_hit_from_cache(const RenderCache& cache, float x, float y) {
  return gesture_hit(cache, x, y, hit::Pred::Scale);
}

std::optional<GestureHit> rotate_hit_from_cache(const RenderCache& cache, float x, float y) {
  return gesture_hit(cache, x, y, hit::Pred::Rotate);
}

// Handlers receive a cancelled gesture as an ordinary end.
std::uint8_t gesture_phase(GesturePhase phase) {
  switch (phase) {
    case GesturePhase::Started: return 0;
    case GesturePhase::Moved: return 1;
    case GesturePhase::Ended:
    case GesturePhase::Cancelled: return 2;
  }
  return 2;
}

// The factor is relative to 1: a delta of 0.05 gives 1.05 and -0.1 gives 0.9. Start, end and
// non-finite deltas give the neutral 1.
float pinch_factor(GesturePhase phase, double delta) {
  if (!moving(phase) || !std::isfinite(delta)) return 1.0F;
  return static_cast<float>(1.0 + delta);
}

// Degrees become radians, so 90 gives about 1.5708. Start, end and non-finite angles give 0, no
// turn.
float rotation_angle(GesturePhase phase, float degrees) {
  if (!moving(phase) || !std::isfinite(degrees)) return 0.0F;
  return degrees * 0.017453292F;
}

void handle_pinch(Runtime& runtime, const platform::ev::Pinch& pinch) {
  deliver(runtime, hit::Pred::Scale, gesture_phase(pinch.phase), pinch_factor(pinch.phase, pinch.delta));
}

void handle_rotation(Runtime& runtime, const platform::ev::Rotation& rotation) {
  deliver(runtime, hit::Pred::Rotate, gesture_phase(rotation.phase), rotation_angle(rotation.phase, rotation.delta));
}

}  // namespace vistral_ui
