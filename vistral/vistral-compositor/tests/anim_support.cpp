/*
 * Draws one frame of an animated view at a chosen instant and reads opacities and colours back out
 * of painted scenes. The registries live in the stage and carry over from one draw to the next, so
 * the order and instants of a test's draws decide what it sees.
 */
#include "anim_support.hpp"

#include <utility>

namespace anim_test {

Shown Stage::draw(V view, milliseconds ms) {
  const Instant now = at(ms);
  Shown s;
  // Must come before the frame is built, which takes the view away and lays it out with the sizes
  // written here.
  s.sizes_running = vc::anim::reconcile_size_anim(view, sizes, now);
  s.frame = frame(std::move(view), static_cast<float>(width), static_cast<float>(height));
  std::vector<vc::MountedNode>& nodes = s.frame.mounted.nodes;
  s.anim_running = anims.reconcile(nodes, now);
  anims.prepare_underlays(nodes, now);
  s.hero_running = heroes.reconcile(nodes, s.frame.layout, now);

  s.scene = paint(s.frame);
  // Each node that may leave a ghost is recorded alone, without its underlay.
  for (const vc::anim::LiveExitNode& live : anims.live_exit_nodes(nodes)) {
    vc::MountedNode& n = nodes[live.index];
    float cx = 0.0F;
    float cy = 0.0F;
    if (auto r = s.frame.layout.get(n.layout_id)) {
      cx = r->x + r->width * 0.5F;
      cy = r->y + r->height * 0.5F;
    }
    // Taken out for the recording and put back after it. Left in, the old content would become
    // part of the new content's recording.
    auto underlay = std::exchange(n.underlay, nullptr);
    vr::Scene recording;
    vc::render::rango::paint_range(recording, nodes, s.frame.layout, typesetter(), std::nullopt,
                                   std::nullopt, live.index, live.end, vr::Affine::identity(),
                                   vc::render::rango::OverRoot::Paint);
    n.underlay = std::move(underlay);
    anims.store_live_exit(live.key, std::move(recording), cx, cy, *n.rare().enter_exit);
  }
  // Replayed after the nodes are painted, so these ghosts lie on top of the frame.
  s.ghosts_replayed = anims.replay_ghosts(s.scene, now, width, height);
  s.ripple_alive = vc::ripple::paint_splashes(ripples, s.scene, nodes, s.frame.layout, now);
  return s;
}

std::vector<float> layer_alphas(const vr::Scene& scene) {
  std::vector<float> out;
  for (const Op& op : of_kind(ops(scene), Op::Kind::Push)) out.push_back(op.alpha);
  return out;
}

std::vector<vc::Color> fill_colours(const vr::Scene& scene) {
  std::vector<vc::Color> out;
  for (const Op& op : of_kind(ops(scene), Op::Kind::Fill)) out.push_back(op.colour);
  return out;
}

}  // namespace anim_test
