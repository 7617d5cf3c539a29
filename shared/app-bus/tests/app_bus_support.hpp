#pragma once
// Temporary folders and environment variables for the tests; every test runs in its own process
// (one CTest test per case), so changing the environment here touches no other test.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace app_bus_test {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets or unsets variables and puts the previous values back when it goes.
class EnvGuard {
 public:
  EnvGuard() = default;
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// Creates the parent folders and writes the bytes.
void write_text(const std::filesystem::path& path, std::string_view bytes);

}  // namespace app_bus_test
