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

void censo_rec(const ViewNode& view, std::pair<std::size_t, std::size_t>& counts) {
  detail::walk_views(view, [&](const ViewNode& v) {
    ++counts.first;
    if (v.rare) ++counts.second;
    return true;
  });
}

}  // namespace vistral_compositor
