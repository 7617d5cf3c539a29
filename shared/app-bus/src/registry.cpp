#include "app_bus/registry.hpp"

#include <algorithm>
#include <cstdint>

namespace app_bus {

bool AppEntry::handles_mime(std::string_view mime) const {
  return std::ranges::any_of(handles, [mime](const std::string& pattern) {
    if (pattern == mime) return true;
    return !pattern.empty() && pattern.back() == '/' && mime.starts_with(pattern);
  });
}

AppRegistry AppRegistry::make(std::vector<AppEntry> entries) {
  // Sorting small (key, position) pairs and moving each entry once is much cheaper than swapping
  // whole entries. The key holds the label's first eight bytes, big-endian and zero-padded, so
  // most comparisons never touch the label; equal keys fall back to the whole label. Labels
  // compare through char_traits<char>, which orders bytes as unsigned: UTF-8 byte order,
  // capitals before small letters, no locale.
  struct Slot {
    std::uint64_t key;
    std::size_t index;
  };
  std::vector<Slot> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& label = entries[i].label;
    std::uint64_t key = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      key = (key << 8) | (b < label.size() ? static_cast<unsigned char>(label[b]) : 0u);
    }
    order.push_back({key, i});
  }
  std::ranges::sort(order, [&entries](const Slot& a, const Slot& b) {
    if (a.key != b.key) return a.key < b.key;
    return entries[a.index].label < entries[b.index].label;
  });
  AppRegistry r;
  r.entries.reserve(entries.size());
  for (const Slot& s : order) r.entries.push_back(std::move(entries[s.index]));
  return r;
}

const AppEntry* AppRegistry::get(std::string_view id) const {
  const auto it = std::ranges::find_if(entries, [id](const AppEntry& e) { return e.id == id; });
  return it == entries.end() ? nullptr : &*it;
}

std::vector<const AppEntry*> AppRegistry::in_category(std::string_view category) const {
  std::vector<const AppEntry*> out;
  for (const auto& e : entries) {
    if (e.category && *e.category == category) out.push_back(&e);
  }
  return out;
}

std::vector<const AppEntry*> AppRegistry::handlers_for(std::string_view mime) const {
  std::vector<const AppEntry*> out;
  for (const auto& e : entries) {
    if (e.handles_mime(mime)) out.push_back(&e);
  }
  return out;
}

}  // namespace app_bus
