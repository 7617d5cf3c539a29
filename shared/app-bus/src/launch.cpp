/*
 * Starts applications, opens targets with them and opens URLs in a browser. AppEntry::open and
 * AppEntry::spawn build a command from the entry and give one of three results: an error, a
 * running child, or an empty optional when the entry has nothing they can start.
 * AppRegistry::open_with chooses the entry by MIME type, and ProcessLauncher::launch reduces the
 * result to a bool. open_url uses no registry: it tries the commands from resolve_open_command in
 * order until one starts.
 */
#include "app_bus/launch.hpp"

#include <chrono>

#include "app_bus/desktop.hpp"
#include "base/env.hpp"
#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "internal.hpp"

namespace app_bus {
namespace {

using base::process::Child;
using base::process::SpawnError;
using base::process::StartCommand;

constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";
constexpr std::string_view kModuleOpener = "vistral-wasm-open";

Started start_program(const StartCommand& command) {
  auto child = base::process::start(command);
  if (!child) return std::unexpected(child.error());
  return std::optional<Child>(std::move(*child));
}

StartCommand program_command(const Exec& exec, std::vector<std::string> args) {
  StartCommand command{.program = exec.program, .args = std::move(args)};
  // The variable is added to the command's own environment list, so the environment of this
  // process does not change.
  asegurar_xdg_data_dirs(command);
  return command;
}

}  // namespace

// Each "%f" or "%u" is replaced, even inside a word, and without one the target becomes the last
// argument. With target "a.txt", {"--url=%u"} gives {"--url=a.txt"} and {"-n"} gives {"-n",
// "a.txt"}. Other percent sequences are copied as they stand.
std::vector<std::string> expand_target(const std::vector<std::string>& args, std::string_view target) {
  std::vector<std::string> out;
  out.reserve(args.size() + 1);
  bool placed = false;
  for (const auto& arg : args) {
    // One pass over the argument itself: the target goes in as it is and is never searched for
    // placeholders (a file named "50%u.txt" stays that name).
    std::string filled;
    for (std::size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] == '%' && i + 1 < arg.size() && (arg[i + 1] == 'f' || arg[i + 1] == 'u')) {
        filled += target;
        placed = true;
        // Skips the letter of the placeholder, which the loop would otherwise copy after the
        // target.
        ++i;
      } else {
        filled += arg[i];
      }
    }
    out.push_back(std::move(filled));
  }
  if (!placed) out.emplace_back(target);
  return out;
}

void asegurar_xdg_data_dirs(StartCommand& command) {
  const auto own = base::env::text("XDG_DATA_DIRS");
  // A value of nothing but white space counts as unset, so the child gets the default folders in
  // that case too.
  if (own && !base::trim(*own).empty()) return;
  command.env.emplace_back("XDG_DATA_DIRS", kDefaultDataDirs);
}

Started AppEntry::open(std::string_view target) const {
  const auto* exec = std::get_if<Exec>(&launch);
  // Only an Exec entry can take a target. Any other kind gives an empty optional, which callers
  // must tell apart from a failed start.
  if (!exec) return std::optional<Child>();
  // A target that looks like an option can only be a relative path: "./-x" names the same file
  // and is never read as an option.
  std::string safe_target = target.starts_with('-') ? "./" + std::string(target) : std::string(target);
  return start_program(program_command(*exec, expand_target(exec->args, safe_target)));
}

Started AppEntry::spawn() const {
  if (const auto* exec = std::get_if<Exec>(&launch)) return start_program(program_command(*exec, exec->args));
  if (const auto* wasm = std::get_if<Wasm>(&launch)) {
    StartCommand command{.program = std::string(kModuleOpener), .args = {"--hash", wasm->wasm}};
    if (wasm->grant) {
      command.args.push_back("--grant");
      command.args.push_back(*wasm->grant);
    }
    if (!label.empty()) {
      command.args.push_back("--name");
      command.args.push_back(label);
    }
    return start_program(command);
  }
  return std::optional<Child>();
}

std::expected<std::optional<AppRegistry::OpenedWith>, SpawnError> AppRegistry::open_with(
    std::string_view mime, std::string_view target) const {
  const auto handlers = handlers_for(mime);
  if (handlers.empty()) return std::optional<OpenedWith>();
  // The handlers keep the order of the registry, which AppRegistry::make sorts by label, so the
  // first label in byte order wins. The returned pointer refers to an entry inside this registry
  // and is valid only while its entries stay in place.
  const AppEntry* first = handlers.front();
  auto started = first->open(target);
  if (!started) return std::unexpected(started.error());
  return std::optional<OpenedWith>(OpenedWith{first, std::move(*started)});
}

std::expected<bool, std::string> ProcessLauncher::launch(const AppEntry& entry) {
  auto started = entry.spawn();
  if (!started) return std::unexpected(base::error_text(started.error().code));
  // Nothing to start is reported as false, not as an error; the error side is kept for a start
  // that failed.
  if (!*started) return false;
  (*started)->release();
  return true;
}

// Lists the commands to try, in order. With the browser text "firefox:w3m %s" and a URL U, the
// result is "firefox U", "w3m U", "xdg-open U" and "gio open U".
std::vector<std::vector<std::string>> resolve_open_command(std::string_view url,
                                                           std::optional<std::string_view> browser) {
  std::vector<std::vector<std::string>> out;
  if (browser) {
    for (const auto raw : non_empty_pieces(*browser, ':')) {
      const std::string_view piece = trim_white_space(raw);
      if (piece.empty()) continue;
      auto words = split_white_space(piece);
      bool placed = false;
      for (auto& w : words) {
        if (w.find("%s") == std::string::npos) continue;
        // The URL goes in after the text has been split at colons and white space, so its own
        // colons or spaces never break it into several arguments.
        replace_all(w, "%s", url);
        placed = true;
      }
      if (!placed) words.emplace_back(url);
      out.push_back(std::move(words));
    }
  }
  // These two are added in every case, so the list is never empty. open_url relies on that when it
  // reads the last error.
  out.push_back({"xdg-open", std::string(url)});
  out.push_back({"gio", "open", std::string(url)});
  return out;
}

std::expected<Child, SpawnError> open_url(std::string_view url) {
  // An opener could read a leading dash as an option, so such a URL is refused before any command
  // is started.
  if (url.starts_with('-')) {
    return std::unexpected(
        SpawnError{base::process::SpawnFailure::Other, std::make_error_code(std::errc::invalid_argument)});
  }
  const auto browser = base::env::text("BROWSER");
  std::optional<SpawnError> last;
  for (auto& words : resolve_open_command(url, browser ? std::optional<std::string_view>(*browser) : std::nullopt)) {
    StartCommand command{.program = words.front(), .args = {words.begin() + 1, words.end()}};
    auto child = base::process::start(command);
    // The first command that starts ends the search. Its exit status is not awaited, so a browser
    // that starts and then fails does not lead to the next command.
    if (child) return std::move(*child);
    last = child.error();
  }
  return std::unexpected(*last);
}

std::optional<std::string> default_browser() {
  base::process::Command command{.program = "xdg-mime",
                                 .args = {"query", "default", "x-scheme-handler/https"},
                                 .timeout = std::chrono::seconds(5)};
  std::string output;
  auto outcome = base::process::run(command, [&](std::string_view line) {
    // Lines come without their line feeds; the final trim removes the last one anyway.
    if (!output.empty()) output += '\n';
    output += line;
  });
  // A run that could not start or went past five seconds gives no answer, and so does blank output
  // below.
  if (!outcome || outcome->timed_out) return std::nullopt;
  std::string text(base::trim(base::from_utf8_lossy(output)));
  if (text.empty()) return std::nullopt;
  return text;
}

// Handling any one of the three types is enough. The patterns go through handles_mime, so family
// patterns count as well as exact ones.
bool es_navegador(const AppEntry& entry) {
  return entry.handles_mime("x-scheme-handler/https") || entry.handles_mime("x-scheme-handler/http") ||
         entry.handles_mime("text/html");
}

std::vector<AppEntry> installed_browsers() {
  std::vector<AppEntry> out;
  for (auto& e : discover_desktop_entries()) {
    if (es_navegador(e)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace app_bus
