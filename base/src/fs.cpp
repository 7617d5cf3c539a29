#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/blake3.hpp"
#include "base/env.hpp"

namespace base {
namespace fs = std::filesystem;
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class FileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "base-file"; }
  std::string message(int value) const override {
    switch (static_cast<FileErrc>(value)) {
      case FileErrc::not_regular: return "not a regular file";
      case FileErrc::too_large: return "too large";
      case FileErrc::lock_timeout: return "another save of the same folder did not finish in time; nothing was written";
    }
    return "file error " + std::to_string(value);
  }
};

// An error whose text says more than its kind (which file, which limit) and compares equal to
// the kind. Codes only point at their category, so each distinct text gets one category for the
// rest of the process; they are few (size limits, files whose save timed out after seconds).
class DescribedCategory final : public std::error_category {
 public:
  explicit DescribedCategory(std::string text) : text_(std::move(text)) {}
  const char* name() const noexcept override { return "base-file"; }
  std::string message(int) const override { return text_; }
  std::error_condition default_error_condition(int value) const noexcept override {
    return {value, file_category()};
  }

 private:
  std::string text_;
};

std::error_code described(FileErrc kind, std::string text) {
  static std::mutex lock;
  static auto* known = new std::map<std::string, std::unique_ptr<DescribedCategory>>();  // never freed
  const std::lock_guard guard(lock);
  auto& category = (*known)[text];
  if (!category) category = std::make_unique<DescribedCategory>(std::move(text));
  return {static_cast<int>(kind), *category};
}

std::error_code too_large(std::uint64_t max_bytes) {
  return described(FileErrc::too_large, "too large (over " + std::to_string(max_bytes) + " bytes)");
}

std::expected<void, std::error_code> write_fd(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::error_code> write_whole(const fs::path& path, const std::uint8_t* data, std::size_t size,
                                                int extra_flags = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, 0666);
  if (fd < 0) return std::unexpected(last_error());
  auto r = write_fd(fd, data, size);
  if (::close(fd) != 0 && r) r = std::unexpected(last_error());
  return r;
}

std::optional<fs::path> absolute_env(const char* name) {
  auto v = env::text(name);
  if (!v || v->empty()) return std::nullopt;
  fs::path p(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::string> extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

fs::path with_extension(const fs::path& path, std::string_view ext) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return path;
  std::string stem = name;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
  std::string new_name = stem;
  if (!ext.empty()) {
    new_name += '.';
    new_name += ext;
  }
  return path.parent_path() / new_name;
}

namespace {

std::string wait_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

// The exclusive lock on the folder a save writes into, or an empty descriptor when the folder
// cannot be locked at all (unreadable, or a file system without flock): such a save goes ahead as
// saves always did, and the write reports any error of its own.
std::expected<UniqueFd, std::error_code> lock_folder(const fs::path& target, std::chrono::milliseconds wait) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return UniqueFd{};
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return UniqueFd{};
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return std::unexpected(described(FileErrc::lock_timeout,
                                       "could not save " + target.string() + ": another save in its folder did not "
                                       "finish within " + wait_text(wait) + "; nothing was written"));
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

const std::error_category& file_category() noexcept {
  static const FileCategory category;
  return category;
}

std::error_condition make_error_condition(FileErrc e) noexcept { return {static_cast<int>(e), file_category()}; }
std::error_code make_error_code(FileErrc e) noexcept { return {static_cast<int>(e), file_category()}; }

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

int UniqueFd::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {
constexpr std::size_t kSinkBuffer = std::size_t{1} << 20;
}

void FileSink::write(std::span<const std::uint8_t> bytes) {
  if (error_) return;
  if (buffer_.size() + bytes.size() > kSinkBuffer) flush();
  if (error_) return;
  if (bytes.size() >= kSinkBuffer) {
    if (auto r = write_fd(fd_, bytes.data(), bytes.size()); !r) error_ = r.error();
    return;
  }
  if (buffer_.capacity() == 0) buffer_.reserve(kSinkBuffer);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FileSink::flush() {
  if (error_ || buffer_.empty()) return;
  if (auto r = write_fd(fd_, buffer_.data(), buffer_.size()); !r) error_ = r.error();
  buffer_.clear();
}

namespace {

std::int64_t mtime_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Writes the temporary file of an atomic save: a stale one removed first, the new one created
// without following a link, filled by `fill`, flushed to the disk and closed. On failure nothing of
// it is left. `mtime`, when given, gets the file's modification time.
std::expected<void, std::error_code> write_temporary(const fs::path& tmp,
                                                     const std::function<std::error_code(int fd)>& fill,
                                                     std::int64_t* mtime = nullptr) {
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(last_error());
  auto fail = [&](std::error_code ec) {
    fd.reset();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
  if (const std::error_code ec = fill(fd.get())) return fail(ec);
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (mtime != nullptr) *mtime = mtime_of(fd.get());
  if (::close(fd.release()) != 0) return fail(last_error());
  return {};
}

}  // namespace

std::expected<void, std::error_code> write_atomic_streamed(const fs::path& target, std::string_view tmp_ext,
                                                           const std::function<void(FileSink&)>& fill,
                                                           std::chrono::milliseconds lock_wait) {
  const fs::path tmp = with_extension(target, tmp_ext);
  // Held until after the rename: a second saver would otherwise truncate or rename the same
  // temporary file under this one.
  auto lock = lock_folder(target, lock_wait);
  if (!lock) return std::unexpected(lock.error());
  auto written = write_temporary(tmp, [&](int fd) {
    FileSink sink(fd);
    fill(sink);
    sink.flush();
    return sink.error_;
  });
  if (!written) return written;
  if (std::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                  std::string_view tmp_ext, std::chrono::milliseconds lock_wait) {
  return write_atomic_streamed(target, tmp_ext, [&](FileSink& sink) { sink.write(bytes); }, lock_wait);
}

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::string_view bytes,
                                                  std::string_view tmp_ext, std::chrono::milliseconds lock_wait) {
  return write_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), tmp_ext,
                      lock_wait);
}

std::expected<void, std::error_code> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole(path, bytes.data(), bytes.size());
}

std::expected<void, std::error_code> write_file_no_follow(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole(path, bytes.data(), bytes.size(), O_NOFOLLOW);
}

std::expected<void, std::error_code> write_file(const fs::path& path, std::string_view bytes) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<CheckedFile, std::error_code> open_for_reading(const fs::path& path, std::uint64_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileErrc::not_regular));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) return std::unexpected(too_large(max_bytes));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
  const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return CheckedFile{std::move(fd), size, mtime};
}

namespace {

// The rest of an opened file, up to `max_bytes`.
std::expected<std::string, std::error_code> read_opened(CheckedFile* file, std::uint64_t max_bytes) {
  std::string out;
  // The first read asks for one byte more than fstat promised, so an unchanged file ends in one
  // read plus the end-of-file read; a file that grows meanwhile is read on in steps of its own
  // size (at least 64 KiB), up to one byte past the limit, which is enough to refuse it.
  std::uint64_t step = file->size + 1;
  for (;;) {
    const std::uint64_t room = max_bytes - std::min<std::uint64_t>(out.size(), max_bytes);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(step, room == kNoSizeLimit ? room : room + 1));
    const std::size_t at = out.size();
    ssize_t n = 0;
    int read_errno = 0;
    // Grown without zero-filling: the read writes the bytes and the size is cut to what came.
    out.resize_and_overwrite(at + want, [&](char* data, std::size_t) {
      n = ::read(file->fd.get(), data + at, want);
      if (n < 0) read_errno = errno;
      return at + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n < 0) {
      if (read_errno == EINTR) continue;
      return std::unexpected(std::error_code(read_errno, std::system_category()));
    }
    if (out.size() > max_bytes) return std::unexpected(too_large(max_bytes));
    if (n == 0) break;
    if (out.size() == file->size) {
      // What fstat promised has come: the end-of-file read goes to a small buffer of its own, so
      // the text is not moved into a larger room only to learn that nothing follows.
      char probe[4096];
      const ssize_t more = ::read(file->fd.get(), probe, sizeof probe);
      if (more < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(std::error_code(errno, std::system_category()));
      }
      if (more == 0) break;
      out.append(probe, static_cast<std::size_t>(more));
      if (out.size() > max_bytes) return std::unexpected(too_large(max_bytes));
    }
    step = std::max<std::uint64_t>(out.size(), 65536);
  }
  return out;
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const fs::path& path, std::uint64_t max_bytes) {
  auto file = open_for_reading(path, max_bytes);
  if (!file) return std::unexpected(file.error());
  return read_opened(&*file, max_bytes);
}

FileStamp stamp_of(std::string_view bytes, std::int64_t mtime_ns) {
  return FileStamp{bytes.size(), mtime_ns, blake3(bytes)};
}

std::expected<StampedText, std::error_code> read_file_stamped(const fs::path& path, std::uint64_t max_bytes) {
  auto file = open_for_reading(path, max_bytes);
  if (!file) return std::unexpected(file.error());
  auto bytes = read_opened(&*file, max_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  const FileStamp stamp = stamp_of(*bytes, file->mtime_ns);
  return StampedText{std::move(*bytes), stamp};
}

std::expected<OnDisk, std::error_code> check_on_disk(const fs::path& path, const std::optional<FileStamp>& last) {
  auto file = open_for_reading(path, kNoSizeLimit);
  if (!file) {
    const std::error_code ec = file.error();
    if (ec == std::errc::no_such_file_or_directory) return last ? OnDisk::missing : OnDisk::absent;
    if (ec == FileErrc::not_regular || ec == std::errc::is_a_directory) return OnDisk::changed;
    return std::unexpected(ec);
  }
  if (!last || file->size != last->size) return OnDisk::changed;
  // Size and modification time alike say nothing for sure: a file may be replaced by one of the
  // same size within the time's resolution, or rewritten with the same bytes. The bytes are
  // hashed as they are read, in pieces, never held whole.
  Blake3Hasher hasher;
  std::vector<std::uint8_t> piece(std::min<std::uint64_t>(last->size + 1, 256 * 1024));
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(file->fd.get(), piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > last->size) return OnDisk::changed;  // it grew while read
    hasher.update(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(n)));
  }
  return total == last->size && hasher.finalize() == last->hash ? OnDisk::unchanged : OnDisk::changed;
}

fs::path numbered_name(const fs::path& path, std::uint64_t n, std::string_view suffix) {
  const std::string name = path.filename().string();
  std::string stem = name;
  std::string ext;
  const std::string dotted = suffix.empty() ? std::string() : "." + std::string(suffix);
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
  return path.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
}

std::expected<void, std::error_code> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return std::unexpected(last_error());
  // A file system without the flag: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  ::unlink(from.c_str());
  return {};
}

namespace {

constexpr std::uint64_t kMaxNumbered = 10'000;

// Puts the finished temporary file where write_kept says; the temporary file is gone afterwards.
std::expected<fs::path, std::error_code> place_temporary(const fs::path& tmp, const fs::path& target, OnDisk* found,
                                                         std::string_view suffix) {
  auto fail = [&](std::error_code ec) {
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
  if (*found == OnDisk::unchanged) {
    if (std::rename(tmp.c_str(), target.c_str()) != 0) return fail(last_error());
    return target;
  }
  if (*found != OnDisk::changed) {
    auto r = rename_no_replace(tmp, target);
    if (r) return target;
    if (r.error() != std::errc::file_exists) return fail(r.error());
    *found = OnDisk::changed;  // it appeared meanwhile
  }
  for (std::uint64_t n = 2; n <= kMaxNumbered; ++n) {
    const fs::path beside = numbered_name(target, n, suffix);
    auto r = rename_no_replace(tmp, beside);
    if (r) return beside;
    if (r.error() != std::errc::file_exists) return fail(r.error());
  }
  return fail(std::make_error_code(std::errc::file_exists));
}

// Opens the file write_kept writes directly: the target itself while it is unchanged (truncated),
// else a new file created exclusively, at the target or beside it.
std::expected<std::pair<UniqueFd, fs::path>, std::error_code> open_direct(const fs::path& target, OnDisk* found,
                                                                        std::string_view suffix) {
  auto create = [](const fs::path& p) {
    return UniqueFd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  };
  if (*found == OnDisk::unchanged) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return std::pair{std::move(fd), target};
    if (errno != ENOENT) return std::unexpected(last_error());
    *found = OnDisk::missing;  // removed between the check and the open
  }
  if (*found != OnDisk::changed) {
    if (UniqueFd fd = create(target)) return std::pair{std::move(fd), target};
    if (errno != EEXIST) return std::unexpected(last_error());
    *found = OnDisk::changed;
  }
  for (std::uint64_t n = 2; n <= kMaxNumbered; ++n) {
    const fs::path beside = numbered_name(target, n, suffix);
    if (UniqueFd fd = create(beside)) return std::pair{std::move(fd), beside};
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace

std::expected<KeptWrite, std::error_code> write_kept(const fs::path& target, std::string_view bytes,
                                                     const std::optional<FileStamp>& last, KeptMode mode,
                                                     std::string_view tmp_ext, std::string_view suffix,
                                                     std::chrono::milliseconds lock_wait) {
  auto lock = lock_folder(target, lock_wait);
  if (!lock) return std::unexpected(lock.error());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (mode == KeptMode::atomic) {
    const fs::path tmp = with_extension(target, tmp_ext);
    std::int64_t mtime = 0;
    auto written = write_temporary(
        tmp,
        [&](int fd) {
          auto w = write_fd(fd, data, bytes.size());
          return w ? std::error_code{} : w.error();
        },
        &mtime);
    if (!written) return std::unexpected(written.error());
    auto found = check_on_disk(target, last);
    if (!found) {
      ::unlink(tmp.c_str());
      return std::unexpected(found.error());
    }
    auto placed = place_temporary(tmp, target, &*found, suffix);
    if (!placed) return std::unexpected(placed.error());
    return KeptWrite{std::move(*placed), stamp_of(bytes, mtime), *found};
  }
  auto found = check_on_disk(target, last);
  if (!found) return std::unexpected(found.error());
  auto opened = open_direct(target, &*found, suffix);
  if (!opened) return std::unexpected(opened.error());
  auto& [fd, path] = *opened;
  // What a failed write leaves there is a part of this program's own bytes, in a file it created
  // or in its own earlier one it had just emptied: removed, so that the next write makes the file
  // again instead of taking the remains for another program's.
  auto fail = [&](std::error_code ec) {
    fd.reset();
    ::unlink(path.c_str());
    return std::unexpected(ec);
  };
  if (auto w = write_fd(fd.get(), data, bytes.size()); !w) return fail(w.error());
  const std::int64_t mtime = mtime_of(fd.get());
  if (::close(fd.release()) != 0) return fail(last_error());
  return KeptWrite{std::move(path), stamp_of(bytes, mtime), *found};
}

namespace dirs {
std::optional<fs::path> home() { return absolute_env("HOME"); }
std::optional<fs::path> config_home() {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return p;
  if (auto h = home()) return *h / ".config";
  return std::nullopt;
}
std::optional<fs::path> data_home() {
  if (auto p = absolute_env("XDG_DATA_HOME")) return p;
  if (auto h = home()) return *h / ".local" / "share";
  return std::nullopt;
}
std::optional<fs::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }
fs::path temp_dir() {
  auto v = env::text("TMPDIR");
  if (v && !v->empty()) return fs::path(*v);
  return fs::path("/tmp");
}
}  // namespace dirs

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

}  // namespace base
