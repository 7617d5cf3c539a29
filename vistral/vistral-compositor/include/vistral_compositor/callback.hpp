#pragma once
// Callbacks stored in views: shared, reference-counted, immutable function objects. Several
// mounted trees and caches may hold the same one; it lives until the last of them lets go.
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vistral_compositor {

template <class Sig>
class Callable;

template <class R, class... A>
class Callable<R(A...)> {
 public:
  virtual ~Callable() = default;
  virtual R operator()(A... args) const = 0;

 protected:
  Callable() = default;
  Callable(const Callable&) = default;
  Callable& operator=(const Callable&) = default;
};

// Null means "no callback".
template <class Sig>
using Callback = std::shared_ptr<const Callable<Sig>>;

namespace detail {
template <class F, class Sig>
class CallableImpl;

template <class F, class R, class... A>
class CallableImpl<F, R(A...)> final : public Callable<R(A...)> {
 public:
  template <class G>
  explicit CallableImpl(G&& g) : f_(std::forward<G>(g)) {}
  R operator()(A... args) const override {
    if constexpr (std::is_void_v<R>) {
      std::invoke(f_, std::forward<A>(args)...);
    } else {
      return std::invoke(f_, std::forward<A>(args)...);
    }
  }

 private:
  F f_;
};

template <class T>
struct IsCallback : std::false_type {};
template <class Sig>
struct IsCallback<std::shared_ptr<const Callable<Sig>>> : std::true_type {};
template <class Sig>
struct IsCallback<std::shared_ptr<Callable<Sig>>> : std::true_type {};
}  // namespace detail

template <class T>
concept CallbackPtr = detail::IsCallback<std::remove_cvref_t<T>>::value;

// Wraps any callable (invoked as const: what it captures is never changed by a call) in one
// allocation.
template <class Sig, class F>
  requires(!CallbackPtr<F>)
Callback<Sig> make_callback(F&& f) {
  return std::make_shared<detail::CallableImpl<std::decay_t<F>, Sig>>(std::forward<F>(f));
}

}  // namespace vistral_compositor
