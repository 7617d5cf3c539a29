#pragma once
// Word lists of the tokenizer records: each a fixed-size table whose size is checked when it is
// compiled (no empty slot, no repeated word).
#include <array>
#include <cstddef>
#include <string_view>

#include "vistral_widget_text_editor_core/sintaxis.hpp"

namespace vistral_widget_text_editor_core::sintaxis::detail {

template <std::size_t N>
consteval bool well_formed(const std::array<std::string_view, N>& words) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i].empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (words[i] == words[j]) return false;
    }
  }
  return true;
}

inline constexpr std::array<std::string_view, 0> kNone{};
inline constexpr std::array<char32_t, 0> kNoChars{};

// Markers and character sets that several records share.
inline constexpr std::array<std::string_view, 1> kHash{"#"};
inline constexpr std::array<std::string_view, 1> kSlashes{"//"};
inline constexpr std::array<std::string_view, 1> kDashes{"--"};
inline constexpr std::array<char32_t, 2> kDqSq{U'"', U'\''};
inline constexpr std::array<char32_t, 1> kDq{U'"'};
inline constexpr std::array<char32_t, 1> kAt{U'@'};
inline constexpr std::array<char32_t, 1> kDollar{U'$'};
inline constexpr std::array<char32_t, 1> kDash{U'-'};
inline constexpr std::array<char32_t, 1> kBang{U'!'};
inline constexpr BlockComment kSlashStar{"/*", "*/"};

}  // namespace vistral_widget_text_editor_core::sintaxis::detail

// A word list of exactly N words.
#define SINTAXIS_WORDS(name, N, ...)                                           \
  constexpr std::array<std::string_view, N> name{__VA_ARGS__};                 \
  static_assert(::vistral_widget_text_editor_core::sintaxis::detail::well_formed(name), #name " must hold " #N " words")
