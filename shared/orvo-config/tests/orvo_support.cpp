/*
 * Gives settings tests an environment of their own and undoes it afterwards. Two RAII helpers
 * change an environment variable and make a temporary folder, and the fixture holds one of each.
 * Its members are built before its constructor body runs, so the config variable already points
 * into the fresh folder when the memory store goes in. On teardown they go in reverse order, so
 * the variable is put back before its folder is deleted. The free functions handle files, JSON and
 * captured log records.
 */
#include "orvo_support.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/fs.hpp"

namespace orvo_test {

namespace fs = std::filesystem;

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before the change, since setenv may invalidate the pointer that getenv returned.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TempDir::TempDir() {
  std::string pattern = (base::dirs::temp_dir() / "orvo-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so the pattern has to be a mutable
  // string.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away rights on the folder, and its entries can't be removed without
  // them. The error code keeps the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

base::json::Value parse_ok(std::string_view text) {
  auto v = base::json::parse(text);
  if (!v) throw std::runtime_error("test JSON does not parse: " + v.error().to_string());
  return std::move(*v);
}

SettingsTest::SettingsTest() { previous_store_ = orvo_config::set_secret_store(store_); }

SettingsTest::~SettingsTest() { orvo_config::set_secret_store(nullptr); }

void SettingsTest::write_setting(std::string_view name, std::string_view text) {
  fs::create_directories(dir());
  write_text(dir() / std::string(name), text);
}

std::string field(const base::log::Record& r, std::string_view name) {
  for (const auto& f : r.fields) {
    if (f.name == name) return f.value;
  }
  return "<absent>";
}

std::vector<base::log::Record> records_with(const base::log::Capture& capture, std::string_view message) {
  std::vector<base::log::Record> out;
  for (const auto& r : capture.records()) {
    if (r.message == message) out.push_back(r);
  }
  return out;
}

}  // namespace orvo_test
