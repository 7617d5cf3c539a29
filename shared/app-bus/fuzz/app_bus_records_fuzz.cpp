// App files, menu records and desktop files are read from user-writable folders: none of their
// readers may crash, hang or leak on any text, and a read app file must write back to a text
// that reads as the same entry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app_bus/app_file.hpp"
#include "app_bus/desktop.hpp"
#include "app_bus/menu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto entry = app_bus::parse_entry(text)) {
    auto written = app_bus::entry_to_toml(*entry);
    if (!written || app_bus::parse_entry(*written) != entry) std::abort();
  }
  (void)app_bus::AppMenu::from_toml(text);
  (void)app_bus::MenuItem::from_toml(text);
  (void)app_bus::parse_desktop_entry(text, "x.desktop");
  (void)app_bus::categoria_primaria(text);
  return 0;
}
