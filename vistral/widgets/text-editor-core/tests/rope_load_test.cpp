// A buffer read from a file in one pass against the same text built by inserts and by from_str:
// random texts with every break kind, CR LF pairs and characters of every length straddling reads
// and leaves, and bytes that are not UTF-8, written to real files and read in blocks of many sizes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "rope_model_support.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace {

namespace fs = std::filesystem;
using text_core_test::random_text;
using text_core_test::to_utf8;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::buffer::nucleo::Nucleo;

class RopeLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("rope-load-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

// Random bytes: valid text of every character length and break kind, now and then spoiled by
// stray continuation bytes, lone or cut-short leads, overlong forms and surrogates.
std::string random_bytes(std::mt19937_64& rng, std::size_t max_len, bool spoil) {
  std::string out = to_utf8(random_text(rng, max_len));
  if (!spoil || out.empty()) return out;
  static const char* const bad[] = {"\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\x80", "\xED\xA0\x80",
                                    "\xF5", "\xFF", "\xE0\x80", "\xF4\x90\x80\x80", "\r\xE2"};
  const std::size_t n = 1 + rng() % 6;
  for (std::size_t k = 0; k < n; ++k) out.insert(rng() % (out.size() + 1), bad[rng() % std::size(bad)]);
  return out;
}

// Every query the editor asks of its rope, compared between two buffers.
void expect_same(const Buffer& got, const Buffer& want, std::mt19937_64& rng) {
  ASSERT_EQ(got.rope().check(), std::nullopt);
  ASSERT_EQ(got.text(), want.text());
  ASSERT_EQ(got.len_chars(), want.len_chars());
  ASSERT_EQ(got.len_bytes(), want.len_bytes());
  ASSERT_EQ(got.len_lines(), want.len_lines());
  EXPECT_EQ(got.rope().len_lfs(), want.rope().len_lfs());
  EXPECT_EQ(got.line_lens(), want.line_lens());
  for (std::size_t i = 0; i <= got.len_lines(); ++i) {
    EXPECT_EQ(got.line_to_byte(i), want.line_to_byte(i)) << "line " << i;
    EXPECT_EQ(got.line(i), want.line(i)) << "line " << i;
    EXPECT_EQ(got.line_len_without_break(i), want.line_len_without_break(i)) << "line " << i;
  }
  for (int k = 0; k < 40; ++k) {
    const std::size_t o = k == 0 ? got.len_chars() : rng() % (got.len_chars() + 1);
    EXPECT_EQ(got.char_to_byte(o), want.char_to_byte(o)) << "offset " << o;
    EXPECT_EQ(got.char_to_line(o), want.char_to_line(o)) << "offset " << o;
    EXPECT_EQ(got.offset_to_pos(o), want.offset_to_pos(o)) << "offset " << o;
    EXPECT_EQ(got.char_at(o), want.char_at(o)) << "offset " << o;
    const auto a = got.rope().lf_point(o), b = want.rope().lf_point(o);
    EXPECT_EQ(a.byte, b.byte) << "offset " << o;
    EXPECT_EQ(a.row, b.row) << "offset " << o;
    EXPECT_EQ(a.column, b.column) << "offset " << o;
  }
}

Buffer read_fd(const fs::path& p, std::size_t block, std::size_t leaf_max) {
  base::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd);
  auto b = Buffer::from_fd(fd.get(), block, leaf_max);
  EXPECT_TRUE(b.has_value()) << b.error().message();
  return b ? std::move(*b) : Buffer();
}

// The reference: the decoded text typed in at the end in pieces of random length.
Buffer built_by_inserts(const std::string& bytes, std::size_t leaf_max, std::mt19937_64& rng) {
  const std::string text = base::from_utf8_lossy(bytes);
  Buffer b(Nucleo::with_leaf_limit(leaf_max));
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + 1 + rng() % 300);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    b.insert(b.len_chars(), std::string_view(text).substr(at, end - at));
    at = end;
  }
  return b;
}

TEST_F(RopeLoad, OnePassEqualsInsertsForRandomTextsBlocksAndLeaves) {
  std::mt19937_64 rng(4242);
  for (int round = 0; round < 60 && !HasFailure(); ++round) {
    const bool spoil = round % 3 == 2;
    const std::string bytes = random_bytes(rng, round % 10 == 0 ? 20000 : 2500, spoil);
    const fs::path p = write("t" + std::to_string(round), bytes);
    for (std::size_t leaf_max : {std::size_t{32}, std::size_t{64}, Nucleo::kMaxLeafBytes}) {
      const Buffer want = built_by_inserts(bytes, leaf_max, rng);
      for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{7},
                                std::size_t{64}, std::size_t{1000}, Buffer::kReadBlock}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", leaf " + std::to_string(leaf_max) + ", block " +
                     std::to_string(block) + (spoil ? ", with bad bytes" : ""));
        expect_same(read_fd(p, block, leaf_max), want, rng);
        if (HasFailure()) return;
      }
    }
  }
}

// Characters of two to four bytes, CR LF and the three-byte breaks cut by every read and leaf
// edge: one pattern repeated, read in blocks that drift across it.
TEST_F(RopeLoad, CharactersAndPairsAcrossEveryEdge) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += i % 5 == 0 ? "ab\r\n€😀\xE2\x80\xA8ñ\r" : "x\r\n𝄞é\n";
  const fs::path p = write("edges", bytes);
  std::mt19937_64 rng(7);
  for (std::size_t leaf_max : {std::size_t{32}, std::size_t{33}, std::size_t{37}, Nucleo::kMaxLeafBytes}) {
    const Buffer want = built_by_inserts(bytes, leaf_max, rng);
    for (std::size_t block = 1; block <= 13; ++block) {
      SCOPED_TRACE("leaf " + std::to_string(leaf_max) + ", block " + std::to_string(block));
      expect_same(read_fd(p, block, leaf_max), want, rng);
      if (HasFailure()) return;
    }
  }
}

// A text that ends inside a character, or on a lone lead, decodes as from_str decodes it.
TEST_F(RopeLoad, TextsEndingInsideACharacter) {
  std::mt19937_64 rng(11);
  for (const char* tail : {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xF0", "\r", "\r\xE2\x80", "\x80\x80"}) {
    const std::string bytes = std::string("línea uno\r\nlínea dos ") + tail;
    const fs::path p = write("tail", bytes);
    for (std::size_t block : {std::size_t{1}, std::size_t{4}, Buffer::kReadBlock}) {
      SCOPED_TRACE(std::string("block ") + std::to_string(block));
      expect_same(read_fd(p, block, 32), Buffer::from_str(bytes), rng);
    }
  }
}

TEST_F(RopeLoad, FromFileMatchesFromStrOnALargeText) {
  std::mt19937_64 rng(99);
  std::string bytes;
  while (bytes.size() < (3u << 20)) bytes += random_bytes(rng, 5000, bytes.size() % 7 == 0);
  const fs::path p = write("large.txt", bytes);
  auto got = Buffer::from_file(p);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  expect_same(*got, Buffer::from_str(bytes), rng);
  // Leaves are filled as from_str fills them: the rope is no larger.
  EXPECT_LE(got->rope().height(), Buffer::from_str(bytes).rope().height());
}

TEST_F(RopeLoad, EmptyAndTinyFiles) {
  std::mt19937_64 rng(1);
  for (const std::string& bytes : {std::string(), std::string("\n"), std::string("\r\n"), std::string("é")}) {
    auto got = Buffer::from_file(write("small", bytes));
    ASSERT_TRUE(got.has_value());
    expect_same(*got, Buffer::from_str(bytes), rng);
  }
}

TEST_F(RopeLoad, APipeIsReadToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::mt19937_64 rng(5);
  const std::string bytes = random_bytes(rng, 200000, true);
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // Uneven writes, so that reads end anywhere.
      const std::size_t n = std::min(bytes.size() - at, std::size_t{1} + at % 4093);
      const ssize_t w = ::write(fds[1], bytes.data() + at, n);
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
    ::close(fds[1]);
  });
  auto got = Buffer::from_fd(fds[0]);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(got.has_value());
  expect_same(*got, Buffer::from_str(bytes), rng);
}

TEST_F(RopeLoad, FilesThatCannotBeReadAreErrors) {
  auto missing = Buffer::from_file(dir_ / "no-such-file");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  auto folder = Buffer::from_file(dir_);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
  // A named pipe without a writer would block a plain open: it is refused at once.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pipe = Buffer::from_file(fifo);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error(), base::FileErrc::not_regular);
  // A descriptor that cannot be read.
  base::UniqueFd wr(::open((dir_ / "w").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  auto bad = Buffer::from_fd(wr.get());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), std::errc::bad_file_descriptor);
}

// Whether the page holding `p` is mapped in this process, and whether it holds memory.
bool mapped(const void* p, bool* resident = nullptr) {
  const long page = ::sysconf(_SC_PAGESIZE);
  void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(page - 1));
  unsigned char in_core = 0;
  const bool ok = ::mincore(start, static_cast<std::size_t>(page), &in_core) == 0;
  if (resident) *resident = ok && (in_core & 1) != 0;
  return ok;
}

// A text large enough that its leaves come in blocks: read whole, edited down through every kind
// of change (leaves emptied, merged, split and freed), compared with the same edits on a buffer
// built from the string at each step, and its blocks given back when the buffer goes.
TEST_F(RopeLoad, ALargeFileReadIntoBlocksOfLeavesEditsAndFreesLikeAnyOther) {
  std::mt19937_64 rng(808);
  std::string bytes;
  while (bytes.size() < (9u << 20)) bytes += random_bytes(rng, 20000, bytes.size() % 5 == 0);
  const fs::path p = write("blocks.txt", bytes);
  auto got = Buffer::from_file(p);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  Buffer want = Buffer::from_str(bytes);
  ASSERT_EQ(got->rope().check(), std::nullopt);
  ASSERT_EQ(got->text(), want.text());
  ASSERT_EQ(got->len_lines(), want.len_lines());
  ASSERT_EQ(got->rope().len_lfs(), want.rope().len_lfs());
  ASSERT_EQ(got->line_lens(), want.line_lens());
  auto chunks = got->rope().chunks();
  const auto first = chunks.next();
  ASSERT_TRUE(first.has_value());
  const char* leaf_bytes = first->data();
  ASSERT_TRUE(mapped(leaf_bytes));
  // A leaf from the middle, whose block the edits below empty.
  const char* middle_bytes = nullptr;
  for (std::size_t seen = first->size(); const auto piece = chunks.next();) {
    seen += piece->size();
    if (seen > bytes.size() / 2) {
      middle_bytes = piece->data();
      break;
    }
  }
  ASSERT_NE(middle_bytes, nullptr);
  bool resident = false;
  ASSERT_TRUE(mapped(middle_bytes, &resident));
  ASSERT_TRUE(resident);

  const auto edit_both = [&](auto&& edit) {
    edit(*got);
    edit(want);
    ASSERT_EQ(got->rope().check(), std::nullopt);
    ASSERT_EQ(got->len_chars(), want.len_chars());
    ASSERT_EQ(got->len_lines(), want.len_lines());
    ASSERT_EQ(got->rope().len_lfs(), want.rope().len_lfs());
  };
  // Typing and deleting at random places, then whole stretches cut out, some spanning many
  // blocks, until a little is left at both ends.
  for (int k = 0; k < 300 && !HasFailure(); ++k) {
    const std::size_t at = rng() % (want.len_chars() + 1);
    if (k % 3 == 0) {
      const std::size_t end = at + 1 + rng() % 3000;
      edit_both([&](Buffer& b) { b.erase(at, end); });
    } else {
      const std::string typed = k % 2 ? "é\r" : std::string(1500, 'x') + "\n";
      edit_both([&](Buffer& b) { b.insert(at, typed); });
    }
  }
  while (want.len_chars() > 200 && !HasFailure()) {
    const std::size_t n = want.len_chars();
    const std::size_t a = 100 + rng() % (n - 200);
    const std::size_t e = std::min(n - 100, a + 1 + rng() % (n / 2));
    edit_both([&](Buffer& b) { b.erase(a, e); });
  }
  ASSERT_EQ(got->text(), want.text());
  expect_same(*got, want, rng);
  // With its leaves gone, a block's memory is given back while the rope lives on.
  ASSERT_TRUE(mapped(middle_bytes, &resident));
  EXPECT_FALSE(resident);

  // The blocks go with the rope: its leaves' pages are no longer mapped.
  *got = Buffer();
  EXPECT_FALSE(mapped(leaf_bytes));
}

// The tree above the leaves is built as they come; every count of leaves around the edges of its
// levels (one leaf, a node's worth and one more, a level's worth and one more) gives a tree whose
// nodes are all within their fill bounds, and the text as given.
TEST_F(RopeLoad, EveryCountOfLeavesAroundTheLevelsMakesAWellFilledTree) {
  std::vector<std::size_t> counts;
  for (std::size_t n = 1; n <= 70; ++n) counts.push_back(n);
  for (std::size_t n : {255u, 256u, 257u, 271u, 272u, 273u, 511u, 512u, 513u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u})
    counts.push_back(n);
  for (const std::size_t leaves : counts) {
    // 32-byte leaves are filled to 28 bytes: 28 plain bytes a leaf, one line per leaf.
    std::string text;
    for (std::size_t i = 0; i < leaves; ++i) text += std::string(27, static_cast<char>('a' + i % 26)) + "\n";
    Nucleo::Builder builder(0, 32);
    for (std::size_t at = 0; at < text.size(); at += 1000) builder.append(std::string_view(text).substr(at, 1000));
    const Nucleo rope = builder.finish();
    ASSERT_EQ(rope.check(), std::nullopt) << leaves << " leaves";
    ASSERT_EQ(rope.text(), text) << leaves << " leaves";
    ASSERT_EQ(rope.len_lines(), leaves + 1);
    std::size_t pieces = 0;
    auto chunks = rope.chunks();
    while (chunks.next()) ++pieces;
    EXPECT_EQ(pieces, leaves);
    // As low as 16 children a node allow (and no lower than 8 would).
    int want_height = 0;
    for (std::size_t cap = 1; cap < leaves; cap *= 16) ++want_height;
    EXPECT_EQ(rope.height(), want_height) << leaves << " leaves";
  }
}

// A caller that keeps what the builder leaves and hands it in again, now and then appending
// instead (after which text waits in the builder), gets the same rope as from_str.
TEST_F(RopeLoad, LeavesTakenFromTheCallersBufferMakeTheSameRope) {
  std::mt19937_64 rng(64);
  for (int round = 0; round < 40 && !HasFailure(); ++round) {
    const std::string text = to_utf8(random_text(rng, 30000));
    for (const std::size_t leaf_max : {std::size_t{32}, std::size_t{100}, Nucleo::kMaxLeafBytes}) {
      Nucleo::Builder builder(0, leaf_max);
      std::string held;  // what the builder left, at the front of the next piece
      std::size_t at = 0;
      const bool mix = round % 2 == 1;
      while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + 1 + rng() % 3000);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        held += text.substr(at, end - at);
        at = end;
        if (mix && rng() % 5 == 0) {
          builder.append(held);
          held.clear();
        } else {
          const std::size_t used = builder.append_leaves(held);
          ASSERT_LE(used, held.size());
          held.erase(0, used);
          ASSERT_LE(held.size(), leaf_max) << "more is left with the caller than a leaf";
        }
      }
      builder.append(held);
      const Nucleo rope = builder.finish();
      ASSERT_EQ(rope.check(), std::nullopt) << "round " << round << ", leaf " << leaf_max;
      ASSERT_EQ(rope.text(), text) << "round " << round << ", leaf " << leaf_max;
      const Nucleo want = Nucleo::from_str(text);
      ASSERT_EQ(rope.len_chars(), want.len_chars());
      ASSERT_EQ(rope.len_lines(), want.len_lines());
      ASSERT_EQ(rope.len_lfs(), want.len_lfs());
      ASSERT_EQ(rope.line_lens(), want.line_lens());
    }
  }
}

// The size told before reading is only a guess: a text longer than it needs more blocks, and a
// much shorter one leaves most of them unused; either way the rope is whole and exact.
TEST_F(RopeLoad, ABuilderToldTheWrongSizeStillBuildsTheWholeText) {
  std::mt19937_64 rng(31);
  std::string bytes;
  while (bytes.size() < (20u << 20)) bytes += to_utf8(random_text(rng, 30000));
  for (const std::size_t hint : {std::size_t{8} << 20, std::size_t{64} << 20}) {
    for (const std::size_t take : {std::size_t{5}, std::size_t{3000}, bytes.size()}) {
      SCOPED_TRACE("hint " + std::to_string(hint) + ", text " + std::to_string(take));
      std::size_t cut = take;
      while (cut < bytes.size() && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) ++cut;
      const std::string_view text = std::string_view(bytes).substr(0, cut);
      Nucleo::Builder builder(hint);
      for (std::size_t at = 0; at < text.size(); at += 777777) builder.append(text.substr(at, 777777));
      Nucleo rope = builder.finish();
      ASSERT_EQ(rope.check(), std::nullopt);
      ASSERT_EQ(rope.len_bytes(), text.size());
      ASSERT_EQ(rope.text(), text);
      const Nucleo want = Nucleo::from_str(text);
      ASSERT_EQ(rope.len_chars(), want.len_chars());
      ASSERT_EQ(rope.len_lines(), want.len_lines());
      ASSERT_EQ(rope.len_lfs(), want.len_lfs());
      // A copy is a rope of its own: it outlives the original's blocks.
      Nucleo copy = rope;
      rope = Nucleo();
      ASSERT_EQ(copy.text(), text);
    }
  }
  // A builder goes on after it finished, with the first rope gone before or after the second is
  // built: neither depends on the other's blocks.
  for (const bool drop_first_early : {true, false}) {
    Nucleo::Builder builder(std::size_t{9} << 20);
    const std::string_view a = std::string_view(bytes).substr(0, 9u << 20);
    builder.append(a);
    Nucleo first = builder.finish();
    ASSERT_EQ(first.text(), a);
    if (drop_first_early) first = Nucleo();
    builder.append("second text\r\n");
    builder.append(a.substr(0, 100000));
    const Nucleo second = builder.finish();
    first = Nucleo();
    ASSERT_EQ(second.check(), std::nullopt);
    EXPECT_EQ(second.text(), "second text\r\n" + std::string(a.substr(0, 100000)));
  }
  // A builder dropped before it finishes gives its leaves back.
  Nucleo::Builder dropped(std::size_t{16} << 20);
  dropped.append(std::string_view(bytes).substr(0, 5u << 20));
}

}  // namespace
