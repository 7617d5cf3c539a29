// The counting allocator installed as operator new/delete (this program links it whatever the
// build option says): its counters, its aligned blocks, and the report line of real frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "vistral_ui/alloc.hpp"
#include "vistral_ui/perf.hpp"
#include "vistral_ui_testing/child.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace alloc = vistral_ui::alloc;
using namespace vistral_ui_testing;

// Compares counters before and after known allocations, since the totals already include whatever
// ran earlier. The process-wide totals get lower bounds, because other threads may add to them,
// while this thread's counts around a single new and delete are exact. Later tests call the
// allocator directly with explicit sizes and alignments, and then draw real frames and parse the
// report from stderr.
TEST(ContadorAlloc, NewAndDeleteAreCountedProcessWideAndPerThread) {
  const auto a0 = alloc::ASIGNACIONES.load();
  const auto f0 = alloc::LIBERACIONES.load();
  const auto b0 = alloc::BYTES.load();
  const auto ha0 = alloc::hilo_asignaciones();
  const auto hb0 = alloc::hilo_bytes();
  const auto hl0 = alloc::hilo_liberaciones();
  auto* block = new std::array<char, 1000>();
  EXPECT_GE(alloc::ASIGNACIONES.load(), a0 + 1);
  EXPECT_GE(alloc::BYTES.load(), b0 + 1000);
  EXPECT_EQ(alloc::hilo_asignaciones(), ha0 + 1);
  EXPECT_EQ(alloc::hilo_bytes(), hb0 + 1000);
  delete block;
  EXPECT_GE(alloc::LIBERACIONES.load(), f0 + 1);
  EXPECT_EQ(alloc::hilo_liberaciones(), hl0 + 1);

  // Another thread's allocations are not this thread's.
  std::uint64_t theirs = 0;
  std::thread t([&theirs] {
    // Read inside the thread, so what starting the thread allocated is left out.
    const auto before = alloc::hilo_asignaciones();
    std::vector<std::unique_ptr<int>> v;
    for (int i = 0; i < 10; ++i) v.push_back(std::make_unique<int>(i));
    theirs = alloc::hilo_asignaciones() - before;
  });
  const auto mine = alloc::hilo_asignaciones();
  t.join();
  EXPECT_GE(theirs, 10u);
  // A bound and not an equality, because joining may allocate a little on this thread; the other
  // thread's ten would break it.
  EXPECT_LT(alloc::hilo_asignaciones() - mine, 10u) << "the other thread's allocations are not counted here";
}

TEST(ContadorAlloc, OverAlignedBlocksZeroedBlocksAndReallocation) {
  struct alignas(256) Grande {
    char bytes[300];
  };
  std::vector<std::unique_ptr<Grande>> held;
  for (int i = 0; i < 8; ++i) {
    // The alignment of 256 is above the default, so this goes through the aligned forms of new and
    // delete. Holding eight blocks at once makes an aligned address by chance unlikely.
    held.push_back(std::make_unique<Grande>());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(held.back().get()) % 256, 0u);
    held.back()->bytes[299] = 1;
  }
  held.clear();

  void* z = alloc::ContadorAlloc::allocate_zeroed(64, 64);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(z) % 64, 0u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<unsigned char*>(z)[i], 0);

  const auto b0 = alloc::BYTES.load();
  const auto a0 = alloc::ASIGNACIONES.load();
  static_cast<char*>(z)[10] = 42;
  // The arguments are block, old size, alignment and new size. The old pointer is dead afterwards,
  // so only the returned one is used and freed.
  void* grown = alloc::ContadorAlloc::reallocate(z, 64, 64, 200);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(static_cast<char*>(grown)[10], 42);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grown) % 64, 0u);
  void* shrunk = alloc::ContadorAlloc::reallocate(grown, 200, 64, 16);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(static_cast<char*>(shrunk)[10], 42);
  // Two reallocations: the growth of the first counts, the shrinking adds nothing.
  EXPECT_GE(alloc::ASIGNACIONES.load(), a0 + 2);
  const auto added = alloc::BYTES.load() - b0;
  // Growing from 64 to 200 adds 136 bytes, and shrinking from 200 to 16 adds none; the bound is a
  // minimum because the counter is process-wide.
  EXPECT_GE(added, 136u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(shrunk) % 64, 0u);
  alloc::ContadorAlloc::deallocate(shrunk, 64);
  // The heap's own alignment goes through realloc.
  void* small = alloc::ContadorAlloc::allocate(10, 8);
  static_cast<char*>(small)[3] = 7;
  small = alloc::ContadorAlloc::reallocate(small, 10, 8, 5000);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(static_cast<char*>(small)[3], 7);
  alloc::ContadorAlloc::deallocate(small, 8);
}

TEST(ContadorAlloc, TheReportLineShowsTheFramesAllocations) {
  // This program runs with VISTRAL_PERF=2 (set by the test runner; set here too for direct runs).
  ::setenv("VISTRAL_PERF", "2", 0);
  ASSERT_EQ(vistral_ui::eventloop::perf::interval(), std::uint64_t{2});
  reset_fake_app();
  script().view = [](const FakeState&) { return scene::standard_view(); };
  Harness h;
  // The first frame is drawn before the capture starts, so the captured text belongs to the posted
  // messages.
  ASSERT_TRUE(h.settle());
  ::testing::internal::CaptureStderr();
  // Four messages at an interval of 2 must give at least two report lines.
  for (int i = 0; i < 4; ++i) h.post(FakeMsg{"m", 1});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Group 1 is the first allocation count, 4 the view's and 5 the painting's; the anchor requires
  // this part to end the line.
  const std::regex part(" \\| alloc (\\d+)/(\\d+) \\((\\d+) KB\\) \\[view (\\d+)·\\d+K mount \\d+·\\d+K layout \\d+·\\d+K "
                        "paint (\\d+)·\\d+K resto \\d+·\\d+K\\]$");
  int lines = 0;
  for (const auto& line : lines_of(err)) {
    if (!line.starts_with("[vistral-perf]")) continue;
    ++lines;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, part)) << line;
    EXPECT_GT(std::stoul(m[1]), 0u) << "a frame allocates: " << line;
    EXPECT_GT(std::stoul(m[4]), 0u) << "building the view allocates: " << line;
    EXPECT_GT(std::stoul(m[5]), 0u) << "painting allocates: " << line;
  }
  EXPECT_GE(lines, 2) << err;
  reset_fake_app();
}

}  // namespace
