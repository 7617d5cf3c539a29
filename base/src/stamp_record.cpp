// The record of the stamps of the files this program wrote, kept from one run to the next: a small
// text file, "melvo-sellos 1" and then one line per file, its hash, size, time and path (and the
// name it was asked for, when it went beside).
#include "base/stamp_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <type_traits>
#include <vector>

#include "base/blake3.hpp"
#include "fs_interno.hpp"

namespace base {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordHeader = "melvo-sellos 1\n";
constexpr std::uint64_t kMaxRecordBytes = 4 << 20;

struct RecordEntry {
  std::string path;
  FileStamp stamp;
  std::string asked;  // the name the write was asked for, when the bytes went beside it
};

// A path on one line, a tab apart from the next: backslashes, line breaks and tabs escaped.
std::string escape_path(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::optional<std::string> unescape_path(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    if (text[i] == '\\') out += '\\';
    else if (text[i] == 'n') out += '\n';
    else if (text[i] == 't') out += '\t';
    else return std::nullopt;
  }
  return out;
}

template <typename T>
bool parse_number(std::string_view text, T* out) {
  if (text.empty()) return false;
  std::size_t used = 0;
  try {
    if constexpr (std::is_signed_v<T>) {
      *out = static_cast<T>(std::stoll(std::string(text), &used));
    } else {
      if (text[0] == '-') return false;
      *out = static_cast<T>(std::stoull(std::string(text), &used));
    }
  } catch (...) {
    return false;
  }
  return used == text.size();
}

// The record's entries, oldest first; an unreadable or foreign file counts as an empty record, and
// a line that does not read is skipped.
std::vector<RecordEntry> read_record(const fs::path& file) {
  std::vector<RecordEntry> entries;
  auto text = read_file(file, kMaxRecordBytes);
  if (!text && text.error() == std::errc::permission_denied) {
    // The owner's own record, made unreadable to the owner: private and readable again.
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::chmod(file.c_str(), 0600) == 0) {
      text = read_file(file, kMaxRecordBytes);
    }
  }
  if (!text || !text->starts_with(kRecordHeader)) return entries;
  std::string_view rest = std::string_view(*text).substr(kRecordHeader.size());
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const auto a = line.find(' ');
    const auto b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    const auto c = b == std::string_view::npos ? b : line.find(' ', b + 1);
    if (c == std::string_view::npos) continue;
    RecordEntry e;
    const auto hash = digest_from_hex(line.substr(0, a));
    const std::string_view names = line.substr(c + 1);
    const auto tab = names.find('\t');
    auto path = unescape_path(names.substr(0, tab));
    auto asked = tab == std::string_view::npos ? std::optional<std::string>("") : unescape_path(names.substr(tab + 1));
    if (!hash || !path || path->empty() || !asked || !parse_number(line.substr(a + 1, b - a - 1), &e.stamp.size) ||
        !parse_number(line.substr(b + 1, c - b - 1), &e.stamp.mtime_ns)) {
      continue;
    }
    e.stamp.hash = *hash;
    e.path = std::move(*path);
    e.asked = std::move(*asked);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string record_key(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  return (ec ? path : full).lexically_normal().string();
}

// Writes the record's text whole, private to its owner whatever mode the file had, with the
// folder's lock already held.
std::expected<void, std::error_code> write_record(const fs::path& file, const std::string& text) {
  detail::sweep_stale_temporaries(detail::folder_of(file));
  auto tmp = detail::create_temporary(file, "tmp");
  if (!tmp) return std::unexpected(tmp.error());
  auto filled = detail::fill_temporary(*tmp, [&](FileSink& sink) { sink.write(text); });
  if (!filled) return std::unexpected(filled.error());
  if (placing_calls().rename(tmp->path.c_str(), file.c_str()) != 0) return std::unexpected(detail::last_error());
  tmp->placed();
  if (const std::error_code ec = detail::sync_folder(file)) return std::unexpected(ec);
  return {};
}

}  // namespace

StampRecord::StampRecord(fs::path file, std::size_t capacity) : file_(std::move(file)), capacity_(capacity) {}

std::optional<FileStamp> StampRecord::find(const fs::path& path) const {
  const std::string key = record_key(path);
  const auto entries = read_record(file_);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->path == key) return it->stamp;
  }
  return std::nullopt;
}

std::optional<StampRecord::Entry> StampRecord::find_beside(const fs::path& asked) const {
  const std::string key = record_key(asked);
  const auto entries = read_record(file_);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->asked == key) return Entry{it->path, it->stamp};
  }
  return std::nullopt;
}

std::expected<void, std::error_code> StampRecord::remember(const fs::path& path, const FileStamp& stamp,
                                                           const fs::path& asked) const {
  return change(path, &stamp, asked);
}

std::expected<void, std::error_code> StampRecord::forget(const fs::path& path) const {
  return change(path, nullptr, {});
}

std::expected<void, std::error_code> StampRecord::change(const fs::path& path, const FileStamp* stamp,
                                                         const fs::path& asked) const {
  const std::string key = record_key(path);
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // Read, changed and written back under the folder's lock: two windows that write at once each
  // keep the other's entry.
  auto lock = detail::lock_folder(file_, kSaveLockWait);
  if (!lock) return std::unexpected(lock.error());
  auto entries = read_record(file_);
  const auto before = entries.size();
  std::erase_if(entries, [&](const RecordEntry& e) { return e.path == key; });
  if (stamp == nullptr && entries.size() == before) return {};
  if (stamp != nullptr) entries.push_back({key, *stamp, asked.empty() ? std::string() : record_key(asked)});
  // The oldest go first: the record stays small however many files a user writes.
  if (entries.size() > capacity_) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(capacity_));
  std::string text(kRecordHeader);
  for (const auto& e : entries) {
    text += to_hex(e.stamp.hash) + ' ' + std::to_string(e.stamp.size) + ' ' + std::to_string(e.stamp.mtime_ns) + ' ' +
            escape_path(e.path);
    if (!e.asked.empty()) text += '\t' + escape_path(e.asked);
    text += '\n';
  }
  // It names the files a user writes: for the user's eyes only (a temporary is made 0600).
  return write_record(file_, text);
}

}  // namespace base
