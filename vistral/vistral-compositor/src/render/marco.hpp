#pragma once
// The transform frame of a forward walk over a node range: the current transform with the
// transforms to restore where subtrees end, and the sticky viewports. Painting and the
// over-layer damage box walk with it, so both apply the same sticky shifts and node transforms.
#include <cstddef>
#include <optional>
#include <vector>

#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/render/geometria.hpp"
#include "vistral_compositor/render/pintado.hpp"

namespace vistral_compositor::render::detail {

class TransformFrame {
 public:
  explicit TransformFrame(const Affine& base) : current_(base) {}

  // Restores what subtrees ending at or before node j changed.
  void close_until(std::size_t j) {
    while (!saved_.empty() && saved_.back().end <= j) {
      current_ = saved_.back().transform;
      saved_.pop_back();
    }
    while (!viewports_.empty() && viewports_.back().end <= j) viewports_.pop_back();
  }

  // Enters a node that has a rectangle: its sticky shift, its viewport for sticky descendants,
  // then its own transform, each kept until its subtree ends.
  void enter(const MountedNode& n, const vistral_layout::Rect& r) {
    const ViewRare& rare = n.rare();
    if (rare.sticky) {
      const geometria::Shift s = geometria::sticky_shift(
          *rare.sticky, r,
          viewports_.empty() ? std::nullopt : std::optional(viewports_.back().rect));
      if (s.dx != 0.0F || s.dy != 0.0F) {
        saved_.push_back({n.end, current_});
        current_ = current_ * Affine::translate(s.dx, s.dy);
      }
    }
    if (n.clip_children) viewports_.push_back({n.end, r});
    if (n.transform || rare.translate_fraction) {
      if (auto t = pintado::resolve_node_transform(n.transform, rare.translate_fraction,
                                                   rare.transform_origin, r)) {
        saved_.push_back({n.end, current_});
        current_ = current_ * *t;
      }
    }
  }

  const Affine& current() const { return current_; }
  // How many subtrees have changed the transform so far: a walk that caches facts about
  // current() refreshes them when this or the entered node changes.
  std::size_t depth() const { return saved_.size(); }

 private:
  struct Saved {
    std::size_t end;
    Affine transform;
  };
  struct Viewport {
    std::size_t end;
    vistral_layout::Rect rect;
  };
  Affine current_;
  std::vector<Saved> saved_;
  std::vector<Viewport> viewports_;
};

}  // namespace vistral_compositor::render::detail
