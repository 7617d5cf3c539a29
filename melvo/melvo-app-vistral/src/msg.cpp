#include "melvo_app_vistral/msg.hpp"

#include <array>
#include <utility>

namespace melvo_app_vistral::msg {

// Every message is placed with the variant's emplace, never with its in-place, copy or move
// constructors: those reach the k-th alternative through k nested union constructors, one chain
// per alternative and kind of argument, and instantiating those chains took this one file most of
// two minutes to compile under the sanitizers. emplace reaches the k-th alternative's storage
// through k/3 small accessors and constructs it there. The base starts as the first alternative,
// which holds nothing that allocates, and is dropped by the emplace.

namespace {

template <std::size_t I>
using Alt = std::variant_alternative_t<I, MsgVariant>;

template <class T, std::size_t... I>
constexpr std::size_t indice_de(std::index_sequence<I...>) {
  std::size_t indice = 0;
  static_cast<void>(((std::is_same_v<T, Alt<I>> ? (indice = I, true) : false) || ...));
  return indice;
}
template <class T>
inline constexpr std::size_t kIndice = indice_de<T>(std::make_index_sequence<kVariantes>{});

// One copy and one move of each alternative into place, called by the conversions, the copy and
// the move of a message alike, instead of each inlining its own.
template <std::size_t I>
[[gnu::noinline]] void poner(MsgVariant& destino, const Alt<I>& valor) {
  destino.emplace<I>(valor);
}
template <std::size_t I>
[[gnu::noinline]] void poner(MsgVariant& destino, Alt<I>&& valor) {
  destino.emplace<I>(std::move(valor));
}

template <std::size_t I>
void copiar(MsgVariant& destino, const MsgVariant& origen) {
  poner<I>(destino, *std::get_if<I>(&origen));
}

template <std::size_t I>
void mover(MsgVariant& destino, MsgVariant& origen) {
  poner<I>(destino, std::move(*std::get_if<I>(&origen)));
}

template <std::size_t... I>
constexpr auto tabla_copiar(std::index_sequence<I...>) {
  return std::array<void (*)(MsgVariant&, const MsgVariant&), sizeof...(I)>{&copiar<I>...};
}

template <std::size_t... I>
constexpr auto tabla_mover(std::index_sequence<I...>) {
  return std::array<void (*)(MsgVariant&, MsgVariant&), sizeof...(I)>{&mover<I>...};
}

constexpr auto kCopiar = tabla_copiar(std::make_index_sequence<kVariantes>{});
constexpr auto kMover = tabla_mover(std::make_index_sequence<kVariantes>{});

}  // namespace

// A non-const lvalue is copied as a const one.
template <Alternativa T>
Msg::Msg(T&& value) {
  using A = std::remove_cvref_t<T>;
  poner<kIndice<A>>(*this,
                    static_cast<std::conditional_t<std::is_lvalue_reference_v<T>, const A&, A&&>>(value));
}

Msg::Msg(const Msg& otro) : MsgVariant() {
  if (otro.valueless_by_exception()) {
    // A message left empty by a failed emplace copies as an empty one. Moving from an empty
    // variant only empties the destination and leaves the source as it is, so this does not
    // change `otro`; a copy assignment would bring back the chains described above.
    MsgVariant::operator=(std::move(const_cast<Msg&>(otro).as_variant()));
    return;
  }
  kCopiar[otro.index()](*this, otro);
}

Msg::Msg(Msg&& otro) noexcept : MsgVariant() {
  if (otro.valueless_by_exception()) {
    MsgVariant::operator=(std::move(otro.as_variant()));
    return;
  }
  kMover[otro.index()](*this, otro);
}

// Copied, then moved in: the move assignment places a different alternative with emplace too.
Msg& Msg::operator=(const Msg& otro) {
  if (this != &otro) *this = Msg(otro);
  return *this;
}

Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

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
MELVO_MSG_UNA(107)
MELVO_MSG_UNA(108)
MELVO_MSG_UNA(109)
static_assert(kVariantes == 110, "a new message kind needs its MELVO_MSG_UNA line above");

#undef MELVO_MSG_DIEZ
#undef MELVO_MSG_UNA

}  // namespace melvo_app_vistral::msg
