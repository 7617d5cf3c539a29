#pragma once
// JSON forms of the score records and of chords.
//
// Writing follows the declared field order with every key present (absent optionals as null)
// and refuses non-finite floats and text that is not UTF-8, which the reader would reject. Reading
// checks types, not values: numbers are not clamped and lists keep their order; only a number
// that is not finite as a 32-bit float (1e308) is refused, naming its field ("... out of range for
// f32 in `tracks[0].notes[2].start`"), since no save could write it back. Records may be objects
// (unknown keys skipped, duplicates refused) or arrays of their values in key order.
#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <base/json.hpp>
#include <base/unicode.hpp>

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

// `inner` with its field path put under `prefix` ("tracks[0]" + "notes[1].start").
WriteError nested(std::string_view prefix, WriteError inner);

// Builds one object in key order and remembers the path of the first value that cannot be
// written, so a whole document refuses to save with the field named.
class ObjectBuilder {
 public:
  ObjectBuilder& num(const char* key, float x) {
    if (!error_ && !std::isfinite(x)) error_ = WriteError{key};
    value_.add(key, Value(x));
    return *this;
  }
  ObjectBuilder& text(const char* key, const std::string& s) {
    if (!error_ && !base::is_valid_utf8(s)) error_ = WriteError{key, WriteError::Problem::NotUtf8};
    value_.add(key, Value(s));
    return *this;
  }
  ObjectBuilder& put(const char* key, Value v) {
    value_.add(key, std::move(v));
    return *this;
  }
  ObjectBuilder& put(const char* key, WriteResult<Value> r) {
    if (!r) {
      if (!error_) error_ = nested(key, std::move(r.error()));
      value_.add(key, nullptr);
    } else {
      value_.add(key, std::move(*r));
    }
    return *this;
  }
  template <class T, class F>
  ObjectBuilder& opt(const char* key, const std::optional<T>& o, F&& write) {
    if (!o) return put(key, Value(nullptr));
    return put(key, WriteResult<Value>(write(*o)));
  }
  template <class T, class F>
  ObjectBuilder& list(const char* key, const std::vector<T>& items, F&& write) {
    Value arr = Value::array();
    arr.items().reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      WriteResult<Value> r = write(items[i]);
      if (!r) {
        if (!error_) error_ = nested(std::string(key) + "[" + std::to_string(i) + "]", std::move(r.error()));
        arr.push(nullptr);
      } else {
        arr.push(std::move(*r));
      }
    }
    value_.add(key, std::move(arr));
    return *this;
  }
  WriteResult<Value> done() {
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(value_);
  }

 private:
  Value value_ = Value::object();
  std::optional<WriteError> error_;
};

// ---- score ----
WriteResult<Value> note_to_value(const score::ScoreNote& note);
Result<score::ScoreNote> note_from_value(const Value& v);
WriteResult<Value> scale_to_value(const scale::Scale& scale);
Result<scale::Scale> scale_from_value(const Value& v);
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
