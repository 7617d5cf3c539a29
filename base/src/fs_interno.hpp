#pragma once
// What the files of base's file writing share, each written once: the small calls on descriptors
// and folders, the locks a write takes, and the temporary file every write goes through.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/fs.hpp"

namespace base {

// The constructor and the end of a FileSink, for the writes that hand one to a fill.
struct FileSinkAccess {
  static FileSink make(int fd) { return FileSink(fd); }
  // Writes out what is buffered; the first failure of the sink, none when every byte went.
  static std::error_code finish(FileSink& sink);
  static FileStamp stamp(const FileSink& sink, std::int64_t mtime_ns);
};

namespace detail {

std::error_code last_error();
// An error whose text says more than its kind and compares equal to the kind.
std::error_code described(FileErrc kind, std::string text);
std::expected<void, std::error_code> write_fd(int fd, const std::uint8_t* data, std::size_t size);

// The rest of an opened file, up to `max_bytes`.
std::expected<std::string, std::error_code> read_opened(CheckedFile* file, std::uint64_t max_bytes);

// The folder a file's name is in: its parent, or "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& file);
// The two are one file (device and inode).
bool same_file(const struct stat& a, const struct stat& b);
std::int64_t mtime_ns(const struct stat& st);
// The mode a new file takes when nothing says otherwise, as open(2) with 0666 would give it.
mode_t new_file_mode();

// Syncs the folder `file` is in: a rename or a new name is only on the disk once the folder is. A
// folder that cannot be opened for it, or a file system that cannot sync folders, is not a failure;
// any other failure of the sync is (the write must not be reported as done).
std::error_code sync_folder(const std::filesystem::path& file);

// The exclusive lock on the folder `target` is in, for up to `wait`; an empty descriptor when the
// folder cannot be locked at all (unreadable, or a file system without flock), lock_timeout when
// another holds it all that time.
std::expected<UniqueFd, std::error_code> lock_folder(const std::filesystem::path& target, std::chrono::milliseconds wait);
// The lock a replace of `target` is made under: its folder's, else the target file's own (taken on
// the file the name holds once locked); an empty descriptor when neither can be had.
std::expected<UniqueFd, std::error_code> lock_for_replace(const std::filesystem::path& target,
                                                          std::chrono::milliseconds wait);

// A write's temporary file beside its target, open and locked by its writer until it is placed or
// dropped.
struct Temporary {
  UniqueFd fd;
  std::filesystem::path path;
  Temporary() = default;
  Temporary(UniqueFd f, std::filesystem::path p) : fd(std::move(f)), path(std::move(p)) {}
  Temporary(Temporary&&) = default;
  Temporary& operator=(Temporary&&) = default;
  ~Temporary();  // removes the file while it is still this writer's (not placed)
  void placed() { path.clear(); }
};
// Creates the temporary file of a write to `target`: exclusively, mode 0600, never through a link,
// under a name no other writer holds.
std::expected<Temporary, std::error_code> create_temporary(const std::filesystem::path& target, std::string_view tmp_ext);
// Fills it through a sink, syncs it and gives the stamp of what it holds.
std::expected<FileStamp, std::error_code> fill_temporary(Temporary& tmp, const Fill& fill);
// The writer's process named by a temporary's name, none for any other name.
std::optional<pid_t> temporary_writer(std::string_view name);
// Removes from `folder` this user's temporaries whose writer is gone.
void sweep_stale_temporaries(const std::filesystem::path& folder);

// What stands at a name, as a write checks it: how it stands against the stamp, and which file
// (not followed, for a link) the name held when it was looked at.
struct Seen {
  OnDisk found = OnDisk::absent;
  struct stat at {};      // lstat of the name
  struct stat opened {};  // the file read, when one was
};
// The name still holds the file `seen` found unchanged, not modified since (its size and time):
// no need to read it again.
bool still(const std::filesystem::path& target, const Seen& seen);
std::expected<Seen, std::error_code> look(const std::filesystem::path& target, const std::optional<FileStamp>& last);

// `from` to `to` only where nothing is at `to`, by the no-replace rename, else by a hard link (the
// caller syncs the folder). operation_not_supported when the file system has neither.
std::error_code move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// The error says the file system has no such call at all.
bool no_such_call(int e);

}  // namespace detail
}  // namespace base
