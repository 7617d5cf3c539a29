#pragma once
// Shortening a one-line text to a width with an ellipsis ("…") standing for what was left out,
// at the start or the end of a chosen range of it, and labels that name a file: their path gives
// way from its start, so the file name stays in view.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vistral_text {

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// The width of a text laid out as the caller lays it out: one line, no width limit.
using WidthOf = std::function<float(std::string_view)>;

// Where the path in a label begins: the first word (after a blank, or at the start) holding a
// '/'. None when no word does.
std::optional<std::size_t> path_start(std::string_view label);

enum class ElideAt : std::uint8_t { Start, End };

struct Elided {
  std::string text;
  bool fits = false;  // whether `text` is at most the width asked for
};

// `text` with its bytes [from, to) shortened until the whole is at most `max_width` wide:
// "…" takes the place of the range's start (Start) or end (End), and as little is left out as
// the width allows, whole grapheme clusters at a time. The text as it is when it fits already
// (or the range is empty); the range down to "…" alone, with `fits` false, when nothing less
// fits. `from` and `to` must lie on character boundaries, from ≤ to ≤ text size.
Elided elide(std::string_view text, std::size_t from, std::size_t to, ElideAt at, float max_width,
             const WidthOf& width_of);

// A label on one line at most `max_width` wide: whole when it fits; otherwise the path in it
// (`path_start`) loses its start to "…", the folders first and the file name's start last; a
// label with no path, or whose head alone is too wide, loses its end.
std::string fit_label(std::string_view label, float max_width, const WidthOf& width_of);

}  // namespace vistral_text
