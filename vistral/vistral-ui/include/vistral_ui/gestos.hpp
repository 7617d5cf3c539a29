#pragma once
// Pinch and rotation gestures of the primary window: the node under the pointer that takes
// them, the factor and angle its handler gets, and the handling of the platform's events.
#include <cstdint>
#include <optional>

#include "vistral_compositor/view.hpp"
#include "vistral_ui/platform.hpp"

namespace vistral_ui {

class Runtime;
struct RenderCache;

// A gesture handler found under the pointer, with the point relative to its node.
struct GestureHit {
  vistral_compositor::Callback<vistral_compositor::GestureSig> handler;
  float x = 0.0F;
  float y = 0.0F;
};

// The topmost node with a scale (rotate) handler at (x, y), in the tree that takes the pointer
// there.
std::optional<GestureHit> scale_hit_from_cache(const RenderCache& cache, float x, float y);
std::optional<GestureHit> rotate_hit_from_cache(const RenderCache& cache, float x, float y);

// The handlers' phase: 0 started, 1 changed, 2 ended (cancelled ones end too).
std::uint8_t gesture_phase(platform::ev::GesturePhase phase);
// The scale factor of a pinch: 1 + delta while it moves (1 for a delta that is not finite),
// 1 when it starts or ends.
float pinch_factor(platform::ev::GesturePhase phase, double delta);
// The angle in radians of a rotation by `degrees`: 0 when it starts or ends, or for a delta that
// is not finite.
float rotation_angle(platform::ev::GesturePhase phase, float degrees);

// The handler under the cursor gets the gesture and its message is dispatched. Without a render
// cache (after an update, before the next frame) the event is lost: a gesture comes as a stream
// of small steps, and one step is not worth a rebuild.
void handle_pinch(Runtime& runtime, const platform::ev::Pinch& pinch);
void handle_rotation(Runtime& runtime, const platform::ev::Rotation& rotation);

}  // namespace vistral_ui
