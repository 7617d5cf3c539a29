#include "base/process.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace {

using base::process::Command;

std::vector<std::string> run_lines(const Command& c, base::process::Outcome* out = nullptr) {
  std::vector<std::string> lines;
  auto r = base::process::run(c, [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  if (r && out) *out = *r;
  return lines;
}

TEST(Process, ArgumentsAreNeverParsedByAShell) {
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
  EXPECT_EQ(o.stderr_text.size(), 1000u);
}

TEST(Process, MissingProgramAndTimeout) {
  auto r = base::process::run(Command{.program = "melvo-no-such-program-xyz"}, [](std::string_view) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, base::process::SpawnFailure::NotFound);

  auto bad_dir = base::process::run(Command{.program = "true", .cwd = "/no/such/folder"}, [](std::string_view) {});
  ASSERT_FALSE(bad_dir);
  EXPECT_EQ(bad_dir.error().kind, base::process::SpawnFailure::BadWorkingFolder);

  // The grandchild holds standard output open: only killing the whole group ends the read.
  Command slow{.program = "/bin/sh", .args = {"-c", "sleep 30 & sleep 30"}, .timeout = std::chrono::milliseconds(200)};
  base::process::Outcome o;
  const auto t0 = std::chrono::steady_clock::now();
  run_lines(slow, &o);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_TRUE(o.timed_out);
  EXPECT_FALSE(o.success());
  EXPECT_EQ(o.signal, SIGKILL);
}

TEST(Process, ThrowingCallbackLeavesNoChild) {
  Command c{.program = "/bin/sh", .args = {"-c", "echo one; sleep 30"}};
  EXPECT_THROW(base::process::run(c, [](std::string_view) { throw std::runtime_error("stop"); }), std::runtime_error);
  // The child was killed and reaped: no child of ours is left to wait for.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

}  // namespace
