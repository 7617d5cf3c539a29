#include "vistral_hal/memoria.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace vistral_hal::memoria;

#if defined(__GLIBC__)
TEST(Memoria, ReleasedFrameMemoryStaysWithTheHeap) {
  if (!conservar_entre_cuadros()) GTEST_SKIP() << "this allocator has no thresholds to pin";
  // A block the size of a frame's views comes from the heap, not from a mapping of its own, and
  // releasing it leaves its pages with the process.
  const std::size_t grande = std::size_t{16} << 20;
  const auto mapeados = mallinfo2().hblks;
  void* bloque = std::malloc(grande);
  ASSERT_NE(bloque, nullptr);
  std::memset(bloque, 1, grande);
  EXPECT_EQ(mallinfo2().hblks, mapeados);
  std::free(bloque);
  EXPECT_GE(mallinfo2().arena, grande);
  // Blocks beyond the mapping threshold still get mappings of their own, which go back at once.
  void* enorme = std::malloc(kUmbralMapeo + (std::size_t{1} << 20));
  ASSERT_NE(enorme, nullptr);
  EXPECT_EQ(mallinfo2().hblks, mapeados + 1);
  std::free(enorme);
  EXPECT_EQ(mallinfo2().hblks, mapeados);
}
#endif

}  // namespace
