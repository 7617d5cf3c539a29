/*
 * Builds the application list from the built-in table, the user's app files and the installed
 * desktop entries, and writes a first set of app files into an unused folder. with_defaults lays
 * the files over the table by id, then passes the result to with_desktop_entries, which adds
 * desktop entries with new labels and has AppRegistry::make sort the whole. discover_merged takes
 * the same last step but starts from the files alone. seed_default_apps works the other way: it
 * turns a chosen part of the table into TOML files.
 */
#include "app_bus/defaults.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "app_bus/app_file.hpp"
#include "app_bus/desktop.hpp"
#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "internal.hpp"

namespace app_bus {
namespace fs = std::filesystem;
namespace {

struct BuiltIn {
  std::string_view id;
  std::string_view label;
  std::string_view icon;
  std::string_view program;
  std::string_view category;
  // A pattern that ends in a slash matches the whole family, as handles_mime tests it by prefix:
  // "image/" takes "image/png". Other patterns must match exactly.
  std::array<std::string_view, 4> handles;  // empty texts are unused slots
};

// The suite's own applications. Categories use the names desktop entries get, so both kinds of
// entry sort into the same groups.
constexpr std::array<BuiltIn, 34> kBuiltIns = {{
    {"archivos", "Archivos", "▤", "soramund-archivos", "Sistema", {"inode/directory"}},
    {"terminal", "Terminal", "▣", "soramund-terminal", "Sistema", {}},
    {"monitor", "Monitor del sistema", "☰", "soramund-monitor", "Sistema", {}},
    {"discos", "Discos", "◉", "soramund-discos", "Sistema", {"application/x-iso9660-image"}},
    {"tienda", "Tienda de apps", "⊞", "soramund-tienda", "Sistema", {}},
    {"ajustes", "Ajustes", "⚙", "soramund-ajustes", "Configuración", {}},
    {"notas", "Notas", "✎", "soramund-notas", "Accesorios", {"text/plain", "text/markdown"}},
    {"calculadora", "Calculadora", "±", "soramund-calculadora", "Accesorios", {}},
    {"reloj", "Reloj", "◷", "soramund-reloj", "Accesorios", {}},
    {"tiempo", "Tiempo", "☂", "soramund-tiempo", "Accesorios", {}},
    {"mapas", "Mapas", "⊕", "soramund-mapas", "Accesorios", {"x-scheme-handler/geo"}},
    {"compresor", "Compresor", "⧉", "soramund-compresor", "Accesorios",
     {"application/zip", "application/x-tar", "application/gzip", "application/x-7z-compressed"}},
    {"editor", "Editor de código", "⌨", "soramund-editor", "Desarrollo",
     {"text/", "application/json", "application/toml", "application/x-shellscript"}},
    {"navegador", "Navegador", "◎", "soramund-navegador", "Internet",
     {"text/html", "application/xhtml+xml", "x-scheme-handler/http", "x-scheme-handler/https"}},
    {"correo", "Correo", "✉", "soramund-correo", "Internet", {"x-scheme-handler/mailto", "message/rfc822"}},
    {"mensajes", "Mensajes", "✆", "soramund-mensajes", "Internet", {}},
    {"descargas", "Descargas", "⇩", "soramund-descargas", "Internet", {"application/x-bittorrent"}},
    {"calendario", "Calendario", "▦", "soramund-calendario", "Oficina", {"text/calendar"}},
    {"contactos", "Contactos", "☺", "soramund-contactos", "Oficina", {"text/vcard"}},
    {"documentos", "Documentos", "¶", "soramund-documentos", "Oficina",
     {"application/vnd.oasis.opendocument.text", "application/rtf"}},
    {"hojas", "Hojas de cálculo", "▥", "soramund-hojas", "Oficina",
     {"text/csv", "application/vnd.oasis.opendocument.spreadsheet"}},
    {"presentaciones", "Presentaciones", "◧", "soramund-presentaciones", "Oficina",
     {"application/vnd.oasis.opendocument.presentation"}},
    {"lector", "Lector de documentos", "❏", "soramund-lector", "Oficina", {"application/pdf", "application/epub+zip"}},
    {"visor", "Visor de imágenes", "◐", "soramund-visor", "Gráficos", {"image/"}},
    {"lienzo", "Lienzo", "✐", "soramund-lienzo", "Gráficos", {"image/png", "image/jpeg", "image/webp"}},
    {"vectores", "Vectores", "✧", "soramund-vectores", "Gráficos", {"image/svg+xml"}},
    {"capturas", "Capturas", "⌖", "soramund-capturas", "Gráficos", {}},
    {"melvo", "Melvo", "♫", "melvo", "Multimedia", {"audio/midi", "audio/x-midi"}},
    {"musica", "Música", "♪", "soramund-musica", "Multimedia", {"audio/"}},
    {"video", "Vídeo", "▶", "soramund-video", "Multimedia", {"video/"}},
    {"grabadora", "Grabadora", "●", "soramund-grabadora", "Multimedia", {}},
    {"planetario", "Planetario", "✦", "soramund-planetario", "Ciencia", {}},
    {"diccionario", "Diccionario", "❡", "soramund-diccionario", "Educación", {}},
    {"ajedrez", "Ajedrez", "♞", "soramund-ajedrez", "Juegos", {"application/x-chess-pgn"}},
}};

// Each id here must also be an id in kBuiltIns: seed_default_apps looks it up there and silently
// skips one it does not find.
constexpr std::array<std::string_view, 11> kSeedIds = {
    "archivos", "terminal", "notas", "editor", "navegador", "correo",
    "calendario", "visor", "musica", "melvo", "ajustes",
};

// For a built-in entry without an icon or a category (every row has both).
constexpr std::string_view kDefaultIcon = "○";
constexpr std::string_view kDefaultCategory = "Otros";

std::string seed_file_text(const AppEntry& entry, const Exec& exec) {
  std::string text;
  text += "id = " + toml_basic_string(entry.id) + "\n";
  text += "label = " + toml_basic_string(entry.label) + "\n";
  text += "icon = " + toml_basic_string(entry.icon.value_or(std::string(kDefaultIcon))) + "\n";
  text += "category = " + toml_basic_string(entry.category.value_or(std::string(kDefaultCategory))) + "\n";
  // The four keys above must be written before this header, because in TOML a key after a table
  // header belongs to that table.
  text += "\n[launch]\n";
  // Only the program is written. The entries from default_entries carry no arguments, so their
  // files lose nothing by it.
  text += "exec = " + toml_basic_string(exec.program) + "\n";
  return text;
}

// Appends the desktop entries whose lower-cased label is not yet in the list, then sorts.
AppRegistry with_desktop_entries(std::vector<AppEntry> entries) {
  std::set<std::string> labels;
  // Labels already in the list are recorded first, so an app file or built-in entry wins over a
  // desktop entry of the same name. Entries passed in are not compared with each other: two of
  // them with one label both stay.
  for (const auto& e : entries) labels.insert(base::to_lower(e.label));
  for (auto& d : discover_desktop_entries()) {
    // The insert tests and records in one step, so a second desktop entry with the same label is
    // dropped too. With "Terminal" in the list, a desktop entry called "terminal" is left out.
    if (!labels.insert(base::to_lower(d.label)).second) continue;
    entries.push_back(std::move(d));
  }
  return AppRegistry::make(std::move(entries));
}

}  // namespace

std::vector<AppEntry> default_entries() {
  std::vector<AppEntry> out;
  out.reserve(kBuiltIns.size());
  for (const auto& b : kBuiltIns) {
    // The initializers follow the field order of AppEntry. The empty braces stand for the handles,
    // which the loop below fills from the used slots.
    AppEntry e{std::string(b.id), std::string(b.label), std::string(b.icon), std::string(b.category), {},
               Exec{std::string(b.program), {}}};
    for (const auto h : b.handles) {
      if (!h.empty()) e.handles.emplace_back(h);
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::span<const std::string_view> default_seed_ids() { return kSeedIds; }

AppRegistry AppRegistry::with_defaults() {
  std::map<std::string, AppEntry> by_id;
  // The map's pair builds its key before its value, so the id is copied before the entry holding
  // it is moved from.
  for (auto& e : default_entries()) by_id.emplace(e.id, std::move(e));
  for (auto& file : discover().entries) {
    auto it = by_id.find(file.id);
    if (it == by_id.end()) {
      // The id is copied out first, since the entry that owns it is moved into the map by the same
      // call.
      std::string id = file.id;
      by_id.emplace(std::move(id), std::move(file));
      continue;
    }
    AppEntry& mapped = it->second;
    // Handles are joined, not replaced: an app file can add types to a built-in entry but cannot
    // take any away. A file for "notas" that lists "text/plain" and "text/x-log" leaves three
    // handles, the two built-in ones and the new one.
    for (auto& h : file.handles) {
      if (std::ranges::find(mapped.handles, h) == mapped.handles.end()) mapped.handles.push_back(std::move(h));
    }
    // Launch and label are taken from the file in every case, while icon and category keep their
    // earlier value when the file leaves them out. If two files share an id, the second is merged
    // over the first in the same way.
    mapped.launch = std::move(file.launch);
    mapped.label = std::move(file.label);
    if (file.icon) mapped.icon = std::move(file.icon);
    if (file.category) mapped.category = std::move(file.category);
  }
  std::vector<AppEntry> entries;
  entries.reserve(by_id.size());
  for (auto& [id, e] : by_id) entries.push_back(std::move(e));
  return with_desktop_entries(std::move(entries));
}

AppRegistry AppRegistry::discover_merged() { return with_desktop_entries(std::move(discover().entries)); }

std::expected<std::size_t, std::error_code> seed_default_apps() {
  const auto dir = apps_dir();
  // Having no folder for app files is not an error; it counts as nothing written.
  if (!dir) return 0;
  // One TOML file is enough to stop seeding, so applications the user has removed do not come back
  // while another file remains. A folder that does not exist yet also gives an empty list, and is
  // created below.
  if (!toml_files_in(*dir).empty()) return 0;  // already in use
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(ec);
  const auto builtins = default_entries();
  std::size_t written = 0;
  for (const auto id : kSeedIds) {
    const auto it = std::ranges::find_if(builtins, [id](const AppEntry& e) { return e.id == id; });
    if (it == builtins.end()) continue;
    const auto* exec = std::get_if<Exec>(&it->launch);
    // Only entries that start a program can be written, since the text needs an Exec.
    if (!exec) continue;
    const fs::path target = *dir / (it->id + ".toml");
    // The temporary sibling ends in ".tmp", so a reader never takes a half-written file.
    auto r = base::write_atomic(target, seed_file_text(*it, *exec), "toml.tmp");
    // The first failure ends the run, and files written before it stay in place.
    if (!r) return std::unexpected(r.error());
    ++written;
  }
  return written;
}

}  // namespace app_bus
