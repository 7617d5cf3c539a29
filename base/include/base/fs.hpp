#pragma once
// Files and per-user folders.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace base {

// Why a checked read or a save was refused, beside the operating system's own errors. Compare
// with `ec == base::FileErrc::too_large`; the error's text says it in words ("not a regular
// file", "too large (over 65536 bytes)", and for a save that waited too long the file's path).
enum class FileErrc { not_regular = 1, too_large, lock_timeout };
const std::error_category& file_category() noexcept;
std::error_condition make_error_condition(FileErrc e) noexcept;
std::error_code make_error_code(FileErrc e) noexcept;  // the plain code, with the category's text

// An open file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const noexcept { return fd_; }
  int release() noexcept;
  void reset() noexcept;
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::chrono::milliseconds kSaveLockWait{10'000};

struct CheckedFile {
  UniqueFd fd;
  std::uint64_t size = 0;      // as the system reports it when opened
  std::int64_t mtime_ns = 0;   // last modification, nanoseconds since the epoch, likewise
};

// Opens a file that came from outside for reading, never waiting on it: the open does not block
// (a named pipe without a writer, a device), anything but a regular file is refused
// (FileErrc::not_regular; a folder keeps its own "Is a directory" error), and so is a file larger
// than `max_bytes` (FileErrc::too_large). The descriptor is back in blocking mode and closes on
// exec. A symbolic link counts as what it points to.
std::expected<CheckedFile, std::error_code> open_for_reading(const std::filesystem::path& path,
                                                             std::uint64_t max_bytes);

// The whole file, opened by `open_for_reading`. Reading stops past `max_bytes` even when the file
// grows meanwhile or its size was not known (too_large).
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes = kNoSizeLimit);

// What a file held when this program last read or wrote it: enough to tell later whether another
// program has changed it since.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::array<std::uint8_t, 32> hash{};  // BLAKE3-256 of the bytes
  bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(std::string_view bytes, std::int64_t mtime_ns);

struct StampedText {
  std::string bytes;
  FileStamp stamp;  // of exactly these bytes (the modification time as the file was opened)
};
// read_file, with the stamp of what was read.
std::expected<StampedText, std::error_code> read_file_stamped(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes = kNoSizeLimit);

// How a file stands against the stamp taken when this program last read or wrote it.
enum class OnDisk {
  unchanged,  // it holds the stamped bytes (a new modification time alone changes nothing)
  missing,    // it was stamped and is gone: deleted, or its folder removed and made anew
  absent,     // never stamped, and nothing is there
  changed,    // something else is there: other bytes, or anything where nothing was stamped
};
// Looks at the file at `path` against `last` (none: this program never read nor wrote it). Only a
// file of the stamped size is read, to compare its hash. A folder, pipe or device in the file's
// place is something else (changed); errors other than a missing file are returned.
std::expected<OnDisk, std::error_code> check_on_disk(const std::filesystem::path& path,
                                                     const std::optional<FileStamp>& last);

// The name beside `path` that a copy takes when the file itself must be kept: "song.json" ->
// "song (n).json". `suffix` (without a leading dot) is kept whole at the end when the name ends
// with it ("melvo_5.melvo.json" with "melvo.json" -> "melvo_5 (n).melvo.json"); otherwise the
// extension after the last dot is. A number already there is replaced: "song (2).json" ->
// "song (n).json".
std::filesystem::path numbered_name(const std::filesystem::path& path, std::uint64_t n, std::string_view suffix = {});

// Renames `from` to `to` only when nothing is at `to`; EEXIST otherwise (nothing is replaced).
std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

// How write_kept puts the bytes in place.
enum class KeptMode {
  atomic,  // into the temporary sibling with_extension(target, tmp_ext), flushed, then renamed
  direct,  // into the file itself (exports)
};
struct KeptWrite {
  std::filesystem::path path;  // where the bytes went: the target, or a numbered name beside it
  FileStamp stamp;             // of what was written there
  OnDisk found;                // what stood at the target
};
// Writes `bytes` at `target` without ever losing what another program put there: the target is
// replaced only while check_on_disk finds it `unchanged` since `last`; a missing or absent target
// is created, never replacing a file that appears meanwhile; anything else stays as it is and
// the bytes go to the first free numbered_name(target, 2, 3, …, suffix), created exclusively.
// The check and the placing happen under the folder's lock that write_atomic takes, so saves of
// other windows of this program never slip in between. Symbolic links at the temporary or a
// numbered name are never followed. On failure nothing another program put at the target or beside
// it was replaced; a direct write that fails removes what it wrote, its own earlier file included
// (emptied by then), so the next write creates the file again.
std::expected<KeptWrite, std::error_code> write_kept(const std::filesystem::path& target, std::string_view bytes,
                                                     const std::optional<FileStamp>& last, KeptMode mode,
                                                     std::string_view tmp_ext = {}, std::string_view suffix = {},
                                                     std::chrono::milliseconds lock_wait = kSaveLockWait);

// The path with its file name's extension replaced by `ext` (given without a leading dot). The
// extension is what follows the last dot of the file name, unless that dot is its first
// character; a name without an extension gets "." + ext appended:
//   "tema.json" -> "tema.<ext>", "melvo_5.melvo.json" -> "melvo_5.melvo.<ext>",
//   "tema" -> "tema.<ext>", ".hidden" -> ".hidden.<ext>".
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view ext);

// The extension of the file name by the rule above, nullopt when there is none.
std::optional<std::string> extension(const std::filesystem::path& path);

// Writes `bytes` to the temporary sibling with_extension(target, tmp_ext), flushes it and renames
// it over `target`. A stale temporary sibling is removed first and the new one is created
// exclusively without following a symbolic link, so a name planted there is never written
// through. Saves of one folder, from any process or thread, take turns: each holds an
// advisory lock (flock) on the target's folder from creating the temporary file until after the
// rename, so two saves never share the temporary file and a reader sees the old or the new file.
// A save that cannot have the lock within `lock_wait` fails with FileErrc::lock_timeout (its text
// names the file) and writes nothing. On failure the target is untouched (the temporary file may
// remain) and the operating system's error is returned.
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes, std::string_view tmp_ext,
                                                  std::chrono::milliseconds lock_wait = kSaveLockWait);
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                  std::string_view tmp_ext,
                                                  std::chrono::milliseconds lock_wait = kSaveLockWait);

// Buffered writing into the file of a streamed save. The first failure is kept and makes the
// save fail; later writes are skipped.
class FileSink {
 public:
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes) { write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())); }

 private:
  friend std::expected<void, std::error_code> write_atomic_streamed(
      const std::filesystem::path&, std::string_view, const std::function<void(FileSink&)>&, std::chrono::milliseconds);
  explicit FileSink(int fd) : fd_(fd) {}
  void flush();
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::error_code error_;
};

// write_atomic for content made piece by piece: `fill` writes it through a sink with a 1 MiB
// buffer, so large files never have to be held whole in memory.
std::expected<void, std::error_code> write_atomic_streamed(const std::filesystem::path& target,
                                                           std::string_view tmp_ext,
                                                           const std::function<void(FileSink&)>& fill,
                                                           std::chrono::milliseconds lock_wait = kSaveLockWait);

// Creates or truncates `path` and writes `bytes` directly (exports).
std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);
std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view bytes);
// The same, refusing a symbolic link in the file's place (for names in shared folders).
std::expected<void, std::error_code> write_file_no_follow(const std::filesystem::path& path,
                                                          std::span<const std::uint8_t> bytes);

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

template <>
struct std::is_error_condition_enum<base::FileErrc> : std::true_type {};
