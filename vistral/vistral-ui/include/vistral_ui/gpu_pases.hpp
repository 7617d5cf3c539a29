#pragma once
// The GPU stage of a full frame, after the main scene is rasterised: backdrop blurs, node
// effects, GPU callbacks, the over layer (rasterised into a cached texture and composited above
// everything) and the composite of a separately rasterised overlay, all in one command encoder
// that is submitted only when something was recorded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vistral_compositor/mounted.hpp"
#include "vistral_compositor/render/capas.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_hal {
struct Frame;
}

namespace vistral_ui {
struct RuntimeState;
}

namespace vistral_ui::eventloop::perf {
struct FrameSample;
}

namespace vistral_ui::eventloop::gpu_pases {

// The part of the frame the over layer is rasterised for, in frame pixels.
struct Damage {
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  bool operator==(const Damage&) const = default;
};

// The union of the two over boxes widened to the 32-pixel grid and clipped to the frame. None
// when `full_frame`, when there is no box, or when nothing of it lies inside the frame: the over
// layer then covers the whole frame.
std::optional<Damage> damage_rect(std::optional<vistral_compositor::render::capas::OverBox> main,
                                  std::optional<vistral_compositor::render::capas::OverBox> overlay,
                                  std::uint32_t width, std::uint32_t height, bool full_frame);

struct Tree {
  std::span<const vistral_compositor::MountedNode> nodes;
  const vistral_layout::ComputedLayout* layout = nullptr;
  std::optional<std::size_t> hover;
  std::optional<std::size_t> pressed;  // the drop target, main tree only
};

struct Entrada {
  Tree main;
  std::optional<Tree> overlay;
  // The overlay was rasterised into the frame's overlay texture and waits to be composited.
  bool separate_overlay = false;
};

// Whether the stage would record anything for these trees: a backdrop blur, a blur or colour
// matrix effect, a GPU callback, an over layer (unless switched off) or a separate overlay. A
// frame without any leaves the frame exactly as its scene was rasterised.
bool pide_trabajo(const Entrada& entrada);

// Runs the stage on the frame; true when GPU work was recorded (and submitted). The over-layer
// timings and cache flag go to `sample` when it is given.
bool ejecutar(RuntimeState& state, const vistral_hal::Frame& frame, const Entrada& entrada,
              perf::FrameSample* sample);

}  // namespace vistral_ui::eventloop::gpu_pases
