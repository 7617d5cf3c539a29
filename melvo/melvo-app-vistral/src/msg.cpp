#include "melvo_app_vistral/msg.hpp"

#include <utility>

namespace melvo_app_vistral::msg {

// A non-const lvalue is copied as a const one, so that its constructors are the copy
// constructor's own and no third chain of union constructors is made.
template <Alternativa T>
Msg::Msg(T&& value)
    : variant(std::in_place_type<std::remove_cvref_t<T>>,
              static_cast<std::conditional_t<std::is_lvalue_reference_v<T>, const std::remove_cvref_t<T>&,
                                             std::remove_cvref_t<T>&&>>(value)) {}

Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

namespace {
template <std::size_t I>
using Alt = std::variant_alternative_t<I, MsgVariant>;
}  // namespace

// Every alternative, moved, copied and copied from a non-const lvalue. An alternative left out
// shows as an undefined reference where a message of its kind is made.
#define MELVO_MSG_UNA(I)                  \
  template Msg::Msg(Alt<I>&&);            \
  template Msg::Msg(const Alt<I>&);       \
  template Msg::Msg(Alt<I>&);
#define MELVO_MSG_DIEZ(D)                                                                      \
  MELVO_MSG_UNA(D##0) MELVO_MSG_UNA(D##1) MELVO_MSG_UNA(D##2) MELVO_MSG_UNA(D##3) MELVO_MSG_UNA(D##4) \
  MELVO_MSG_UNA(D##5) MELVO_MSG_UNA(D##6) MELVO_MSG_UNA(D##7) MELVO_MSG_UNA(D##8) MELVO_MSG_UNA(D##9)

MELVO_MSG_UNA(0)
MELVO_MSG_UNA(1)
MELVO_MSG_UNA(2)
MELVO_MSG_UNA(3)
MELVO_MSG_UNA(4)
MELVO_MSG_UNA(5)
MELVO_MSG_UNA(6)
MELVO_MSG_UNA(7)
MELVO_MSG_UNA(8)
MELVO_MSG_UNA(9)
MELVO_MSG_DIEZ(1)
MELVO_MSG_DIEZ(2)
MELVO_MSG_DIEZ(3)
MELVO_MSG_DIEZ(4)
MELVO_MSG_DIEZ(5)
MELVO_MSG_DIEZ(6)
MELVO_MSG_DIEZ(7)
MELVO_MSG_DIEZ(8)
MELVO_MSG_DIEZ(9)
MELVO_MSG_UNA(100)
MELVO_MSG_UNA(101)
MELVO_MSG_UNA(102)
MELVO_MSG_UNA(103)
MELVO_MSG_UNA(104)
MELVO_MSG_UNA(105)
MELVO_MSG_UNA(106)
static_assert(kVariantes == 107, "a new message kind needs its MELVO_MSG_UNA line above");

#undef MELVO_MSG_DIEZ
#undef MELVO_MSG_UNA

}  // namespace melvo_app_vistral::msg
