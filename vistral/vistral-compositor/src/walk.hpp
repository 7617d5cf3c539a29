#pragma once
// A depth-first pre-order walk over a view tree with an explicit stack, so a deep description
// cannot exhaust the thread's stack.
#include <vector>

#include "vistral_compositor/view.hpp"

namespace vistral_compositor::detail {

// `visit(view)` returns whether to walk into the view's children.
template <class Visit>
void walk_views(const ViewNode& root, Visit&& visit) {
  std::vector<const ViewNode*> pending{&root};
  while (!pending.empty()) {
    const ViewNode* v = pending.back();
    pending.pop_back();
    if (!visit(*v)) continue;
    for (auto it = v->children.rbegin(); it != v->children.rend(); ++it) pending.push_back(&*it);
  }
}

}  // namespace vistral_compositor::detail
