// Stamped reads: what a file held when this program read or wrote it, and how it stands now.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/blake3.hpp"
#include "base/fs.hpp"
#include "fs_interno.hpp"

namespace base {
namespace fs = std::filesystem;

namespace {

// How the open file `fd` of `size` bytes stands against `last`; read from where it stands.
std::expected<OnDisk, std::error_code> compare_opened(int fd, std::uint64_t size, const std::optional<FileStamp>& last) {
  if (!last || size != last->size) return OnDisk::changed;
  // Size and modification time alike say nothing for sure: a file may be replaced by one of the
  // same size within the time's resolution, or rewritten with the same bytes. The bytes are
  // hashed as they are read, in pieces, never held whole.
  Blake3Hasher hasher;
  std::vector<std::uint8_t> piece(std::min<std::uint64_t>(last->size + 1, 256 * 1024));
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(detail::last_error());
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > last->size) return OnDisk::changed;  // it grew while read
    hasher.update(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(n)));
  }
  return total == last->size && hasher.finalize() == last->hash ? OnDisk::unchanged : OnDisk::changed;
}

}  // namespace

FileStamp stamp_of(std::string_view bytes, std::int64_t mtime_ns) {
  return FileStamp{bytes.size(), mtime_ns, blake3(bytes)};
}

std::expected<StampedText, std::error_code> read_file_stamped(const fs::path& path, std::uint64_t max_bytes) {
  auto file = open_for_reading(path, max_bytes);
  if (!file) return std::unexpected(file.error());
  auto bytes = detail::read_opened(&*file, max_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  const FileStamp stamp = stamp_of(*bytes, file->mtime_ns);
  return StampedText{std::move(*bytes), stamp};
}

namespace detail {

std::expected<Seen, std::error_code> look(const fs::path& target, const std::optional<FileStamp>& last) {
  Seen seen;
  // The file the name holds, a link itself rather than what it leads to: a replace puts the new
  // file at the name only while the name still holds this one.
  if (::lstat(target.c_str(), &seen.at) != 0) {
    if (errno != ENOENT) return std::unexpected(last_error());
    seen.found = last ? OnDisk::missing : OnDisk::absent;
    return seen;
  }
  auto file = open_for_reading(target, kNoSizeLimit);
  if (!file) {
    const std::error_code ec = file.error();
    if (ec == std::errc::no_such_file_or_directory) {
      seen.found = last ? OnDisk::missing : OnDisk::absent;
      return seen;
    }
    // Something that is no regular file; or, where nothing was stamped, anything at all this user
    // cannot even read (another user's private file, a loop of links): never this program's.
    if (ec == FileErrc::not_regular || ec == std::errc::is_a_directory || !last) {
      seen.found = OnDisk::changed;
      return seen;
    }
    return std::unexpected(ec);
  }
  if (::fstat(file->fd.get(), &seen.opened) != 0) return std::unexpected(last_error());
  // Replaced between the two looks: whatever is there now was not checked.
  if (!S_ISLNK(seen.at.st_mode) && !same_file(seen.opened, seen.at)) {
    seen.found = OnDisk::changed;
    return seen;
  }
  auto found = compare_opened(file->fd.get(), file->size, last);
  if (!found) return std::unexpected(found.error());
  seen.found = *found;
  return seen;
}

bool still(const fs::path& target, const Seen& seen) {
  if (seen.found != OnDisk::unchanged || S_ISLNK(seen.at.st_mode)) return false;
  struct stat now {};
  return ::lstat(target.c_str(), &now) == 0 && same_file(now, seen.at) && now.st_size == seen.opened.st_size &&
         mtime_ns(now) == mtime_ns(seen.opened) && now.st_ctim.tv_sec == seen.opened.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == seen.opened.st_ctim.tv_nsec;
}

}  // namespace detail

std::expected<OnDisk, std::error_code> check_on_disk(const fs::path& path, const std::optional<FileStamp>& last) {
  auto seen = detail::look(path, last);
  if (!seen) return std::unexpected(seen.error());
  return seen->found;
}

}  // namespace base
