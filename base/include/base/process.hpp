#pragma once
// Child processes: an argument vector (never a shell), an optional working folder and standard
// input, standard output read line by line while standard error is drained, the exit status.
// Or a child started without waiting, whose handle the caller keeps or releases.
#include <chrono>
#include <csignal>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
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
  // The child and its process group are killed as soon as its standard output passes this many
  // bytes; what came before the limit has been delivered.
  std::size_t output_limit = static_cast<std::size_t>(-1);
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
  bool output_exceeded = false;  // killed for passing output_limit
  bool success() const { return exit_code == 0 && !timed_out && !output_exceeded; }
};

// Runs the command to its end. Each line of standard output (without its line feed; a final
// unterminated line included) goes to `on_line` as soon as it is read.
std::expected<Outcome, SpawnError> run(const Command& command,
                                       const std::function<void(std::string_view line)>& on_line);

// ---- Starting without waiting ----

// Where one standard stream of a started child goes.
struct Stdio {
  enum class Kind { Inherit, Pipe, File, Null };
  Kind kind = Kind::Inherit;
  // File: read for standard input; created or truncated for the two outputs.
  std::filesystem::path path;

  static Stdio inherit() { return {}; }
  static Stdio pipe() { return {Kind::Pipe, {}}; }
  static Stdio file(std::filesystem::path p) { return {Kind::File, std::move(p)}; }
  static Stdio null() { return {Kind::Null, {}}; }
};

struct StartCommand {
  std::string program;            // searched on PATH when it holds no '/'
  std::vector<std::string> args;  // without the program name
  // Set for the child over the inherited environment (which the caller never sees changed).
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::filesystem::path> cwd;
  Stdio in;
  Stdio out;
  Stdio err;
};

struct ExitStatus {
  std::optional<int> exit_code;  // nullopt when ended by a signal
  std::optional<int> signal;
  bool operator==(const ExitStatus&) const = default;
};

// A started child in its own process group. Dropping the handle without having seen the child
// end releases it.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  int id() const { return pid_; }

  // The exit status once the child has ended, waiting at most `timeout` for it (zero: only look);
  // nullopt while it still runs. Once seen, the status is kept and returned again.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);

  // Sends `signal` (SIGKILL by default) to the child's whole process group. Does nothing once the
  // child has been seen to end, as its id may then belong to another process.
  void kill(int signal = SIGKILL);

  // Gives the child up: a background waiter collects it when it ends, so no finished child stays
  // behind as a zombie. The handle is empty afterwards.
  void release();

  // The parent's ends of the streams started as Stdio::pipe(), -1 otherwise; owned by the handle
  // until taken.
  int stdin_fd() const { return in_fd_; }
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }
  // Closes the parent's end of standard input (so the child reads its end of file).
  void close_stdin();

 private:
  friend std::expected<Child, SpawnError> start(const StartCommand& command);
  Child() = default;
  void close_fds();

  int pid_ = -1;
  int pidfd_ = -1;  // -1 where the system has none
  std::optional<ExitStatus> status_;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Starts the command and returns at once. The child gets the caller's environment (with
// `env` set over it), default signal handling and an empty signal mask.
std::expected<Child, SpawnError> start(const StartCommand& command);

}  // namespace base::process
