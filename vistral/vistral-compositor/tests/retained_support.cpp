/*
 * Runs a frame in three steps over the state a Pipeline keeps: mount turns the view into nodes,
 * lay_out computes their rectangles, and splice fills the memo placeholders. The order is fixed,
 * because lay_out reads the mounted tree and splice reads that tree, its layout and the builders
 * the mount collected.
 */
#include "retained_support.hpp"

#include <gtest/gtest.h>

#include "vistral_compositor/render/medicion.hpp"

namespace retained_test {

void Pipeline::mount(V view) {
  records.clear();
  vc::render::memo::take_memo_builders(view, records);
  // A view without memo builders gets no room, even when leave_room is set.
  const MemoRegistry* room_from = leave_room && !records.empty() ? &registry : nullptr;
  auto r = vc::render::retenido::mount_incremental_reciclando(tree, std::move(view),
                                                              std::move(retained),
                                                              std::move(mounted), room_from);
  // Counted before r.mounted is moved away below.
  rooms_left = r.mounted.rooms.size();
  mounted = std::move(r.mounted);
  retained = std::move(r.retained);
  recycled = r.recycled;
}

void Pipeline::lay_out() {
  const vc::render::medicion::MeasureCallback measure(paint_test::typesetter(), *mounted);
  auto laid = tree.compute_with_measure_reciclando(mounted->root, width, height, measure,
                                                   std::move(layout));
  ASSERT_TRUE(laid.has_value());
  layout = std::move(*laid);
}

void Pipeline::splice() {
  const auto spliced = vc::render::memo::splice_memos(*mounted, *layout, records, registry, paint_test::typesetter());
  ASSERT_TRUE(spliced.has_value()) << spliced.error().to_string();
}

std::vector<vistral_layout::NodeId> Pipeline::ids() const {
  std::vector<vistral_layout::NodeId> out;
  for (const auto& n : mounted->nodes) out.push_back(n.layout_id);
  return out;
}

std::vector<std::size_t> Pipeline::ends() const {
  std::vector<std::size_t> out;
  for (const auto& n : mounted->nodes) out.push_back(n.end);
  return out;
}

}  // namespace retained_test
