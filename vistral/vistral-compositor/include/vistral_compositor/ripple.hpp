#pragma once
// Press ripples: a left press on a node with a ripple starts a splash that grows from the press
// point into a disc covering the node while it fades.
#include <cstdint>
#include <span>
#include <vector>

#include "vistral_compositor/anim.hpp"
#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_raster {
class Scene;
}  // namespace vistral_raster

namespace vistral_compositor::ripple {

using anim::Duration;
using anim::Instant;

struct Splash {
  Instant start{};
  Duration duration{0};
  anim::Easing easing = &anim::ease_out_cubic;
  std::uint64_t key = 0;  // the ripple key of the node it is drawn in
  Color colour;
  float x = 0.0F;  // the press point, relative to the node's rectangle origin
  float y = 0.0F;

  // min(elapsed / duration, 1) in 32-bit seconds; 1 for a zero duration.
  float raw(Instant now) const;
  bool done(Instant now) const;
};

struct RippleRegistry {
  std::vector<Splash> splashes;  // in the order they were started

  static RippleRegistry make() { return RippleRegistry{}; }
  // Starts a splash now (eased with `ease_out_cubic`).
  void trigger(std::uint64_t key, float x, float y, Color colour, Duration duration, Instant now);
};

// Draws one frame of the splashes over the scene, after dropping the finished ones (the others
// keep their order). Each is drawn inside the first node whose ripple key is its own: a disc
// from its point whose radius grows (eased) toward the farthest corner while its alpha falls
// with the linear progress, clipped to the node's rounded rectangle. A splash whose node is
// missing, has no rectangle or an empty one draws nothing. True while a splash is alive,
// drawn or not: the caller keeps requesting frames until then.
bool paint_splashes(RippleRegistry& registry, vistral_raster::Scene& scene,
                    std::span<const MountedNode> nodes,
                    const vistral_layout::ComputedLayout& layout, Instant now);

}  // namespace vistral_compositor::ripple
