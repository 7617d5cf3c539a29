#pragma once
// The desktop's own applications: freedesktop desktop entries in the "applications" folders under
// the user's data folder ($XDG_DATA_HOME, else ~/.local/share) and under each piece of
// $XDG_DATA_DIRS (default "/usr/local/share:/usr/share"; relative pieces are taken relative to
// the working folder, as given). Nothing here is reported: unreadable folders and files and
// rejected entries are skipped.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_bus/registry.hpp"

namespace app_bus {

// The folders searched, in order: the user's first, so a user file replaces (or, when hidden or
// invalid, removes) a system file with the same desktop-file id.
std::vector<std::filesystem::path> desktop_dirs();

// Every usable desktop entry of those folders, in discovery order (not sorted).
std::vector<AppEntry> discover_desktop_entries();

// Walks `dir` (the root itself on the first call) and everything below it, symbolic links to
// folders included, appending the usable entries to `out`. A desktop-file id is taken in
// `taken` before its file is judged, so the first file with an id decides it. One walk never
// enters a folder twice and stops 32 folders deep, so a link loop ends.
void collect_desktop_dir(const std::filesystem::path& root, const std::filesystem::path& dir,
                         std::set<std::string>& taken, std::vector<AppEntry>& out);

// The path relative to the root, with every "/" replaced by "-" ("sub/x.desktop" gives
// "sub-x.desktop"); the whole path when it cannot be made relative. Invalid UTF-8 becomes U+FFFD.
std::string desktop_file_id(const std::filesystem::path& root, const std::filesystem::path& path);

// The entry a desktop file declares under the id, or nothing when it is rejected: hidden, not
// displayed, not of Type "Application", without a Name, or without a program in Exec.
std::optional<AppEntry> parse_desktop_entry(std::string_view text, std::string id);

// The Spanish category for a Categories value ("Utility;Game;" gives "Juegos": the table's order
// decides), "Otros" when no known key is named.
std::string categoria_primaria(std::string_view categories);

}  // namespace app_bus
