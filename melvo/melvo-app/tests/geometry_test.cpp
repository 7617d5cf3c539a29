#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <melvo_app/geometry.hpp>
#include <melvo_core/score.hpp>
#include <optional>
#include <vector>

namespace {

namespace geo = melvo_app::geometry;
namespace ms = melvo_core::score;

ms::Score score_with(std::vector<std::vector<ms::ScoreNote>> tracks) {
  ms::Score s;
  for (auto& notes : tracks) {
    ms::Track t;
    t.notes = std::move(notes);  // stored as given, so the index order is the test's
    s.add_track(std::move(t));
  }
  return s;
}

ms::ScoreNote n(std::uint8_t pitch, float start, float duration) {
  return ms::ScoreNote::make(pitch, start, duration, 100);
}

TEST(PitchRange, RowsNeededByTheNotes) {
  struct Case {
    const char* what;
    ms::Score score;
    geo::PitchRange want;
  };
  ms::Score hidden = score_with({{n(50, 0, 1)}, {n(80, 0, 1)}});
  hidden.tracks[0].visible = false;
  hidden.tracks[1].mute = true;
  const Case cases[] = {
      {"no tracks", ms::Score{}, {60, 72}},
      {"tracks without notes", score_with({{}, {}}), {60, 72}},
      {"pitch 0", score_with({{n(0, 0, 1)}}), {0, 2}},
      {"pitch 1", score_with({{n(1, 0, 1)}}), {0, 3}},
      {"pitch 127", score_with({{n(127, 0, 1)}}), {125, 127}},
      {"spread over tracks", score_with({{n(64, 0, 1)}, {n(42, 3, 1), n(68, 1, 1)}}), {40, 70}},
      {"hidden and muted tracks count", hidden, {48, 82}},
      // Note numbers beyond MIDI (a file may hold them) keep the window valid.
      {"only pitches above 127", score_with({{n(200, 0, 1)}}), {127, 127}},
      {"mixed with a pitch above 127", score_with({{n(100, 0, 1), n(255, 1, 1)}}), {98, 127}},
  };
  for (const Case& c : cases) {
    const geo::PitchRange r = geo::pitch_range(c.score);
    EXPECT_EQ(r, c.want) << c.what << ": got " << int(r.lo) << ".." << int(r.hi);
    EXPECT_LE(r.lo, r.hi) << c.what;
  }
}

TEST(PitchRange, OffsetSlidesTheWindowWithoutShrinkingIt) {
  const ms::Score s = score_with({{n(42, 0, 1), n(68, 1, 1)}});  // rows 40..70
  struct Case {
    std::int32_t offset;
    geo::PitchRange want;
  };
  const Case cases[] = {
      {0, {40, 70}},
      {-100, {0, 30}},
      {100, {97, 127}},
      {-40, {0, 30}},
      {5, {45, 75}},
      {57, {97, 127}},
      {std::numeric_limits<std::int32_t>::min(), {0, 30}},
      {std::numeric_limits<std::int32_t>::max(), {97, 127}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geo::pitch_range_with_offset(s, c.offset), c.want) << "offset " << c.offset;
  }
  // The full MIDI range cannot move at all.
  const ms::Score full = score_with({{n(0, 0, 1), n(127, 0, 1)}});
  EXPECT_EQ(geo::pitch_range_with_offset(full, 9), (geo::PitchRange{0, 127}));
  EXPECT_EQ(geo::pitch_range_with_offset(full, -9), (geo::PitchRange{0, 127}));
}

TEST(GridGeometry, SizesOfRowsAndBeats) {
  struct Case {
    const char* what;
    float width, height;
    std::uint8_t lo, hi;
    float beats;
    std::optional<geo::GridGeometry> want;
  };
  const Case cases[] = {
      {"56 wide: no grid", 56, 400, 60, 72, 8, std::nullopt},
      {"28 high: no grid", 800, 28, 60, 72, 8, std::nullopt},
      {"narrower than the keys", 20, 400, 60, 72, 8, std::nullopt},
      {"NaN width", std::nanf(""), 400, 60, 72, 8, std::nullopt},
      // 272 / 128 = 2.125 is raised to 8; 572 / 3 = 190.7 is lowered to 22.
      {"128 rows at 300 px", 856, 300, 0, 127, 8, geo::GridGeometry{56, 28, 800, 272, 8, 100}},
      {"3 rows at 600 px", 856, 600, 60, 62, 8, geo::GridGeometry{56, 28, 800, 572, 22, 100}},
      {"13 rows fitting exactly", 856, 158, 60, 72, 8, geo::GridGeometry{56, 28, 800, 130, 10, 100}},
      // 944 / 64 = 14.75 is raised to 24: the grid reaches past the canvas.
      {"1000 px for 64 beats", 1000, 400, 60, 72, 64, geo::GridGeometry{56, 28, 944, 372, 22, 24}},
      {"0 beats", 856, 400, 60, 72, 0, geo::GridGeometry{56, 28, 800, 372, 22, std::numeric_limits<float>::infinity()}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geo::grid_geometry(c.width, c.height, c.lo, c.hi, c.beats), c.want) << c.what;
  }
}

TEST(GridGeometry, NoGridMeansNoHitAnywhere) {
  const ms::Score s = score_with({{n(60, 0, 4)}});
  for (const auto& [w, h] : {std::pair{56.0f, 400.0f}, std::pair{800.0f, 28.0f}, std::pair{0.0f, 0.0f}}) {
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{56.0f, 10.0f}, std::pair{60.0f, 30.0f}}) {
      EXPECT_FALSE(geo::hit_test_note(s, x, y, w, h, 60, 72, 8)) << w << "x" << h;
      EXPECT_FALSE(geo::header_beat_at(x, y, w, h, 60, 72, 8)) << w << "x" << h;
      EXPECT_FALSE(geo::cell_at(x, y, w, h, 60, 72, 8)) << w << "x" << h;
    }
  }
}

// Canvas 856 × 600, rows 60..62 (22 px each, notes 20.5 px high), 8 beats of 100 px.
constexpr float kW = 856, kH = 600, kBeats = 8;
constexpr std::uint8_t kLo = 60, kHi = 62;

TEST(HitTestNote, EdgesOfANote) {
  // Pitch 61 is row 1: y from 50 to 70.5. Beat 1 to 2: x from 156 to 256.
  const ms::Score s = score_with({{n(61, 1, 1), n(62, 4, 0)}});
  struct Case {
    float x, y;
    std::optional<geo::NoteHit> want;
  };
  const Case cases[] = {
      {156, 50, geo::NoteHit{0, 0}},  // top-left corner belongs to the note
      {255.9f, 70.4f, geo::NoteHit{0, 0}},
      {256, 60, std::nullopt},  // right edge is outside
      {155.9f, 60, std::nullopt},
      {200, 70.5f, std::nullopt},  // bottom edge is outside
      {200, 49.9f, std::nullopt},
      {200, 71, std::nullopt},  // the gap between rows
      // A note of length 0 is still 1.5 px wide: beat 4 → x 456 … 457.5, row 0 → y 28 … 48.5.
      {456, 28, geo::NoteHit{0, 1}},
      {457.4f, 40, geo::NoteHit{0, 1}},
      {457.5f, 40, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geo::hit_test_note(s, c.x, c.y, kW, kH, kLo, kHi, kBeats), c.want) << c.x << "," << c.y;
  }
}

TEST(HitTestNote, OrderAndVisibility) {
  // Overlapping notes: the lower track wins, then the lower note index within a track.
  ms::Score s = score_with({{n(40, 0, 8), n(60, 2, 2), n(60, 1, 4)}, {n(60, 0, 8)}});
  s.tracks[0].visible = false;  // hidden tracks are hit as well
  EXPECT_EQ(geo::hit_test_note(s, 300, 80, kW, kH, kLo, kHi, kBeats), (geo::NoteHit{0, 1}));
  EXPECT_EQ(geo::hit_test_note(s, 200, 80, kW, kH, kLo, kHi, kBeats), (geo::NoteHit{0, 2}));
  EXPECT_EQ(geo::hit_test_note(s, 100, 80, kW, kH, kLo, kHi, kBeats), (geo::NoteHit{1, 0}));
  // Pitch 40 lies outside the window and is never hit, though its row would be far below.
  EXPECT_FALSE(geo::hit_test_note(s, 100, 28 + 22 * 22, kW, kH, kLo, kHi, kBeats));
  EXPECT_FALSE(geo::hit_test_note(ms::Score{}, 100, 80, kW, kH, kLo, kHi, kBeats));
}

TEST(HeaderBeatAt, Ruler) {
  struct Case {
    float x, y;
    std::optional<float> want;
  };
  const Case cases[] = {
      {56, 10, 0.0f},
      {56, 0, 0.0f},
      {306, 27.9f, 2.5f},
      {856, 5, 8.0f},  // far edge counts
      {856.5f, 5, std::nullopt},
      {55.9f, 5, std::nullopt},
      {100, 28, std::nullopt},
      {100, -0.1f, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geo::header_beat_at(c.x, c.y, kW, kH, kLo, kHi, kBeats), c.want) << c.x << "," << c.y;
  }
}

TEST(CellAt, GridCells) {
  struct Case {
    float x, y;
    std::optional<geo::Cell> want;
  };
  const Case cases[] = {
      {56, 28, geo::Cell{0, 62}},     {106, 49.9f, geo::Cell{0.5f, 62}},
      {106, 50, geo::Cell{0.5f, 61}}, {856, 93.9f, geo::Cell{8, 60}},  // far x edge counts
      {300, 94, std::nullopt},                                         // below the last row: empty grid space
      {300, 600, std::nullopt},                                        // far y edge, still below the rows
      {300, 600.5f, std::nullopt},    {300, 27.9f, std::nullopt},      // the ruler
      {55.9f, 40, std::nullopt},                                       // the keys
      {856.1f, 40, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geo::cell_at(c.x, c.y, kW, kH, kLo, kHi, kBeats), c.want) << c.x << "," << c.y;
  }
  // 128 rows of 8 px in a 1000 px grid: the far bottom edge lies below row 127.
  EXPECT_EQ(geo::cell_at(60, 28 + 1023.9f, 856, 1052, 0, 127, 8), (geo::Cell{0.04f, 0}));
  EXPECT_FALSE(geo::cell_at(60, 28 + 1024, 856, 1052, 0, 127, 8));
}

}  // namespace
