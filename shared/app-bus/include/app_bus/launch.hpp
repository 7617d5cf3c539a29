#pragma once
// Starting registry entries, opening URLs and finding browsers. Every start is an argument
// vector (never a shell), so targets, URLs and $BROWSER pieces cannot run commands. Started
// programs inherit this process's environment, working folder and standard streams; a program
// entry (not a module or a URL opener) also gets XDG_DATA_DIRS set to
// "/usr/local/share:/usr/share" when this process's own value is blank.
//
// A module entry runs "vistral-wasm-open --hash <hash> [--grant <grant>] [--name <label>]": that
// is the opener's interface, so the grant travels on its command line, where other local users
// can see it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_bus/registry.hpp"
#include "base/process.hpp"

namespace app_bus {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // True when a process was started; false for an action entry (nothing started, nothing
  // failed: the caller carries the action out); the failure's text when the start failed.
  virtual std::expected<bool, std::string> launch(const AppEntry& entry) = 0;
};

// Starts entries with AppEntry::spawn and releases each started child at once (it is collected
// in the background when it ends).
class ProcessLauncher final : public Launcher {
 public:
  std::expected<bool, std::string> launch(const AppEntry& entry) override;
};

// Each argument holding "%f" or "%u" gets every one of them replaced by the target (in one pass,
// so the target itself is never searched for placeholders); when none holds one, the target is
// appended. The target always stays one argument; "%F" and "%U" are left alone.
std::vector<std::string> expand_target(const std::vector<std::string>& args, std::string_view target);

// Sets XDG_DATA_DIRS to "/usr/local/share:/usr/share" for the command's child when this
// process's own value is unset, not UTF-8 or blank; this process's environment is not changed.
void asegurar_xdg_data_dirs(base::process::StartCommand& command);

// The commands tried for a URL, in order: each ":"-separated piece of `browser` (trimmed, blank
// pieces skipped) split into words at white space, with "%s" replaced by the URL or the URL
// appended; then "xdg-open URL", then "gio open URL".
std::vector<std::vector<std::string>> resolve_open_command(std::string_view url,
                                                           std::optional<std::string_view> browser);

// Starts the first candidate of resolve_open_command (with $BROWSER) that starts, or returns the
// last start error. A URL beginning with "-" is refused with an invalid-argument error and
// nothing is started, as it would reach the openers as an option.
std::expected<base::process::Child, base::process::SpawnError> open_url(std::string_view url);

// What "xdg-mime query default x-scheme-handler/https" prints, trimmed; nothing when it does not
// start, prints nothing, or has not finished after 5 s (it is then killed).
std::optional<std::string> default_browser();

// The desktop entries that are browsers, in discovery order.
std::vector<AppEntry> installed_browsers();

// True when the entry handles "x-scheme-handler/https", "x-scheme-handler/http" or "text/html".
bool es_navegador(const AppEntry& entry);

}  // namespace app_bus
