#pragma once
// What the canvas views' tests share: the "Dark" theme and the alternative a handler's message
// holds.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include <melvo_app_vistral/appmodel.hpp>
#include <melvo_app_vistral/msg.hpp>

namespace paint_views_prueba {

inline const vistral_theme::Theme& theme() {
  static const vistral_theme::Theme t = melvo_app_vistral::appmodel::tema_oscuro();
  return t;
}

// A straight colour as the renderer stores it over a transparent base: premultiplied.
inline std::array<std::uint8_t, 4> premul(int r, int g, int b, int a) {
  const auto m = [a](int c) { return static_cast<std::uint8_t>(c * a / 255); };
  return {m(r), m(g), m(b), static_cast<std::uint8_t>(a)};
}

// The message's alternative T, or none.
template <class T>
std::optional<T> got(const std::optional<melvo_app_vistral::msg::Msg>& m) {
  if (!m) return std::nullopt;
  if (const T* t = std::get_if<T>(&m->as_variant())) return *t;
  return std::nullopt;
}

}  // namespace paint_views_prueba
