#pragma once
// One application message in a box whose type the toolkit does not know. Views, mounted nodes
// and the runtime hold messages only in this form, so everything past the typed builders is
// ordinary code compiled once, whatever the application's message type.
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vistral_compositor {

// What the toolkit needs of a message type: a copy (the clone made each time a stored message
// fires), a move, and a plain object type. A message also crosses threads (workers post them),
// which no trait can check: it must own its data or share it through thread-safe handles.
template <class M>
concept MessageType = std::is_object_v<M> && !std::is_const_v<M> && !std::is_volatile_v<M> &&
                      !std::is_array_v<M> && std::copy_constructible<M> &&
                      std::move_constructible<M> && std::destructible<M>;

class AnyMsg {
 public:
  template <class M>
    requires(!std::same_as<std::remove_cvref_t<M>, AnyMsg> && MessageType<std::remove_cvref_t<M>>)
  explicit AnyMsg(M&& message)
      : box_(std::make_unique<Holder<std::remove_cvref_t<M>>>(std::forward<M>(message))) {}

  // A copy is an independent clone of the message.
  AnyMsg(const AnyMsg& other) : box_(other.box_ ? other.box_->clone() : nullptr) {}
  AnyMsg(AnyMsg&&) noexcept = default;
  AnyMsg& operator=(const AnyMsg& other) {
    if (this != &other) box_ = other.box_ ? other.box_->clone() : nullptr;
    return *this;
  }
  AnyMsg& operator=(AnyMsg&&) noexcept = default;
  ~AnyMsg() = default;

  // Only a box that was moved from is empty.
  bool empty() const noexcept { return box_ == nullptr; }
  template <class M>
  bool holds() const noexcept {
    return box_ != nullptr && box_->type() == typeid(M);
  }
  // The message when it is an M, else null.
  template <class M>
  const M* get() const noexcept {
    return holds<M>() ? &static_cast<const Holder<M>*>(box_.get())->value : nullptr;
  }
  template <class M>
  M* get() noexcept {
    return holds<M>() ? &static_cast<Holder<M>*>(box_.get())->value : nullptr;
  }
  // Moves the message out when it is an M (the box is then empty); none otherwise.
  template <class M>
  std::optional<M> take() && {
    if (!holds<M>()) return std::nullopt;
    std::optional<M> out(std::move(static_cast<Holder<M>*>(box_.get())->value));
    box_.reset();
    return out;
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual std::unique_ptr<Base> clone() const = 0;
    virtual const std::type_info& type() const noexcept = 0;
  };
  template <class M>
  struct Holder final : Base {
    template <class A>
    explicit Holder(A&& a) : value(std::forward<A>(a)) {}
    std::unique_ptr<Base> clone() const override { return std::make_unique<Holder>(value); }
    const std::type_info& type() const noexcept override { return typeid(M); }
    M value;
  };
  std::unique_ptr<Base> box_;
};

// An optional typed message boxed, or none.
template <class M>
std::optional<AnyMsg> box_msg(std::optional<M>&& m) {
  if (!m) return std::nullopt;
  return AnyMsg(std::move(*m));
}

}  // namespace vistral_compositor
