#pragma once
// Child processes: an argument vector (never a shell), an optional working folder and standard
// input, standard output read line by line while standard error is drained, the exit status.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace base::process {

struct Command {
  std::string program;             // searched on PATH when it holds no '/'
  std::vector<std::string> args;   // without the program name
  std::optional<std::filesystem::path> cwd;
  std::string stdin_data;          // written to the child, then its standard input is closed
  // Standard error beyond this many bytes is read and dropped.
  std::size_t stderr_limit = 1 << 20;
  // A standard-output line longer than this is delivered in pieces of this size.
  std::size_t line_limit = 16 << 20;
  // The child and everything it started (its process group) are killed when it runs longer than
  // this.
  std::optional<std::chrono::milliseconds> timeout;
};

enum class SpawnFailure { NotFound, PermissionDenied, BadWorkingFolder, Other };

struct SpawnError {
  SpawnFailure kind;
  std::error_code code;
  std::string to_string() const;  // the system's message
};

struct Outcome {
  std::optional<int> exit_code;  // nullopt when ended by a signal
  std::optional<int> signal;
  std::string stderr_text;       // up to stderr_limit bytes
  bool timed_out = false;
  bool success() const { return exit_code == 0 && !timed_out; }
};

// Runs the command to its end. Each line of standard output (without its line feed; a final
// unterminated line included) goes to `on_line` as soon as it is read.
std::expected<Outcome, SpawnError> run(const Command& command,
                                       const std::function<void(std::string_view line)>& on_line);

}  // namespace base::process
