#pragma once
// An optional value kept on the heap: one pointer wide while absent, so rarely present,
// large attributes do not widen every view and node. Copies are deep.
#include <memory>
#include <optional>
#include <utility>

namespace vistral_compositor {

template <class T>
class OptBox {
 public:
  OptBox() = default;
  OptBox(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  OptBox(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT
  OptBox(const OptBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OptBox(OptBox&&) noexcept = default;
  OptBox& operator=(const OptBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OptBox& operator=(OptBox&&) noexcept = default;
  OptBox& operator=(T value) {
    if (p_) {
      *p_ = std::move(value);
    } else {
      p_ = std::make_unique<T>(std::move(value));
    }
    return *this;
  }
  OptBox& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  ~OptBox() = default;

  template <class... A>
  T& emplace(A&&... args) {
    p_ = std::make_unique<T>(std::forward<A>(args)...);
    return *p_;
  }
  void reset() noexcept { p_.reset(); }

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  // Null when absent.
  T* get() noexcept { return p_.get(); }
  const T* get() const noexcept { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace vistral_compositor
