/*
 * Uses both clipboards through the Clipboard base: one keeps the last text set, the other drops it
 * and says so through keeps_text.
 */
#include <gtest/gtest.h>

#include "vistral_widget_text_editor_core/clipboard.hpp"

namespace {

using namespace vistral_widget_text_editor_core::clipboard;

TEST(Clipboard, MemoryClipboardKeepsTheLastText) {
  MemClipboard mem;
  Clipboard& c = mem;
  EXPECT_EQ(c.get(), std::nullopt);
  c.set("abc");
  EXPECT_EQ(c.get(), "abc");
  EXPECT_EQ(c.get(), "abc");  // reading does not consume it
  c.set("xyz");
  EXPECT_EQ(c.get(), "xyz");
  // Setting an empty text replaces the old one and must stay distinct from never having set any.
  c.set("");
  EXPECT_EQ(c.get(), std::optional<std::string>(""));  // empty, not none
  EXPECT_TRUE(c.keeps_text());
}

TEST(Clipboard, NullClipboardKeepsNothing) {
  NullClipboard null;
  Clipboard& c = null;
  c.set("abc");
  EXPECT_EQ(c.get(), std::nullopt);
  EXPECT_FALSE(c.keeps_text());
}

}  // namespace
