#pragma once
// One application message in a box whose type the toolkit does not know. Views, mounted nodes
// and the runtime hold messages only in this form, so everything past the typed builders is
// ordinary code compiled once, whatever the application's message type.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vistral_compositor {

// What the toolkit needs of a message type: a copy (the clone made when a fired copy of a stored
// message is taken or changed), a move, and a plain object type. A message also crosses threads
// (workers post them), which no trait can check: it must own its data or share it through
// thread-safe handles.
template <class M>
concept MessageType = std::is_object_v<M> && !std::is_const_v<M> && !std::is_volatile_v<M> &&
                      !std::is_array_v<M> && std::copy_constructible<M> &&
                      std::move_constructible<M> && std::destructible<M>;

class AnyMsg {
 public:
  template <class M>
    requires(!std::same_as<std::remove_cvref_t<M>, AnyMsg> && MessageType<std::remove_cvref_t<M>>)
  explicit AnyMsg(M&& message) : box_(new Holder<std::remove_cvref_t<M>>(std::forward<M>(message))) {}

  // A copy behaves as an independent clone of the message. The clone is made only when one of
  // the copies is first changed or taken apart; until then they share the one box, so copying a
  // mounted node's message (a memo spliced into every frame) allocates nothing.
  AnyMsg(const AnyMsg& other) noexcept : box_(other.box_) {
    if (box_ != nullptr) box_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  AnyMsg(AnyMsg&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
  AnyMsg& operator=(const AnyMsg& other) noexcept {
    AnyMsg copy(other);
    std::swap(box_, copy.box_);
    return *this;
  }
  AnyMsg& operator=(AnyMsg&& other) noexcept {
    AnyMsg moved(std::move(other));
    std::swap(box_, moved.box_);
    return *this;
  }
  ~AnyMsg() { release(box_); }

  // Only a box that was moved from is empty.
  bool empty() const noexcept { return box_ == nullptr; }
  template <class M>
  bool holds() const noexcept {
    return box_ != nullptr && box_->type() == typeid(M);
  }
  // The message when it is an M, else null.
  template <class M>
  const M* get() const noexcept {
    return holds<M>() ? &static_cast<const Holder<M>*>(box_)->value : nullptr;
  }
  template <class M>
  M* get() {
    if (!holds<M>()) return nullptr;
    own();
    return &static_cast<Holder<M>*>(box_)->value;
  }
  // Moves the message out when it is an M (the box is then empty); none otherwise.
  template <class M>
  std::optional<M> take() && {
    if (!holds<M>()) return std::nullopt;
    own();
    std::optional<M> out(std::move(static_cast<Holder<M>*>(box_)->value));
    release(std::exchange(box_, nullptr));
    return out;
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual Base* clone() const = 0;
    virtual const std::type_info& type() const noexcept = 0;
    std::atomic<std::uint32_t> refs{1};
  };
  template <class M>
  struct Holder final : Base {
    template <class A>
    explicit Holder(A&& a) : value(std::forward<A>(a)) {}
    Base* clone() const override { return new Holder(value); }
    const std::type_info& type() const noexcept override { return typeid(M); }
    M value;
  };

  static void release(Base* box) noexcept {
    if (box != nullptr && box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box;
  }
  // Makes the box this copy's own before it is changed: a shared one is cloned first.
  void own() {
    if (box_->refs.load(std::memory_order_acquire) == 1) return;
    Base* mine = box_->clone();
    release(std::exchange(box_, mine));
  }

  Base* box_ = nullptr;
};

// An optional typed message boxed, or none.
template <class M>
std::optional<AnyMsg> box_msg(std::optional<M>&& m) {
  if (!m) return std::nullopt;
  return AnyMsg(std::move(*m));
}

}  // namespace vistral_compositor
