#pragma once
// Helpers shared by the audio tests: a fresh folder per test, whole files, external tools.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <melvo_synth/soundfont.hpp>

namespace synth_test {

// A new empty folder under the system's temporary folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// Runs a program with arguments; its standard output, or nullopt when it cannot run or fails.
std::optional<std::string> run_tool(const std::string& program, const std::vector<std::string>& args);

// The real bank the tests render through (TimGM6mb), loaded once; null, with a failure added to the
// test, when it cannot be read.
const melvo_synth::soundfont::SharedSoundFont& timgm6mb();

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at);
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at);

}  // namespace synth_test
