#pragma once
// Pixel geometry of the piano-roll canvas: the 56 px key column on the left, the 28 px beat ruler
// on top and the note grid filling the rest; which pitch rows are shown and what lies under a
// point. The painter draws with exactly these numbers and the canvas handlers map pointer
// positions with them, so both always agree. Pure functions of their arguments, in 32-bit floats.
//
// Coordinates are logical pixels relative to the canvas's top-left corner, y downwards. A pitch
// row window (lo, hi) shows pitch hi in the top row; the row of pitch p is hi − p.
#include <cstddef>
#include <cstdint>
#include <melvo_core/score.hpp>
#include <optional>

namespace melvo_app::geometry {

inline constexpr float kKeyWidth = 56.0f;
inline constexpr float kRulerHeight = 28.0f;

struct PitchRange {
  std::uint8_t lo = 60;
  std::uint8_t hi = 72;
  bool operator==(const PitchRange&) const = default;
};

struct GridGeometry {
  float key_width = kKeyWidth;
  float ruler_height = kRulerHeight;
  float grid_width = 0.0f;   // canvas width − 56, at least 0
  float grid_height = 0.0f;  // canvas height − 28, at least 0
  float row_height = 0.0f;   // grid height ÷ rows, kept within 8 … 22
  float beat_width = 0.0f;   // grid width ÷ beats, at least 24
  bool operator==(const GridGeometry&) const = default;
};

struct NoteHit {
  std::size_t track = 0;
  std::size_t note = 0;
  bool operator==(const NoteHit&) const = default;
};

struct Cell {
  float beat = 0.0f;  // not snapped
  std::uint8_t pitch = 0;
  bool operator==(const Cell&) const = default;
};

// The rows a score needs: two rows of margin around its lowest and highest notes, within 0 … 127;
// 60 … 72 for a score without notes. Hidden and muted tracks count.
PitchRange pitch_range(const melvo_core::score::Score& score);

// pitch_range moved by `offset` rows; the window keeps its height and stops at either end of the
// MIDI range.
PitchRange pitch_range_with_offset(const melvo_core::score::Score& score, std::int32_t offset);

// None when the canvas leaves no room for the grid. `beats` is the number of beats the canvas
// shows (callers pass at least 8).
std::optional<GridGeometry> grid_geometry(float width, float height, std::uint8_t lo, std::uint8_t hi, float beats);

// The first note under the point, tracks and notes in index order; every track is tested, shown
// or not. Notes outside lo … hi are not on the canvas.
std::optional<NoteHit> hit_test_note(const melvo_core::score::Score& score, float x, float y, float width, float height,
                                     std::uint8_t lo, std::uint8_t hi, float beats);

// The beat under a point of the ruler (lo and hi are not used).
std::optional<float> header_beat_at(float x, float y, float width, float height, std::uint8_t lo, std::uint8_t hi,
                                    float beats);

// The grid cell under a point; none outside the grid and in the empty space below the last row.
std::optional<Cell> cell_at(float x, float y, float width, float height, std::uint8_t lo, std::uint8_t hi, float beats);

}  // namespace melvo_app::geometry
