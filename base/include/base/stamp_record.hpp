#pragma once
// The stamps of the files this program wrote, kept from one run to the next.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/fs.hpp"

namespace base {

// The stamps of the files this program wrote, kept in a small file (`file`) from one run to the
// next, so that a later run still knows a file that holds what this program last wrote there for
// its own. Only the `capacity` most recently remembered files are kept. Each change reads the
// file, changes it and writes it back atomically under the lock of its folder, so windows in
// several processes share it; nothing is held in memory, so any thread may call it (each call
// reads and may sync the disk: keep it off a window's thread). The file names the files a user
// writes: it is created private (0600) and made private again whenever it is written, whatever
// mode it was found with; one its owner cannot read is made readable to its owner before it is
// read. A record that cannot be read counts as empty. Paths are kept absolute.
class StampRecord {
 public:
  struct Entry {
    std::filesystem::path path;
    FileStamp stamp;
    bool operator==(const Entry&) const = default;
  };
  explicit StampRecord(std::filesystem::path file, std::size_t capacity = 512);
  std::optional<FileStamp> find(const std::filesystem::path& path) const;
  // The file the latest write asked for `asked` went to instead (remembered with that `asked`).
  std::optional<Entry> find_beside(const std::filesystem::path& asked) const;
  // `asked`, when the bytes went beside the name they were asked for, is that name.
  std::expected<void, std::error_code> remember(const std::filesystem::path& path, const FileStamp& stamp,
                                                const std::filesystem::path& asked = {}) const;
  std::expected<void, std::error_code> forget(const std::filesystem::path& path) const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::expected<void, std::error_code> change(const std::filesystem::path& path, const FileStamp* stamp,
                                              const std::filesystem::path& asked) const;
  std::filesystem::path file_;
  std::size_t capacity_;
};

}  // namespace base
