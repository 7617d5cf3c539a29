/*
 * Runs the splashes, circles that grow and fade over the node carrying their key. A splash is
 * appended with its start instant, and its look is then computed afresh from the instant of the
 * frame being painted. Painting first drops the finished splashes, then looks up each remaining
 * one's node in the current frame and clips the circle to that node's rounded rectangle. The
 * result tells the caller whether splashes remain.
 */
#include "vistral_compositor/ripple.hpp"

#include <algorithm>
#include <cmath>

#include "anim_tiempo.hpp"
#include "vistral_compositor/render/geometria.hpp"
#include "vistral_raster/scene.hpp"

namespace vistral_compositor::ripple {

namespace vr = vistral_raster;

float Splash::raw(Instant now) const {
  const Duration d = anim::tiempo::length(duration);
  // A zero length counts as complete, so nothing is divided by zero. Otherwise 100 ms into 400 ms
  // gives 0.25, capped at 1.
  if (d == Duration::zero()) return 1.0F;
  return std::fmin(anim::tiempo::seconds(anim::tiempo::elapsed(start, now)) / anim::tiempo::seconds(d), 1.0F);
}

bool Splash::done(Instant now) const { return anim::tiempo::done(start, duration, now); }

void RippleRegistry::trigger(std::uint64_t key, float x, float y, Color colour, Duration duration,
                             Instant now) {
  splashes.push_back(Splash{now, duration, &anim::ease_out_cubic, key, colour, x, y});
}

bool paint_splashes(RippleRegistry& registry, vr::Scene& scene, std::span<const MountedNode> nodes,
                    const vistral_layout::ComputedLayout& layout, Instant now) {
  std::erase_if(registry.splashes, [&](const Splash& s) { return s.done(now); });

  for (const Splash& s : registry.splashes) {
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const MountedNode& n) {
      return n.has_rare() && n.rare().ripple && n.rare().ripple->key == s.key;
    });
    if (node == nodes.end()) continue;
    const std::optional<vistral_layout::Rect> r = layout.get(node->layout_id);
    // Written as negated comparisons so that a NaN size is skipped too.
    if (!r || !(r->width > 0.0F) || !(r->height > 0.0F)) continue;

    const float raw = s.raw(now);
    const float eased = anim::tiempo::or_default(s.easing)(raw);
    const double cx = static_cast<double>(r->x + s.x);
    const double cy = static_cast<double>(r->y + s.y);
    const double x0 = r->x;
    const double y0 = r->y;
    const double x1 = x0 + static_cast<double>(r->width);
    const double y1 = y0 + static_cast<double>(r->height);
    // The distance to the farthest corner is the radius that covers the whole rectangle. From a
    // corner of a 30 × 40 node it is 50.
    const double reach = std::max({std::hypot(cx - x0, cy - y0), std::hypot(cx - x1, cy - y0),
                                   std::hypot(cx - x0, cy - y1), std::hypot(cx - x1, cy - y1)});
    const double radius = static_cast<double>(eased) * reach;
    if (!(radius > 0.0)) continue;
    Color colour = s.colour;
    // The fade follows linear time while the radius follows the easing: at half time the alpha is
    // halved, but an ease-out cubic radius is already at 0.875 of its reach.
    colour.a *= 1.0F - raw;
    if (!(colour.a > 0.0F)) continue;

    scene.push_layer(vr::BlendMode{}, 1.0F, Affine::identity(),
                     render::geometria::node_rrect(x0, y0, x1, y1, node->radius,
                                                   node->rare().corner_radii, 0.0));
    scene.fill(vr::FillRule::NonZero, Affine::identity(), colour, std::nullopt,
               vr::Circle{{cx, cy}, radius});
    scene.pop_layer();
  }
  // A splash whose node is absent or has no area still counts here until its duration has passed.
  return !registry.splashes.empty();
}

}  // namespace vistral_compositor::ripple
