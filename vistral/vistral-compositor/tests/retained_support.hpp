#pragma once
// Helpers of the retained-layout and memo tests: the runtime's per-frame pipeline reduced to
// what these Parts do (take memo builders, mount with recycling, lay out, splice memos).
#include <cstdint>
#include <optional>
#include <vector>

#include "paint_support.hpp"
#include "vistral_compositor/render/memo.hpp"
#include "vistral_compositor/render/retenido.hpp"

namespace retained_test {

using paint_test::V;
namespace vc = vistral_compositor;
using vc::render::memo::MemoBuilder;
using vc::render::memo::MemoRegistry;
using vc::render::retenido::RetainedLayout;

// One window's frame state across frames.
struct Pipeline {
  vistral_layout::LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<vc::Mounted> mounted;
  std::optional<vistral_layout::ComputedLayout> layout;
  MemoRegistry registry;
  std::vector<MemoBuilder> records;
  bool recycled = false;
  // Mounting leaves room after the placeholders for the splice to fill, as the runtime does.
  bool leave_room = true;
  std::size_t rooms_left = 0;  // by the last mount
  float width = 600.0F;  // the window
  float height = 400.0F;

  // Takes the memo builders and mounts with recycling (leaving room if asked); no layout yet.
  void mount(V view);
  // Lays the mounted tree out, handing the last table back.
  void lay_out();
  // Splices the memos taken by the last mount.
  void splice();
  // All three.
  void frame(V view) {
    mount(std::move(view));
    lay_out();
    splice();
  }

  const std::vector<vc::MountedNode>& nodes() const { return mounted->nodes; }
  vistral_layout::NodeId id(std::size_t i) const { return mounted->nodes.at(i).layout_id; }
  bool dirty(std::size_t i) const { return tree.engine().dirty(id(i)); }
  std::optional<vistral_layout::Rect> rect(std::size_t i) const { return layout->get(id(i)); }
  std::vector<vistral_layout::NodeId> ids() const;
  std::vector<std::size_t> ends() const;
};

}  // namespace retained_test
