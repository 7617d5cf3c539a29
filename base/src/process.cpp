/*
 * Runs child programs through posix_spawn, each in its own process group. run feeds standard input
 * and collects both outputs in one poll loop, then reaps the child before it returns. start
 * returns at once with a Child that owns the pid, a process descriptor and the parent's pipe ends.
 * A Child dropped before its exit was seen passes the pid to the Reaper, which waits for it in the
 * background so that no zombie stays.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace base::process {
namespace {

// Owns one descriptor, so the early error returns in run and start leak nothing. Copying is
// deleted because two owners would close the same number twice; ownership is handed on by setting
// fd to -1, as start does.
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

// Both arguments must be empty, as their old descriptors would be overwritten unclosed. O_CLOEXEC
// keeps the ends out of unrelated children, where a stray write end would hold back end of file;
// the dup2 actions in spawn give the child copies without that flag.
bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  read_end.fd = p[0];
  write_end.fd = p[1];
  return true;
}

SpawnError spawn_error(int err) {
  SpawnFailure kind = SpawnFailure::Other;
  // ENOTDIR means that a folder in the path is really a file, so the target cannot exist either.
  // start also sends failed opens through here, so NotFound may concern a redirected input file.
  if (err == ENOENT || err == ENOTDIR) kind = SpawnFailure::NotFound;
  if (err == EACCES || err == EPERM) kind = SpawnFailure::PermissionDenied;
  return SpawnError{kind, std::error_code(err, std::system_category())};
}

// Starts `program` with the three standard streams on the given descriptors (-1: inherited),
// in its own process group, with default signal handling for SIGPIPE and an empty signal mask.
std::expected<pid_t, SpawnError> spawn(const std::string& program, const std::vector<std::string>& args,
                                       char* const* envp, const std::optional<std::filesystem::path>& cwd,
                                       int in_fd, int out_fd, int err_fd) {
  if (cwd) {
    // Checked here: a chdir failure inside the spawn would read like a missing program.
    std::error_code ec;
    if (!std::filesystem::is_directory(*cwd, ec)) {
      // ec is clear when the path exists but is something else, such as a plain file;
      // not_a_directory then supplies the reason.
      return std::unexpected(SpawnError{SpawnFailure::BadWorkingFolder,
                                        ec ? ec : std::make_error_code(std::errc::not_a_directory)});
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  // The child changes folder before the exec, so a program given as ./tool is looked up under cwd,
  // not under the parent's current folder.
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());

  // The child starts with default signal handling even when this process ignores SIGPIPE, and
  // without the calling thread's blocked signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attr, &mask);
  // Its own process group, so a time-out or a kill ends whatever the child started too.
  posix_spawnattr_setpgroup(&attr, 0);
  // Attributes without their flag here are ignored, so a new setting above needs its flag too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  // The pointers borrow from program and args, which must stay unchanged until the spawn call
  // returns. The first entry is the program name by convention, and exec needs the closing null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // A bare name such as tool is searched for in PATH; ./tool or /opt/tool holds a slash and is
  // used as given.
  const bool search = program.find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp)
                        : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected(spawn_error(rc));
  return pid;
}

}  // namespace

std::string SpawnError::to_string() const { return code.message(); }

std::expected<Outcome, SpawnError> run(const Command& command,
                                       const std::function<void(std::string_view line)>& on_line) {
  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  if (!make_pipe(in_r, in_w) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
    return std::unexpected(spawn_error(errno));
  }
  auto spawned = spawn(command.program, command.args, environ, command.cwd, in_r.fd, out_w.fd, err_w.fd);
  if (!spawned) return std::unexpected(spawned.error());
  const pid_t pid = *spawned;

  // While this process held a write end open, the reads below would never see end of file and the
  // loop would not finish.
  in_r.reset();
  out_w.reset();
  err_w.reset();
  // With nothing to send, closing now gives the child an immediate end of file on its input.
  if (command.stdin_data.empty()) in_w.reset();
  // A blocking write of large input could stall while the child itself waits for its full output
  // pipe to be read, leaving both stuck.
  if (in_w.fd >= 0) ::fcntl(in_w.fd, F_SETFL, O_NONBLOCK);

  Outcome outcome;
  std::string line;
  std::size_t stdin_off = 0;
  std::size_t output_bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  char buf[65536];

  // Hands out every whole line (and every piece of line_limit bytes) held, then drops them in
  // one go: erasing line by line would move the rest of a read once per line.
  auto deliver = [&](bool final) {
    // With line_limit 4 and "abcdefg\nhi" held, the newline at 7 is too far, so "abcd" goes out;
    // then "efg" ends at position 3, and "hi" stays for the next read. line_limit must be above
    // zero, since the position advances by it.
    std::size_t at = 0;
    for (;;) {
      const std::string_view rest = std::string_view(line).substr(at);
      const std::size_t pos = rest.find('\n');
      if (pos != std::string_view::npos && pos < command.line_limit) {
        // The view points into line, so a callback must copy whatever it keeps.
        on_line(rest.substr(0, pos));
        at += pos + 1;
      } else if (rest.size() >= command.line_limit) {
        on_line(rest.substr(0, command.line_limit));
        at += command.line_limit;
      } else {
        break;
      }
    }
    line.erase(0, at);
    if (final && !line.empty()) {
      on_line(line);
      line.clear();
    }
  };

  try {
    // Only the outputs keep the loop going; input still unsent when both have ended is dropped.
    while (out_r.fd >= 0 || err_r.fd >= 0) {
      pollfd fds[3];
      int n = 0;
      // Slots shift with the streams still open, so each stream notes its own index; -1 means it
      // is not polled this round.
      int i_out = -1, i_err = -1, i_in = -1;
      if (out_r.fd >= 0) fds[i_out = n++] = {out_r.fd, POLLIN, 0};
      if (err_r.fd >= 0) fds[i_err = n++] = {err_r.fd, POLLIN, 0};
      if (in_w.fd >= 0) fds[i_in = n++] = {in_w.fd, POLLOUT, 0};
      int wait_ms = -1;
      if (command.timeout) {
        // Measured from the start on each pass, so the limit covers the whole exchange and not
        // each read. A timeout of zero kills on the first pass.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const auto left = *command.timeout - elapsed;
        if (left.count() <= 0) {
          ::kill(-pid, SIGKILL);
          outcome.timed_out = true;
          break;
        }
        // poll takes an int, so one wait is capped at 3,600,000 ms; a longer timeout just goes
        // round again.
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
        // If the child has closed its input and SIGPIPE is ignored here, the write fails with
        // EPIPE. The rest then counts as sent, so the pipe is closed and the outputs are still
        // read.
        if (w < 0 && errno != EAGAIN && errno != EINTR) stdin_off = command.stdin_data.size();
        if (stdin_off >= command.stdin_data.size()) in_w.reset();
      }
      // A hang-up can arrive with data still in the pipe, so it leads to a read too; end of file
      // is taken from read returning 0.
      if (i_out >= 0 && (fds[i_out].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t r = ::read(out_r.fd, buf, sizeof buf);
        if (r > 0) {
          // With a limit of 100, 90 bytes taken and 30 read, room is 10: ten bytes are kept and,
          // as 10 is less than 30, the child is killed. Reaching the limit exactly is allowed. The
          // inner min keeps the unsigned subtraction from wrapping.
          const std::size_t room = command.output_limit - std::min(command.output_limit, output_bytes);
          const std::size_t take = std::min(room, static_cast<std::size_t>(r));
          output_bytes += take;
          line.append(buf, take);
          deliver(false);
          if (take < static_cast<std::size_t>(r)) {
            ::kill(-pid, SIGKILL);
            outcome.output_exceeded = true;
            break;
          }
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          out_r.reset();
        }
      }
      if (i_err >= 0 && (fds[i_err].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t r = ::read(err_r.fd, buf, sizeof buf);
        if (r > 0) {
          // Error text past the limit is read and discarded, so the child does not block on a full
          // pipe; unlike excess output, it does not end the child.
          const std::size_t room = command.stderr_limit - std::min(command.stderr_limit, outcome.stderr_text.size());
          outcome.stderr_text.append(buf, std::min(room, static_cast<std::size_t>(r)));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          err_r.reset();
        }
      }
    }
    // Also reached after a time-out or exceeded output, so an unfinished last line is still
    // delivered. It stays inside the try because the callback may throw here as well.
    deliver(true);
  } catch (...) {
    // A throwing callback still leaves no running or unreaped child behind.
    ::kill(-pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  // Must precede the wait: a child still reading its input would otherwise never see end of file,
  // and waitpid would block.
  in_w.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

// ---- Starting without waiting ----

namespace {

ExitStatus status_of(int raw) {
  ExitStatus st;
  if (WIFEXITED(raw)) st.exit_code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) st.signal = WTERMSIG(raw);
  return st;
}

// Collects released children. One thread, started with the first release, waits on the
// children's process descriptors (and on an event descriptor that announces new ones), so a
// released child is reaped as soon as it ends however long it runs. Without process
// descriptors each released child gets a small thread of its own that waits for it.
class Reaper {
 public:
  static Reaper& instance() {
    // Never destroyed: the thread runs until the process ends.
    static Reaper* r = new Reaper();
    return *r;
  }

  // Takes ownership of pidfd; pid must be a child that has not been reaped yet.
  void adopt(pid_t pid, int pidfd) {
    if (pidfd < 0 || wake_ < 0) {
      if (pidfd >= 0) ::close(pidfd);
      std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return;
    }
    {
      // The lock covers both the list and running_, so two releases at once cannot start two
      // loops.
      std::lock_guard lock(mutex_);
      adopted_.emplace_back(pid, pidfd);
      if (!running_) {
        running_ = true;
        std::thread([this] { loop(); }).detach();
      }
    }
    // Wakes the loop to pick up the new entry. The event counter stays readable until it is read,
    // so a write that lands between the loop's copy and its poll is not lost.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }

 private:
  Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void loop() {
    std::vector<pollfd> fds;
    std::vector<std::pair<pid_t, int>> watched;
    for (;;) {
      {
        // The loop polls a copy, so adopt never has to wait for the lock during a long poll.
        std::lock_guard lock(mutex_);
        watched = adopted_;
      }
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      for (const auto& [pid, fd] : watched) fds.push_back(pollfd{fd, POLLIN, 0});
      // An interrupted poll starts over with a fresh copy of the list.
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(wake_, &count, sizeof count);
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // Slot 0 of fds is the wake descriptor, so child i sits at i - 1 in watched.
        const auto [pid, fd] = watched[i - 1];
        int raw = 0;
        const pid_t r = ::waitpid(pid, &raw, WNOHANG);
        // Still running or interrupted: the entry stays and is tried again. Any other error means
        // there is no such child left to reap, so it is dropped like a finished one.
        if (r == 0 || (r < 0 && errno == EINTR)) continue;
        ::close(fd);
        std::lock_guard lock(mutex_);
        std::erase(adopted_, std::pair<pid_t, int>(pid, fd));
      }
    }
  }

  int wake_;
  std::mutex mutex_;
  std::vector<std::pair<pid_t, int>> adopted_;
  bool running_ = false;
};

// Opens the file (or /dev/null) a Stdio names: read for standard input, created or truncated for
// an output. -1 with errno set on failure.
int open_stdio(const Stdio& s, bool output) {
  const int flags = output ? (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
  const char* path = s.kind == Stdio::Kind::Null ? "/dev/null" : s.path.c_str();
  return ::open(path, flags, 0666);
}

// With PATH=/a and HOME=/h inherited and HOME=/x added, the result is PATH=/a, HOME=/x: the
// inherited entry is left out, not followed by a second one.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    bool replaced = false;
    for (const auto& [k, v] : added) replaced = replaced || k == name;
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [k, v] : added) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

std::expected<Child, SpawnError> start(const StartCommand& command) {
  for (const auto& [k, v] : command.env) {
    // An equals sign in a name would move the split between name and value, and a null byte would
    // cut the entry short.
    if (k.empty() || k.find('=') != std::string::npos || k.find('\0') != std::string::npos ||
        v.find('\0') != std::string::npos) {
      return std::unexpected(SpawnError{SpawnFailure::Other, std::make_error_code(std::errc::invalid_argument)});
    }
  }
  // The child's ends (closed here once it has started) and the parent's ends of any pipes.
  Fd child_end[3];
  Fd parent_end[3];
  const Stdio* streams[3] = {&command.in, &command.out, &command.err};
  for (int i = 0; i < 3; ++i) {
    switch (streams[i]->kind) {
      case Stdio::Kind::Inherit: break;
      case Stdio::Kind::Pipe: {
        // The child reads from stream 0 and writes to the other two, so the pipe's ends swap
        // roles.
        const bool ok = i == 0 ? make_pipe(child_end[i], parent_end[i]) : make_pipe(parent_end[i], child_end[i]);
        if (!ok) return std::unexpected(spawn_error(errno));
        break;
      }
      case Stdio::Kind::File:
      case Stdio::Kind::Null: {
        child_end[i].fd = open_stdio(*streams[i], i > 0);
        if (child_end[i].fd < 0) return std::unexpected(spawn_error(errno));
        break;
      }
    }
  }

  std::vector<char*> envp;
  std::vector<std::string> env_text;
  char* const* env_ptr = environ;
  if (!command.env.empty()) {
    // envp points into these strings, so the vector is complete before any pointer is taken and
    // must outlive the spawn call.
    env_text = environment_with(command.env);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    env_ptr = envp.data();
  }
  auto spawned = spawn(command.program, command.args, env_ptr, command.cwd, child_end[0].fd, child_end[1].fd,
                       child_end[2].fd);
  if (!spawned) return std::unexpected(spawned.error());

  Child child;
  child.pid_ = *spawned;
  // A child that has not been waited for keeps its id, so the descriptor names the right one.
  child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child.pid_, 0));
  // Where the kernel offers no process descriptors pidfd_ is -1; wait_for then sleeps in short
  // steps and the Reaper uses a thread per child.
  if (child.pidfd_ >= 0) ::fcntl(child.pidfd_, F_SETFD, FD_CLOEXEC);
  // The parent's ends pass to child, and -1 stops the Fd destructors from closing them. Streams
  // without a pipe stay -1.
  int* mine[3] = {&child.in_fd_, &child.out_fd_, &child.err_fd_};
  for (int i = 0; i < 3; ++i) {
    *mine[i] = parent_end[i].fd;
    parent_end[i].fd = -1;
  }
  return child;
}

// The source is left with -1 everywhere, so its destructor neither closes the descriptors nor
// hands the pid to the Reaper.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      status_(std::move(other.status_)),
      in_fd_(std::exchange(other.in_fd_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Gives up the present child first; overwriting pid_ would leave a running one with nobody to
    // reap it.
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    status_ = std::move(other.status_);
    in_fd_ = std::exchange(other.in_fd_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::close_fds() {
  for (int* fd : {&in_fd_, &out_fd_, &err_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Signals end of file to the child while its outputs stay readable; a second call does nothing.
void Child::close_stdin() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
}

// Returns nothing if the child is still running at the deadline. The status is kept because a
// child can be reaped only once. A timeout of zero still checks once, as waitpid comes before the
// deadline test.
std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
  if (status_ || pid_ < 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = status_of(raw);
      if (pidfd_ >= 0) ::close(pidfd_);
      pidfd_ = -1;
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;  // not our child (cannot happen unless reaped elsewhere)
    // Rounded up: a wait cut to whole milliseconds downwards would end before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // An interrupted check has r below zero and is repeated even past the deadline, so a finished
    // child is not missed.
    if (left.count() <= 0 && r == 0) return std::nullopt;
    if (pidfd_ >= 0) {
      // The descriptor becomes readable when the child ends, which cuts the wait short. The clamp
      // fits the time into poll's int, and the loop covers any remainder.
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30)));
    } else {
      // With 12 ms left it sleeps about 5, 5 and 2, checking the child in between.
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
}

void Child::kill(int signal) {
  // The negative id addresses the child's whole group. After the exit has been collected nothing
  // is sent, since the id may by then belong to another process.
  if (pid_ > 0 && !status_) ::kill(-pid_, signal);
}

// Does not kill a running child: it loses its pipes and runs on until the Reaper collects it.
// adopt takes over pidfd_, so it is closed here only when no handover happens.
void Child::release() {
  close_fds();
  if (pid_ > 0 && !status_) {
    Reaper::instance().adopt(pid_, pidfd_);
  } else if (pidfd_ >= 0) {
    ::close(pidfd_);
  }
  pid_ = -1;
  pidfd_ = -1;
  status_.reset();
}

}  // namespace base::process
