/*
 * Supports the record codecs with sorted object insertion, map conversion, file reading and error
 * texts that leave out refused values. The record encoder adds each field through put, so output
 * order does not depend on table order. The map readers stop at the first bad item and return its
 * error instead of a partial map.
 */
#include "doc_util.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/fs.hpp"

namespace orvo_config::detail {

// The binary search relies on members already being sorted. An existing key has its value
// replaced, so no key appears twice; putting "b" between "a" and "c" shifts "c" along.
void put(Value& object, std::string key, Value value) {
  auto& members = object.members();
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const base::json::Member& m, const std::string& k) { return m.first < k; });
  if (it != members.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    members.emplace(it, std::move(key), std::move(value));
  }
}

Value string_map_to_json(const std::map<std::string, std::string>& m) {
  Value out = Value::object();
  for (const auto& [k, v] : m) out.members().emplace_back(k, Value(v));  // std::map is in byte order
  return out;
}

Value bool_map_to_json(const std::map<std::string, bool>& m) {
  Value out = Value::object();
  // Appending without a search is enough, as the source map is sorted and has unique keys.
  for (const auto& [k, v] : m) out.members().emplace_back(k, Value(v));
  return out;
}

Result<std::map<std::string, std::string>> string_map_from_json(const Value& v) {
  // Null is refused here like any other non-object.
  if (!v.is_object()) return std::unexpected(base::json::invalid_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : v.members()) {
    auto s = base::json::get_string(item);
    if (!s) return std::unexpected(std::move(s.error()));
    out.insert_or_assign(key, std::move(*s));
  }
  return out;
}

Result<std::map<std::string, bool>> bool_map_from_json(const Value& v) {
  if (!v.is_object()) return std::unexpected(base::json::invalid_type(v, "a map"));
  std::map<std::string, bool> out;
  for (const auto& [key, item] : v.members()) {
    auto b = base::json::get_bool(item);
    if (!b) return std::unexpected(std::move(b.error()));
    out.insert_or_assign(key, *b);
  }
  return out;
}

std::expected<std::string, std::error_code> read_settings_file(const std::filesystem::path& path) {
  auto file = base::open_for_reading(path, base::kNoSizeLimit);
  if (!file) return std::unexpected(file.error());
  // Settings files are a few hundred bytes and are read on every load: read them through a small
  // buffer rather than zero-filling room for a large one.
  std::string out;
  // The size is only a hint for the allocation; the loop runs to end of file, so a file that
  // changes length meanwhile is read as found.
  out.reserve(static_cast<std::size_t>(file->size));
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(file->fd.get(), buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      // A signal can interrupt the read before any data arrives; retrying keeps that from failing
      // the load.
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::string describe_without_values(const Error& error) {
  std::string_view m = error.message;
  std::string text;
  // These messages quote the value they refused; what follows ", expected" is the record's own.
  if (m.starts_with("invalid type: ") || m.starts_with("invalid value: ") || m.starts_with("unknown variant ")) {
    // Searching from index 8 skips the space after "unknown", so the head is "unknown variant";
    // the other two forms are cut at the colon.
    const std::size_t head = m.starts_with("unknown variant ") ? m.find(' ', 8) : m.find(':');
    text = std::string(m.substr(0, head));
    // The last match is used because the quoted value may itself contain ", expected ". For
    // example, invalid type: string "abc", expected u64 becomes: invalid type, expected u64.
    if (const std::size_t expected = m.rfind(", expected "); expected != std::string_view::npos) {
      text += m.substr(expected);
    }
  } else {
    text = std::string(m);
  }
  if (error.pos.line == 0) return text;
  return fmt::format("{} at line {} column {}", text, error.pos.line, error.pos.column);
}

}  // namespace orvo_config::detail
