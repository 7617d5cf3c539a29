/*
 * Converts between a score and the pixels of a grid with pitches down the side and beats across.
 * Row tops lie at kRulerHeight + (hi - pitch) * row_height and beats at kKeyWidth + beat *
 * beat_width. The grid, hit-test and cell functions all take their sizes from grid_of, so they
 * agree with each other as long as they get the same window, pitch range and beat count. Nothing
 * is stored between calls.
 */
#include "melvo_app/geometry.hpp"

#include <algorithm>
#include <array>
#include <base/num.hpp>
#include <cmath>

namespace melvo_app::geometry {

namespace ms = melvo_core::score;

namespace {

struct Grid {
  float width;
  float height;
  float row_height;
  float beat_width;
};

// Expects lo <= hi and a positive beat count. A window no larger than the key column or the ruler
// has no grid.
std::optional<Grid> grid_of(float width, float height, std::uint8_t lo, std::uint8_t hi, float beats) {
  const float gw = base::fmax(width - kKeyWidth, 0.0f);
  const float gh = base::fmax(height - kRulerHeight, 0.0f);
  if (gw <= 0.0f || gh <= 0.0f) return std::nullopt;
  // Eight-bit arithmetic, as the row count is defined: 128 rows at most for a valid window.
  const auto rows = static_cast<std::uint8_t>(hi - lo + 1);
  // With 260 px for pitches 60 to 72, 13 rows get 20 px each. At the limits the rows no longer fit
  // the height exactly: they run past the bottom at 8 px, or leave space below at 22 px.
  const float row_height = base::fclamp(gh / static_cast<float>(rows), 8.0f, 22.0f);
  // 800 px over 16 beats gives 50 px a beat; over 100 beats it would be 8, so 24 is used and the
  // later beats fall outside the window.
  const float beat_width = base::fmax(gw / beats, 24.0f);
  return Grid{gw, gh, row_height, beat_width};
}

}  // namespace

PitchRange pitch_range(const ms::Score& score) {
  bool any = false;
  std::uint8_t lowest = 255;
  std::uint8_t highest = 0;
  for (const ms::Track& t : score.tracks) {
    for (const ms::ScoreNote& n : t.notes) {
      any = true;
      lowest = std::min(lowest, n.pitch);
      highest = std::max(highest, n.pitch);
    }
  }
  if (!any) return PitchRange{60, 72};
  // Two semitones of margin on each side: notes from 60 to 67 give 58 to 69. The sum is done in
  // int, so a pitch of 255 does not wrap before the limit of 127.
  const auto hi = static_cast<std::uint8_t>(std::min(highest + 2, 127));
  const auto lo = static_cast<std::uint8_t>(lowest < 2 ? 0 : lowest - 2);
  // A file may hold note numbers above 127; such notes alone would put lo above hi.
  return PitchRange{std::min(lo, hi), hi};
}

PitchRange pitch_range_with_offset(const ms::Score& score, std::int32_t offset) {
  const PitchRange base_range = pitch_range(score);
  const std::int64_t span = base_range.hi - base_range.lo;
  // The span is kept and the window stops at either end: 58 to 69 moved by 100 becomes 116 to 127.
  // In 64 bits an extreme offset cannot overflow.
  const std::int64_t lo = std::clamp<std::int64_t>(std::int64_t{base_range.lo} + offset, 0, 127 - span);
  return PitchRange{static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(lo + span)};
}

std::optional<GridGeometry> grid_geometry(float width, float height, std::uint8_t lo, std::uint8_t hi, float beats) {
  const auto g = grid_of(width, height, lo, hi, beats);
  if (!g) return std::nullopt;
  return GridGeometry{kKeyWidth, kRulerHeight, g->width, g->height, g->row_height, g->beat_width};
}

// Where notes overlap, the first in track order, then in note order, is the one returned.
std::optional<NoteHit> hit_test_note(const ms::Score& score, float x, float y, float width, float height,
                                     std::uint8_t lo, std::uint8_t hi, float beats) {
  const auto g = grid_of(width, height, lo, hi, beats);
  if (!g || score.tracks.empty()) return std::nullopt;
  const float note_height = base::fmax(g->row_height - 1.5f, 2.0f);

  // The vertical test depends on the pitch alone: work it out once per row with the very
  // expressions of the per-note test, then each note costs a table look-up before its x test.
  std::array<bool, 256> row_hit{};
  // The counter is wider than eight bits so that the loop ends even when hi is 255.
  for (unsigned p = lo; p <= hi; ++p) {
    const float y0 = static_cast<float>(hi - p) * g->row_height + kRulerHeight;
    row_hit[p] = y0 <= y && y < y0 + note_height;
  }

  for (std::size_t ti = 0; ti < score.tracks.size(); ++ti) {
    const auto& notes = score.tracks[ti].notes;
    for (std::size_t ni = 0; ni < notes.size(); ++ni) {
      const ms::ScoreNote& n = notes[ni];
      if (!row_hit[n.pitch]) continue;
      const float x0 = n.start * g->beat_width + kKeyWidth;
      const float w = base::fmax(n.duration * g->beat_width, 1.5f);
      // The right edge is excluded, so where one note ends and the next begins the point belongs
      // to the later one.
      if (x0 <= x && x < x0 + w) return NoteHit{ti, ni};
    }
  }
  return std::nullopt;
}

std::optional<float> header_beat_at(float x, float y, float width, float height, std::uint8_t lo, std::uint8_t hi,
                                    float beats) {
  const auto g = grid_of(width, height, lo, hi, beats);
  if (!g) return std::nullopt;
  // The ruler's lower edge is excluded here and accepted by cell_at, so no point is in both.
  if (y < 0.0f || y >= kRulerHeight || x < kKeyWidth || x > kKeyWidth + g->width) return std::nullopt;
  return base::fmax((x - kKeyWidth) / g->beat_width, 0.0f);
}

std::optional<Cell> cell_at(float x, float y, float width, float height, std::uint8_t lo, std::uint8_t hi,
                            float beats) {
  const auto g = grid_of(width, height, lo, hi, beats);
  if (!g) return std::nullopt;
  if (y < kRulerHeight || x < kKeyWidth || y > kRulerHeight + g->height || x > kKeyWidth + g->width) {
    return std::nullopt;
  }
  // Rows count down from hi: 45 px below the ruler with 20 px rows is row 2, pitch 70 when hi is
  // 72. A point under the last row comes out below lo and is refused.
  const std::int32_t row = base::sat_cast<std::int32_t>(std::floor((y - kRulerHeight) / g->row_height));
  const std::int64_t pitch = std::int64_t{hi} - row;
  if (pitch < lo || pitch > hi) return std::nullopt;
  return Cell{base::fmax((x - kKeyWidth) / g->beat_width, 0.0f), static_cast<std::uint8_t>(pitch)};
}

}  // namespace melvo_app::geometry
