/*
 * Support for the application's tests: a temporary folder that removes itself, whole-file reads
 * and writes, a runner for external tools, and builders that assemble WAV files byte by byte. The
 * builders nest: pcm16 or f32 makes the samples, data_chunk and fmt_chunk wrap them, concat joins
 * the chunks and riff adds the file header. They check nothing, so a test can also build files
 * that decode_wav must refuse.
 */
#include "app_support.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <base/process.hpp>

namespace app_test {

TempDir::TempDir() {
  std::random_device rd;
  const auto base_dir = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base_dir / ("melvo-app-test-" + std::to_string(rd()) + std::to_string(rd()));
    // create_directory returns false if the name already exists, and another is drawn; other
    // failures throw, which ends the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as empty, so a test that must tell the two apart has to check
// existence itself.
Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void put(Bytes& out, std::string_view four_cc) { out.insert(out.end(), four_cc.begin(), four_cc.end()); }
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low byte first, as RIFF stores numbers: 0x01020304 is written 04 03 02 01.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes riff(const Bytes& chunks) {
  Bytes out;
  put(out, "RIFF");
  // Counts "WAVE" and the chunks but not the first eight bytes: 36 bytes of chunks give 40 in a
  // file of 48.
  put32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  put(out, "WAVE");
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

Bytes fmt_chunk(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes out;
  put(out, "fmt ");
  put32(out, 16);
  put16(out, format);
  put16(out, channels);
  put32(out, rate);
  // Bytes per second: 44100 Hz, 2 channels and 16 bits give 176400, with 4 bytes a frame on the
  // next line.
  put32(out, rate * channels * bits / 8);
  put16(out, static_cast<std::uint16_t>(channels * bits / 8));
  put16(out, bits);
  return out;
}

Bytes data_chunk(const Bytes& body, std::optional<std::uint32_t> declared_size) {
  Bytes out;
  put(out, "data");
  // A declared size may differ from the body, to imitate a cut or wrong file. No pad byte follows
  // an odd body, though decode_wav skips one before looking for the next chunk.
  put32(out, declared_size.value_or(static_cast<std::uint32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes pcm16(std::initializer_list<std::int16_t> values) {
  Bytes out;
  for (std::int16_t v : values) put16(out, static_cast<std::uint16_t>(v));
  return out;
}

Bytes f32(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(out, bits);
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// No value means the tool did not run or did not succeed; the two are not told apart.
std::optional<std::string> run_tool(const std::string& program, const std::vector<std::string>& args) {
  base::process::Command cmd;
  cmd.program = program;
  cmd.args = args;
  cmd.timeout = std::chrono::milliseconds(60000);
  std::string out;
  auto r = base::process::run(cmd, [&](std::string_view line) {
    // Output is rebuilt with a newline after each line, so any non-empty result ends in one.
    out.append(line);
    out.push_back('\n');
  });
  if (!r || !r->success()) return std::nullopt;
  return out;
}

}  // namespace app_test
