// Reading how many huge pages the kernel has free, from /proc/buddyinfo's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "huge_pages.hpp"

namespace {

namespace hp = vistral_widget_text_editor_core::detail;
constexpr std::size_t kNone = std::string::npos;

TEST(HugePages, FreeBlocksOfOrderNineAndUpAreCountedInTwoMebibytePieces) {
  // As a kernel with orders 0 to 10 writes it: order 9 counts once, order 10 twice.
  const std::string text =
      "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
      "Node 0, zone    DMA32   1229    827   1227   1296    978    729    471    348    250    219    447 \n"
      "Node 0, zone   Normal   3443   1659   5371  46719  57857  35797  14514   3539    363      0      7 \n";
  EXPECT_EQ(hp::free_huge_pages(text), (1u + 2 * 3) + (219u + 2 * 447) + (0u + 2 * 7));
  // Two nodes, no final newline, tabs.
  EXPECT_EQ(hp::free_huge_pages("Node 0, zone Normal 1 1 1 1 1 1 1 1 1 5 0\nNode 1, zone\tNormal\t0 0 0 0 0 0 0 0 0 2 1"),
            5u + 2u + 2u);
  // Larger orders (a kernel built with a higher maximum) count as 2^(order - 9) pieces.
  EXPECT_EQ(hp::free_huge_pages("Node 0, zone Normal 0 0 0 0 0 0 0 0 0 1 1 1 1\n"), 1u + 2u + 4u + 8u);
  // A kernel whose largest blocks are below 2 MiB has none.
  EXPECT_EQ(hp::free_huge_pages("Node 0, zone Normal 9 9 9 9 9 9 9 9 9\n"), 0u);
  // A count that is not a number ends that line's counts.
  EXPECT_EQ(hp::free_huge_pages("Node 0, zone Normal 0 0 0 0 0 0 0 0 0 3 x 7\n"), 3u);
}

TEST(HugePages, TextThatIsNotBuddyInfoGivesNoAnswer) {
  EXPECT_EQ(hp::free_huge_pages(""), kNone);
  EXPECT_EQ(hp::free_huge_pages("\n\n"), kNone);
  EXPECT_EQ(hp::free_huge_pages("Node 0, zone\n"), kNone);
  EXPECT_EQ(hp::free_huge_pages("Node 0, zone Normal\n"), kNone);
  EXPECT_EQ(hp::free_huge_pages("MemTotal: 24681240 kB\nMemFree: 1396420 kB\n"), kNone);
}

TEST(HugePages, TheRunningKernelIsRead) {
  if (!std::filesystem::exists("/proc/buddyinfo")) GTEST_SKIP() << "no /proc/buddyinfo here";
  EXPECT_NE(hp::free_huge_pages_now(), kNone);
}

}  // namespace
