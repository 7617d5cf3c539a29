// The temporary file every write goes through, the calls that put it in place, and the atomic
// save: a writer's own private file beside the target, filled and synced before any lock is taken.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "base/blake3.hpp"
#include "base/fs.hpp"
#include "fs_interno.hpp"

namespace base {
namespace fs = std::filesystem;
using detail::last_error;

namespace {

constexpr std::size_t kSinkBuffer = std::size_t{1} << 20;
constexpr std::size_t kTemporaryRandom = 16;  // hex digits
constexpr std::size_t kMaxNamePart = 200;     // of the target's name, so the whole stays under NAME_MAX

int system_rename_no_replace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int system_link(const char* from, const char* to) { return ::link(from, to); }
int system_flock(int fd, int operation) { return ::flock(fd, operation); }
int system_fsync(int fd) { return ::fsync(fd); }
int system_rename(const char* from, const char* to) { return std::rename(from, to); }
int system_exchange(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

// What a file system says when it has no such call at all (vfat refuses links with EPERM).
bool not_supported(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP; }
bool cannot_link(int e) { return not_supported(e) || e == EPERM || e == EMLINK; }

std::string random_hex() {
  std::uint8_t raw[8]{};
  std::size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof raw) {
    std::random_device rd;
    for (auto& b : raw) b = static_cast<std::uint8_t>(rd());
  }
  return to_hex(std::span<const std::uint8_t>(raw));
}

// The temporary name of a write: hidden, after the target's, with the writer's process and a
// random part, so that no two writers ever share one and a later writer can tell whose it was:
// ".song.melvo.json.tmp~4242-0123456789abcdef".
fs::path temporary_name(const fs::path& target, std::string_view tmp_ext) {
  std::string name = with_extension(target, tmp_ext.empty() ? std::string_view("tmp") : tmp_ext).filename().string();
  if (name.size() > kMaxNamePart) {
    std::size_t cut = kMaxNamePart;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    name.resize(cut);
  }
  return target.parent_path() / ("." + name + "~" + std::to_string(::getpid()) + "-" + random_hex());
}

}  // namespace

void FileSink::write(std::span<const std::uint8_t> bytes) {
  if (error_) return;
  hasher_.update(bytes);
  size_ += bytes.size();
  if (buffer_.size() + bytes.size() > kSinkBuffer) flush();
  if (error_) return;
  if (bytes.size() >= kSinkBuffer) {
    if (auto r = detail::write_fd(fd_, bytes.data(), bytes.size()); !r) error_ = r.error();
    return;
  }
  if (buffer_.capacity() == 0) buffer_.reserve(kSinkBuffer);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FileSink::fail(std::error_code ec) {
  if (!error_) error_ = ec ? ec : std::make_error_code(std::errc::operation_canceled);
}

void FileSink::flush() {
  if (error_ || buffer_.empty()) return;
  if (auto r = detail::write_fd(fd_, buffer_.data(), buffer_.size()); !r) error_ = r.error();
  buffer_.clear();
}

std::error_code FileSinkAccess::finish(FileSink& sink) {
  sink.flush();
  return sink.error_;
}

FileStamp FileSinkAccess::stamp(const FileSink& sink, std::int64_t mtime_ns) {
  return FileStamp{sink.size_, mtime_ns, sink.hasher_.finalize()};
}

PlacingCalls& placing_calls() {
  static PlacingCalls calls{&system_rename_no_replace, &system_link, &system_flock,
                            &system_fsync,             &system_rename, &system_exchange};
  return calls;
}

namespace detail {

Temporary::~Temporary() {
  if (path.empty()) return;
  fd.reset();
  ::unlink(path.c_str());
}

std::optional<pid_t> temporary_writer(std::string_view name) {
  if (name.empty() || name[0] != '.') return std::nullopt;
  const auto tilde = name.rfind('~');
  if (tilde == std::string_view::npos || tilde < 2) return std::nullopt;
  const std::string_view tail = name.substr(tilde + 1);
  const auto dash = tail.find('-');
  if (dash == 0 || dash == std::string_view::npos || tail.size() - dash - 1 != kTemporaryRandom) return std::nullopt;
  const std::string_view digits = tail.substr(0, dash);
  const std::string_view random = tail.substr(dash + 1);
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      !std::all_of(random.begin(), random.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(std::string(digits)));
}

std::expected<Temporary, std::error_code> create_temporary(const fs::path& target, std::string_view tmp_ext) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = temporary_name(target, tmp_ext);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST && attempt < 8) continue;
      return std::unexpected(last_error());
    }
    // Told apart from a dead writer's by this lock, on file systems that have flock.
    (void)placing_calls().flock(fd.get(), LOCK_EX | LOCK_NB);
    return Temporary(std::move(fd), std::move(path));
  }
}

std::expected<FileStamp, std::error_code> fill_temporary(Temporary& tmp, const Fill& fill) {
  FileSink sink = FileSinkAccess::make(tmp.fd.get());
  fill(sink);
  if (const std::error_code ec = FileSinkAccess::finish(sink)) return std::unexpected(ec);
  if (placing_calls().fsync(tmp.fd.get()) != 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(tmp.fd.get(), &st) != 0) return std::unexpected(last_error());
  return FileSinkAccess::stamp(sink, mtime_ns(st));
}

std::error_code move_no_replace(const fs::path& from, const fs::path& to) {
  const auto& calls = placing_calls();
  if (calls.rename_no_replace(from.c_str(), to.c_str()) == 0) return {};
  if (!not_supported(errno)) return last_error();
  if (calls.link(from.c_str(), to.c_str()) != 0) {
    if (cannot_link(errno)) return std::make_error_code(std::errc::operation_not_supported);
    return last_error();
  }
  ::unlink(from.c_str());
  return {};
}

bool no_such_call(int e) { return not_supported(e); }

}  // namespace detail

std::expected<void, std::error_code> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (std::error_code ec = detail::move_no_replace(from, to); ec || (ec = detail::sync_folder(to))) {
    return std::unexpected(ec);
  }
  return {};
}

std::expected<void, std::error_code> write_atomic_streamed(const fs::path& target, std::string_view tmp_ext,
                                                           const Fill& fill, std::chrono::milliseconds lock_wait) {
  detail::sweep_stale_temporaries(detail::folder_of(target));
  auto tmp = detail::create_temporary(target, tmp_ext);
  if (!tmp) return std::unexpected(tmp.error());
  if (auto filled = detail::fill_temporary(*tmp, fill); !filled) return std::unexpected(filled.error());
  // A file replaced keeps its mode: a private one stays private. The umask is read only for a new
  // file: it costs a read of /proc.
  const auto kept = mode_at(target);
  if (::fchmod(tmp->fd.get(), kept ? static_cast<mode_t>(*kept) : detail::new_file_mode()) != 0) {
    return std::unexpected(last_error());
  }
  {
    // Only the rename: a kept write's check and replace never has a save slip in between.
    auto lock = detail::lock_for_replace(target, lock_wait);
    if (!lock) return std::unexpected(lock.error());
    if (placing_calls().rename(tmp->path.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
    tmp->placed();
  }
  if (const std::error_code ec = detail::sync_folder(target)) return std::unexpected(ec);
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

}  // namespace base
