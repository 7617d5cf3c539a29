/*
 * Reads the kernel's table of free memory blocks into a string and adds up, line by line, the
 * blocks big enough for a huge page, with npos kept apart from a true count of zero.
 */
#include "huge_pages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

namespace vistral_widget_text_editor_core::detail {

namespace {
constexpr std::size_t kNone = std::string_view::npos;
constexpr int kHugeOrder = 9;  // 2^9 pages of 4 KiB

// Takes the first word off `line`, which is left at the separator after it; an empty result means
// the line is used up.
std::string_view next_word(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == kNone) {
    line = {};
    return {};
  }
  const std::size_t end = line.find_first_of(" \t", start);
  const std::string_view word = line.substr(start, end == kNone ? kNone : end - start);
  line = end == kNone ? std::string_view() : line.substr(end);
  return word;
}
}  // namespace

// Lines read "Node 0, zone   Normal   3443   1659 ...": after the zone's name, the free blocks of
// order 0, 1, 2 and so on.
std::size_t free_huge_pages(std::string_view text) {
  std::size_t total = 0;
  bool any = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == kNone ? std::string_view() : text.substr(eol + 1);
    std::string_view word;
    while (!(word = next_word(line)).empty() && word != "zone") {
    }
    if (word.empty() || next_word(line).empty()) continue;
    int order = 0;
    bool counts = false;
    while (!(word = next_word(line)).empty()) {
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
      if (ec != std::errc() || end != word.data() + word.size()) break;
      counts = true;
      // A block of order 10 holds two huge pages: 5 blocks of order 9 and 3 of order 10 add 5 + (3
      // << 1) = 11. The bound of 40 keeps the shift below the width of a 64-bit size_t.
      if (order >= kHugeOrder && order - kHugeOrder < 40) total += n << (order - kHugeOrder);
      ++order;
    }
    any = any || counts;
  }
  return any ? total : kNone;
}

std::size_t free_huge_pages_now() {
  const int fd = ::open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNone;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    // A read error ends the loop like the end of the file, and what was read until then is still
    // parsed; no text at all gives npos.
    if (got <= 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return free_huge_pages(text);
}

}  // namespace vistral_widget_text_editor_core::detail
