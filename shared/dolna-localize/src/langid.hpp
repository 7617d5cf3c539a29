#pragma once
// Validity of a Unicode language identifier: language, optional script and region, variants,
// separated by "-" or "_" (letter case free). Only validity is tested; nothing is canonicalised.
#include <expected>
#include <string>
#include <string_view>

namespace dolna_localize {

// Success, or the reason the text is not a language identifier.
std::expected<void, std::string> check_language_identifier(std::string_view text);

}  // namespace dolna_localize
