#pragma once
// A depth-first pre-order walk over a view tree with an explicit stack, so a deep description
// cannot exhaust the thread's stack.
#include <type_traits>
#include <vector>

#include "vistral_compositor/view.hpp"

namespace vistral_compositor::detail {

// The pending views of every walk on this thread: once grown, walks of later frames allocate
// nothing. A walk started inside a visit works above the entries of the walk around it.
template <class Node>
std::vector<Node*>& walk_stack() {
  thread_local std::vector<Node*> stack;
  return stack;
}

// `visit(view)` returns whether to walk into the view's children. `Node` is `ViewNode` or
// `const ViewNode`; a visit may change the view it is given (its children too, when it does not
// walk into them).

template <class Node, class Visit>
  requires std::is_same_v<std::remove_const_t<Node>, ViewNode>
void walk_views(Node& root, Visit&& visit) {
  std::vector<Node*>& pending = walk_stack<Node>();
  const std::size_t base = pending.size();
  struct Unwind {
    std::vector<Node*>& pending;
    std::size_t base;
    ~Unwind() { pending.resize(base); }
  } unwind{pending, base};
  pending.push_back(&root);
  while (pending.size() > base) {
    Node* v = pending.back();
    pending.pop_back();
    if (!visit(*v)) continue;
    for (auto it = v->children.rbegin(); it != v->children.rend(); ++it) pending.push_back(&*it);
  }
}

}  // namespace vistral_compositor::detail
