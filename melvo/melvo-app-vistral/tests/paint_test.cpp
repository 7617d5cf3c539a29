#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <melvo_app_vistral/paint.hpp>
#include <melvo_core/score.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

namespace {

namespace pt = melvo_app_vistral::paint;
namespace ms = melvo_core::score;
using vistral_widget_testing::Rgba;
using vistral_widget_testing::SmallRaster;

// Straight RGB of the colour composed over an opaque RGB, as the renderer writes it (alpha 255).
Rgba over(std::array<int, 4> top, std::array<int, 3> below) {
  const auto mix = [&](int i) {
    return static_cast<std::uint8_t>(std::lround(top[i] * top[3] / 255.0 + below[i] * (255 - top[3]) / 255.0));
  };
  return {mix(0), mix(1), mix(2), 255};
}

constexpr std::array<int, 3> kRowWhite{46, 48, 58};
constexpr std::array<int, 3> kRowBlack{34, 36, 44};

ms::Track track_with(std::string name, std::vector<ms::ScoreNote> notes) {
  ms::Track t;
  t.name = std::move(name);
  for (const auto& n : notes) t.add(n);
  return t;
}

pt::PianoRoll roll_of(ms::Score score) {
  pt::PianoRoll roll;
  roll.score = std::make_shared<const ms::Score>(std::move(score));
  roll.score_label = "demo";
  roll.sf2_label = "osc";
  roll.status = "listo";
  roll.snap_name = "1/4";
  roll.key_text = "none";
  roll.lo = 60;
  roll.hi = 72;
  roll.beats = 8.0f;
  return roll;
}

vistral_raster::Scene paint(const pt::PianoRoll& roll, float w, float h) {
  vistral_raster::Scene scene;
  pt::paint_piano_roll(scene, vistral_widget_testing::typesetter(), {0.0f, 0.0f, w, h}, roll);
  return scene;
}

bool empty(const vistral_raster::Scene& scene) { return scene.encoding().draw_tags.empty(); }

TEST(PianoRoll, TooSmallCanvasesDrawNothingAtAll) {
  const pt::PianoRoll roll = roll_of(ms::Score{});
  struct Case {
    float w, h;
    bool draws;
  };
  for (const Case c : {Case{56, 300, false}, Case{56.0f, 29, false}, Case{400, 28, false}, Case{0, 0, false},
                       Case{57, 29, true}, Case{400, 300, true}}) {
    EXPECT_EQ(!empty(paint(roll, c.w, c.h)), c.draws) << c.w << " × " << c.h;
  }
}

TEST(PianoRoll, SummaryLineFillsTheTemplate) {
  ms::Score score;
  score.tempo_bpm = 97.6f;
  ms::Track piano = track_with("piano", {});
  piano.volume = 0.8f;
  score.add_track(piano);
  pt::PianoRoll roll = roll_of(score);
  EXPECT_EQ(pt::summary_line(roll),
            "demo  \u00B7  osc  \u00B7  98 bpm \u00B7 key none \u00B7 snap 1/4 \u00B7 undo 0  \u00B7  active: "
            "0\u00B7piano [vol 0.80]  \u00B7  listo");

  roll.snap_to_key = true;  // no key: the mark says snapping has nothing to snap to
  roll.metronome = true;
  roll.loop_enabled = true;
  roll.loop_start = 2.0f;
  roll.loop_end = 6.0f;
  roll.undo_steps = 12;
  const std::string line = pt::summary_line(roll);
  EXPECT_NE(line.find("key none \u00B7 snap-key* \u00B7 snap 1/4 \u00B7 undo 12 \u00B7 \U0001F3BC \u00B7 loop 2..6  "),
            std::string::npos)
      << line;

  ms::Score keyed = score;
  keyed.key = melvo_core::scale::Scale::major(melvo_core::pitch::PitchClass::C);
  keyed.master_delay = ms::DelayParams{0.5f, 0.35f, 0.25f};
  keyed.master_reverb = ms::ReverbParams{0.5f, 0.5f, 0.25f};
  roll.score = std::make_shared<const ms::Score>(keyed);
  const std::string with_key = pt::summary_line(roll);
  EXPECT_NE(with_key.find(" \u00B7 snap-key \u00B7 snap"), std::string::npos) << with_key;
  EXPECT_NE(with_key.find(" \u00B7 delay 1/8 \u00B7 fb 0.35 \u00B7 mix 0.25 \u00B7 reverb "), std::string::npos)
      << with_key;

  roll.active_track = 7;  // past the end: the index, "?", no details
  EXPECT_NE(pt::summary_line(roll).find("  \u00B7  active: 7\u00B7?  \u00B7  listo"), std::string::npos);
}

TEST(PianoRoll, TrackDetailsShowMuteSoloVolumePanAndAutomation) {
  struct Case {
    float pan;
    bool mute, solo, lane;
    const char* want;
  };
  for (const Case c : {Case{-0.04f, false, false, false, " [vol 1.00]"},
                       Case{-0.5f, false, false, false, " [vol 1.00 \u00B7 pan L50]"},
                       Case{0.05f, false, false, false, " [vol 1.00 \u00B7 pan R5]"},
                       Case{0.0f, true, true, true, " [M \u00B7 S \u00B7 vol 1.00 \u00B7 auto v1]"}}) {
    ms::Track t;
    t.pan = c.pan;
    t.mute = c.mute;
    t.solo = c.solo;
    if (c.lane) t.volume_automation = ms::AutomationLane{{{0.0f, 1.0f}}};
    EXPECT_EQ(pt::track_details(t), c.want) << c.pan;
  }
}

// Canvas 248 × 156: grid from (56, 28), 13 rows of 12 px (60 … 72), beats 24 px wide.
constexpr float kW = 248.0f;
constexpr float kH = 184.0f;

TEST(PianoRoll, HiddenTracksDrawNoNotesButTheActiveOneIsDrawnAndOutlined) {
  ms::Score score;
  ms::Track hidden = track_with("oculta", {ms::ScoreNote::make(72, 0.0f, 2.0f, 100)});
  hidden.visible = false;
  ms::Track active = track_with("activa", {ms::ScoreNote::make(70, 4.0f, 2.0f, 100)});
  active.visible = false;
  score.add_track(hidden);
  score.add_track(active);
  pt::PianoRoll roll = roll_of(score);
  roll.active_track = 1;
  roll.selected = std::pair<std::size_t, std::size_t>{1, 0};

  const SmallRaster r(paint(roll, kW, kH), 260, 190);
  r.save_png("hidden-and-active");
  // Row height = 156 / 13 = 12. Pitch 72 is row 0 (y 28 … 40), pitch 70 row 2 (y 52 … 64).
  EXPECT_TRUE(r.texel_near(90, 34, over({0, 0, 0, 0}, kRowWhite)));  // no note of the hidden track
  const Rgba note = over({240, 170, 90, 240}, kRowWhite);
  EXPECT_TRUE(r.texel_near(56 + 4 * 24 + 24, 58, note));  // inside the active track's note
  // Its outline: the selection's 2.4 px stroke in yellow over the white one.
  EXPECT_TRUE(r.texel_near(56 + 4 * 24 + 24, 52, {255, 230, 90, 255}, 30));
  EXPECT_TRUE(r.texel_near(170, 48, over({0, 0, 0, 0}, kRowWhite)));  // just outside
}

TEST(PianoRoll, RowsFollowTheKeyAndKeysLeaveGaps) {
  ms::Score score;
  score.key = melvo_core::scale::Scale::major(melvo_core::pitch::PitchClass::C);
  pt::PianoRoll roll = roll_of(score);
  roll.key_scale = score.key;
  const SmallRaster r(paint(roll, kW, kH), 260, 190);
  // Row 0 = 72 (C, white, in key), row 1 = 71 (B, in key), row 6 = 66 (F#, black, outside).
  EXPECT_TRUE(r.texel_near(212, 34, {70, 84, 96, 255}));
  EXPECT_TRUE(r.texel_near(212, 28 + 6 * 12 + 6, {34, 36, 44, 255}));
  EXPECT_TRUE(r.texel_near(20, 28 + 6 * 12 + 6, {70, 72, 80, 255}));  // the black key
  EXPECT_TRUE(r.texel_near(20, 34, {225, 225, 230, 255}));            // the white key

  roll.key_scale.reset();  // without a key every row is plain
  const SmallRaster plain(paint(roll, kW, kH), 260, 190);
  EXPECT_TRUE(plain.texel_near(212, 34, over({0, 0, 0, 0}, kRowWhite)));
  EXPECT_TRUE(plain.texel_near(212, 28 + 6 * 12 + 6, over({0, 0, 0, 0}, kRowBlack)));
}

TEST(PianoRoll, BeatLinesStopAtTheGridsRightEdge) {
  pt::PianoRoll roll = roll_of(ms::Score{});
  // 8 beats of 24 px fit exactly: lines at beats 0 … 8 (x = 56 … 248); a wider texture shows
  // that nothing is drawn past the grid.
  const SmallRaster r(paint(roll, kW, kH), 300, 190);
  r.save_png("beat-lines");
  const std::uint32_t y = 28 + 12 * 3 + 6;  // a white row
  const Rgba row = over({0, 0, 0, 0}, kRowWhite);
  int lines = 0;
  for (std::uint32_t b = 0; b <= 8; ++b) {
    const std::uint32_t x = 56 + b * 24;
    const std::uint32_t probe = b == 8 ? x - 1 : x;  // the last line is half outside the grid
    if (r.inked(probe, y) && r.at(probe, y) != row) ++lines;
  }
  EXPECT_EQ(lines, 9);
  EXPECT_GT(r.ink_count(), 0U);
  EXPECT_EQ(r.ink_count_in({250, 0, 300, 190}), 0u);  // the ruler ends at the canvas too

  roll.beats = 40.0f;  // more beats than fit: the grid still ends at 248
  const SmallRaster wide(paint(roll, kW, kH), 300, 190);
  EXPECT_EQ(wide.ink_count_in({250, 0, 300, 190}), 0u);
}

TEST(PianoRoll, ALongSummaryStaysInTheRulerBand) {
  // A window-wide roll whose summary fits on the ruler's line, and the same with a status that
  // makes it far wider (no audio device, a long path): the longer one ends in an ellipsis on that
  // one line, and the grid below looks exactly as it does under the short one.
  constexpr float kWide = 1200.0f;
  pt::PianoRoll brief = roll_of(ms::Score{});
  pt::PianoRoll wordy = brief;
  wordy.status = "sin audio: no hay dispositivo de audio de salida";
  for (int i = 0; i < 6; ++i) wordy.status += " · /una/ruta/muy/larga/hasta/la/cancion.json";
  const SmallRaster a(paint(brief, kWide, kH), 1200, 190);
  const SmallRaster b(paint(wordy, kWide, kH), 1200, 190);
  const auto differing = [&](std::uint32_t y0, std::uint32_t y1) {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = 0; x < 1200; ++x) n += a.at(x, y) != b.at(x, y) ? 1 : 0;
    return n;
  };
  const int in_grid = differing(28, 190);
  if (in_grid != 0) b.save_png("long-summary-failed");
  EXPECT_EQ(in_grid, 0);
  EXPECT_GT(differing(0, 28), 100) << "the ruler shows the longer text";
}

// One unit per character: widths a test can count.
float chars(std::string_view s) {
  float n = 0.0f;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.0f : 0.0f;
  return n;
}

TEST(PianoRoll, TheSummaryGivesWayBeforeItsStatus) {
  ms::Score score;
  score.tempo_bpm = 97.6f;
  ms::Track piano = track_with("piano", {});
  piano.volume = 0.8f;
  score.add_track(piano);
  pt::PianoRoll roll = roll_of(score);
  roll.score_label = "MIDI /home/ana/canciones/keep_on_rolling.mid";
  roll.status = "grabación detenida · 3 notas";
  const std::string whole = pt::summary_line(roll);
  ASSERT_EQ(chars(whole), 158.0f);
  const std::pair<float, std::string> cases[] = {
      {158.0f, whole},
      // The score's folders give way first, from their start.
      {150.0f, "MIDI …/canciones/keep_on_rolling.mid  ·  osc  ·  98 bpm · key none · snap 1/4 · undo 0  ·  "
               "active: 0·piano [vol 0.80]  ·  grabación detenida · 3 notas"},
      // Then the engine, the settings and the track, from their end.
      {100.0f, "MIDI …/keep_on_rolling.mid  ·  osc  ·  98 bpm · key none · snap 1/…  ·  grabación detenida · 3 notas"},
      // Then the file name, from its start.
      {50.0f, "MIDI …olling.mid…  ·  grabación detenida · 3 notas"},
      {39.0f, "MIDI …  ·  grabación detenida · 3 notas"},
      // The status only when nothing else is left.
      {30.0f, "MIDI …  ·  grabación detenida…"},
  };
  for (const auto& [width, want] : cases) {
    const std::string shown = pt::summary_shown(roll, width, chars);
    EXPECT_EQ(shown, want) << width;
    EXPECT_LE(chars(shown), width) << shown;
  }

  // A status naming a file: its folders go before its file name.
  roll.status = "saved → /home/ana/canciones/tema.json";
  EXPECT_EQ(pt::summary_shown(roll, 35.0f, chars), "MIDI …  ·  saved → …iones/tema.json");
  // A label naming no file loses its end, never the status.
  roll.score_label = "demo built-in";
  roll.status = "grabación detenida · 3 notas";
  EXPECT_EQ(pt::summary_shown(roll, 42.0f, chars), "demo bui…  ·  grabación detenida · 3 notas");
}

TEST(PianoRoll, LoopIsClippedAtTheGridsRightEdge) {
  // The summary line wraps over the top rows of so narrow a canvas: probe the band lower down.
  pt::PianoRoll off = roll_of(ms::Score{});
  const SmallRaster plain(paint(off, kW, kH), 300, 190);
  pt::PianoRoll roll = off;
  roll.loop_enabled = true;
  roll.loop_start = 2.0f;
  roll.loop_end = 100.0f;
  const SmallRaster r(paint(roll, kW, kH), 300, 190);
  r.save_png("loop");
  const std::uint32_t y = 28 + 7 * 12 + 6;
  EXPECT_TRUE(r.texel_near(116, y, over({255, 230, 90, 28}, kRowWhite), 3));
  EXPECT_TRUE(r.texel_near(240, y, over({255, 230, 90, 28}, kRowWhite), 3));
  EXPECT_EQ(r.at(90, y), plain.at(90, y));  // before the loop
  EXPECT_EQ(r.ink_count_in({249, 0, 300, 190}), 0u);

  roll.loop_start = 50.0f;  // starts past the grid: negative width after clipping, nothing drawn
  roll.loop_end = 60.0f;
  const SmallRaster past(paint(roll, kW, kH), 300, 190);
  for (const std::uint32_t x : {116u, 200u, 240u}) EXPECT_EQ(past.at(x, y), plain.at(x, y)) << x;
}

TEST(PianoRoll, SingleAutomationPointIsAFlatLineWithOneMarker) {
  ms::Score score;
  ms::Track t = track_with("vol", {});
  t.volume_automation = ms::AutomationLane{{{2.0f, 1.5f}}};
  t.pan_automation = ms::AutomationLane{{{5.0f, -1.0f}}};
  score.add_track(t);
  pt::PianoRoll roll = roll_of(score);
  // Wide enough for the summary to stay in the ruler: beats 118 px wide.
  const SmallRaster r(paint(roll, 1000.0f, kH), 1000, 190);
  r.save_png("automation");
  const std::uint32_t top = 28 + 6;      // volume 1.5: 6 px below the grid top
  const std::uint32_t bottom = 184 - 6;  // pan −1: 6 px above the grid bottom
  const std::uint32_t marker_x = 56 + 2 * 118;
  for (std::uint32_t x : {60u, 500u, 990u}) {
    EXPECT_NE(r.at(x, top), r.at(x, top + 5)) << x;
    EXPECT_NE(r.at(x, bottom), r.at(x, bottom - 5)) << x;
  }
  // The 8 × 8 marker: covered 3 px off the line, where the 1.6 px line alone is not.
  EXPECT_NE(r.at(marker_x, top + 3), r.at(marker_x + 30, top + 3));
  EXPECT_EQ(r.at(marker_x + 30, top + 3), r.at(marker_x + 60, top + 3));
}

TEST(PianoRoll, AutomationLaneWithoutPointsDrawsNothing) {
  vistral_raster::Scene scene;
  pt::paint_automation_lane(scene, std::nullopt, 0, 0, 100, 100, 24, 0, 1.5f, pt::rgba(1, 2, 3, 4));
  pt::paint_automation_lane(scene, ms::AutomationLane{}, 0, 0, 100, 100, 24, 0, 1.5f, pt::rgba(1, 2, 3, 4));
  EXPECT_TRUE(empty(scene));
}

TEST(PianoRoll, SectionsStopAtTheFirstBeyondTheRightEdge) {
  ms::Score score;
  score.sections = {{"A", 0.0f}, {"B", 50.0f}, {"C", 4.0f}};  // C is never reached
  pt::PianoRoll roll = roll_of(score);
  const SmallRaster r(paint(roll, kW, kH), 260, 190);
  r.save_png("sections");
  EXPECT_TRUE(r.inked(150, 30));
  // Band A runs to the grid's right edge (B starts beyond it).
  EXPECT_EQ(r.at(150, 38), r.at(240, 38));
  // Without C the picture is the same.
  ms::Score two = score;
  two.sections.pop_back();
  pt::PianoRoll roll2 = roll_of(two);
  EXPECT_EQ(paint(roll, kW, kH).encoding().draw_tags, paint(roll2, kW, kH).encoding().draw_tags);
}

// A long song over every pitch: rows of 8 px (the least) and beats of 24 px (the least) whatever
// the canvas, so a small canvas shows the top-left corner of what a large one shows.
pt::PianoRoll whole_keyboard_roll() {
  ms::Score score;
  std::uint32_t seed = 11;
  for (int t = 0; t < 3; ++t) {
    ms::Track track;
    track.name = "t" + std::to_string(t);
    for (int i = 0; i < 400; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const auto pitch = static_cast<std::uint8_t>((seed >> 8) % 128);
      track.add(ms::ScoreNote::make(pitch, static_cast<float>(i) * 0.25f, 0.2f + static_cast<float>(i % 5), 90));
    }
    score.add_track(std::move(track));
  }
  score.sections = {{"A", 0.0f}, {"B", 20.0f}, {"C", 90.0f}};
  pt::PianoRoll roll = roll_of(score);
  roll.score_label = "";
  roll.sf2_label = "";
  roll.status = "";
  roll.lo = 0;
  roll.hi = 127;
  roll.beats = 1000.0f;
  roll.active_track = 1;
  // Notes at the small canvas's edges: the one just left of the selection crosses the right edge.
  roll.selected = std::pair<std::size_t, std::size_t>{1, 120};
  roll.loop_enabled = true;
  roll.loop_start = 6.0f;
  roll.loop_end = 60.0f;
  roll.playhead_seconds = 5.0f;
  return roll;
}

TEST(PianoRoll, WhatLiesBeyondTheCanvasChangesNoPixelOfIt) {
  const pt::PianoRoll roll = whole_keyboard_roll();
  // 800 × 300 shows beats 0 … 31 and the top 34 rows; 3 000 × 1 052 shows every note and row.
  const SmallRaster small(paint(roll, 800, 300), 800, 300);
  const SmallRaster large(paint(roll, 3000, 1052), 3000, 1052);
  std::size_t differ = 0;
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 800; ++x) differ += small.at(x, y) != large.at(x, y) ? 1 : 0;
  }
  EXPECT_GT(small.ink_count(), 800u * 300u * 9 / 10);
  EXPECT_EQ(differ, 0u);
  if (differ != 0 || ::testing::Test::HasFailure()) {
    small.save_png("culled-small", 1);
    large.save_png("culled-large", 1);
  }
}

TEST(PianoRoll, NotesBeyondTheCanvasAddNothingToTheScene) {
  ms::Score score;
  score.add_track(track_with("a", {ms::ScoreNote::make(66, 1.0f, 1.0f, 90)}));
  score.add_track(track_with("b", {ms::ScoreNote::make(70, 2.0f, 1.0f, 90)}));
  pt::PianoRoll roll = roll_of(score);
  roll.hi = 100;  // 41 rows of 8 px: rows below pitch 83 run past a 184 px canvas
  const std::size_t base = paint(roll, kW, kH).encoding().draw_tags.size();

  ms::Score more = score;
  more.tracks[0].add(ms::ScoreNote::make(66, 40.0f, 1.0f, 90));  // far right of the grid
  more.tracks[1].add(ms::ScoreNote::make(61, 0.0f, 1.0f, 90));   // in a row below the canvas
  more.tracks[1].add(ms::ScoreNote::make(70, 8.2f, 1.0f, 90));   // starts 4.8 px past the right edge
  roll.score = std::make_shared<const ms::Score>(more);
  EXPECT_EQ(paint(roll, kW, kH).encoding().draw_tags.size(), base);

  // One that starts just inside the edge is drawn, outline and all (track 1 is the active one).
  more.tracks[1].add(ms::ScoreNote::make(90, 7.9f, 1.0f, 90));
  roll.active_track = 1;
  const std::size_t with_active = paint(roll, kW, kH).encoding().draw_tags.size();
  roll.score = std::make_shared<const ms::Score>(more);
  EXPECT_EQ(paint(roll, kW, kH).encoding().draw_tags.size(), with_active + 2);
}

TEST(PianoRoll, PlayheadIsDrawnOnlyInsideTheGrid) {
  pt::PianoRoll roll = roll_of(ms::Score{});
  roll.play_tempo = 120.0f;
  const auto tags = [&](std::optional<float> seconds) {
    roll.playhead_seconds = seconds;
    return paint(roll, kW, kH).encoding().draw_tags.size();
  };
  const std::size_t none = tags(std::nullopt);
  EXPECT_EQ(tags(2.25f), none + 1);  // beat 4.5, x = 164
  EXPECT_EQ(tags(4.0f), none + 1);   // beat 8, x = 248: the right edge itself
  EXPECT_EQ(tags(4.01f), none);      // past the edge
  EXPECT_EQ(tags(-0.1f), none);      // left of the grid
  roll.playhead_seconds = 2.25f;
  const SmallRaster r(paint(roll, kW, kH), 260, 190);
  r.save_png("playhead");
  EXPECT_TRUE(r.texel_near(164, 120, over({255, 240, 120, 230}, kRowWhite), 30));
}

}  // namespace
