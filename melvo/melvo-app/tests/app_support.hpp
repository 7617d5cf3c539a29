#pragma once
// Helpers of the application library's tests: a fresh folder per test, whole files, WAV bytes
// made by hand, external tools.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_test {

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

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);
void write_text(const std::filesystem::path& path, std::string_view text);

// Little-endian pieces for building files by hand.
void put(Bytes& out, std::string_view four_cc);
void put16(Bytes& out, std::uint16_t v);
void put32(Bytes& out, std::uint32_t v);

// "RIFF" size "WAVE", then the given chunks as they are.
Bytes riff(const Bytes& chunks);
// A "fmt " chunk of 16 bytes.
Bytes fmt_chunk(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
Bytes data_chunk(const Bytes& body, std::optional<std::uint32_t> declared_size = std::nullopt);
Bytes pcm16(std::initializer_list<std::int16_t> values);
Bytes f32(std::initializer_list<float> values);
Bytes concat(std::initializer_list<Bytes> parts);

std::optional<std::string> run_tool(const std::string& program, const std::vector<std::string>& args);

}  // namespace app_test
