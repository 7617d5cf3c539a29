#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace base::process {
namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  read_end.fd = p[0];
  write_end.fd = p[1];
  return true;
}

SpawnError spawn_error(int err) {
  SpawnFailure kind = SpawnFailure::Other;
  if (err == ENOENT || err == ENOTDIR) kind = SpawnFailure::NotFound;
  if (err == EACCES || err == EPERM) kind = SpawnFailure::PermissionDenied;
  return SpawnError{kind, std::error_code(err, std::system_category())};
}

}  // namespace

std::string SpawnError::to_string() const { return code.message(); }

std::expected<Outcome, SpawnError> run(const Command& command,
                                       const std::function<void(std::string_view line)>& on_line) {
  if (command.cwd) {
    // Checked here: a chdir failure inside the spawn would read like a missing program.
    std::error_code ec;
    if (!std::filesystem::is_directory(*command.cwd, ec)) {
      return std::unexpected(SpawnError{SpawnFailure::BadWorkingFolder,
                                        ec ? ec : std::make_error_code(std::errc::not_a_directory)});
    }
  }
  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  if (!make_pipe(in_r, in_w) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
    return std::unexpected(spawn_error(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_r.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());

  // The child starts with default signal handling even when this process ignores SIGPIPE.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group, so a time-out ends whatever the child started too.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool search = command.program.find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ)
                        : ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(spawn_error(rc));

  in_r.reset();
  out_w.reset();
  err_w.reset();
  if (command.stdin_data.empty()) in_w.reset();
  if (in_w.fd >= 0) ::fcntl(in_w.fd, F_SETFL, O_NONBLOCK);

  Outcome outcome;
  std::string line;
  std::size_t stdin_off = 0;
  const auto start = std::chrono::steady_clock::now();
  char buf[65536];

  auto deliver = [&](bool final) {
    std::size_t pos;
    while ((pos = line.find('\n')) != std::string::npos) {
      on_line(std::string_view(line).substr(0, pos));
      line.erase(0, pos + 1);
    }
    while (line.size() >= command.line_limit) {
      on_line(std::string_view(line).substr(0, command.line_limit));
      line.erase(0, command.line_limit);
    }
    if (final && !line.empty()) {
      on_line(line);
      line.clear();
    }
  };

  try {
    while (out_r.fd >= 0 || err_r.fd >= 0) {
      pollfd fds[3];
      int n = 0;
      int i_out = -1, i_err = -1, i_in = -1;
      if (out_r.fd >= 0) fds[i_out = n++] = {out_r.fd, POLLIN, 0};
      if (err_r.fd >= 0) fds[i_err = n++] = {err_r.fd, POLLIN, 0};
      if (in_w.fd >= 0) fds[i_in = n++] = {in_w.fd, POLLOUT, 0};
      int wait_ms = -1;
      if (command.timeout) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const auto left = *command.timeout - elapsed;
        if (left.count() <= 0) {
          ::kill(-pid, SIGKILL);
          outcome.timed_out = true;
          break;
        }
        wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000 * 60 * 60));
      }
      const int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        ::kill(-pid, SIGKILL);
        break;
      }
      if (i_in >= 0 && (fds[i_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t w = ::write(in_w.fd, command.stdin_data.data() + stdin_off, command.stdin_data.size() - stdin_off);
        if (w > 0) stdin_off += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) stdin_off = command.stdin_data.size();
        if (stdin_off >= command.stdin_data.size()) in_w.reset();
      }
      if (i_out >= 0 && (fds[i_out].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t r = ::read(out_r.fd, buf, sizeof buf);
        if (r > 0) {
          line.append(buf, static_cast<std::size_t>(r));
          deliver(false);
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          out_r.reset();
        }
      }
      if (i_err >= 0 && (fds[i_err].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t r = ::read(err_r.fd, buf, sizeof buf);
        if (r > 0) {
          const std::size_t room = command.stderr_limit - std::min(command.stderr_limit, outcome.stderr_text.size());
          outcome.stderr_text.append(buf, std::min(room, static_cast<std::size_t>(r)));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          err_r.reset();
        }
      }
    }
    deliver(true);
  } catch (...) {
    // A throwing callback still leaves no running or unreaped child behind.
    ::kill(-pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  in_w.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace base::process
