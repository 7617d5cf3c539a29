#include "base/blake3.hpp"

#include <algorithm>
#include <cstring>

#include "blake3.h"
extern "C" {
#include "blake3_impl.h"
}

namespace base {

namespace {

// The C implementation finds the processor's features at its first compression and keeps them in a
// plain global, which two threads hashing for the first time at once would both write: they are
// found here once, under a static's guard, before anything is hashed.
void features_found() {
  static const std::size_t degree = blake3_simd_degree();
  (void)degree;
}

}  // namespace

struct Blake3Hasher::State {
  blake3_hasher h;
};

Blake3Hasher::Blake3Hasher() : state_(std::make_unique<State>()) {
  features_found();
  blake3_hasher_init(&state_->h);
}

Blake3Hasher::~Blake3Hasher() = default;

// The C hasher is plain data (no pointers into itself), so copying the struct copies the state.
Blake3Hasher::Blake3Hasher(const Blake3Hasher& other)
    : state_(std::make_unique<State>(*other.state_)) {}

Blake3Hasher& Blake3Hasher::operator=(const Blake3Hasher& other) {
  if (this != &other) *state_ = *other.state_;
  return *this;
}

void Blake3Hasher::update(std::span<const std::uint8_t> bytes) {
  blake3_hasher_update(&state_->h, bytes.data(), bytes.size());
}

void Blake3Hasher::update(std::string_view bytes) {
  blake3_hasher_update(&state_->h, bytes.data(), bytes.size());
}

Digest Blake3Hasher::finalize() const {
  Digest d{};
  blake3_hasher_finalize(&state_->h, d.data(), d.size());
  return d;
}

Digest blake3(std::span<const std::uint8_t> bytes) {
  Blake3Hasher h;
  h.update(bytes);
  return h.finalize();
}

Digest blake3(std::string_view bytes) {
  Blake3Hasher h;
  h.update(bytes);
  return h.finalize();
}

// ---- the tree of chaining values -------------------------------------------------------------
//
// BLAKE3 splits its input into 1 KiB chunks and joins their chaining values pairwise, level by
// level, a last odd value moving up unpaired; the root's compression gives the digest. Keeping
// every level lets a repeated input recompute only what lies above its changed chunks.

namespace {

constexpr std::size_t kChunk = BLAKE3_CHUNK_LEN;
constexpr std::size_t kBlock = BLAKE3_BLOCK_LEN;

std::size_t chunks_of(std::size_t len) { return len == 0 ? 1 : (len + kChunk - 1) / kChunk; }

// The chaining value of a chunk of 1 to 1024 bytes that is not the whole input.
void chunk_cv(const std::uint8_t* p, std::size_t len, std::uint64_t index, std::uint8_t out[32]) {
  std::uint32_t cv[8];
  std::memcpy(cv, IV, sizeof cv);
  const std::size_t blocks = (len + kBlock - 1) / kBlock;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t block[kBlock] = {};
    const std::size_t n = std::min(kBlock, len - b * kBlock);
    std::memcpy(block, p + b * kBlock, n);
    const auto flags = static_cast<std::uint8_t>((b == 0 ? CHUNK_START : 0) | (b + 1 == blocks ? CHUNK_END : 0));
    blake3_compress_in_place(cv, block, static_cast<std::uint8_t>(n), index, flags);
  }
  store_cv_words(out, cv);
}

// Parents of `count` adjacent pairs of chaining values (64 bytes each, read from `pairs`).
void parents(const std::uint8_t* pairs, std::size_t count, std::uint8_t* out) {
  constexpr std::size_t kBatch = 64;
  const std::uint8_t* inputs[kBatch];
  for (std::size_t i = 0; i < count; i += kBatch) {
    const std::size_t n = std::min(kBatch, count - i);
    for (std::size_t k = 0; k < n; ++k) inputs[k] = pairs + (i + k) * 2 * 32;
    blake3_hash_many(inputs, n, 1, IV, 0, false, PARENT, 0, 0, out + i * 32);
  }
}

}  // namespace

void Blake3Tree::build(std::span<const std::uint8_t> bytes) {
  const std::size_t n = chunks_of(bytes.size());
  levels_.assign(1, std::vector<Cv>(n));
  std::vector<Cv>& leaves = levels_[0];
  // Whole chunks in batches across the SIMD lanes, the last (possibly short) one alone.
  const std::size_t whole = n - 1;
  constexpr std::size_t kBatch = 64;
  const std::uint8_t* inputs[kBatch];
  for (std::size_t i = 0; i < whole; i += kBatch) {
    const std::size_t k = std::min(kBatch, whole - i);
    for (std::size_t j = 0; j < k; ++j) inputs[j] = bytes.data() + (i + j) * kChunk;
    blake3_hash_many(inputs, k, kChunk / kBlock, IV, i, true, 0, CHUNK_START, CHUNK_END, leaves[i].data());
  }
  chunk_cv(bytes.data() + whole * kChunk, bytes.size() - whole * kChunk, whole, leaves[whole].data());
  while (levels_.back().size() > 2) {
    const std::vector<Cv>& below = levels_.back();
    std::vector<Cv> up(below.size() / 2 + below.size() % 2);
    parents(below[0].data(), below.size() / 2, up[0].data());
    if (below.size() % 2) up.back() = below.back();
    levels_.push_back(std::move(up));
  }
}

Digest Blake3Tree::root() const {
  const std::vector<Cv>& top = levels_.back();
  std::uint8_t block[kBlock];
  std::memcpy(block, top[0].data(), 32);
  std::memcpy(block + 32, top[1].data(), 32);
  std::uint8_t out[64];
  blake3_compress_xof(IV, block, kBlock, 0, PARENT | ROOT, out);
  Digest d{};
  std::memcpy(d.data(), out, d.size());
  return d;
}

Digest Blake3Tree::hash(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> last) {
  features_found();
  const std::size_t n = chunks_of(bytes.size());
  if (n == 1) {
    // One chunk is its own root: nothing above it to keep.
    levels_.clear();
    digest_ = blake3(bytes);
    return *digest_;
  }
  if (levels_.empty() || last.empty() || levels_[0].size() != n || chunks_of(last.size()) != n) {
    build(bytes);
    digest_ = root();
    return *digest_;
  }
  // Chunks that differ from the last input's, then their ancestors, level by level.
  std::vector<std::size_t> dirty;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = i * kChunk;
    const std::size_t len = std::min(kChunk, bytes.size() - at);
    const std::size_t last_len = std::min(kChunk, last.size() - at);
    if (len == last_len && std::memcmp(bytes.data() + at, last.data() + at, len) == 0) continue;
    chunk_cv(bytes.data() + at, len, i, levels_[0][i].data());
    dirty.push_back(i);
  }
  for (std::size_t level = 0; level + 1 < levels_.size() && !dirty.empty(); ++level) {
    const std::vector<Cv>& below = levels_[level];
    std::vector<Cv>& up = levels_[level + 1];
    std::vector<std::size_t> next;
    for (const std::size_t i : dirty) {
      const std::size_t parent = i / 2;
      if (!next.empty() && next.back() == parent) continue;
      next.push_back(parent);
      if (2 * parent + 1 < below.size()) {
        parents(below[2 * parent].data(), 1, up[parent].data());
      } else {
        up[parent] = below[2 * parent];  // the odd one out moves up unpaired
      }
    }
    dirty = std::move(next);
  }
  digest_ = root();
  return *digest_;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string to_hex(const Digest& digest) { return to_hex(std::span<const std::uint8_t>(digest)); }

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Digest> digest_from_hex(std::string_view hex) {
  Digest d{};
  if (hex.size() != d.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    d[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return d;
}

}  // namespace base
