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

// The paths in `dir` (not below it) whose extension is exactly "toml", in listing order; empty
// when the folder cannot be listed.
std::vector<std::filesystem::path> toml_files_in(const std::filesystem::path& dir);

}  // namespace app_bus
