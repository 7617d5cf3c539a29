/*
 * Starts processes with piped standard streams, exchanges bytes with them and collects how they
 * ended. read_line may read past its line; the surplus stays in out_, which finish takes over so
 * that no output is lost. The caller's time-out becomes a steady-clock deadline, and successive
 * waits share what is left of it.
 */
#include "vistral_ui_testing/child.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vistral_ui_testing {

namespace bp = base::process;
using Clock = std::chrono::steady_clock;

namespace {

// Never negative, because poll takes a negative time-out as no limit: 5 ms past the deadline gives
// 0, an immediate check.
int remaining_ms(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Appends what the descriptor has; false at its end (or on an error).
bool read_some(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

std::expected<RunningChild, std::string> RunningChild::start(bp::StartCommand command) {
  // Replaces whatever streams the caller chose, since write, read_line and finish work on these
  // pipes.
  command.in = bp::Stdio::pipe();
  command.out = bp::Stdio::pipe();
  command.err = bp::Stdio::pipe();
  auto child = bp::start(command);
  if (!child) return std::unexpected(command.program + ": " + child.error().to_string());
  return RunningChild(std::move(*child));
}

RunningChild::~RunningChild() {
  // A zero wait only asks whether the process has ended, so a finished one is not killed. The wait
  // after SIGKILL is bounded to keep a test from hanging here.
  if (child_.id() > 0 && !child_.wait_for(std::chrono::milliseconds(0))) {
    child_.kill(SIGKILL);
    (void)child_.wait_for(std::chrono::milliseconds(2000));
  }
}

bool RunningChild::write(std::string_view bytes) {
  // A child that is gone must fail the write, not end the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const int fd = child_.stdin_fd();
  if (fd < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may accept only part of the bytes; go on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> RunningChild::read_line(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    // Look in the buffer before polling, as one read may bring several lines: "a\nb\n" gives "a"
    // now and "b" on the next call without touching the pipe.
    if (auto nl = out_.find('\n'); nl != std::string::npos) {
      std::string line = out_.substr(0, nl);
      out_.erase(0, nl + 1);
      return line;
    }
    const int fd = child_.stdout_fd();
    if (fd < 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, remaining_ms(end));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    // At the end of the output an unfinished line is not returned, but stays in out_ for finish.
    if (!read_some(fd, out_)) return std::nullopt;
  }
}

ChildResult RunningChild::finish(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  ChildResult result;
  result.out = std::move(out_);
  out_.clear();
  bool out_open = child_.stdout_fd() >= 0;
  bool err_open = child_.stderr_fd() >= 0;
  // Both pipes are drained together: a child blocked on a full standard error would never close
  // its standard output.
  while (out_open || err_open) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_open) fds[n++] = {child_.stdout_fd(), POLLIN, 0};
    if (err_open) fds[n++] = {child_.stderr_fd(), POLLIN, 0};
    const int r = ::poll(fds, n, remaining_ms(end));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      result.timed_out = true;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // A hang-up without data counts too: the read then finds the end and marks that stream
      // closed.
      if (fds[i].revents == 0) continue;
      const bool is_out = fds[i].fd == child_.stdout_fd() && out_open;
      if (!read_some(fds[i].fd, is_out ? result.out : result.err)) (is_out ? out_open : err_open) = false;
    }
  }
  std::optional<bp::ExitStatus> status;
  // Closed outputs don't prove that the process has ended, so its exit is awaited within the same
  // deadline.
  if (!result.timed_out) status = child_.wait_for(std::chrono::milliseconds(remaining_ms(end)));
  if (!status) {
    result.timed_out = true;
    child_.kill(SIGKILL);
    status = child_.wait_for(std::chrono::milliseconds(2000));
  }
  if (status) {
    result.exit_code = status->exit_code;
    result.signal = status->signal;
  }
  return result;
}

std::expected<ChildResult, std::string> run_child(bp::StartCommand command, std::string_view input,
                                                  std::chrono::milliseconds timeout) {
  auto child = RunningChild::start(std::move(command));
  if (!child) return std::unexpected(child.error());
  child->write(input);
  child->close_stdin();
  return child->finish(timeout);
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    out.emplace_back(text.substr(0, nl));
    // Stop at a last line without a line feed: npos + 1 wraps to 0, so the text would never
    // shrink.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace vistral_ui_testing
