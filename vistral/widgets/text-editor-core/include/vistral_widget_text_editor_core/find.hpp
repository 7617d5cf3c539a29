#pragma once
// Plain-text search over a buffer, and replacing what it finds as records the undo stack can take
// back. Matches are character offsets into the buffer, whatever case folding the search did.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_widget_text_editor_core/ops.hpp"
#include "vistral_widget_text_editor_core/pos.hpp"

namespace vistral_widget_text_editor_core::find {

using buffer::Buffer;
using cursor::Cursor;
using ops::EditDelta;

struct FindQuery {
  std::string needle;           // plain text, no patterns
  bool case_sensitive = false;  // false: compared in their Unicode lower-case forms
};

// Characters [start, end) of the buffer, start < end.
struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// Every occurrence in text order, none overlapping. Without case, the text is lower-cased one
// character at a time (full mapping): a match starts at the buffer character whose lower-case form
// the occurrence begins with and ends after the one it ends in; an occurrence that begins or ends
// inside the lower-case form of one character (U+0130 becomes two) is no match.
std::vector<Match> all_matches(const Buffer& b, const FindQuery& q);

// The first match at or after the caret, else the first of the text.
std::optional<std::pair<Pos, Pos>> find_next(const Buffer& b, const FindQuery& q, const Cursor& c);
// The last match that ends before the caret, else the last of the text.
std::optional<std::pair<Pos, Pos>> find_prev(const Buffer& b, const FindQuery& q, const Cursor& c);

// Selects the next match and replaces it; no match changes nothing.
std::optional<EditDelta> replace_next(Buffer& b, const FindQuery& q, Cursor& c, std::string_view replacement);
// Replaces every match as one edit of the span from the first match to the last; the count of
// matches replaced comes with the record.
std::optional<std::pair<EditDelta, std::size_t>> replace_all(Buffer& b, const FindQuery& q, Cursor& c,
                                                               std::string_view replacement);

}  // namespace vistral_widget_text_editor_core::find
