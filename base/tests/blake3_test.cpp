/*
 * Checks BLAKE3 hashing in its one-shot, streamed and tree forms, and the conversion of digests to
 * and from hex. The one-shot function is held against fixed digests and the b3sum tool, then
 * serves as the reference for the hasher and the tree. Inputs come from a seeded generator rather
 * than from a random source. The machine needs b3sum on its path, or one test fails.
 */
#include "base/blake3.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Digests of the empty input and of "abc", in lowercase because they are compared with to_hex as
// text.
constexpr const char* kEmptyHex = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
constexpr const char* kAbcHex = "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85";

// Deterministic, non-repeating filler (xorshift), so chunk boundaries land on varied data.
std::vector<std::uint8_t> pseudo_random(std::size_t n, std::uint64_t seed) {
  std::vector<std::uint8_t> out(n);
  // The seed must not be zero: xorshift would stay at zero and fill the buffer with zeros.
  std::uint64_t x = seed;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The bytes do not depend on n, so a shorter buffer from the same seed is a prefix of a longer
    // one.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

TEST(Blake3, OfficialVectors) {
  EXPECT_EQ(base::to_hex(base::blake3(std::string_view{})), kEmptyHex);
  EXPECT_EQ(base::to_hex(base::blake3(std::string_view{"abc"})), kAbcHex);
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(base::to_hex(base::blake3(std::span<const std::uint8_t>(abc))), kAbcHex);
  // A hasher that was never fed must agree with hashing an empty input.
  EXPECT_EQ(base::to_hex(base::Blake3Hasher{}.finalize()), kEmptyHex);
}

TEST(Blake3, StreamedInUnevenChunksEqualsOneShot) {
  const auto data = pseudo_random(1 << 20, 0x9E3779B97F4A7C15ull);
  const auto expected = base::blake3(std::span<const std::uint8_t>(data));

  base::Blake3Hasher h;
  // Sizes on both sides of BLAKE3's 64-byte block and 1024-byte chunk. One round adds up to 107371
  // bytes, 875 past a chunk edge, so the next round meets the edges at other offsets.
  const std::size_t sizes[] = {1, 63, 64, 65, 1023, 1024, 1025, 4096, 7, 100000, 3};
  std::size_t pos = 0, i = 0;
  while (pos < data.size()) {
    const std::size_t n = std::min(sizes[i++ % std::size(sizes)], data.size() - pos);
    h.update(std::span<const std::uint8_t>(data).subspan(pos, n));
    pos += n;
  }
  EXPECT_EQ(h.finalize(), expected);
  // Guards against both sides agreeing only because neither took in the data.
  EXPECT_NE(expected, base::blake3(std::string_view{}));
}

TEST(Blake3, FinalizeLeavesTheHasherUsable) {
  base::Blake3Hasher h;
  h.update(std::string_view{"a"});
  const auto first = h.finalize();
  // Finalizing reads the state without ending it: a second call gives the same digest, and "bc"
  // can still follow "a".
  EXPECT_EQ(h.finalize(), first);
  h.update(std::string_view{"bc"});
  EXPECT_EQ(base::to_hex(h.finalize()), kAbcHex);
}

TEST(Blake3, CopyCarriesTheState) {
  base::Blake3Hasher original;
  original.update(std::string_view{"ab"});
  base::Blake3Hasher copy(original);
  EXPECT_EQ(copy.finalize(), original.finalize());

  // The two continue independently.
  copy.update(std::string_view{"c"});
  EXPECT_EQ(base::to_hex(copy.finalize()), kAbcHex);
  // The original still stands at "ab"; state shared between the two would make these equal.
  EXPECT_NE(original.finalize(), copy.finalize());
  original.update(std::string_view{"c"});
  EXPECT_EQ(original.finalize(), copy.finalize());

  base::Blake3Hasher assigned;
  assigned.update(std::string_view{"zzz"});
  // Assignment must drop the "zzz" already taken in; the original holds "abc" by now.
  assigned = original;
  EXPECT_EQ(base::to_hex(assigned.finalize()), kAbcHex);
}

TEST(Blake3, MatchesTheCommandLineTool) {
  const auto data = pseudo_random(100 * 1024, 12345);
  // The process id and a local's address keep test runs at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() /
                       ("melvo-blake3-" + std::to_string(::getpid()) + "-" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(&data)));
  fs::create_directories(dir);
  const fs::path file = dir / "input.bin";
  {
    // The inner scope closes the stream, so all bytes are written out before b3sum opens the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good());
  }
  const std::string command = "b3sum --no-names '" + file.string() + "'";
  std::string output;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    // popen starts a shell, so a missing b3sum shows up here as a nonzero status, not as a null
    // pipe.
    const int status = ::pclose(p);
    EXPECT_EQ(status, 0) << "b3sum failed";
  } else {
    ADD_FAILURE() << "could not run b3sum";
  }
  // Removed before the assertion below, which would leave the test early.
  fs::remove_all(dir);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  ASSERT_EQ(output.size(), 64u) << output;
  EXPECT_EQ(base::to_hex(base::blake3(std::span<const std::uint8_t>(data))), output);
}

// Every length around chunk and tree edges, hashed whole by the tree.
TEST(Blake3Tree, WholeInputsEqualOneShot) {
  const auto data = pseudo_random(300 * 1024 + 17, 77);
  std::vector<std::size_t> lens = {0, 1, 63, 64, 65, 1023, 1024, 1025, 2047, 2048, 2049, 3072, 3073};
  for (std::size_t k = 3; k <= 70; ++k) {
    // For k = 3 this gives 3072, 3071, 2561 and 2049: a last chunk that is full, one byte short,
    // about half full, and a single byte.
    for (const std::size_t d : {std::size_t{0}, std::size_t{1}, std::size_t{511}, std::size_t{1023}}) lens.push_back(k * 1024 - d);
  }
  lens.push_back(data.size());
  for (const std::size_t len : lens) {
    SCOPED_TRACE(len);
    const auto bytes = std::span<const std::uint8_t>(data).first(len);
    // A new tree for each length, so nothing carries over from the one before.
    base::Blake3Tree tree;
    EXPECT_EQ(tree.hash(bytes), base::blake3(bytes));
    EXPECT_EQ(tree.last_digest(), base::blake3(bytes));
  }
}

// A sequence of inputs each derived from the one before (a few bytes changed, bytes added or cut
// at the end, the same input again, the last chunk's length changed), each hashed with the one
// before it given: every digest equals a one-shot hash.
TEST(Blake3Tree, EditedInputsEqualOneShot) {
  std::uint64_t x = 12345;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  // Two full chunks, four and a part, 65 full ones, and 200 with 200 bytes over.
  for (const std::size_t start : {std::size_t{2048}, std::size_t{5000}, std::size_t{65 * 1024}, std::size_t{205000}}) {
    SCOPED_TRACE(start);
    std::vector<std::uint8_t> last = pseudo_random(start, start);
    base::Blake3Tree tree;
    // Gives the tree its first input; the steps below rely on last being what it hashed most
    // recently.
    ASSERT_EQ(tree.hash(last), base::blake3(std::span<const std::uint8_t>(last)));
    for (int step = 0; step < 300; ++step) {
      std::vector<std::uint8_t> now = last;
      switch (next() % 6) {
        case 0:  // one byte
          now[next() % now.size()] ^= 0x5A;
          break;
        case 1:  // a few bytes here and there
          for (int k = 0; k < 5; ++k) now[next() % now.size()] = static_cast<std::uint8_t>(next());
          break;
        case 2:  // longer, maybe by a chunk or more
          now.resize(now.size() + 1 + next() % 1500, static_cast<std::uint8_t>(next()));
          break;
        case 3:  // shorter, down to one chunk or nothing now and then
          // About one time in forty the size drops below 1100 bytes; otherwise 1 to 700 bytes go,
          // capped at the size so the subtraction cannot wrap.
          now.resize(next() % 40 == 0 ? next() % 1100 : now.size() - std::min(now.size(), 1 + next() % 700));
          break;
        case 4:  // the same again
          break;
        default:  // the first and the last byte
          if (!now.empty()) {
            now.front() ^= 1;
            now.back() ^= 1;
          }
      }
      const auto want = base::blake3(std::span<const std::uint8_t>(now));
      // An assertion rather than an expectation: after one wrong digest the later steps would
      // start from a doubtful tree.
      ASSERT_EQ(tree.hash(now, last), want) << "step " << step << ", " << last.size() << " -> " << now.size();
      // Keeps last in step with the tree; moved only now because the message above still reads
      // both sizes.
      last = std::move(now);
    }
  }
}

// Without the last input, or with one that is not the tree's, every chunk is hashed afresh.
TEST(Blake3Tree, WithoutTheLastInputEverythingIsHashed) {
  const auto a = pseudo_random(10000, 1);
  const auto b = pseudo_random(10000, 2);
  base::Blake3Tree tree;
  tree.hash(a);
  // The tree still holds what it learned from a, and none of it may reach b's digest.
  EXPECT_EQ(tree.hash(b), base::blake3(std::span<const std::uint8_t>(b)));
  EXPECT_EQ(tree.hash(a, {}), base::blake3(std::span<const std::uint8_t>(a)));
  // Seed 1 again, so these are the first 4000 bytes of a, which the tree has just hashed. Three
  // whole chunks are unchanged and the fourth now ends after 928 bytes.
  const auto shorter = pseudo_random(4000, 1);
  EXPECT_EQ(tree.hash(shorter, a), base::blake3(std::span<const std::uint8_t>(shorter)));
}

TEST(Blake3Hex, ToHexIsLowercase) {
  // 0x00 and 0x0F check that small bytes keep their leading zero.
  const std::vector<std::uint8_t> bytes = {0x00, 0x0F, 0xA5, 0xFF, 0x10};
  EXPECT_EQ(base::to_hex(std::span<const std::uint8_t>(bytes)), "000fa5ff10");
  EXPECT_EQ(base::to_hex(std::span<const std::uint8_t>{}), "");
  base::Digest d{};
  d[0] = 0xAB;
  d[31] = 0xCD;
  const auto hex = base::to_hex(d);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.substr(0, 2), "ab");
  // Byte 31 lands at digits 62 and 63, so the order of the bytes is kept.
  EXPECT_EQ(hex.substr(62), "cd");
}

TEST(Blake3Hex, DigestFromHexAcceptsEitherCase) {
  const auto lower = base::digest_from_hex(kAbcHex);
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(*lower, base::blake3(std::string_view{"abc"}));

  std::string upper = kAbcHex;
  // toupper is undefined for negative values, hence the cast to unsigned char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto from_upper = base::digest_from_hex(upper);
  ASSERT_TRUE(from_upper.has_value());
  EXPECT_EQ(*from_upper, *lower);
  EXPECT_EQ(base::to_hex(*from_upper), kAbcHex);
}

TEST(Blake3Hex, DigestFromHexRejectsBadInput) {
  const std::string good = kEmptyHex;
  // First wrong lengths (0, 63, 65, 62 and 128), then strings of exactly 64 characters with one
  // that is not a hex digit: at either end, a space, the x of a "0x" prefix, and a NUL in the
  // middle.
  const std::vector<std::string> bad = {
      "",
      good.substr(0, 63),
      good + "0",
      good.substr(0, 62),
      good + good,
      "g" + good.substr(1),
      good.substr(0, 63) + "z",
      good.substr(0, 10) + " " + good.substr(11),
      "0x" + good.substr(2),
      good.substr(0, 32) + std::string(1, '\0') + good.substr(33),
  };
  for (const auto& s : bad) {
    // PrintToString quotes and escapes, so the empty string and the NUL can be seen in a failure.
    SCOPED_TRACE(::testing::PrintToString(s));
    EXPECT_FALSE(base::digest_from_hex(s).has_value());
  }
}

}  // namespace
