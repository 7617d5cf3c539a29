#pragma once
// Helpers shared by the library's source files.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app_bus {

// The bytes in double quotes, as one line: backslash and quote escaped, "\n", "\r", "\t", "\0",
// other control characters as "\u{1b}", bytes that are not UTF-8 as "\xff".
std::string debug_quoted(std::string_view bytes);

// Every piece of `text` between `sep`, empty pieces dropped, nothing trimmed.
std::vector<std::string_view> non_empty_pieces(std::string_view text, char sep);

// base::trim (Unicode White_Space at both ends) with a fast path for ASCII ends.
std::string_view trim_white_space(std::string_view text);

// The words of `text` split at runs of Unicode white space.
std::vector<std::string> split_white_space(std::string_view text);

// Every occurrence of `from` (not empty), left to right and not overlapping, replaced by `to`.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// The text as a TOML basic string: in double quotes, with the quote, the backslash and every
// control character escaped, so any UTF-8 value reads back unchanged.
std::string toml_basic_string(std::string_view text);

// The paths in `dir` (not below it) whose extension is exactly "toml", in listing order; empty
// when the folder cannot be listed.
std::vector<std::filesystem::path> toml_files_in(const std::filesystem::path& dir);

}  // namespace app_bus
