#include "base/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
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
    if (placing_calls().flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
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

// The process's umask, read without changing it: umask(2) can only be read by setting it, and
// another thread creating a file meanwhile would get the wrong mode. Where /proc cannot tell, the
// narrowest answer: a file is never made wider than its owner's.
mode_t current_umask() {
  auto status = read_file("/proc/self/status", 64 * 1024);
  if (status) {
    const auto at = status->find("\nUmask:");
    if (at != std::string::npos) {
      const char* p = status->c_str() + at + 7;
      while (*p == ' ' || *p == '\t') ++p;
      char* end = nullptr;
      const unsigned long v = std::strtoul(p, &end, 8);
      if (end != p) return static_cast<mode_t>(v & 0777);
    }
  }
  return 077;
}

// The mode a new file takes when nothing says otherwise, as open(2) with 0666 would give it.
mode_t new_file_mode() { return 0666 & ~current_umask(); }

// The permission bits of the regular file at `path` (a link followed), none when there is none.
std::optional<mode_t> mode_at(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;
}

// A rename or a new name in a folder is only on the disk once the folder is: without this a power
// cut can take back a file the window already reported as written. Some file systems cannot sync
// a folder at all; the file's own data was synced before.
void sync_folder(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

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

constexpr std::size_t kTemporaryRandom = 16;  // hex digits
constexpr std::size_t kMaxNamePart = 200;     // of the target's name, so the whole stays under NAME_MAX

// The temporary name of a kept write: hidden, after the target's, with the writer's process and a
// random part, so that no two writers ever share one and a later writer can tell whose it was:
// ".song.melvo.json.tmp~4242-0123456789abcdef".
fs::path temporary_name(const fs::path& target, std::string_view tmp_ext) {
  std::string name = with_extension(target, tmp_ext).filename().string();
  if (name.size() > kMaxNamePart) {
    std::size_t cut = kMaxNamePart;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    name.resize(cut);
  }
  return target.parent_path() / ("." + name + "~" + std::to_string(::getpid()) + "-" + random_hex());
}

// The writer's process named by a kept write's temporary name, none for any other name.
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

// Removes from `folder` the temporaries of kept writes whose writer is no longer running (killed
// half-way, or the machine went down). A temporary is its writer's while the writer's process is
// alive or while anyone holds the lock its writer takes on it (a writer in another process
// namespace has a pid this one cannot see); a file of another user is never touched, and
// nothing that is not a regular file.
void sweep_stale_temporaries(const fs::path& folder_path) {
  fs::path folder = folder_path.empty() ? fs::path(".") : folder_path;
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* dir = ::fdopendir(dfd);
  if (dir == nullptr) {
    ::close(dfd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const auto pid = temporary_writer(e->d_name);
    if (!pid || *pid == ::getpid()) continue;
    if (::kill(*pid, 0) == 0 || errno == EPERM) continue;  // alive
    stale.emplace_back(e->d_name);
  }
  for (const auto& name : stale) {
    UniqueFd fd(::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (placing_calls().flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;  // its writer holds it
    struct stat now {};
    if (::fstatat(dfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
      continue;
    }
    ::unlinkat(dfd, name.c_str(), 0);
  }
  ::closedir(dir);
}

// A kept write's temporary file, open and locked by its writer until it is placed or removed.
struct Temporary {
  UniqueFd fd;
  fs::path path;
};

// Creates the temporary file of a kept write beside `target`: exclusively, private to its owner
// until it is placed (the bytes of a private song are never readable by others meanwhile), never
// through a link, under a name no other writer holds.
std::expected<Temporary, std::error_code> create_temporary(const fs::path& target, std::string_view tmp_ext) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = temporary_name(target, tmp_ext);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST && attempt < 8) continue;
      return std::unexpected(last_error());
    }
    // Told apart from a dead writer's by this lock, on file systems that have flock.
    (void)placing_calls().flock(fd.get(), LOCK_EX | LOCK_NB);
    return Temporary{std::move(fd), std::move(path)};
  }
}

// Writes the temporary file of an atomic save at its fixed name: a stale one removed first, the new
// one created without following a link, private to its owner, filled by `fill`. The file stays
// open for the caller to give its mode, flush and rename. On failure nothing of it is left.
std::expected<Temporary, std::error_code> write_temporary(const fs::path& tmp,
                                                          const std::function<std::error_code(int fd)>& fill) {
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(last_error());
  if (const std::error_code ec = fill(fd.get())) {
    fd.reset();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  return Temporary{std::move(fd), tmp};
}

// Gives the finished temporary file its mode, flushes it and closes it.
std::error_code finish_file(Temporary* t, mode_t mode, std::int64_t* mtime = nullptr) {
  if (::fchmod(t->fd.get(), mode) != 0) return last_error();
  if (::fsync(t->fd.get()) != 0) return last_error();
  if (mtime != nullptr) *mtime = mtime_of(t->fd.get());
  if (::close(t->fd.release()) != 0) return last_error();
  return {};
}

// write_atomic_streamed with the folder's lock already held (or none to be had).
std::expected<void, std::error_code> replace_atomically(const fs::path& target, std::string_view tmp_ext,
                                                        const std::function<std::error_code(int fd)>& fill,
                                                        std::optional<mode_t> mode_if_new = std::nullopt);

}  // namespace

namespace {

std::expected<void, std::error_code> replace_atomically(const fs::path& target, std::string_view tmp_ext,
                                                        const std::function<std::error_code(int fd)>& fill,
                                                        std::optional<mode_t> mode_if_new) {
  const fs::path tmp = with_extension(target, tmp_ext);
  auto written = write_temporary(tmp, fill);
  if (!written) return std::unexpected(written.error());
  // A file replaced keeps its mode: a private one stays private.
  // The umask is read only for a new file: it costs a read of /proc.
  const auto kept = mode_at(target);
  const mode_t mode = kept ? *kept : mode_if_new ? *mode_if_new : new_file_mode();
  if (const std::error_code ec = finish_file(&*written, mode)) {
    written->fd.reset();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  // A failed rename leaves the finished temporary file: the bytes are there for the user to find.
  if (std::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  sync_folder(target);
  return {};
}

}  // namespace

std::expected<void, std::error_code> write_atomic_streamed(const fs::path& target, std::string_view tmp_ext,
                                                           const std::function<void(FileSink&)>& fill,
                                                           std::chrono::milliseconds lock_wait) {
  // Held until after the rename: a second saver would otherwise truncate or rename the same
  // temporary file under this one.
  auto lock = lock_folder(target, lock_wait);
  if (!lock) return std::unexpected(lock.error());
  return replace_atomically(target, tmp_ext, [&](int fd) {
    FileSink sink(fd);
    fill(sink);
    sink.flush();
    return sink.error_;
  });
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
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > last->size) return OnDisk::changed;  // it grew while read
    hasher.update(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(n)));
  }
  return total == last->size && hasher.finalize() == last->hash ? OnDisk::unchanged : OnDisk::changed;
}

}  // namespace

std::expected<OnDisk, std::error_code> check_on_disk(const fs::path& path, const std::optional<FileStamp>& last) {
  auto file = open_for_reading(path, kNoSizeLimit);
  if (!file) {
    const std::error_code ec = file.error();
    if (ec == std::errc::no_such_file_or_directory) return last ? OnDisk::missing : OnDisk::absent;
    if (ec == FileErrc::not_regular || ec == std::errc::is_a_directory) return OnDisk::changed;
    return std::unexpected(ec);
  }
  return compare_opened(file->fd.get(), file->size, last);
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

namespace {

int system_rename_no_replace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int system_link(const char* from, const char* to) { return ::link(from, to); }
int system_flock(int fd, int operation) { return ::flock(fd, operation); }
int system_fsync(int fd) { return ::fsync(fd); }

// What a file system says when it has no such call at all (vfat refuses links with EPERM).
bool not_supported(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP; }
bool cannot_link(int e) { return not_supported(e) || e == EPERM || e == EMLINK; }

// `from` to `to` only where nothing is at `to`, by the no-replace rename, else by a hard link. The
// folder is synced after. operation_not_supported when the file system has neither.
std::error_code move_no_replace(const fs::path& from, const fs::path& to) {
  const auto& calls = placing_calls();
  if (calls.rename_no_replace(from.c_str(), to.c_str()) == 0) {
    sync_folder(to);
    return {};
  }
  if (!not_supported(errno)) return last_error();
  if (calls.link(from.c_str(), to.c_str()) != 0) {
    if (cannot_link(errno)) return std::make_error_code(std::errc::operation_not_supported);
    return last_error();
  }
  ::unlink(from.c_str());
  sync_folder(to);
  return {};
}

}  // namespace

PlacingCalls& placing_calls() {
  static PlacingCalls calls{&system_rename_no_replace, &system_link, &system_flock, &system_fsync};
  return calls;
}

std::expected<void, std::error_code> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (const std::error_code ec = move_no_replace(from, to)) return std::unexpected(ec);
  return {};
}

namespace {

constexpr std::uint64_t kMaxNumbered = 10'000;

// How a kept write puts its bytes at a name: over the file found unchanged at the target, or at a
// name only where nothing is. Either gives EEXIST when another program's file took the name
// meanwhile.
struct Placing {
  std::function<std::error_code()> replace;
  std::function<std::error_code(const fs::path& at)> create;
};

// The one ladder of a kept write, whatever the mode: the target itself while it is unchanged;
// else the target where nothing is there; else the first free numbered name beside it. `found`
// follows what the steps meet (a file removed or made meanwhile).
std::expected<fs::path, std::error_code> place(const fs::path& target, OnDisk* found, std::string_view suffix,
                                               const Placing& placing) {
  if (*found == OnDisk::unchanged) {
    const std::error_code ec = placing.replace();
    if (!ec) return target;
    if (ec == std::errc::no_such_file_or_directory) {
      *found = OnDisk::missing;  // removed between the check and the write
    } else if (ec == std::errc::file_exists) {
      *found = OnDisk::changed;  // another program's file took the name during the write
    } else {
      return std::unexpected(ec);
    }
  }
  if (*found != OnDisk::changed) {
    const std::error_code ec = placing.create(target);
    if (!ec) return target;
    if (ec != std::errc::file_exists) return std::unexpected(ec);
    *found = OnDisk::changed;  // it appeared meanwhile
  }
  for (std::uint64_t n = 2; n <= kMaxNumbered; ++n) {
    const fs::path beside = numbered_name(target, n, suffix);
    const std::error_code ec = placing.create(beside);
    if (!ec) return beside;
    if (ec != std::errc::file_exists) return std::unexpected(ec);
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// The folder of a kept write, opened once: the names it writes in place are made, checked and
// removed through it, never through a link, whatever happens to the folder's path meanwhile.
std::expected<UniqueFd, std::error_code> open_folder(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  return fd;
}

// The name `name` in the folder `dir` holds the file `own` (not a link to it, nor another file).
bool holds(int dir, const fs::path& name, const struct stat& own) {
  struct stat now {};
  return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == own.st_dev &&
         now.st_ino == own.st_ino;
}

// Writes, syncs and closes `fd`, the file at `at` in the folder `dir`, and gives its modification
// time. The write counts only while the name still holds the file once its bytes are on the disk:
// when another program has put its own file there meanwhile (a rename over the name), the bytes
// went into a file no name of this program's leads to (EEXIST, as for a name taken). What a failed
// write leaves at the name is removed: a part of this program's own bytes, in a file it created or
// in its own earlier one it had just emptied, so that the next write makes the file again instead
// of taking the remains for another program's.
std::expected<std::int64_t, std::error_code> write_out(UniqueFd fd, int dir, const fs::path& at,
                                                       std::string_view bytes) {
  const fs::path name = at.filename();
  struct stat own {};
  if (::fstat(fd.get(), &own) != 0) return std::unexpected(last_error());
  auto fail = [&](std::error_code ec) {
    fd.reset();
    // Only while the name still holds this file: another program may have put its own there.
    if (holds(dir, name, own)) ::unlinkat(dir, name.c_str(), 0);
    return std::unexpected(ec);
  };
  if (auto w = write_fd(fd.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); !w) {
    return fail(w.error());
  }
  if (placing_calls().fsync(fd.get()) != 0) return fail(last_error());
  const std::int64_t mtime = mtime_of(fd.get());
  if (::close(fd.release()) != 0) return fail(last_error());
  if (!holds(dir, name, own)) return std::unexpected(std::make_error_code(std::errc::file_exists));
  return mtime;
}

// The bytes in a new file at `at` in the folder `dir`, created only where nothing is, never
// through a link, with `mode`; the folder synced once the name holds them.
std::expected<std::int64_t, std::error_code> write_new(int dir, const fs::path& at, mode_t mode,
                                                       std::string_view bytes) {
  const fs::path name = at.filename();
  UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(last_error());
  if (::fchmod(fd.get(), mode) != 0) {
    const std::error_code ec = last_error();
    fd.reset();
    ::unlinkat(dir, name.c_str(), 0);
    return std::unexpected(ec);
  }
  auto mtime = write_out(std::move(fd), dir, at, bytes);
  if (mtime) sync_folder(at);
  return mtime;
}

// The target of a direct write, opened once for both the check and the write: a link is never
// followed (it counts as another program's file), nor is anything that is no regular file.
struct DirectTarget {
  OnDisk found = OnDisk::absent;
  UniqueFd fd;        // the target, open for writing when found unchanged
  int refused = 0;    // why it could not be opened for writing, when only reading was allowed
};
std::expected<DirectTarget, std::error_code> open_direct_target(int dir, const fs::path& target,
                                                                const std::optional<FileStamp>& last) {
  DirectTarget t;
  const fs::path name = target.filename();
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  t.fd = UniqueFd(::openat(dir, name.c_str(), O_RDWR | kFlags));
  if (!t.fd && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    t.refused = errno;  // it can still be told apart; writing it will fail with this
    t.fd = UniqueFd(::openat(dir, name.c_str(), O_RDONLY | kFlags));
  }
  if (!t.fd) {
    if (errno == ENOENT) {
      t.found = last ? OnDisk::missing : OnDisk::absent;
      return t;
    }
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      t.found = OnDisk::changed;
      return t;
    }
    return std::unexpected(last_error());
  }
  struct stat st {};
  if (::fstat(t.fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) {
    t.fd.reset();
    t.found = OnDisk::changed;
    return t;
  }
  auto found = compare_opened(t.fd.get(), static_cast<std::uint64_t>(st.st_size), last);
  if (!found) return std::unexpected(found.error());
  t.found = *found;
  if (t.found != OnDisk::unchanged) t.fd.reset();
  return t;
}

}  // namespace

std::expected<KeptWrite, std::error_code> write_kept(const fs::path& target, std::string_view bytes,
                                                     const std::optional<FileStamp>& last, KeptMode mode,
                                                     std::string_view tmp_ext, std::string_view suffix,
                                                     std::chrono::milliseconds lock_wait,
                                                     std::optional<std::uint32_t> mode_like) {
  auto lock = lock_folder(target, lock_wait);
  if (!lock) return std::unexpected(lock.error());
  auto folder = open_folder(target);
  if (!folder) return std::unexpected(folder.error());
  const int dir = folder->get();
  sweep_stale_temporaries(target.parent_path());
  // A new file takes the mode of the file it stands for: the one given, else (beside the target)
  // the target's own, never wider than read and write; a brand-new one follows the umask.
  auto mode_for_new = [&](const fs::path& at) -> mode_t {
    if (mode_like) return static_cast<mode_t>(*mode_like) & 0666;
    if (at != target) {
      if (auto m = mode_at(target)) return *m & 0666;
    }
    return new_file_mode();
  };

  if (mode == KeptMode::atomic) {
    auto tmp = create_temporary(target, tmp_ext);
    if (!tmp) return std::unexpected(tmp.error());
    const fs::path tmp_path = tmp->path;
    auto fail = [&](std::error_code ec) {
      tmp->fd.reset();
      ::unlink(tmp_path.c_str());
      return std::unexpected(ec);
    };
    if (auto w = write_fd(tmp->fd.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); !w) {
      return fail(w.error());
    }
    if (::fsync(tmp->fd.get()) != 0) return fail(last_error());
    std::int64_t mtime = mtime_of(tmp->fd.get());
    auto found = check_on_disk(target, last);
    if (!found) return fail(found.error());
    const Placing placing{
        .replace =
            [&]() -> std::error_code {
              // A file replaced keeps its mode.
              const auto kept = mode_at(target);
              if (::fchmod(tmp->fd.get(), kept ? *kept : mode_for_new(target)) != 0) return last_error();
              if (std::rename(tmp_path.c_str(), target.c_str()) != 0) return last_error();
              sync_folder(target);
              return {};
            },
        .create =
            [&](const fs::path& at) -> std::error_code {
              if (::fchmod(tmp->fd.get(), mode_for_new(at)) != 0) return last_error();
              const std::error_code ec = move_no_replace(tmp_path, at);
              if (ec != std::errc::operation_not_supported) return ec;
              // Neither a no-replace rename nor a link here: the bytes are written at the name,
              // created exclusively, as the file system allows.
              auto written = write_new(dir, at, mode_for_new(at), bytes);
              if (!written) return written.error();
              mtime = *written;
              ::unlink(tmp_path.c_str());
              return {};
            },
    };
    auto placed = place(target, &*found, suffix, placing);
    if (!placed) return fail(placed.error());
    return KeptWrite{std::move(*placed), stamp_of(bytes, mtime), *found};
  }

  auto opened = open_direct_target(dir, target, last);
  if (!opened) return std::unexpected(opened.error());
  OnDisk found = opened->found;
  std::int64_t mtime = 0;
  const Placing placing{
      .replace =
          [&]() -> std::error_code {
            if (opened->refused != 0) return {opened->refused, std::system_category()};
            // The file checked is the file written: a rename meanwhile cannot put another in between.
            if (::ftruncate(opened->fd.get(), 0) != 0 || ::lseek(opened->fd.get(), 0, SEEK_SET) != 0) {
              return last_error();
            }
            auto written = write_out(std::move(opened->fd), dir, target, bytes);
            if (!written) return written.error();
            mtime = *written;
            return {};
          },
      .create =
          [&](const fs::path& at) -> std::error_code {
            auto written = write_new(dir, at, mode_for_new(at), bytes);
            if (!written) return written.error();
            mtime = *written;
            return {};
          },
  };
  auto placed = place(target, &found, suffix, placing);
  if (!placed) return std::unexpected(placed.error());
  return KeptWrite{std::move(*placed), stamp_of(bytes, mtime), found};
}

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
  auto lock = lock_folder(file_, kSaveLockWait);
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
  // It names the files a user writes: for the user's eyes only.
  return replace_atomically(
      file_, "tmp",
      [&](int fd) {
        auto w = write_fd(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return w ? std::error_code{} : w.error();
      },
      0600);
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
