#pragma once
// How many huge pages the kernel could hand out at once without first compacting memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace vistral_widget_text_editor_core::detail {

// Free blocks of 2 MiB or more (order 9 and up, counted in 2 MiB pieces) in the text of
// /proc/buddyinfo, over every zone; npos when no line reads as a zone's counts.
std::size_t free_huge_pages(std::string_view buddyinfo);

// The same for the running system; npos when /proc/buddyinfo cannot be read.
std::size_t free_huge_pages_now();

}  // namespace vistral_widget_text_editor_core::detail
