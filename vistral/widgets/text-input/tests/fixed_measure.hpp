#pragma once
// A measurer with a fixed advance per character, installed for a test's scope, so widths and
// columns can be checked exactly. Like the typesetter, it leaves trailing white space out.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "medidor.hpp"

namespace vistral_widget_text_input::testing {

template <int kAdvance>
float fixed_advance(std::string_view text, float, const std::optional<std::string>&) {
  const std::u32string chars = base::to_u32(text);
  std::size_t n = chars.size();
  while (n > 0 && base::is_white_space(chars[n - 1])) --n;
  return static_cast<float>(n) * static_cast<float>(kAdvance);
}

// 7 px per character.
class Fixed7 : public detail::ConMedidor {
 public:
  Fixed7() : detail::ConMedidor(&fixed_advance<7>) {}
};
// 10 px per character.
class Fixed10 : public detail::ConMedidor {
 public:
  Fixed10() : detail::ConMedidor(&fixed_advance<10>) {}
};

}  // namespace vistral_widget_text_input::testing
