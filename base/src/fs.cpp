// Files: descriptors, errors, names, whole reads and plain writes, per-user folders, and the small
// calls the writes share (fs_interno.hpp).
#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "base/env.hpp"
#include "fs_interno.hpp"

namespace base {
namespace fs = std::filesystem;
using detail::last_error;

namespace {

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

std::error_code too_large(std::uint64_t max_bytes) {
  return detail::described(FileErrc::too_large, "too large (over " + std::to_string(max_bytes) + " bytes)");
}

std::expected<void, std::error_code> write_whole(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  auto r = detail::write_fd(fd, data, size);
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

}  // namespace

namespace detail {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code described(FileErrc kind, std::string text) {
  static std::mutex lock;
  static auto* known = new std::map<std::string, std::unique_ptr<DescribedCategory>>();  // never freed
  const std::lock_guard guard(lock);
  auto& category = (*known)[text];
  if (!category) category = std::make_unique<DescribedCategory>(std::move(text));
  return {static_cast<int>(kind), *category};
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

fs::path folder_of(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

mode_t new_file_mode() { return 0666 & ~current_umask(); }

std::error_code sync_folder(const fs::path& file) {
  UniqueFd fd(::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return {};  // a folder one may write but not read: there is no way to sync it
  if (placing_calls().fsync(fd.get()) == 0) return {};
  if (errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == EBADF) return {};  // cannot sync a folder
  return last_error();
}

}  // namespace detail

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

std::optional<std::uint32_t> mode_at(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_mode & 0777);
}

std::expected<void, std::error_code> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole(path, bytes.data(), bytes.size());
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
  return CheckedFile{std::move(fd), size, detail::mtime_ns(st)};
}

namespace detail {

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

}  // namespace detail

std::expected<std::string, std::error_code> read_file(const fs::path& path, std::uint64_t max_bytes) {
  auto file = open_for_reading(path, max_bytes);
  if (!file) return std::unexpected(file.error());
  return detail::read_opened(&*file, max_bytes);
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
