#pragma once
// BLAKE3-256 over the official C implementation.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

using Digest = std::array<std::uint8_t, 32>;

Digest blake3(std::span<const std::uint8_t> bytes);
Digest blake3(std::string_view bytes);

class Blake3Hasher {
 public:
  Blake3Hasher();
  ~Blake3Hasher();
  Blake3Hasher(const Blake3Hasher&);
  Blake3Hasher& operator=(const Blake3Hasher&);
  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  Digest finalize() const;  // the hasher may be updated further afterwards

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string to_hex(std::span<const std::uint8_t> bytes);  // lowercase
std::string to_hex(const Digest& digest);
// 64 hexadecimal characters (either case) to a digest; nullopt otherwise.
std::optional<Digest> digest_from_hex(std::string_view hex);

}  // namespace base
