#pragma once
// Files and per-user folders.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace base {

// The path with its file name's extension replaced by `ext` (given without a leading dot). The
// extension is what follows the last dot of the file name, unless that dot is its first
// character; a name without an extension gets "." + ext appended:
//   "tema.json" -> "tema.<ext>", "melvo_5.melvo.json" -> "melvo_5.melvo.<ext>",
//   "tema" -> "tema.<ext>", ".hidden" -> ".hidden.<ext>".
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view ext);

// The extension of the file name by the rule above, nullopt when there is none.
std::optional<std::string> extension(const std::filesystem::path& path);

// Writes `bytes` to the temporary sibling with_extension(target, tmp_ext), flushes it and renames
// it over `target`. On failure the target is untouched (the temporary file may remain) and the
// operating system's error is returned.
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::string_view tmp_ext);
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::string_view bytes, std::string_view tmp_ext);

// Creates or truncates `path` and writes `bytes` directly (exports).
std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);
std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view bytes);

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Per-user folders by the XDG rules. Environment values must be absolute paths to count.
namespace dirs {
std::optional<std::filesystem::path> home();         // $HOME
std::optional<std::filesystem::path> config_home();  // $XDG_CONFIG_HOME, else ~/.config
std::optional<std::filesystem::path> data_home();    // $XDG_DATA_HOME, else ~/.local/share
std::optional<std::filesystem::path> runtime_dir();  // $XDG_RUNTIME_DIR, else nullopt
std::filesystem::path temp_dir();                    // $TMPDIR, else /tmp
}  // namespace dirs

// The error text of an operating-system error as the program shows it:
// "No such file or directory (os error 2)".
std::string error_text(const std::error_code& ec);

}  // namespace base
