// The kept write: a file replaced only while it holds what this program last wrote there, else the
// bytes beside it under a numbered name; what stood at the name is never harmed on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/fs.hpp"
#include "fs_interno.hpp"

namespace base {
namespace fs = std::filesystem;
using detail::last_error;

namespace {

constexpr std::uint64_t kMaxNumbered = 10'000;

// The name `at` holds the file `own` (not a link to it, nor another file).
bool holds(const fs::path& at, const struct stat& own) {
  struct stat now {};
  return ::lstat(at.c_str(), &now) == 0 && detail::same_file(now, own);
}

// Puts a kept write's temporary in place: over the file checked, or at a name where nothing is.
class Placer {
 public:
  Placer(detail::Temporary& tmp, const fs::path& target, std::optional<std::uint32_t> mode_like)
      : tmp_(tmp), target_(target), mode_like_(mode_like) {}

  // Over the target, which `seen` found unchanged: only while the name still holds that very file.
  // EEXIST when another program's file took the name meanwhile, ENOENT when it was removed.
  std::error_code replace(const detail::Seen& seen) {
    // A file replaced keeps its mode.
    const auto kept = mode_at(target_);
    if (::fchmod(tmp_.fd.get(), kept ? static_cast<mode_t>(*kept) : mode_for_new(target_)) != 0) return last_error();
    const auto& calls = placing_calls();
    if (calls.exchange(tmp_.path.c_str(), target_.c_str()) != 0) {
      if (!detail::no_such_call(errno)) return last_error();
      // No exchange on this file system: the check and this rename are only as safe as the lock.
      if (calls.rename(tmp_.path.c_str(), target_.c_str()) != 0) return last_error();
      tmp_.placed();
      return {};
    }
    // The earlier file is now at the temporary's name: the one checked is let go; another one,
    // put there after the check, goes back.
    if (holds(tmp_.path, seen.at)) {
      ::unlink(tmp_.path.c_str());
      tmp_.placed();
      return {};
    }
    if (calls.exchange(tmp_.path.c_str(), target_.c_str()) == 0) return std::make_error_code(std::errc::file_exists);
    // It cannot go back: it goes beside under a name of its own, where the sweep never takes it.
    const std::error_code ec = last_error();
    for (std::uint64_t n = 2; n <= kMaxNumbered; ++n) {
      const std::error_code moved = detail::move_no_replace(tmp_.path, numbered_name(target_, n));
      if (moved != std::errc::file_exists) break;
    }
    tmp_.placed();
    return ec;
  }

  // At `at`, only where nothing is (EEXIST otherwise).
  std::error_code create(const fs::path& at) {
    const mode_t mode = mode_for_new(at);
    if (::fchmod(tmp_.fd.get(), mode) != 0) return last_error();
    const std::error_code ec = detail::move_no_replace(tmp_.path, at);
    if (!ec) tmp_.placed();
    if (ec != std::errc::operation_not_supported) return ec;
    return copy_to(at, mode);
  }

  // The new file's modification time, when it was written anew rather than renamed (else 0).
  std::int64_t copied_mtime = 0;

 private:
  // A new file beside the target takes the mode of the file it stands for: the one given, else the
  // target's own, never wider than read and write; a brand-new one follows the umask.
  mode_t mode_for_new(const fs::path& at) const {
    if (mode_like_) return static_cast<mode_t>(*mode_like_) & 0666;
    if (at != target_) {
      if (auto m = mode_at(target_)) return static_cast<mode_t>(*m) & 0666;
    }
    return detail::new_file_mode();
  }

  // Neither a no-replace rename nor a link here: the bytes are copied to the name, created
  // exclusively, never through a link. The copy counts only while the name still holds it once
  // synced: another program's file renamed over it meanwhile stays, and the bytes go on (EEXIST).
  std::error_code copy_to(const fs::path& at, mode_t mode) {
    UniqueFd out(::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return last_error();
    struct stat own {};
    const auto fail = [&](std::error_code ec) {
      out.reset();
      if (own.st_ino != 0 && holds(at, own)) ::unlink(at.c_str());
      return ec;
    };
    if (::fstat(out.get(), &own) != 0 || ::fchmod(out.get(), mode) != 0) return fail(last_error());
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(tmp_.fd.get(), piece.data(), piece.size(), offset);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(last_error());
      }
      if (n == 0) break;
      if (auto w = detail::write_fd(out.get(), piece.data(), static_cast<std::size_t>(n)); !w) return fail(w.error());
      offset += n;
    }
    if (placing_calls().fsync(out.get()) != 0) return fail(last_error());
    struct stat done {};
    if (::fstat(out.get(), &done) != 0) return fail(last_error());
    if (::close(out.release()) != 0) return fail(last_error());
    if (!holds(at, own)) return std::make_error_code(std::errc::file_exists);
    copied_mtime = detail::mtime_ns(done);
    return {};
  }

  detail::Temporary& tmp_;
  const fs::path& target_;
  std::optional<std::uint32_t> mode_like_;
};

// The one ladder of a kept write: the target itself while it is unchanged; else the target where
// nothing is there; else the first free numbered name beside it. `found` follows what the steps
// meet (a file removed or made meanwhile). The replace runs under `lock`, let go right after.
std::expected<fs::path, std::error_code> place(const fs::path& target, const detail::Seen& seen, OnDisk* found,
                                               std::string_view suffix, Placer& placer, UniqueFd lock) {
  if (*found == OnDisk::unchanged) {
    const std::error_code ec = placer.replace(seen);
    lock.reset();
    if (!ec) return target;
    if (ec == std::errc::no_such_file_or_directory) {
      *found = OnDisk::missing;  // removed between the check and the replace
    } else if (ec == std::errc::file_exists) {
      *found = OnDisk::changed;  // another program's file took the name meanwhile
    } else {
      return std::unexpected(ec);
    }
  }
  lock.reset();
  if (*found != OnDisk::changed) {
    const std::error_code ec = placer.create(target);
    if (!ec) return target;
    if (ec != std::errc::file_exists) return std::unexpected(ec);
    *found = OnDisk::changed;  // it appeared meanwhile
  }
  for (std::uint64_t n = 2; n <= kMaxNumbered; ++n) {
    const fs::path beside = numbered_name(target, n, suffix);
    const std::error_code ec = placer.create(beside);
    if (!ec) return beside;
    if (ec != std::errc::file_exists) return std::unexpected(ec);
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace

fs::path numbered_name(const fs::path& path, std::uint64_t n, std::string_view suffix) {
  const std::string name = path.filename().string();
  std::string stem = name;
  std::string ext;
  std::string dotted;
  if (!suffix.empty()) {
    dotted = ".";
    dotted += suffix;
  }
  if (!dotted.empty() && name.size() > dotted.size() && name.ends_with(dotted)) {
    stem = name.substr(0, name.size() - dotted.size());
    ext = dotted;
  } else if (const auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  // "song (2)" counts on as "song": the next copy is "song (3)", not "song (2) (2)".
  if (stem.ends_with(')')) {
    const auto open = stem.rfind(" (");
    if (open != std::string::npos && open + 3 < stem.size()) {
      const std::string_view digits(stem.data() + open + 2, stem.size() - open - 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) stem.resize(open);
    }
  }
  std::string numbered = std::move(stem);
  numbered += " (";
  numbered += std::to_string(n);
  numbered += ')';
  numbered += ext;
  return path.parent_path() / numbered;
}

std::expected<KeptWrite, std::error_code> write_kept(const fs::path& target, const Fill& fill,
                                                     const std::optional<FileStamp>& last, std::string_view tmp_ext,
                                                     std::string_view suffix, std::chrono::milliseconds lock_wait,
                                                     std::optional<std::uint32_t> mode_like) {
  detail::sweep_stale_temporaries(detail::folder_of(target));
  auto tmp = detail::create_temporary(target, tmp_ext);
  if (!tmp) return std::unexpected(tmp.error());
  auto stamp = detail::fill_temporary(*tmp, fill);
  if (!stamp) return std::unexpected(stamp.error());
  // Checked once the bytes are all on the disk: what another program did meanwhile counts.
  auto seen = detail::look(target, last);
  if (!seen) return std::unexpected(seen.error());
  UniqueFd lock;
  if (seen->found == OnDisk::unchanged) {
    // Only a replace needs the lock: a new name is made only where nothing is. Under it the file is
    // looked at again, unless the name still holds the very file read, as it was.
    auto locked = detail::lock_for_replace(target, lock_wait);
    if (!locked) return std::unexpected(locked.error());
    lock = std::move(*locked);
    if (!detail::still(target, *seen)) {
      seen = detail::look(target, last);
      if (!seen) return std::unexpected(seen.error());
    }
  }
  OnDisk found = seen->found;
  Placer placer(*tmp, target, mode_like);
  auto placed = place(target, *seen, &found, suffix, placer, std::move(lock));
  if (!placed) return std::unexpected(placed.error());
  if (const std::error_code ec = detail::sync_folder(*placed)) return std::unexpected(ec);
  if (placer.copied_mtime != 0) stamp->mtime_ns = placer.copied_mtime;
  return KeptWrite{std::move(*placed), *stamp, found};
}

std::expected<KeptWrite, std::error_code> write_kept(const fs::path& target, std::string_view bytes,
                                                     const std::optional<FileStamp>& last, std::string_view tmp_ext,
                                                     std::string_view suffix, std::chrono::milliseconds lock_wait,
                                                     std::optional<std::uint32_t> mode_like) {
  return write_kept(
      target, [&](FileSink& sink) { sink.write(bytes); }, last, tmp_ext, suffix, lock_wait, mode_like);
}

}  // namespace base
