#pragma once
// An optional value kept on the heap: one pointer wide while absent, so rarely present,
// large attributes do not widen every view and node. Copies behave as deep copies, but share
// the one value until either is changed: copying a mounted node (a memo spliced into every
// frame) then allocates nothing, and the value is copied only on the first change.
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace vistral_compositor {

template <class T>
class OptBox {
 public:
  OptBox() = default;
  OptBox(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  OptBox(T value) : p_(new Cell(std::in_place, std::move(value))) {}  // NOLINT
  OptBox(const OptBox& o) noexcept : p_(o.p_) {
    if (p_ != nullptr) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  OptBox(OptBox&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  OptBox& operator=(const OptBox& o) noexcept {
    OptBox copy(o);
    std::swap(p_, copy.p_);
    return *this;
  }
  OptBox& operator=(OptBox&& o) noexcept {
    OptBox moved(std::move(o));
    std::swap(p_, moved.p_);
    return *this;
  }
  OptBox& operator=(T value) {
    if (p_ != nullptr && p_->refs.load(std::memory_order_acquire) == 1) {
      p_->value = std::move(value);
    } else {
      release(std::exchange(p_, new Cell(std::in_place, std::move(value))));
    }
    return *this;
  }
  OptBox& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ~OptBox() { release(p_); }

  template <class... A>
  T& emplace(A&&... args) {
    Cell* made = new Cell(std::in_place, std::forward<A>(args)...);
    release(std::exchange(p_, made));
    return made->value;
  }
  void reset() noexcept { release(std::exchange(p_, nullptr)); }

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T& operator*() { return *get(); }
  const T& operator*() const { return p_->value; }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  // Null when absent. The non-const forms make the value this box's own first.
  T* get() {
    if (p_ == nullptr) return nullptr;
    own();
    return &p_->value;
  }
  const T* get() const noexcept { return p_ != nullptr ? &p_->value : nullptr; }

 private:
  struct Cell {
    template <class... A>
    explicit Cell(std::in_place_t, A&&... args) : value(std::forward<A>(args)...) {}
    std::atomic<std::uint32_t> refs{1};
    T value;
  };

  static void release(Cell* c) noexcept {
    if (c != nullptr && c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c;
  }
  void own() {
    if (p_->refs.load(std::memory_order_acquire) == 1) return;
    Cell* mine = new Cell(std::in_place, std::as_const(p_->value));
    release(std::exchange(p_, mine));
  }

  Cell* p_ = nullptr;
};

}  // namespace vistral_compositor
