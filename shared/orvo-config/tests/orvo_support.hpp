#pragma once
// Shared helpers of the settings tests: a fresh settings folder per test, an in-memory secret
// store installed for the test's duration, and small file helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"
#include "orvo_config/secret_store.hpp"

namespace orvo_test {

// Sets or unsets an environment variable and restores the old value when destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary folder removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);

// The value of a log record's field; "<absent>" when it has none.
std::string field(const base::log::Record& r, std::string_view name);
// The captured records with that message.
std::vector<base::log::Record> records_with(const base::log::Capture& capture, std::string_view message);

// Parses JSON text that the test knows to be valid.
base::json::Value parse_ok(std::string_view text);

// Every test that touches the settings folder: XDG_CONFIG_HOME points into a fresh temporary
// folder and a memory store stands in for the platform's secret store.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest();
  ~SettingsTest() override;

  std::filesystem::path dir() const { return config_home_.path() / "orvo"; }
  void write_setting(std::string_view name, std::string_view text);  // creates the folder

  TempDir config_home_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_home_.path().string()};
  std::shared_ptr<orvo_config::MemorySecretStore> store_ = std::make_shared<orvo_config::MemorySecretStore>();
  std::shared_ptr<orvo_config::SecretStore> previous_store_;
};

}  // namespace orvo_test
