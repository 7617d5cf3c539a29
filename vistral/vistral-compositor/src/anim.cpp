/*
 * Eases keyed nodes from one look to the next and replays content that left as fading ghosts of
 * its recording. Within a frame, reconcile writes the eased looks into the nodes and turns
 * recordings nobody keeps into ghosts; prepare_underlays then hands some ghosts to their nodes and
 * notes their keys, which replay_ghosts skips. The recordings come from store_live_exit, for the
 * nodes that live_exit_nodes lists, and wait in live_exits for a later reconcile. Fixed sizes in a
 * view tree are animated the same way by reconcile_size_anim, with a registry of its own.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "anim_tiempo.hpp"
#include "vistral_compositor/anim_registry.hpp"

namespace vistral_compositor::anim {

namespace vr = vistral_raster;

namespace {

// Exact equality in which a NaN equals a NaN, so a NaN attribute is not a change every frame.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same(const Affine& x, const Affine& y) {
  return same(x.a, y.a) && same(x.b, y.b) && same(x.c, y.c) && same(x.d, y.d) && same(x.e, y.e) &&
         same(x.f, y.f);
}
bool same(const Color& x, const Color& y) {
  return same(x.r, y.r) && same(x.g, y.g) && same(x.b, y.b) && same(x.a, y.a);
}
// Must stay below the float overload: for a built-in type, a template sees just the overloads
// declared before it. Two empty optionals are equal, and testing x first keeps an empty one from
// being dereferenced.
template <class T>
bool same(const std::optional<T>& x, const std::optional<T>& y) {
  return x.has_value() == y.has_value() && (!x || same(*x, *y));
}
bool same(const Look& x, const Look& y) {
  return same(x.radius, y.radius) && same(x.background, y.background) &&
         same(x.opacity, y.opacity) && same(x.transform, y.transform);
}

// Blends the six coefficients separately, so a half turn flattens on the way: a runs from 1 to −1
// and is 0 at v = 0.5. v is not clamped here, so an easing that overshoots 1 goes past q.
Affine lerp(const Affine& p, const Affine& q, double v) {
  return {p.a + (q.a - p.a) * v, p.b + (q.b - p.b) * v, p.c + (q.c - p.c) * v,
          p.d + (q.d - p.d) * v, p.e + (q.e - p.e) * v, p.f + (q.f - p.f) * v};
}

}  // namespace

Look look_of(const MountedNode& node) {
  return {node.transform, node.alpha, node.radius, node.background};
}

void set_look(MountedNode& node, const Look& look) {
  node.transform = look.transform;
  node.alpha = look.opacity;
  node.radius = look.radius;
  node.background = look.background;
}

// ---- AnimEntry ----

Look AnimEntry::value(Instant now) const {
  const float v = tiempo::eased(start, duration, easing, now);
  Look out;
  // A missing transform counts as the identity when the other end has one. With neither, the
  // result stays empty and the node gains no transform.
  if (from.transform) {
    out.transform = lerp(*from.transform, to.transform.value_or(Affine::identity()), v);
  } else if (to.transform) {
    out.transform = lerp(Affine::identity(), *to.transform, v);
  }
  // A missing opacity counts as 1: from 0 to none at v = 0.25 gives 0.25.
  if (from.opacity) {
    out.opacity = *from.opacity + (to.opacity.value_or(1.0F) - *from.opacity) * v;
  } else if (to.opacity) {
    out.opacity = 1.0F + (*to.opacity - 1.0F) * v;
  }
  out.radius = from.radius + (to.radius - from.radius) * v;
  // Colours blend only when both ends have one. A background that appears shows in full at once,
  // and one that goes away is gone from the first frame.
  if (from.background && to.background) {
    const Color& p = *from.background;
    const Color& q = *to.background;
    out.background = Color{p.r + (q.r - p.r) * v, p.g + (q.g - p.g) * v, p.b + (q.b - p.b) * v,
                           p.a + (q.a - p.a) * v};
  } else if (to.background) {
    out.background = to.background;
  }
  return out;
}

bool AnimEntry::done(Instant now) const { return tiempo::done(start, duration, now); }

// ---- Ghost ----

bool Ghost::done(Instant now) const { return tiempo::done(start, duration, now); }

// A held ghost stays opaque until its time is up; others fade by the eased progress, so 0.25 eased
// leaves 0.75. An easing that leaves 0 to 1 takes alpha out of range too, hence the checks where
// it is used.
float Ghost::alpha(Instant now) const {
  if (hold) return done(now) ? 0.0F : 1.0F;
  return 1.0F - tiempo::eased(start, duration, easing, now);
}

std::optional<Affine> Ghost::xf(Instant now) const {
  if (!exit_to) return std::nullopt;
  const double g = tiempo::eased(start, duration, easing, now);
  const Affine l = lerp(Affine::identity(), *exit_to, g);
  // The exit transform acts about the stored centre. With px = 50, l.a = 0.5 and l.c = l.e = 0 the
  // x offset is 50 − 25 = 25, so x = 50 maps to 25 + 25 and stays put.
  const double px = centre_x;
  const double py = centre_y;
  // translate(p) · L · translate(−p)
  return Affine{l.a, l.b, l.c, l.d, l.e + px - px * l.a - py * l.c, l.f + py - px * l.b - py * l.d};
}

// ---- AnimRegistry ----

void AnimRegistry::make_ghost(std::uint64_t key, LiveExit&& exit, Instant now) {
  // A ghost already under the key is replaced, and its recording released with it.
  ghosts.insert_or_assign(key, Ghost{std::move(exit), now, next_order_++});
}

// Expects nodes that carry their target look, and overwrites it with the look to show now. The
// result is true while an entry is still moving or a ghost remains.
bool AnimRegistry::reconcile(std::span<MountedNode> nodes, Instant now) {
  ++frame_;
  present_exits_.clear();
  std::size_t seen = 0;  // distinct keys
  bool running = false;

  for (MountedNode& n : nodes) {
    if (!n.has_rare()) continue;
    const std::optional<AnimSpec>& plan = n.rare().enter_exit;
    if (!plan) continue;
    const AnimSpec& a = *plan;
    const std::uint64_t k = a.key;

    bool restart = false;
    bool kept = false;
    // exit takes precedence: when it is set, a content key beside it is not compared. Either one
    // marks the entry as kept, which holds its recording in live_exits further down.
    if (a.exit) {
      kept = true;
      present_exits_.push_back(k);
    } else if (a.content_key) {
      kept = true;
      // The first sighting of a key just stores its content key; only a later, different value
      // restarts the animation.
      auto [ck, fresh] = content_keys.try_emplace(k, *a.content_key);
      if (!fresh && ck->second != *a.content_key) {
        ck->second = *a.content_key;
        restart = true;
        // The old content leaves as a ghost of its last painted look.
        if (auto le = live_exits.find(k); le != live_exits.end()) {
          LiveExit exit = std::move(le->second);
          live_exits.erase(le);
          // These three follow the node's present spec, while duration and easing stay as stored
          // with the recording.
          exit.exit_to = a.exit_to;
          exit.underlay = a.underlay;
          exit.hold = a.hold;
          make_ghost(k, std::move(exit), now);
        }
      }
    }

    // Has to be read before set_look below replaces the node's target with an intermediate look.
    Look current = look_of(n);
    auto [it, fresh] = entries.try_emplace(k);
    AnimEntry& e = it->second;
    if (fresh) {
      e.start = now;
      e.easing = a.easing;
      if (a.enter) {
        // Radius and background start at their targets, so entering moves only opacity and
        // transform; without enter_from it is a plain fade from 0.
        e.from = Look{a.enter_from ? a.enter_from : n.transform, 0.0F, n.radius, n.background};
        e.duration = a.duration;
      } else {
        e.from = current;  // nothing moves
        // A zero duration is done at once, so this same frame already shows the target.
        e.duration = Duration::zero();
      }
      e.to = std::move(current);
    } else if (restart) {
      // Unlike a first entrance, new content starts at the node's own opacity unless fade_in asks
      // for 0.
      e.from = Look{a.enter_from ? a.enter_from : n.transform,
                    a.fade_in ? std::optional<float>(0.0F) : n.alpha, n.radius, n.background};
      e.to = std::move(current);
      e.start = now;
      e.duration = a.duration;
      e.easing = a.easing;
    } else if (!same(current, e.to)) {
      // A change in mid-flight continues from where the node is now.
      e.from = e.value(now);
      // value(now) reads to, start, duration and easing, so from had to be computed before they
      // change. A fade from 0 to 1 interrupted at 0.4 goes on from 0.4 and takes the full new
      // duration.
      e.to = std::move(current);
      e.start = now;
      e.duration = a.duration;
      e.easing = a.easing;
    }

    // Nodes may share a key: it is counted once per frame, and one node that keeps the recording
    // is enough.
    if (e.frame != frame_) {
      e.frame = frame_;
      e.kept = kept;
      ++seen;
    } else {
      e.kept = e.kept || kept;
    }

    if (e.done(now)) {
      // Writes the target itself rather than value(now), which would leave an identity transform
      // where the target has none.
      set_look(n, e.to);
    } else {
      set_look(n, e.value(now));
      running = true;
    }
  }

  // Forget what this frame did not show. Content keys only exist for keys with an entry.
  if (seen != entries.size()) {
    // Entries go first, because the content keys are then pruned against what is left. Each shown
    // key has an entry, so equal counts mean that nothing is stale.
    std::erase_if(entries, [&](const auto& kv) { return kv.second.frame != frame_; });
    std::erase_if(content_keys, [&](const auto& kv) { return !entries.contains(kv.first); });
  }
  // A live exit no node keeps belongs to a node that is gone: it leaves as a ghost.
  for (auto it = live_exits.begin(); it != live_exits.end();) {
    const auto e = entries.find(it->first);
    // Having an entry is not enough: a node still shown whose spec has lost both exit and
    // content_key is not kept, and its recording leaves as well.
    if (e != entries.end() && e->second.kept) {
      ++it;
      continue;
    }
    make_ghost(it->first, std::move(it->second), now);
    it = live_exits.erase(it);
  }
  // A node that is back takes the place of its ghost at once.
  for (const std::uint64_t k : present_exits_) ghosts.erase(k);
  // Runs after the new ghosts are made, so one with a zero duration is dropped before it is ever
  // replayed.
  std::erase_if(ghosts, [&](const auto& kv) { return kv.second.done(now); });
  return running || !ghosts.empty();
}

void AnimRegistry::prepare_underlays(std::span<MountedNode> nodes, Instant now) {
  // Cleared even when there are no ghosts, since a leftover key would make replay_ghosts skip a
  // later ghost.
  underlay_keys.clear();
  if (ghosts.empty()) return;
  for (MountedNode& n : nodes) {
    if (!n.has_rare()) continue;
    const std::optional<AnimSpec>& plan = n.rare().enter_exit;
    if (!plan || !plan->content_key) continue;
    const auto g = ghosts.find(plan->key);
    if (g == ghosts.end() || !g->second.underlay) continue;
    const float alpha = g->second.alpha(now);
    // Written as a negation so that a NaN alpha is skipped too. The fmin below caps an alpha above
    // 1.
    if (!(alpha > 0.0F)) continue;
    auto scene = std::make_shared<vr::Scene>();
    // No window size is passed in here, so the layer gets a rectangle of ±1e6 instead.
    scene->push_layer(vr::BlendMode{}, std::fmin(alpha, 1.0F), Affine::identity(),
                      vr::Rect{-1e6, -1e6, 1e6, 1e6});
    scene->append(g->second.recording, g->second.xf(now));
    scene->pop_layer();
    n.underlay = std::move(scene);
    // The node carries this ghost now; the key keeps replay_ghosts from drawing it a second time.
    underlay_keys.push_back(plan->key);
  }
}

// Picks nodes by the same test that sets kept in reconcile. A recording stored for any other node
// would turn into a ghost at the next reconcile.
std::vector<LiveExitNode> AnimRegistry::live_exit_nodes(std::span<const MountedNode> nodes) const {
  std::vector<LiveExitNode> out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const MountedNode& n = nodes[i];
    if (!n.has_rare()) continue;
    const std::optional<AnimSpec>& plan = n.rare().enter_exit;
    if (plan && (plan->exit || plan->content_key)) out.push_back({i, n.end, plan->key});
  }
  return out;
}

// Replaces the previous recording under the key, so a ghost shows the last one stored. The centre
// becomes the pivot in Ghost::xf.
void AnimRegistry::store_live_exit(std::uint64_t key, vr::Scene recording, float centre_x,
                                   float centre_y, const AnimSpec& attrs) {
  live_exits.insert_or_assign(key, LiveExit{attrs.exit_to, std::move(recording), attrs.duration,
                                            attrs.easing, centre_x, centre_y, attrs.underlay,
                                            attrs.hold});
}

bool AnimRegistry::replay_ghosts(vr::Scene& scene, Instant now, std::uint32_t window_width,
                                 std::uint32_t window_height) const {
  // The result tells whether ghosts exist, not whether one was drawn: it is true even if all are
  // underlays or transparent.
  if (ghosts.empty()) return false;
  std::vector<const Ghost*> order;
  order.reserve(ghosts.size());
  for (const auto& [key, ghost] : ghosts) {
    if (std::find(underlay_keys.begin(), underlay_keys.end(), key) == underlay_keys.end()) {
      order.push_back(&ghost);
    }
  }
  // Oldest first, so a later ghost is painted over an earlier one; the map's own order says
  // nothing about when they left.
  std::sort(order.begin(), order.end(),
            [](const Ghost* x, const Ghost* y) { return x->order < y->order; });
  const vr::Rect window{0.0, 0.0, static_cast<double>(window_width),
                        static_cast<double>(window_height)};
  for (const Ghost* g : order) {
    const float alpha = g->alpha(now);
    if (!(alpha > 0.0F)) continue;
    scene.push_layer(vr::BlendMode{}, std::fmin(alpha, 1.0F), Affine::identity(), window);
    scene.append(g->recording, g->xf(now));
    scene.pop_layer();
  }
  return true;
}

// ---- Size animations ----

Size SizeAnimEntry::value(Instant now) const {
  const float v = tiempo::eased(start, duration, easing, now);
  return {from.width + (to.width - from.width) * v, from.height + (to.height - from.height) * v};
}

bool SizeAnimEntry::done(Instant now) const { return tiempo::done(start, duration, now); }

bool SizeAnimRegistry::is_animating(std::uint64_t key, Instant now) const {
  const auto it = entries.find(key);
  return it != entries.end() && !it->second.done(now);
}

// Reads the target lengths from the tree and overwrites them with the sizes to show. The tree must
// hold the described sizes on each call: a tree already rewritten would pass a halfway size off as
// a new target.
bool reconcile_size_anim(ViewNode& root, SizeAnimRegistry& registry, Instant now) {
  using vistral_layout::flex::Dimension;
  const std::uint64_t frame = ++registry.frame_;
  std::size_t seen = 0;  // distinct keys
  bool running = false;

  // Depth first, parent before children, with a stack of our own: descriptions can be deep.
  std::vector<ViewNode*> pending{&root};
  while (!pending.empty()) {
    ViewNode& v = *pending.back();
    pending.pop_back();
    // Pushed in reverse so that the first child is popped first. The pointers stay valid because
    // no children list changes during the walk.
    for (auto it = v.children.rbegin(); it != v.children.rend(); ++it) pending.push_back(&*it);

    if (!v.rare || !v.rare->animate_size) continue;
    Dimension& width = v.style.size.width;
    Dimension& height = v.style.size.height;
    // Both sides must be fixed lengths. A skipped node does not stamp its entry, which is then
    // forgotten below unless another node shows the key.
    if (width.kind != Dimension::Kind::Length || height.kind != Dimension::Kind::Length) continue;
    const SizeAnimSpec& plan = *v.rare->animate_size;
    const Size target{width.value, height.value};

    auto [it, fresh] = registry.entries.try_emplace(plan.key);
    SizeAnimEntry& e = it->second;
    if (fresh) {
      // The first appearance shows its size at once.
      e = SizeAnimEntry{target, target, plan.easing, now, Duration::zero()};
    } else if (!same(e.to.width, target.width) || !same(e.to.height, target.height)) {
      // Taken before the other fields change, so a resize in mid-flight continues from the size
      // now shown.
      e.from = e.value(now);
      e.to = target;
      e.start = now;
      e.duration = plan.duration;
      e.easing = plan.easing;
    }
    if (e.frame != frame) {
      e.frame = frame;
      ++seen;
    }

    const bool done = e.done(now);
    const Size shown = done ? e.to : e.value(now);
    width = Dimension::length(shown.width);
    height = Dimension::length(shown.height);
    running = running || !done;
  }

  if (seen != registry.entries.size()) {
    std::erase_if(registry.entries, [&](const auto& kv) { return kv.second.frame != frame; });
  }
  return running;
}

}  // namespace vistral_compositor::anim
