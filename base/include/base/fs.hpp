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

#include "base/blake3.hpp"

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
// place is something else (changed), and so is, where nothing was stamped, anything this user
// cannot read; other errors are returned.
std::expected<OnDisk, std::error_code> check_on_disk(const std::filesystem::path& path,
                                                     const std::optional<FileStamp>& last);

// The name beside `path` that a copy takes when the file itself must be kept: "song.json" ->
// "song (n).json". `suffix` (without a leading dot) is kept whole at the end when the name ends
// with it ("melvo_5.melvo.json" with "melvo.json" -> "melvo_5 (n).melvo.json"); otherwise the
// extension after the last dot is. A number already there is replaced: "song (2).json" ->
// "song (n).json".
std::filesystem::path numbered_name(const std::filesystem::path& path, std::uint64_t n, std::string_view suffix = {});

// Renames `from` to `to` only when nothing is at `to`; EEXIST otherwise (nothing is replaced). A
// file system without the no-replace rename takes a hard link instead; one with neither gives
// operation_not_supported. The folder is synced after, so the new name outlives a power cut; a
// failed sync fails the call (the file is at its new name all the same).
std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

// The system calls with which a written file is synced and put in place, and the lock that
// orders the writers of one folder. Tests replace them to stand for a file system that lacks some
// (several user-space ones have neither link nor the no-replace rename, nor the exchange; some have
// no flock), for a disk that fails (ENOSPC, EIO at a sync or a rename), or for another program
// acting while a file is written; nothing else should.
struct PlacingCalls {
  int (*rename_no_replace)(const char* from, const char* to);  // renameat2 with RENAME_NOREPLACE
  int (*link)(const char* from, const char* to);
  int (*flock)(int fd, int operation);
  int (*fsync)(int fd);                              // of every file written and of its folder
  int (*rename)(const char* from, const char* to);   // the replace of a file checked, or a save's
  int (*exchange)(const char* from, const char* to); // renameat2 with RENAME_EXCHANGE
};
PlacingCalls& placing_calls();

// The bytes of a write, handed over piece by piece: buffered (1 MiB), and hashed for the stamp of
// what was written. The first failure is kept and makes the write fail; later writes are skipped.
class FileSink {
 public:
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes) { write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())); }
  // The fill gives up (asked to stop, or a failure of its own): nothing it wrote is placed, and
  // the write fails with `ec`.
  void fail(std::error_code ec);
  bool failed() const { return static_cast<bool>(error_); }

 private:
  friend struct FileSinkAccess;
  explicit FileSink(int fd) : fd_(fd) {}
  void flush();
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::error_code error_;
  std::uint64_t size_ = 0;
  Blake3Hasher hasher_;
};
using Fill = std::function<void(FileSink&)>;

struct KeptWrite {
  std::filesystem::path path;  // where the bytes went: the target, or a numbered name beside it
  FileStamp stamp;             // of what was written there
  OnDisk found;                // what stood at the target
};
// Writes what `fill` gives at `target` without ever losing what another program put there, nor
// what stood there before: the target is replaced only while check_on_disk finds it `unchanged`
// since `last`; a missing or absent target is created, never replacing a file that appears
// meanwhile; anything else stays as it is and the bytes go to the first free numbered_name(target,
// 2, 3, …, suffix), created without replacing anything.
//
// The bytes go first into the writer's own temporary file beside the target, hidden under a name
// with `tmp_ext`, the writer's process id and a random part
// (".song.melvo.json.tmp~4242-0123456789abcdef"), created exclusively, never through a link,
// private to its owner until placed and locked while its writer works on it. Once they are all
// there and synced, the target is checked and the temporary renamed over it or to its new name, so
// at every moment the target holds its earlier file whole or the new one whole: a failure (a full
// disk, an I/O error), a stop of the fill or a kill leaves it as it was. Each write first removes
// this user's temporaries in the folder whose writer is gone (its process no longer runs and nobody
// holds its lock); a live writer's never.
//
// Only the check and the replace of a file checked take a lock, never the fill nor the syncs: the
// target's folder's (the one write_atomic takes around its rename), else, where the folder cannot
// be locked (it cannot be read, or the file system has no flock on folders), the target file's
// own. A file replaced is moved aside by an exchange of names where the file system has one, and
// put back (the bytes then go beside) unless it is the very file checked: another program's
// rename between the check and the replace is never lost. Where the file system has neither the
// lock nor the exchange, a plain rename follows the check.
//
// Modes: a file replaced keeps its mode; a new file beside the target takes the target's (read
// and write bits only); a new file at the target takes the umask's. `mode_like`, when given, is the
// mode of the file these bytes stand for (a rescue copy elsewhere, or a private export), taken by
// every new file the same way. The folder is synced after every rename; a sync that fails, the
// file's or the folder's, fails the write. Where neither the no-replace rename nor hard links
// exist, the bytes are written at the new name created exclusively, then synced.
//
// On failure nothing another program put at the target or beside it was replaced and no temporary
// of this write is left.
std::expected<KeptWrite, std::error_code> write_kept(const std::filesystem::path& target, const Fill& fill,
                                                     const std::optional<FileStamp>& last,
                                                     std::string_view tmp_ext = {}, std::string_view suffix = {},
                                                     std::chrono::milliseconds lock_wait = kSaveLockWait,
                                                     std::optional<std::uint32_t> mode_like = std::nullopt);
std::expected<KeptWrite, std::error_code> write_kept(const std::filesystem::path& target, std::string_view bytes,
                                                     const std::optional<FileStamp>& last,
                                                     std::string_view tmp_ext = {}, std::string_view suffix = {},
                                                     std::chrono::milliseconds lock_wait = kSaveLockWait,
                                                     std::optional<std::uint32_t> mode_like = std::nullopt);

// The permission bits of the regular file at `path` (a link followed), none when there is none.
std::optional<std::uint32_t> mode_at(const std::filesystem::path& path);

// The path with its file name's extension replaced by `ext` (given without a leading dot). The
// extension is what follows the last dot of the file name, unless that dot is its first
// character; a name without an extension gets "." + ext appended:
//   "tema.json" -> "tema.<ext>", "melvo_5.melvo.json" -> "melvo_5.melvo.<ext>",
//   "tema" -> "tema.<ext>", ".hidden" -> ".hidden.<ext>".
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view ext);

// The extension of the file name by the rule above, nullopt when there is none.
std::optional<std::string> extension(const std::filesystem::path& path);

// Writes `bytes` over `target` whole: into a private temporary file of this writer's beside it
// (the scheme of write_kept), synced, then renamed over the target, so a reader sees the old or the
// new file and a failure leaves the target as it was, with no temporary. Only the rename holds the
// lock write_kept checks under (the folder's, else the target's); a save that cannot have it within
// `lock_wait` fails with FileErrc::lock_timeout (its text names the file) and writes nothing. A
// file replaced keeps its mode; a new one follows the umask. The folder is synced after the rename;
// a sync that fails fails the save. On failure the operating system's error is returned.
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes, std::string_view tmp_ext,
                                                  std::chrono::milliseconds lock_wait = kSaveLockWait);
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                  std::string_view tmp_ext,
                                                  std::chrono::milliseconds lock_wait = kSaveLockWait);

// write_atomic for content made piece by piece: `fill` writes it through a sink, so large files
// never have to be held whole in memory.
std::expected<void, std::error_code> write_atomic_streamed(const std::filesystem::path& target,
                                                           std::string_view tmp_ext, const Fill& fill,
                                                           std::chrono::milliseconds lock_wait = kSaveLockWait);

// Creates or truncates `path` and writes `bytes` directly (exports).
std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);
std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view bytes);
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
