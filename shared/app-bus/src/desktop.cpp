/*
 * Finds the installed desktop entries and turns them into AppEntry values.
 * discover_desktop_entries visits the folders from desktop_dirs in order with one shared set of
 * ids, so a file in an earlier folder hides a file with the same id in a later one. walk descends
 * through each folder, and parse_desktop_entry decides whether a file gives a visible application
 * and splits its command line.
 */
#include "app_bus/desktop.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/env.hpp"
#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "internal.hpp"

namespace app_bus {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";
// The starting folder has depth 0 and a subfolder is entered only while its depth is below this
// limit, so depths 0 to 31 are read.
constexpr int kMaxDepth = 32;

// The order of the rows is the priority: categoria_primaria returns the first row that matches,
// whatever the order in the desktop file. "Utility;Development;" gives "Desarrollo", because
// Development stands above Utility.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kCategories = {{
    {"AudioVideo", "Multimedia"},
    {"Audio", "Multimedia"},
    {"Video", "Multimedia"},
    {"Development", "Desarrollo"},
    {"Education", "Educación"},
    {"Game", "Juegos"},
    {"Graphics", "Gráficos"},
    {"Network", "Internet"},
    {"Office", "Oficina"},
    {"Science", "Ciencia"},
    {"Settings", "Configuración"},
    {"System", "Sistema"},
    {"Utility", "Accesorios"},
}};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && base::to_lower_ascii(a) == base::to_lower_ascii(b);
}

using Visited = std::set<std::pair<dev_t, ino_t>>;

void walk(const fs::path& root, const fs::path& dir, std::set<std::string>& taken, std::vector<AppEntry>& out,
          Visited& visited, int depth) {
  struct stat st {};
  // stat follows symbolic links, so the device and inode pair names the real folder. A link that
  // leads back to a folder already visited ends here instead of looping.
  if (::stat(dir.c_str(), &st) != 0 || !visited.emplace(st.st_dev, st.st_ino).second) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    std::error_code type_ec;
    // Follows symbolic links; other entries are typed from the listing without a system call.
    if (it->is_directory(type_ec)) {
      if (depth + 1 < kMaxDepth) walk(root, path, taken, out, visited, depth + 1);
      continue;
    }
    if (base::extension(path) != "desktop") continue;
    std::string id = desktop_file_id(root, path);
    // The id is claimed before the file is read or parsed. A user's file with "Hidden=true"
    // therefore gives no entry itself, yet still hides the system file with the same id.
    if (!taken.insert(id).second) continue;
    const auto text = base::read_file(path);
    if (!text || !base::is_valid_utf8(*text)) continue;
    if (auto entry = parse_desktop_entry(*text, std::move(id))) out.push_back(std::move(*entry));
  }
}

}  // namespace

std::vector<fs::path> desktop_dirs() {
  std::vector<fs::path> dirs;
  // The user's own folder comes first, which gives its files precedence over the system ones.
  if (auto data = base::dirs::data_home()) dirs.push_back(*data / "applications");
  auto value = base::env::text("XDG_DATA_DIRS");
  const std::string_view list = (value && !value->empty()) ? std::string_view(*value) : kDefaultDataDirs;
  for (const auto piece : non_empty_pieces(list, ':')) dirs.push_back(fs::path(piece) / "applications");
  return dirs;
}

std::vector<AppEntry> discover_desktop_entries() {
  std::set<std::string> taken;
  std::vector<AppEntry> out;
  for (const auto& dir : desktop_dirs()) collect_desktop_dir(dir, dir, taken, out);
  return out;
}

void collect_desktop_dir(const fs::path& root, const fs::path& dir, std::set<std::string>& taken,
                         std::vector<AppEntry>& out) {
  // Visited folders are remembered for one root only, while the set of taken ids belongs to the
  // caller and carries over to the next root.
  Visited visited;
  walk(root, dir, taken, out, visited, 0);
}

std::string desktop_file_id(const fs::path& root, const fs::path& path) {
  // Subfolders become part of the id and the extension stays: "kde/foo.desktop" below the root
  // gives "kde-foo.desktop". When no relative path can be formed, the whole path is used.
  fs::path rel = path.lexically_relative(root);
  if (rel.empty()) rel = path;
  std::string id = base::from_utf8_lossy(rel.native());
  std::ranges::replace(id, '/', '-');
  return id;
}

std::optional<AppEntry> parse_desktop_entry(std::string_view text, std::string id) {
  std::optional<std::string> name, exec, type, icon, categories;
  std::vector<std::string> mime_types;
  bool hidden = false;
  bool no_display = false;
  bool in_group = false;
  for (const auto raw : non_empty_pieces(text, '\n')) {
    const std::string_view line = trim_white_space(raw);
    if (line.empty()) continue;
    if (line.starts_with('[')) {
      // Other groups, such as the actions of an application, have their own Name and Exec, which
      // must not replace those of the main entry.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group || line.starts_with('#')) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_white_space(line.substr(0, eq));
    const std::string value(trim_white_space(line.substr(eq + 1)));
    if (key == "Name") {
      // The first Name is kept, while for the other keys the last one counts. A translated key
      // such as "Name[es]" is a different key and is ignored.
      if (!name) name = value;
    } else if (key == "Exec") {
      exec = value;
    } else if (key == "Type") {
      type = value;
    } else if (key == "Icon") {
      icon = value;
    } else if (key == "Hidden") {
      hidden = value == "true";
    } else if (key == "NoDisplay") {
      no_display = value == "true";
    } else if (key == "MimeType") {
      mime_types.clear();
      for (const auto piece : non_empty_pieces(value, ';')) mime_types.emplace_back(piece);
    } else if (key == "Categories") {
      categories = value;
    }
  }
  // An absent Type also differs from "Application", so it is refused here. An empty Exec passes
  // this test and is caught below, when it yields no words.
  if (no_display || hidden || type != "Application" || !name || name->empty() || !exec) return std::nullopt;

  std::vector<std::string> words;
  for (auto& word : split_white_space(*exec)) {
    // A field code standing alone is dropped, and expand_target later adds the target at the end.
    // One inside a longer word stays for expand_target to fill: "app %U --url=%u" keeps "app" and
    // "--url=%u".
    if (word.size() == 2 && word[0] == '%' && word != "%%") continue;  // a field code
    replace_all(word, "%%", "%");
    words.push_back(std::move(word));
  }
  if (words.empty()) return std::nullopt;
  std::string program = std::move(words.front());
  words.erase(words.begin());
  return AppEntry{std::move(id),
                  std::move(*name),
                  std::move(icon),
                  categoria_primaria(categories.value_or("")),
                  std::move(mime_types),
                  Exec{std::move(program), std::move(words)}};
}

std::string categoria_primaria(std::string_view categories) {
  const auto pieces = non_empty_pieces(categories, ';');
  for (const auto& [key, name] : kCategories) {
    // Each row of the table is held against all the listed categories before the next row is
    // tried; this is what makes the table order decide.
    if (std::ranges::any_of(pieces, [key](std::string_view p) { return equal_ignoring_ascii_case(p, key); })) {
      return std::string(name);
    }
  }
  return "Otros";
}

}  // namespace app_bus
