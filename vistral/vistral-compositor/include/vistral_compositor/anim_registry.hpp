#pragma once
// Memory across frames for views that carry an animation key. The application rebuilds its whole
// description after every change, so nothing in a view knows how it looked before; these
// registries, kept by the runtime per window, do:
//   - `AnimRegistry` animates the look (transform, opacity, corner radius, background) of keyed
//     mounted nodes: first appearances enter, changes glide from where the node is, removed
//     exit-flagged nodes leave a fading ghost recorded from their last painted frame, and a
//     changed content key crossfades the old content into the new;
//   - `SizeAnimRegistry` with `reconcile_size_anim` animates fixed widths and heights of keyed
//     views before they are laid out.
// One frame, in order: reconcile_size_anim on the view; mount and lay out; reconcile;
// prepare_underlays; (heroes); paint the tree; for each of live_exit_nodes paint its subtree
// alone and store_live_exit it; replay_ghosts. Every step takes the frame's one instant.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "vistral_compositor/anim.hpp"
#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/view.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/scene.hpp"

namespace vistral_compositor::anim {

// The four paint attributes a keyed node animates, as the mounted node holds them.
struct Look {
  std::optional<Affine> transform;
  std::optional<float> opacity;
  double radius = 0.0;
  std::optional<Color> background;
  bool operator==(const Look&) const = default;
};

// The look a mounted node has, and writing one into it.
Look look_of(const MountedNode& node);
void set_look(MountedNode& node, const Look& look);

// One animation key's animation from one look to another.
struct AnimEntry {
  Look from;
  Look to;
  Instant start{};
  Duration duration{0};
  Easing easing = &ease_out_cubic;
  // The registry's bookkeeping: the last frame that saw the key, and whether a node of that
  // frame keeps a live exit under it (exit flag or content key).
  std::uint64_t frame = 0;
  bool kept = false;

  // `from` moved toward `to` by the eased value at now. A transform or opacity that only one
  // side has moves from or to the identity and full opacity; a background that only `to` has
  // is `to`'s at once.
  Look value(Instant now) const;
  bool done(Instant now) const;
};

// What a node that may leave a ghost looked like in the last painted frame.
struct LiveExit {
  std::optional<Affine> exit_to;
  vistral_raster::Scene recording;  // the node's subtree painted alone, identity transform
  Duration duration{0};
  Easing easing = &ease_out_cubic;
  float centre_x = 0.0F;  // the centre of the node's rectangle
  float centre_y = 0.0F;
  bool underlay = false;
  bool hold = false;
};

// A recording of a node that left (or of content replaced under a content key), fading out.
struct Ghost : LiveExit {
  Instant start{};
  // Ghosts are replayed in the order they became ghosts, so frames are reproducible.
  std::uint64_t order = 0;

  // With `hold`: 1 until done, then 0. Otherwise 1 − the eased value (0 for a zero duration).
  float alpha(Instant now) const;
  // Identity moved toward `exit_to` by the eased value, applied about the centre; absent
  // without `exit_to`.
  std::optional<Affine> xf(Instant now) const;
  bool done(Instant now) const;
};

// A mounted node whose look is recorded after painting, so it can leave a ghost.
struct LiveExitNode {
  std::size_t index = 0;
  std::size_t end = 0;  // one past its subtree
  std::uint64_t key = 0;
  bool operator==(const LiveExitNode&) const = default;
};

struct AnimRegistry {
  std::vector<std::uint64_t> underlay_keys;  // keys whose ghost is an underlay this frame
  std::unordered_map<std::uint64_t, AnimEntry> entries;
  std::unordered_map<std::uint64_t, LiveExit> live_exits;
  std::unordered_map<std::uint64_t, Ghost> ghosts;
  std::unordered_map<std::uint64_t, std::uint64_t> content_keys;  // the content key seen last

  static AnimRegistry make() { return AnimRegistry{}; }

  // Once per frame after mounting and layout: brings every keyed node's entry up to date and
  // writes the look of the moment into the node; forgets keys the frame does not show, turns
  // the live exits of vanished nodes into ghosts, drops ghosts whose node is back or whose time
  // is up. True while an entry runs or a ghost lives.
  bool reconcile(std::span<MountedNode> nodes, Instant now);
  // After reconcile: a content-keyed node whose ghost asks for it gets that ghost, at its
  // opacity of the moment, as its underlay (painted before its own content).
  void prepare_underlays(std::span<MountedNode> nodes, Instant now);
  // The nodes, in pre-order, with an exit flag or a content key.
  std::vector<LiveExitNode> live_exit_nodes(std::span<const MountedNode> nodes) const;
  // Keeps the recording of a node's last painted look under its key, replacing (and
  // releasing) the one before. `attrs` are the node's enter/exit attributes.
  void store_live_exit(std::uint64_t key, vistral_raster::Scene recording, float centre_x,
                       float centre_y, const AnimSpec& attrs);
  // Paints every ghost that is not an underlay over the frame, clipped to the window, each in
  // a layer of its opacity. True when there was any ghost.
  bool replay_ghosts(vistral_raster::Scene& scene, Instant now, std::uint32_t window_width,
                     std::uint32_t window_height) const;

 private:
  void make_ghost(std::uint64_t key, LiveExit&& exit, Instant now);

  std::uint64_t frame_ = 0;
  std::uint64_t next_order_ = 0;
  std::vector<std::uint64_t> present_exits_;  // scratch of reconcile
};

using Size = vistral_layout::flex::Size<float>;

// One size-animation key's animation from one fixed size to another.
struct SizeAnimEntry {
  Size from;
  Size to;
  Easing easing = &ease_out_cubic;
  Instant start{};
  Duration duration{0};
  std::uint64_t frame = 0;  // the registry's bookkeeping: the last frame that saw the key

  Size value(Instant now) const;
  bool done(Instant now) const;
};

struct SizeAnimRegistry {
  std::unordered_map<std::uint64_t, SizeAnimEntry> entries;

  static SizeAnimRegistry make() { return SizeAnimRegistry{}; }
  void clear() { entries.clear(); }
  bool is_animating(std::uint64_t key, Instant now) const;

 private:
  friend bool reconcile_size_anim(ViewNode& root, SizeAnimRegistry& registry, Instant now);
  std::uint64_t frame_ = 0;
};

// Once per frame on the view, before mounting: every view with size attributes whose style
// gives both width and height as fixed lengths has them replaced by its animated size (the
// first appearance of a key shows its size at once; a new target glides from where the size
// is). Keys the view no longer shows are forgotten. True while a size animation runs.
bool reconcile_size_anim(ViewNode& root, SizeAnimRegistry& registry, Instant now);
template <class Msg>
bool reconcile_size_anim(View<Msg>& root, SizeAnimRegistry& registry, Instant now) {
  return reconcile_size_anim(root.node, registry, now);
}

}  // namespace vistral_compositor::anim
