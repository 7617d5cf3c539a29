#pragma once
// Frames of an animated window, drawn the way the runtime's redraw draws them: size animations
// on the view, mounting and layout, the enter/exit reconcile with its underlays, heroes,
// painting, recording of the live exits, ghosts and ripples, all at one given instant.
#include <chrono>
#include <cstdint>

#include "paint_support.hpp"
#include "vistral_compositor/anim_registry.hpp"
#include "vistral_compositor/hero.hpp"
#include "vistral_compositor/ripple.hpp"

namespace anim_test {

using namespace paint_test;
using std::chrono::milliseconds;
using Instant = vc::anim::Instant;

// An arbitrary origin of the tests' instants.
inline const Instant kT0 = Instant{} + std::chrono::hours(1);
inline Instant at(milliseconds ms) { return kT0 + ms; }

struct Shown {
  Frame frame;
  vr::Scene scene;
  bool sizes_running = false;
  bool anim_running = false;
  bool hero_running = false;
  bool ripple_alive = false;
  bool ghosts_replayed = false;

  const vc::MountedNode& node(std::size_t i) const { return frame.nodes().at(i); }
};

struct Stage {
  vc::anim::AnimRegistry anims = vc::anim::AnimRegistry::make();
  vc::anim::SizeAnimRegistry sizes = vc::anim::SizeAnimRegistry::make();
  vc::hero::HeroRegistry heroes = vc::hero::HeroRegistry::make();
  vc::ripple::RippleRegistry ripples = vc::ripple::RippleRegistry::make();
  std::uint32_t width = 400;
  std::uint32_t height = 300;

  // One full frame of `view` at kT0 + ms.
  Shown draw(V view, milliseconds ms);
  // The frame rasterised over white.
  vr::Texture pixels(const Shown& shown) const { return rasterise(shown.scene, width, height); }
};

// The opacities of the layers a scene pushes, in order.
std::vector<float> layer_alphas(const vr::Scene& scene);
// The solid colours the scene fills, in order.
std::vector<vc::Color> fill_colours(const vr::Scene& scene);

}  // namespace anim_test
