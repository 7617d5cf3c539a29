#include "vistral_compositor/view.hpp"

#include "base/num.hpp"
#include "walk.hpp"

namespace vistral_compositor {

namespace anim {
float ease_out_cubic(float t) {
  const float u = base::fclamp(t, 0.0F, 1.0F);
  const float v = 1.0F - u;
  return 1.0F - v * v * v;
}
}  // namespace anim

const ViewRare& ViewRare::defaults() {
  static const ViewRare kDefaults;
  return kDefaults;
}

void ViewNode::drop_children() noexcept {
  // Each node taken off the list hands its children to the list before it goes, so none is
  // destroyed while it still has children.
  std::vector<ViewNode> pending = std::move(children);
  children.clear();
  while (!pending.empty()) {
    ViewNode last = std::move(pending.back());
    pending.pop_back();
    for (ViewNode& child : last.children) pending.push_back(std::move(child));
    last.children.clear();
  }
}

void censo_rec(const ViewNode& view, std::pair<std::size_t, std::size_t>& counts) {
  detail::walk_views(view, [&](const ViewNode& v) {
    ++counts.first;
    if (v.rare) ++counts.second;
    return true;
  });
}

}  // namespace vistral_compositor
