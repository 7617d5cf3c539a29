#pragma once
// The catalogues compiled into the program.
#include <array>
#include <string_view>

namespace dolna_localize {

struct BuiltinCatalogue {
  std::string_view locale;
  std::string_view text;  // Fluent source, UTF-8
};

// es-PE, qu-PE, en-US: the order of the known locales and of language matching.
const std::array<BuiltinCatalogue, 3>& builtin_catalogues();

}  // namespace dolna_localize
