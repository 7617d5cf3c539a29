/*
 * Runs small real programs to check the two ways of launching a child. The first half goes through
 * run, which blocks, hands standard output to a callback line by line and returns an Outcome. The
 * second half goes through start, which returns a handle at once, so the test itself writes and
 * reads the pipes, waits, kills or lets go. Children and environment variables belong to the whole
 * test process, so a child left behind by one test can be seen by another.
 */
#include "base/process.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

using base::process::Command;

// Copies each line out of its view and gathers them in order. A failed launch is a non-fatal test
// failure that returns no lines and leaves out untouched.
std::vector<std::string> run_lines(const Command& c, base::process::Outcome* out = nullptr) {
  std::vector<std::string> lines;
  auto r = base::process::run(c, [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  if (r && out) *out = *r;
  return lines;
}

TEST(Process, ArgumentsAreNeverParsedByAShell) {
  // printf reuses its format until the arguments run out, so three arguments give three lines. The
  // doubled backslash leaves the \n for printf to interpret.
  Command c{.program = "printf", .args = {"%s\\n", "$(echo hi) ; rm -rf /x", "-p", "a b"}};
  base::process::Outcome o;
  EXPECT_EQ(run_lines(c, &o), (std::vector<std::string>{"$(echo hi) ; rm -rf /x", "-p", "a b"}));
  EXPECT_TRUE(o.success());
}

TEST(Process, StdinWorkingFolderStatusAndStderr) {
  const auto dir = std::filesystem::temp_directory_path();
  Command c{.program = "/bin/sh",
            .args = {"-c", "pwd; cat; printf 'no newline'; echo oops >&2; exit 3"},
            .cwd = dir,
            .stdin_data = "uno\ndos\n"};
  base::process::Outcome o;
  const auto lines = run_lines(c, &o);
  // The shell reports the resolved folder, hence canonical. cat ends only at end of file, so these
  // lines also show that standard input gets closed, and the last piece arrives without a line
  // feed.
  EXPECT_EQ(lines, (std::vector<std::string>{std::filesystem::canonical(dir).string(), "uno", "dos", "no newline"}));
  EXPECT_EQ(o.exit_code, 3);
  EXPECT_FALSE(o.success());
  EXPECT_EQ(o.stderr_text, "oops\n");
}

TEST(Process, LargeStderrDoesNotBlockAndIsCapped) {
  // 4 MiB on standard error before any output: a reader that waited on stdout alone would hang.
  Command c{.program = "/bin/sh", .args = {"-c", "head -c 4194304 /dev/zero >&2; echo done"}, .stderr_limit = 1000};
  base::process::Outcome o;
  EXPECT_EQ(run_lines(c, &o), (std::vector<std::string>{"done"}));
  // Of the 4194304 bytes written only 1000 are kept; the rest must still be drained for the shell
  // to reach its echo.
  EXPECT_EQ(o.stderr_text.size(), 1000u);
}

TEST(Process, MissingProgramAndTimeout) {
  auto r = base::process::run(Command{.program = "melvo-no-such-program-xyz"}, [](std::string_view) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::process::SpawnFailure::NotFound);

  // The program exists here, so only the folder can make the launch fail.
  auto bad_dir = base::process::run(Command{.program = "true", .cwd = "/no/such/folder"}, [](std::string_view) {});
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error().kind, base::process::SpawnFailure::BadWorkingFolder);

  // The grandchild holds standard output open: only killing the whole group ends the read.
  Command slow{.program = "/bin/sh", .args = {"-c", "sleep 30 & sleep 30"}, .timeout = std::chrono::milliseconds(200)};
  base::process::Outcome o;
  const auto t0 = std::chrono::steady_clock::now();
  run_lines(slow, &o);
  // Both sleeps last 30 s, so finishing within 10 s shows that the 200 ms timeout ended them.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_TRUE(o.timed_out);
  EXPECT_FALSE(o.success());
  EXPECT_EQ(o.signal, SIGKILL);
}

TEST(Process, OutputPastTheLimitKillsTheWholeGroup) {
  // Two writers without end, the second a grandchild holding standard output open.
  Command chatty{.program = "/bin/sh", .args = {"-c", "yes abc & yes abc"}, .output_limit = 1 << 20};
  std::size_t bytes = 0;
  std::size_t lines = 0;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = base::process::run(chatty, [&](std::string_view line) {
    // The callback gets the line without its line feed, so one byte is added back to compare with
    // the limit.
    bytes += line.size() + 1;
    ++lines;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->output_exceeded);
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->signal, SIGKILL);
  // Everything up to the limit arrived, and nothing past it (counting a line feed per piece, one
  // too many when the cut falls inside a line).
  EXPECT_GE(bytes, std::size_t{1} << 20);
  EXPECT_LE(bytes, (std::size_t{1} << 20) + 1);
  // "abc" and its line feed take 4 bytes, so 1048576 bytes come to 262144 lines.
  EXPECT_GE(lines, (std::size_t{1} << 20) / 4);

  // Output that stays within the limit is not cut.
  base::process::Outcome o;
  // Nine digits and a line feed make exactly 10 bytes: reaching the limit is allowed, only passing
  // it cuts.
  EXPECT_EQ(run_lines(Command{.program = "/bin/sh", .args = {"-c", "echo 123456789"}, .output_limit = 10}, &o),
            std::vector<std::string>{"123456789"});
  EXPECT_FALSE(o.output_exceeded);
  EXPECT_TRUE(o.success());
}

TEST(Process, ThrowingCallbackLeavesNoChild) {
  Command c{.program = "/bin/sh", .args = {"-c", "echo one; sleep 30"}};
  EXPECT_THROW(base::process::run(c, [](std::string_view) { throw std::runtime_error("stop"); }), std::runtime_error);
  // The child was killed and reaped: no child of ours is left to wait for.
  int status = 0;
  // With WNOHANG a running child would give 0 and an unreaped one its pid; -1 means there are no
  // children.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

// ---- Started without waiting ----

using base::process::Stdio;
using base::process::StartCommand;
using namespace std::chrono_literals;

// Blocks until every write end of the pipe is closed. A read error ends the loop like end of file,
// returning what had arrived so far.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// True once the process is gone from the process table (a zombie still has its entry).
bool gone_within(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!std::filesystem::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(ProcessStart, EnvironmentStreamsAndStatus) {
  ::setenv("BASE_START_KEPT", "heredado", 1);
  ::setenv("BASE_START_CHANGED", "antes", 1);
  const auto dir = std::filesystem::temp_directory_path();
  StartCommand c{.program = "/bin/sh",
                 .args = {"-c", "pwd; echo \"$BASE_START_KEPT $BASE_START_CHANGED $BASE_START_NEW\"; echo e >&2; "
                                "cat; exit 4",
                          "a b"},
                 .env = {{"BASE_START_CHANGED", "después"}, {"BASE_START_NEW", "nueva"}},
                 .cwd = dir,
                 .in = Stdio::pipe(),
                 .out = Stdio::pipe(),
                 .err = Stdio::null()};
  auto child = base::process::start(c);
  ASSERT_TRUE(child) << child.error().to_string();
  EXPECT_GT(child->id(), 0);
  ASSERT_EQ(::write(child->stdin_fd(), "entrada\n", 8), 8);
  // cat waits for end of file, so without this close the read below would never return.
  child->close_stdin();
  EXPECT_EQ(read_all(child->stdout_fd()),
            std::filesystem::canonical(dir).string() + "\nheredado después nueva\nentrada\n");
  const auto st = child->wait_for(5s);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->exit_code, 4);
  EXPECT_EQ(child->wait_for(0ms), st);  // kept once seen
  // The caller's own environment is untouched.
  EXPECT_STREQ(std::getenv("BASE_START_CHANGED"), "antes");
  EXPECT_EQ(std::getenv("BASE_START_NEW"), nullptr);
}

TEST(ProcessStart, OutputToAFile) {
  // The process id keeps the file apart from that of another run at the same time.
  const auto path = std::filesystem::temp_directory_path() / ("base-start-" + std::to_string(::getpid()));
  auto child = base::process::start(
      StartCommand{.program = "printf", .args = {"%s|", "$(x)", "-n"}, .out = Stdio::file(path)});
  ASSERT_TRUE(child);
  // The file is complete only once the child has ended, so the wait comes before the read.
  ASSERT_TRUE(child->wait_for(5s));
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), "$(x)|-n|");
  std::filesystem::remove(path);
}

TEST(ProcessStart, TimeoutAndGroupKill) {
  // The grandchild keeps the pipe open: only killing the whole group lets the read end.
  auto child = base::process::start(
      StartCommand{.program = "/bin/sh", .args = {"-c", "sleep 30 & sleep 30"}, .out = Stdio::pipe()});
  ASSERT_TRUE(child);
  const auto t0 = std::chrono::steady_clock::now();
  // Running out of time here only reports that the child is still alive; unlike the timeout of
  // run, it does not kill it.
  EXPECT_EQ(child->wait_for(100ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
  child->kill();
  EXPECT_EQ(read_all(child->stdout_fd()), "");
  const auto st = child->wait_for(5s);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(ProcessStart, ReleasedAndDroppedChildrenAreReaped) {
  std::vector<int> pids;
  for (int i = 0; i < 3; ++i) {
    auto child = base::process::start(StartCommand{.program = "true"});
    ASSERT_TRUE(child);
    // The id is copied now because the handle is destroyed at the end of each pass.
    pids.push_back(child->id());
    if (i == 0) child->release();  // the other two are simply dropped
  }
  // A longer-lived one released first must not hold up the others.
  auto slow = base::process::start(StartCommand{.program = "sleep", .args = {"0.3"}});
  ASSERT_TRUE(slow);
  const int slow_pid = slow->id();
  slow->release();
  for (int pid : pids) EXPECT_TRUE(gone_within(pid, 5s)) << pid << " stayed behind";
  EXPECT_TRUE(gone_within(slow_pid, 5s));
}

TEST(ProcessStart, StartFailures) {
  auto missing = base::process::start(StartCommand{.program = "melvo-no-such-program-xyz"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, base::process::SpawnFailure::NotFound);
  auto bad_dir = base::process::start(StartCommand{.program = "true", .cwd = "/no/such/folder"});
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error().kind, base::process::SpawnFailure::BadWorkingFolder);
  auto bad_file = base::process::start(StartCommand{.program = "true", .in = Stdio::file("/no/such/input")});
  ASSERT_FALSE(bad_file);
  // A redirection that cannot be opened fails the start itself, with the system's error code.
  EXPECT_EQ(bad_file.error().code.value(), ENOENT);
  // Environment entries have the form NAME=value, so a name holding an equals sign would be
  // ambiguous and is refused.
  auto bad_env = base::process::start(StartCommand{.program = "true", .env = {{"A=B", "x"}}});
  ASSERT_FALSE(bad_env);
}

}  // namespace
