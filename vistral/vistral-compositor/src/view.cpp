#include "vistral_compositor/view.hpp"

#include <vector>

#include "base/num.hpp"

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

void censo_rec(const ViewNode& view, std::pair<std::size_t, std::size_t>& counts) {
  // An explicit stack: a deep description must not exhaust the thread's stack here.
  std::vector<const ViewNode*> pending{&view};
  while (!pending.empty()) {
    const ViewNode* v = pending.back();
    pending.pop_back();
    ++counts.first;
    if (v->rare) ++counts.second;
    for (auto it = v->children.rbegin(); it != v->children.rend(); ++it) pending.push_back(&*it);
  }
}

}  // namespace vistral_compositor
