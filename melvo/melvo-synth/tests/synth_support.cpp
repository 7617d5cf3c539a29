/*
 * Backs the audio tests with a shared sound bank, scratch folders, whole-file reads and captured
 * tool output. A test typically writes into a TempDir, then compares files through read_bytes or
 * picks header fields out of those bytes with u32_at and u16_at.
 */
#include "synth_support.hpp"

#include <fstream>
#include <random>

#include <base/process.hpp>

#include <gtest/gtest.h>

namespace synth_test {

const melvo_synth::soundfont::SharedSoundFont& timgm6mb() {
  static const melvo_synth::soundfont::SharedSoundFont loaded = [] {
    auto b = melvo_synth::soundfont::SoundFont::load("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!b) ADD_FAILURE() << b.error().to_string();
    // A failed load is kept too: the failure is added only on the first call, and later callers
    // just get null, so each test checks the bank itself.
    return b ? *b : nullptr;
  }();
  return loaded;
}

TempDir::TempDir() {
  std::random_device rd;
  const auto base_dir = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base_dir / ("melvo-synth-test-" + std::to_string(rd()) + std::to_string(rd()));
    // False means the folder already exists, so new numbers are drawn; other errors throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights come back first, so a folder a test made read-only can still be emptied; ec keeps
  // errors from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// In blocks: byte by byte through stream iterators, reading two exported songs to compare them
// took longer than rendering one.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> out;
  if (!in) return out;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  for (;;) {
    const std::size_t have = out.size();
    out.resize(have + kBlock);
    in.read(reinterpret_cast<char*>(out.data() + have), static_cast<std::streamsize>(kBlock));
    // Trims to what was read: 1.5 MiB gives a full block, then 524288 bytes and the end. An exact
    // 1 MiB file needs a second read of 0 bytes.
    out.resize(have + static_cast<std::size_t>(in.gcount()));
    if (!in) return out;
  }
}

std::optional<std::string> run_tool(const std::string& program, const std::vector<std::string>& args) {
  base::process::Command cmd;
  cmd.program = program;
  cmd.args = args;
  cmd.timeout = std::chrono::milliseconds(60000);
  std::string out;
  auto r = base::process::run(cmd, [&](std::string_view line) {
    out.append(line);
    out.push_back('\n');
  });
  // Output gathered before a failure or a non-zero exit is dropped.
  if (!r || !r->success()) return std::nullopt;
  return out;
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Little-endian: 44 AC 00 00 gives 44100. The caller guarantees at + 3 is inside b, and each
  // byte is widened first so that the shift by 24 stays unsigned.
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace synth_test
