/*
 * Checks that lines written to stderr by many threads at once stay whole, and that a fatal error
 * prints its message and ends the process with status 101.
 */
#include "base/diag.hpp"
#include "base/fatal.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Diagnostics, LinesFromManyThreadsNeverInterleave) {
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      const std::string line = "melvo · hilo " + std::to_string(t) + " " + std::string(200, 'a' + t);
      for (int i = 0; i < 50; ++i) base::stderr_line(line);
    });
  }
  for (auto& th : threads) th.join();
  const std::string out = testing::internal::GetCapturedStderr();
  std::size_t lines = 0, start = 0;
  while (start < out.size()) {
    const auto end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    // Thread numbers have one digit, so all lines share one length; the tail must then be 200
    // copies of one letter, which mixed output would break.
    ASSERT_EQ(line.size(), std::string("melvo · hilo 0 ").size() + 200) << line;
    const char c = line.back();
    EXPECT_EQ(line.find_first_not_of(c, line.size() - 200), std::string::npos) << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 400u);
}

TEST(DiagnosticsDeathTest, FatalExitsWith101AndItsMessage) {
  // The call runs in a child process, so the test itself survives the exit.
  EXPECT_EXIT(base::fatal("layout"), testing::ExitedWithCode(101), "^layout\n$");
}

}  // namespace
