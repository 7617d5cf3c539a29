#pragma once
// Child processes of the window tests (the fake application, Xvfb, xdotool, xwd): started without
// waiting in their own process group, fed on standard input, read on standard output and error,
// waited for with a time-out, and killed with their group when the test is done with them.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"

namespace vistral_ui_testing {

struct ChildResult {
  std::optional<int> exit_code;  // none when a signal ended it or it was still running
  std::optional<int> signal;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed at the time-out
};

class RunningChild {
 public:
  // Starts with standard input, output and error as pipes.
  static std::expected<RunningChild, std::string> start(base::process::StartCommand command);
  RunningChild(RunningChild&&) noexcept = default;
  RunningChild& operator=(RunningChild&&) noexcept = default;
  // Kills the child's process group unless it has ended.
  ~RunningChild();

  int id() const { return child_.id(); }
  bool write(std::string_view bytes);
  void close_stdin() { child_.close_stdin(); }
  // Reads standard output until it holds a line feed or the time-out passes; the line without it.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Reads both outputs until they close, then waits for the exit; kills the group at the time-out.
  ChildResult finish(std::chrono::milliseconds timeout);

 private:
  explicit RunningChild(base::process::Child child) : child_(std::move(child)) {}
  base::process::Child child_;
  std::string out_;  // read ahead by read_line
};

// Runs a command to its end with `input` on its standard input.
std::expected<ChildResult, std::string> run_child(base::process::StartCommand command, std::string_view input,
                                                  std::chrono::milliseconds timeout);

// The lines of a text, without their line feeds (a last line without one included).
std::vector<std::string> lines_of(std::string_view text);

}  // namespace vistral_ui_testing
