#pragma once
// BLAKE3-256 over the official C implementation.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Digests of inputs that mostly repeat the one before, such as the versions of a score sealed
// one after another: the chaining values of the last input's 1 KiB chunks and of the tree above
// them are kept, and a chunk equal to the last input's at the same place is not hashed again; only
// the changed chunks and their paths to the root are. Every digest equals blake3(bytes).
class Blake3Tree {
 public:
  // The digest of `bytes`. `last` must be the bytes of the previous call, or empty (or of another
  // length in chunks), which hashes everything.
  Digest hash(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> last = {});
  // The digest the previous call returned.
  const std::optional<Digest>& last_digest() const { return digest_; }

 private:
  using Cv = std::array<std::uint8_t, 32>;
  void build(std::span<const std::uint8_t> bytes);
  Digest root() const;
  std::vector<std::vector<Cv>> levels_;  // [0]: one per chunk; each level up pairs the one below
  std::optional<Digest> digest_;
};

std::string to_hex(std::span<const std::uint8_t> bytes);  // lowercase
std::string to_hex(const Digest& digest);
// 64 hexadecimal characters (either case) to a digest; nullopt otherwise.
std::optional<Digest> digest_from_hex(std::string_view hex);

}  // namespace base
