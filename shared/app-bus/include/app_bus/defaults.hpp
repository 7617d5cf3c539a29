#pragma once
// The suite's own applications, known before any app file exists, and the assembly of a
// registry from them, the user's app files and the desktop's entries.
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "app_bus/registry.hpp"

namespace app_bus {

// The 34 built-in entries in their fixed order, each a program entry without arguments with an
// icon and a category.
std::vector<AppEntry> default_entries();

// The ids of the built-in entries written as app files when the apps folder is first seeded.
std::span<const std::string_view> default_seed_ids();

// Writes an app file for each seed id into the apps folder, creating it, unless the folder
// already holds a file with the extension "toml". Returns how many files were written (0 when
// there is no apps folder or it is in use) or the first creation or write error; files written
// before an error stay. Each file is seven lines:
//   id = "notas"
//   label = "Notas"
//   icon = "✎"
//   category = "Oficina"
//
//   [launch]
//   exec = "soramund-notas"
// with the values as TOML basic strings, written through a temporary sibling and a rename.
std::expected<std::size_t, std::error_code> seed_default_apps();

}  // namespace app_bus
