/*
 * Makes a keyed node glide from its previous layout rectangle to its new one. Each reconcile
 * compares the rectangle from the finished layout with the one remembered for the key, starts a
 * transition when they differ, and writes a transform that shrinks to the identity as time passes.
 * Layout itself is not touched, only the node's transform.
 */
#include "vistral_compositor/hero.hpp"

#include <cmath>
#include <optional>

#include "anim_tiempo.hpp"

namespace vistral_compositor::hero {

// Scale and centre offset that lay the new rectangle over the old one, with the scale taken about
// the node's centre. From 50×50 at (200, 0) to 100×50 at (0, 0): sx = 0.5, sy = 1, and the x
// offset is 225 − 50 = 175.
Affine back_transform(const vistral_layout::Rect& now, const vistral_layout::Rect& old) {
  // The floor avoids a division by zero for a node with no width or height.
  const double sx = static_cast<double>(old.width) / std::fmax(static_cast<double>(now.width), 1e-6);
  const double sy = static_cast<double>(old.height) / std::fmax(static_cast<double>(now.height), 1e-6);
  const float old_cx = old.x + 0.5F * old.width;
  const float old_cy = old.y + 0.5F * old.height;
  const float now_cx = now.x + 0.5F * now.width;
  const float now_cy = now.y + 0.5F * now.height;
  return {sx,
          0.0,
          0.0,
          sy,
          static_cast<double>(old_cx) - static_cast<double>(now_cx),
          static_cast<double>(old_cy) - static_cast<double>(now_cy)};
}

namespace {

// elapsed / duration in 32-bit seconds, at most 1; a zero duration is over at once.
float progress(const HeroTransition& t, Instant now) {
  const Duration d = anim::tiempo::length(t.duration);
  if (d == Duration::zero()) return 1.0F;
  const float e = anim::tiempo::seconds(anim::tiempo::elapsed(t.start, now));
  return std::fmin(e / std::fmax(anim::tiempo::seconds(d), 1e-6F), 1.0F);
}

}  // namespace

bool HeroRegistry::reconcile(std::span<MountedNode> nodes,
                             const vistral_layout::ComputedLayout& layout, Instant now) {
  ++frame_;
  std::size_t seen = 0;  // distinct keys
  bool running = false;

  for (MountedNode& n : nodes) {
    if (!n.has_rare()) continue;
    const std::optional<HeroSpec>& plan = n.rare().hero;
    if (!plan) continue;
    // A node without a rectangle is not stamped, so its key is forgotten below and starts afresh
    // later.
    const std::optional<vistral_layout::Rect> r = layout.get(n.layout_id);
    if (!r) continue;
    const std::uint64_t k = plan->key;

    auto [last, fresh] = last_rects.try_emplace(k);
    auto t = transitions.find(k);
    // A first sighting has nothing to move from. A change during a transition starts no new one:
    // from and the clock stay, and the transform is recomputed against the latest rectangle.
    if (!fresh && last->second.rect != *r && t == transitions.end()) {
      t = transitions.emplace(k, HeroTransition{last->second.rect, plan->easing, now, plan->duration}).first;
    }
    if (t != transitions.end()) {
      const float p = progress(t->second, now);
      if (p >= 1.0F) {
        transitions.erase(t);
        n.transform.reset();
      } else {
        const Affine b = back_transform(*r, t->second.from);
        const double e = anim::tiempo::or_default(t->second.easing)(p);
        // Blends from b at e = 0 to the identity at e = 1: with b.a = 0.5 and b.e = 175, e = 0.5
        // gives 0.75 and 87.5.
        n.transform = Affine{b.a + (1.0 - b.a) * e, b.b - b.b * e, b.c - b.c * e,
                             b.d + (1.0 - b.d) * e, b.e - b.e * e, b.f - b.f * e};
        running = true;
      }
    }

    // Stored only now, because the transition above starts from the rectangle of the frame before.
    last->second.rect = *r;
    if (last->second.frame != frame_) {
      last->second.frame = frame_;
      ++seen;
    }
  }

  // Forget every key this frame did not show (counted as distinct keys: two nodes sharing a
  // key must not hide a third key's absence).
  if (seen != last_rects.size()) {
    std::erase_if(last_rects, [&](const auto& kv) { return kv.second.frame != frame_; });
    // Must follow the pruning of last_rects, which decides which transitions survive.
    std::erase_if(transitions, [&](const auto& kv) { return !last_rects.contains(kv.first); });
  }
  return running;
}

}  // namespace vistral_compositor::hero
