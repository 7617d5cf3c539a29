#include "base/fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "base/env.hpp"

namespace base {
namespace fs = std::filesystem;
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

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
                                                 bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  auto r = write_fd(fd, data, size);
  if (r && sync && ::fsync(fd) != 0) r = std::unexpected(last_error());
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

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                  std::string_view tmp_ext) {
  const fs::path tmp = with_extension(target, tmp_ext);
  auto r = write_whole(tmp, bytes.data(), bytes.size(), /*sync=*/true);
  if (!r) return r;
  if (std::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::string_view bytes,
                                                  std::string_view tmp_ext) {
  return write_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), tmp_ext);
}

std::expected<void, std::error_code> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole(path, bytes.data(), bytes.size(), /*sync=*/false);
}

std::expected<void, std::error_code> write_file(const fs::path& path, std::string_view bytes) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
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
