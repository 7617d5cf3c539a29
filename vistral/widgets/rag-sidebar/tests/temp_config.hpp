#pragma once
// A fixture for tests of the widths file on disk: XDG_CONFIG_HOME and HOME point at folders of
// its own for the length of a test and are put back afterwards (such tests run one at a time).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <random>
#include <string>
#include <system_error>

namespace rag_sidebar_testing {

// A file's bytes; none when it cannot be opened.
inline std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SaveEnv {
 public:
  explicit SaveEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SaveEnv() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  SaveEnv(const SaveEnv&) = delete;
  SaveEnv& operator=(const SaveEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

class TempConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("rag-sidebar-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  // The application "melvo"'s widths file under the temporary configuration folder.
  std::filesystem::path file() const { return root_ / "config" / "soramund" / "melvo" / "sidebar-anchos.conf"; }

  SaveEnv xdg_{"XDG_CONFIG_HOME"};
  SaveEnv home_{"HOME"};
  std::filesystem::path root_;
};

}  // namespace rag_sidebar_testing
