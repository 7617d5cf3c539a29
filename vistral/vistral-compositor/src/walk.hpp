#pragma once
// A depth-first pre-order walk over a view tree with an explicit stack, so a deep description
// cannot exhaust the thread's stack.
#include <type_traits>
#include <vector>

#include "vistral_compositor/view.hpp"

namespace vistral_compositor::detail {

// `visit(view)` returns whether to walk into the view's children. `Node` is `ViewNode` or
// `const ViewNode`; a visit may change the view it is given (its children too, when it does not
// walk into them). The stack is kept per thread, so walks of every frame allocate nothing once
// it has grown; a visit may start a walk of its own.
template <class Node, class Visit>
  requires std::is_same_v<std::remove_const_t<Node>, ViewNode>
void walk_views(Node& root, Visit&& visit) {
  thread_local std::vector<Node*> pending;
  const std::size_t base = pending.size();
  struct Unwind {
    std::size_t base;
    ~Unwind() { pending.resize(base); }
  } unwind{base};
  pending.push_back(&root);
  while (pending.size() > base) {
    Node* v = pending.back();
    pending.pop_back();
    if (!visit(*v)) continue;
    for (auto it = v->children.rbegin(); it != v->children.rend(); ++it) pending.push_back(&*it);
  }
}

}  // namespace vistral_compositor::detail
