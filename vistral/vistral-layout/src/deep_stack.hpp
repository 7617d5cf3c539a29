#pragma once
// Runs a call on a stack of its own, so that a recursion whose depth the caller's stack cannot
// hold (a deep layout tree, on a thread with a small stack or in an instrumented build) does
// not overflow it. The call runs on the calling thread: thread-local state and the caller's
// callbacks see the same thread as always.
#include <cstddef>

namespace vistral_layout::deep_stack {

class Stack {
 public:
  // Reserves `bytes` of address space (committed only as it is touched) below a guard page.
  explicit Stack(std::size_t bytes);
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // False when the address space could not be reserved.
  bool usable() const { return base_ != nullptr; }

  // Calls fn(arg) on this stack and returns when it returns. An exception it throws is
  // rethrown here. Not reentrant: fn must not run another call on the same stack.
  void run(void (*fn)(void*), void* arg);

 private:
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  void* base_ = nullptr;  // lowest usable address, just above the guard page
  std::size_t size_ = 0;
};

}  // namespace vistral_layout::deep_stack
