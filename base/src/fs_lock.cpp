// The locks that order the writers of one folder: held only around a write's check and its
// rename, never while its bytes are written or synced.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/fs.hpp"
#include "fs_interno.hpp"

namespace base::detail {
namespace fs = std::filesystem;

namespace {

std::string wait_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

enum class Took { yes, busy, cannot };

// Tries the exclusive lock on `fd` until `deadline`, pausing between tries.
Took take(int fd, std::chrono::steady_clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (placing_calls().flock(fd, LOCK_EX | LOCK_NB) == 0) return Took::yes;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Took::cannot;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Took::busy;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

std::error_code timed_out(const fs::path& target, std::chrono::milliseconds wait) {
  return described(FileErrc::lock_timeout, "could not save " + target.string() + ": another save in its folder did not "
                                           "finish within " + wait_text(wait) + "; nothing was written");
}

}  // namespace

std::expected<UniqueFd, std::error_code> lock_folder(const fs::path& target, std::chrono::milliseconds wait) {
  UniqueFd fd(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return UniqueFd{};
  switch (take(fd.get(), std::chrono::steady_clock::now() + wait)) {
    case Took::yes: return fd;
    case Took::busy: return std::unexpected(timed_out(target, wait));
    case Took::cannot: break;
  }
  return UniqueFd{};
}

std::expected<UniqueFd, std::error_code> lock_for_replace(const fs::path& target, std::chrono::milliseconds wait) {
  auto folder = lock_folder(target, wait);
  if (!folder || *folder) return folder;
  // The folder cannot be locked: the file the name holds can. A writer that replaced it meanwhile
  // left the lock on a file no longer there, so the lock counts only once the name still holds the
  // file locked.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return UniqueFd{};  // nothing to replace there, or nothing that can be locked
    switch (take(fd.get(), deadline)) {
      case Took::yes: break;
      case Took::busy: return std::unexpected(timed_out(target, wait));
      case Took::cannot: return UniqueFd{};
    }
    struct stat locked {};
    struct stat now {};
    if (::fstat(fd.get(), &locked) == 0 && ::lstat(target.c_str(), &now) == 0 && same_file(locked, now)) return fd;
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(timed_out(target, wait));
  }
}

}  // namespace base::detail
