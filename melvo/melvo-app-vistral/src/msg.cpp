#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::msg {

Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

}  // namespace melvo_app_vistral::msg
