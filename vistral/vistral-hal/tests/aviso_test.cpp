/*
 * Checks the warnings that escribir sends to standard error and the mute that enmudecido reports.
 * Tests that swap descriptor 2 or provoke write failures do so in a forked child, so the test
 * process keeps its own standard error and mute state. The child's exit code names the step that
 * failed, and 0 means that all held.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "hal_support.hpp"
#include "vistral_hal/aviso.hpp"

namespace {

using vistral_hal::aviso::enmudecido;
using vistral_hal::aviso::escribir;

// Runs `body` in a child process and returns its exit status (or -signal when killed).
template <class F>
int in_child(F body) {
  // Empties the stdio buffers first, or the child would inherit pending output and could write it
  // a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int code = body();
    // Leaves without exit handlers or a return into the test runner, which must go on in the
    // parent alone.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string drain(int fd) {
  // The write end stays open as descriptor 2 of this same process, so a blocking read would hang
  // once the pipe is empty.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out;
  char buf[256];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(Aviso, WritesOneLineToStandardError) {
  hal_test::StderrLines err;
  escribir("vistral-hal: una línea");
  escribir("");
  EXPECT_EQ(err.take(), (std::vector<std::string>{"vistral-hal: una línea", ""}));
}

TEST(Aviso, SigpipeIsIgnoredFromTheStart) {
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST(Aviso, BrokenPipeMutesEveryLaterWarningAndTheProcessSurvives) {
  const int code = in_child([] {
    int p[2];
    if (pipe(p) != 0) return 10;
    dup2(p[1], STDERR_FILENO);
    close(p[1]);
    escribir("primera");
    if (drain(p[0]) != "primera\n") return 11;
    if (enmudecido()) return 12;
    close(p[0]);  // nobody reads standard error any more
    // With SIGPIPE ignored the write fails with EPIPE; otherwise the signal would end the child
    // and in_child would return -SIGPIPE.
    escribir("segunda");
    if (!enmudecido()) return 13;
    // Even with a reader again, nothing more is written.
    int q[2];
    if (pipe(q) != 0) return 14;
    dup2(q[1], STDERR_FILENO);
    close(q[1]);
    escribir("tercera");
    if (!drain(q[0]).empty()) return 15;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(Aviso, OtherWriteFailuresDoNotMute) {
  const int code = in_child([] {
    int p[2];
    if (pipe(p) != 0) return 23;
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) return 20;
    dup2(full, STDERR_FILENO);
    escribir("no cabe");  // ENOSPC
    if (enmudecido()) return 21;
    close(STDERR_FILENO);
    escribir("sin descriptor");  // EBADF
    if (enmudecido()) return 22;
    dup2(p[1], STDERR_FILENO);
    escribir("sigue");
    if (drain(p[0]) != "sigue\n") return 24;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
