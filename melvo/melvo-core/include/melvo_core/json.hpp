#pragma once
// JSON forms of the score records and of chords.
//
// Writing follows the declared field order with every key present (absent optionals as null)
// and refuses non-finite floats and text that is not UTF-8, which the reader would reject. Reading
// checks types, not values: numbers are not clamped and lists keep their order. Records may be
// objects (unknown keys skipped, duplicates refused) or arrays of their values in key order.
#include <expected>
#include <string>
#include <string_view>

#include <base/json.hpp>

#include "melvo_core/chord.hpp"
#include "melvo_core/pitch.hpp"
#include "melvo_core/score.hpp"

namespace melvo_core::json {

using base::json::Result;
using base::json::Value;

// A value the file cannot carry so that it reads back: a NaN or infinite float, or text that is
// not UTF-8. `field` is the path of the value inside the document, e.g.
// "tracks[0].notes[3].start".
struct WriteError {
  enum class Problem { NonFinite, NotUtf8 };
  std::string field;
  Problem problem = Problem::NonFinite;
  // "invalid data: non-finite number (NaN or infinity) in `field`",
  // "invalid data: text that is not UTF-8 in `field`"
  std::string to_string() const;
};
template <class T>
using WriteResult = std::expected<T, WriteError>;

// ---- score ----
WriteResult<Value> score_to_value(const score::Score& score);
// The whole document in the file's layout: two-space indent, no newline after the last brace.
WriteResult<std::string> score_to_text(const score::Score& score);

Result<score::Score> score_from_value(const Value& v);
// One JSON value holding the score object, only whitespace around it. Errors carry the line and
// column at which reading stopped (Error::to_string()).
Result<score::Score> score_from_text(std::string_view text);

// ---- names ----
std::string_view pitch_class_name(pitch::PitchClass c) noexcept;  // "C", "Cs", ... "B"
std::string_view quality_name(chord::ChordQuality q) noexcept;    // "Major", ... "Minor9"

// ---- chords, as other files embed them ----
Value pitch_class_to_value(pitch::PitchClass c);
Result<pitch::PitchClass> pitch_class_from_value(const Value& v);
Value quality_to_value(chord::ChordQuality q);
Result<chord::ChordQuality> quality_from_value(const Value& v);
Value chord_to_value(const chord::Chord& c);  // {"root": ..., "quality": ...}
Result<chord::Chord> chord_from_value(const Value& v);

}  // namespace melvo_core::json
