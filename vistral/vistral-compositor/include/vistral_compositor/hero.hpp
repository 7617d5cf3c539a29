#pragma once
// Shared-element transitions: a mounted node with a hero key that is laid out at another
// rectangle than in the frame before (moved by the view, or another view now showing an element
// with the same key) is drawn at the old rectangle and glides to the new one.
#include <cstdint>
#include <span>
#include <unordered_map>

#include "vistral_compositor/anim.hpp"
#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_compositor::hero {

using anim::Duration;
using anim::Instant;

struct HeroTransition {
  vistral_layout::Rect from;  // where the node was
  anim::Easing easing = &anim::ease_out_cubic;
  Instant start{};
  Duration duration{0};
};

struct HeroRegistry {
  struct LastRect {
    vistral_layout::Rect rect;
    std::uint64_t frame = 0;  // the registry's bookkeeping: the last frame that saw the key
  };
  std::unordered_map<std::uint64_t, LastRect> last_rects;  // by hero key, the latest frame's
  std::unordered_map<std::uint64_t, HeroTransition> transitions;

  static HeroRegistry make() { return HeroRegistry{}; }

  // Once per frame after layout and the enter/exit reconcile. A hero node whose rectangle
  // changed since the frame before starts a transition (a running one is not restarted: it
  // follows the node to wherever it is now); while one runs, the node's transform is replaced
  // by the one that draws it between the old rectangle and the new; on its last frame the node
  // has no transform. A key the frame does not show is forgotten, so it must be shown in two
  // frames in a row to animate. True while a transition runs.
  bool reconcile(std::span<MountedNode> nodes, const vistral_layout::ComputedLayout& layout,
                 Instant now);

 private:
  std::uint64_t frame_ = 0;
};

// The matrix that, applied about the new rectangle's centre (as painting applies a node's
// transform), draws it with the old rectangle's size and position. A new side of 0 or less
// counts as 1e-6.
Affine back_transform(const vistral_layout::Rect& now, const vistral_layout::Rect& old);

}  // namespace vistral_compositor::hero
