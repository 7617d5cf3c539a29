#pragma once
// Messages compared by value in tests. Editor commands carry no equality of their own, so an Edit
// is compared by its command's kind and operands.
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "melvo_app_vistral/msg.hpp"

namespace prueba_app {

inline bool igual_comando(const melvo_editor_core::EditCommand& a, const melvo_editor_core::EditCommand& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_empty_v<T>) {
          return true;
        } else if constexpr (requires { x.delta; x.steps; }) {
          return x.delta == y.delta && x.steps == y.steps;
        } else if constexpr (requires { x.delta; }) {
          return x.delta == y.delta;
        } else if constexpr (std::has_unique_object_representations_v<T>) {
          return std::memcmp(&x, &y, sizeof(T)) == 0;
        } else {
          return false;  // operands with padding or floats not named above: never equal here
        }
      },
      a);
}

inline bool igual(const melvo_app_vistral::msg::Msg& a, const melvo_app_vistral::msg::Msg& b) {
  using melvo_app_vistral::msg::Msg;
  if (a.index() != b.index()) return false;
  if (const auto* e = std::get_if<Msg::Edit>(&a)) return igual_comando(e->command, std::get<Msg::Edit>(b).command);
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Msg::Edit>) {
          return false;
        } else {
          return x == std::get<T>(b);
        }
      },
      static_cast<const Msg::variant&>(a));
}

inline bool igual(const std::optional<melvo_app_vistral::msg::Msg>& a,
                  const std::optional<melvo_app_vistral::msg::Msg>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || igual(*a, *b);
}

// "none", or the message's position and, for an edit, its command's.
inline std::string describir(const std::optional<melvo_app_vistral::msg::Msg>& m) {
  using melvo_app_vistral::msg::Msg;
  if (!m) return "none";
  std::string s = "msg " + std::to_string(m->index());
  if (const auto* e = std::get_if<Msg::Edit>(&*m)) s += " cmd " + std::to_string(e->command.index());
  return s;
}

}  // namespace prueba_app
