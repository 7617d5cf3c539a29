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

std::expected<void, std::error_code> write_atomic_streamed(const fs::path& target, std::string_view tmp_ext,
                                                           const std::function<void(FileSink&)>& fill,
                                                           std::chrono::milliseconds lock_wait) {
  const fs::path tmp = with_extension(target, tmp_ext);
  // Held until after the rename: a second saver would otherwise truncate or rename the same
  // temporary file under this one.
  auto lock = lock_folder(target, lock_wait);
  if (!lock) return std::unexpected(lock.error());
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(last_error());
  FileSink sink(fd.get());
  fill(sink);
  sink.flush();
  if (sink.error_) return std::unexpected(sink.error_);
  if (::fsync(fd.get()) != 0) return std::unexpected(last_error());
  if (::close(fd.release()) != 0) return std::unexpected(last_error());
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
  return CheckedFile{std::move(fd), size};
}

std::expected<std::string, std::error_code> read_file(const fs::path& path, std::uint64_t max_bytes) {
  auto file = open_for_reading(path, max_bytes);
  if (!file) return std::unexpected(file.error());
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
