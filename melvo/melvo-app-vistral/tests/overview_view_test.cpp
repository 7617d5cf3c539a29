/*
 * Checks the track overview at two levels. The body tests build the element tree from a Model,
 * walk it by child index, and compare styles and the messages that simulated clicks and drags
 * return; two of them also lay the tree out and save a picture. The painter tests call the strip
 * and ribbon painters on a bare Scene, then either count recorded draws or rasterise the scene and
 * probe pixels. Child indices and pixel positions are written out by hand, so a change to nesting,
 * padding or scale has to be followed here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <melvo_app_vistral/appmodel.hpp>
#include <melvo_app_vistral/overview_view.hpp>
#include <melvo_core/score.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "paint_views_prueba.hpp"

namespace {

namespace ov = melvo_app_vistral::overview;
namespace ms = melvo_core::score;
namespace cmd = melvo_editor_core::cmd;
using melvo_app_vistral::appmodel::Model;
using melvo_app_vistral::msg::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

using paint_views_prueba::got;
using paint_views_prueba::premul;
using paint_views_prueba::theme;

ms::Track track_with(std::string name, std::vector<ms::ScoreNote> notes) {
  ms::Track t;
  t.name = std::move(name);
  for (const auto& n : notes) t.add(n);
  return t;
}

// Track 0 is made active even when the score has no tracks, so the empty-project test also covers
// an index that points at nothing.
Model state_with(ms::Score score) {
  Model state;
  state.editor.score = std::move(score);
  state.editor.active_track = 0;
  return state;
}

// Null means either no message or a different alternative. The pointer leads into the message
// itself, so keep the click's result in a local while using it; got() returns a copy and can take
// a temporary.
template <class T>
const T* as(const std::optional<Msg>& m) {
  return m ? std::get_if<T>(&m->as_variant()) : nullptr;
}


bool empty(const vistral_raster::Scene& scene) { return scene.encoding().draw_tags.empty(); }

TEST(OverviewBody, EmptyProjectShowsThePlaceholderAndTheNewTrackButton) {
  Model state = state_with(ms::Score{});
  const ov::View v = ov::body(state, theme());
  const Node root(v);
  ASSERT_EQ(root.child_count(), 2u);
  EXPECT_NO_THROW(root.child(0).with_text("Proyecto sin pistas"));
  const Node add = root.child(1).with_text("+ pista nueva");
  (void)add;
  // The click handler sits two levels inside the button row, so finding the label above does not
  // prove that the button works.
  const auto m = root.child(1).child(0).child(0).click<Msg>();
  ASSERT_NE(as<Msg::Edit>(m), nullptr);
  EXPECT_TRUE(std::holds_alternative<cmd::NewTrack>(as<Msg::Edit>(m)->command));

  ms::Score sections_only;
  sections_only.sections = {{"intro", 0.0f}};
  Model with_sections = state_with(sections_only);
  const ov::View v2 = ov::body(with_sections, theme());
  const Node root2(v2);
  ASSERT_EQ(root2.child_count(), 2u);  // the section row and the button, no placeholder
  EXPECT_NO_THROW(root2.child(0).with_text("secciones"));
  EXPECT_TRUE(root2.all_with_text("Proyecto sin pistas").empty());
}

TEST(OverviewBody, LanesCarryTheirSwitchesColoursAndAnimations) {
  ms::Score score;
  // Seven tracks, so that index 6 exists to be compared with index 0 in the colour check below.
  for (int i = 0; i < 7; ++i) score.add_track(track_with("t" + std::to_string(i), {}));
  score.tracks[1].mute = true;
  score.tracks[2].view = ms::TrackView::Onda;
  Model state = state_with(score);
  // Track 1 is both active and muted: its lane serves the background, marker and lit-switch checks
  // at once.
  state.editor.active_track = 1;
  const ov::View v = ov::body(state, theme());
  const Node root(v);
  ASSERT_EQ(root.child_count(), 8u);  // seven lanes and the new-track row

  for (std::size_t i = 0; i < 7; ++i) {
    const Node lane = root.child(i);
    const auto anim = lane.enter_exit();
    ASSERT_TRUE(anim.has_value());
    // The key is a fixed base plus the track index, which keeps the lanes' animations apart: lane
    // 3 has 0xA100003.
    EXPECT_EQ(anim->key, 0xA100000u + i);
    EXPECT_EQ(anim->duration, std::chrono::milliseconds(160));
    EXPECT_EQ(lane.background(), theme().colors[i == 1 ? 7 : 1]);
    EXPECT_EQ(lane.style().min_size.height, vistral_layout::flex::Dimension::length(56.0F));
  }
  // The active track's name carries the marker; the others two spaces.
  EXPECT_NO_THROW(root.child(1).with_text("\u25B6 t1"));
  EXPECT_NO_THROW(root.child(0).with_text("  t0"));
  // Track 6 takes track 0's colour.
  const auto name_colour = [&](std::size_t i) {
    // The lookup includes the two-space prefix, so this works for inactive tracks; for track 1 the
    // text starts with the marker instead.
    return root.child(i).with_text("  t" + std::to_string(i)).text_spec()->colour;
  };
  EXPECT_EQ(name_colour(6), name_colour(0));
  EXPECT_NE(name_colour(5), name_colour(0));

  // Switches: "M" (active when muted), "S", the view switch.
  const Node switches1 = root.child(1).child(0).child(1);
  ASSERT_EQ(switches1.child_count(), 3u);
  // Colour 15 is a switch that is on and colour 5 one that is off. The view switch follows the
  // same pair: 5 for midi, 15 for onda.
  EXPECT_EQ(switches1.child(0).child(0).background(), theme().colors[15]);
  EXPECT_EQ(switches1.child(1).child(0).background(), theme().colors[5]);
  const auto mute = switches1.child(0).child(0).click<Msg>();
  ASSERT_NE(as<Msg::Edit>(mute), nullptr);
  EXPECT_EQ(std::get<cmd::ToggleTrackMute>(as<Msg::Edit>(mute)->command).track, 1u);
  const auto solo = switches1.child(1).child(0).click<Msg>();
  EXPECT_EQ(std::get<cmd::ToggleTrackSolo>(as<Msg::Edit>(solo)->command).track, 1u);

  const Node midi = switches1.child(2).child(0);
  EXPECT_NO_THROW(midi.with_text("midi"));
  EXPECT_EQ(midi.background(), theme().colors[5]);
  // The message carries the wanted view, not a toggle: a midi lane asks for true, and the onda
  // lane below asks for false.
  EXPECT_EQ(got<Msg::SetTrackView>(midi.click<Msg>()), (Msg::SetTrackView{1, true}));
  const Node onda = root.child(2).child(0).child(1).child(2).child(0);
  EXPECT_NO_THROW(onda.with_text("onda"));
  EXPECT_EQ(onda.background(), theme().colors[15]);
  EXPECT_EQ(got<Msg::SetTrackView>(onda.click<Msg>()), (Msg::SetTrackView{2, false}));

  // The name button and a press anywhere on the strip open the track.
  EXPECT_EQ(got<Msg::OpenTrack>(root.child(3).with_text("  t3").click<Msg>()), (Msg::OpenTrack{3}));
  const Node strip = root.child(3).child(1);
  EXPECT_TRUE(strip.has_painter());
  EXPECT_EQ(got<Msg::OpenTrack>(strip.click<Msg>()), (Msg::OpenTrack{3}));
}

// Nine lanes of 56 px need 504 px, already more than the 500 available before the new-track row is
// counted, so a layout that shrank lanes to fit would fail here.
TEST(OverviewBody, NineLanesInA500PxColumnKeepTheirMinimumHeight) {
  ms::Score score;
  for (int i = 0; i < 9; ++i) score.add_track(track_with("t" + std::to_string(i), {ms::ScoreNote::make(60, 0, 1, 90)}));
  Model state = state_with(score);
  const auto laid = vistral_widget_testing::lay_out(ov::body(state, theme()), 900.0f, 500.0f);
  // The first tree went to lay_out, so a second one built from the same state supplies the nodes
  // to look up. The state must not change between the two calls, or the trees could differ in
  // structure.
  const ov::View v = ov::body(state, theme());
  const Node root(v);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_GE(laid.rect(root.child(i)).height, 56.0f) << i;
  // Controls and strip share the lane: the strip starts after the 196 px column and a 6 px gap.
  const auto lane = laid.rect(root.child(0));
  const auto strip = laid.rect(root.child(0).child(1));
  // The first 6 px is the lane's own left inset, which puts the strip 208 px in; the next check
  // expects the same inset on the right.
  EXPECT_FLOAT_EQ(strip.x, lane.x + 6.0f + 196.0f + 6.0f);
  EXPECT_FLOAT_EQ(strip.x + strip.width, lane.x + lane.width - 6.0f);

  const SmallRaster frame(vistral_widget_testing::paint_frame(laid), 900, 500);
  frame.save_png("nine-lanes");
}

TEST(OverviewBody, TracksAndSectionsAsAWholeFrame) {
  ms::Score score;
  score.add_track(track_with("piano", {ms::ScoreNote::make(60, 0, 2, 90), ms::ScoreNote::make(67, 4, 4, 90),
                                       ms::ScoreNote::make(64, 10, 2, 90)}));
  score.add_track(track_with("bajo", {ms::ScoreNote::make(40, 0, 8, 90), ms::ScoreNote::make(43, 8, 8, 90)}));
  ms::Track voz = track_with("voz", {});
  voz.view = ms::TrackView::Onda;
  score.add_track(voz);
  score.sections = {{"intro", 0.0f}, {"estrofa", 8.0f}};
  Model state = state_with(score);
  std::vector<float> peaks(1600);
  // Keeps the peaks between 0 and 1, with about five swells over the 1600 values (1600 × 0.02 = 32
  // radians).
  for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.02f);
  // Index 2 is "voz", the track in the onda view.
  state.onda_peaks[2] = peaks;
  const auto laid = vistral_widget_testing::lay_out(ov::body(state, theme()), 900.0f, 420.0f);
  const SmallRaster frame(vistral_widget_testing::paint_frame(laid), 900, 420);
  frame.save_png("overview");
  const ov::View v = ov::body(state, theme());
  // With sections present, child 0 of the root is the section row and the lanes move down by one.
  const Node root(v);
  // The ribbon reports presses relative to itself and drags as movement plus the end.
  const Node ribbon = root.child(0).child(1);
  // The press reports x and the ribbon's width, here 120 of 500; the y position and the height are
  // not part of the message.
  EXPECT_EQ(got<Msg::RibbonPress>(ribbon.click_at<Msg>(120.0f, 4.0f, 500.0f, 18.0f)), (Msg::RibbonPress{120.0f, 500.0f}));
  // The start point (50, 5) and the vertical movement of 7 do not reach the message. The end
  // arrives as a separate one with zero movement and the flag set.
  const auto drag = ribbon.drag_at<Msg>(50.0f, 5.0f, {{3.0f, 7.0f}});
  ASSERT_EQ(drag.moves.size(), 1u);
  EXPECT_EQ(got<Msg::RibbonDrag>(drag.moves[0]), (Msg::RibbonDrag{3.0f, false}));
  EXPECT_EQ(got<Msg::RibbonDrag>(drag.end), (Msg::RibbonDrag{0.0f, true}));
  EXPECT_FALSE(ribbon.has_painter() == false);
}

// ---- painters ----

const ov::Sections kNoSections;

TEST(OverviewStrip, OnePitchNotesSitFourPixelsBelowTheTop) {
  const std::vector<ms::ScoreNote> notes = {ms::ScoreNote::make(64, 0, 2, 90), ms::ScoreNote::make(64, 4, 2, 90)};
  for (const float h : {12.0f, 20.0f, 40.0f}) {
    vistral_raster::Scene scene;
    ov::paint_strip(scene, {0, 0, 160, h}, false, notes, 64, 64, {}, 8.0f, false, 0.0f, {96, 174, 240});
    const SmallRaster r(scene, 160, 48);
    // Expected note height for a single pitch: h 12 gives 2 px, h 20 gives 6, and h 40 would give
    // 16 but is capped at 10.
    const float nh = std::fmin(std::fmax((h - 8.0f) / 2.0f, 1.5f), 10.0f);
    // bw = 20: the first note covers x 0 … 40, y 4 … 4 + nh.
    const auto bounds = r.ink_bounds(8);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_TRUE(r.texel_near(20, 4, premul(96, 174, 240, 240), 3)) << h;
    EXPECT_FALSE(r.inked(20, 3)) << h;
    // Half a pixel back lands in the note's last covered row, and the next check takes the first
    // row after it: for h 12, rows 5 and 6.
    EXPECT_TRUE(r.inked(20, static_cast<std::uint32_t>(4.0f + nh - 0.5f))) << h;
    EXPECT_FALSE(r.inked(20, static_cast<std::uint32_t>(std::ceil(4.0f + nh)))) << h;
    if (h == 40.0f) r.save_png("one-pitch");
  }
  // No notes (lo 127, hi 0): only the bar lines.
  vistral_raster::Scene bars;
  ov::paint_strip(bars, {0, 0, 160, 40}, false, {}, 127, 0, {}, 8.0f, false, 0.0f, {96, 174, 240});
  EXPECT_EQ(bars.encoding().draw_tags.size(), 3u);  // beats 0, 4, 8
}

TEST(OverviewStrip, BarLinesEndAtBeat512) {
  vistral_raster::Scene scene;
  // 3000 beats over 3000 px: one pixel per beat.
  ov::paint_strip(scene, {0, 0, 3000, 20}, false, {}, 127, 0, {}, 3000.0f, false, 0.0f, {96, 174, 240});
  // The raster keeps the first 600 px of the strip, enough to see past beat 512. Lines fall every
  // 4 beats, so 516 is where the next one would be.
  const SmallRaster r(scene, 600, 20);
  EXPECT_TRUE(r.inked(508, 10));
  EXPECT_TRUE(r.inked(512, 10));
  EXPECT_FALSE(r.inked(516, 10));
  EXPECT_EQ(r.ink_count_in({514, 0, 600, 20}), 0u);
}

TEST(OverviewStrip, WaveformWithoutPeaksDrawsOnlyTheCentreLine) {
  vistral_raster::Scene bare;
  // At 25 px per beat the bar lines stand at x 0, 100 and 200, so the probes at x 10 to 45 cannot
  // hit one.
  ov::paint_strip(bare, {0, 0, 200, 40}, true, {}, 127, 0, {}, 8.0f, false, 0.0f, {96, 174, 240});
  const SmallRaster r(bare, 200, 40);
  EXPECT_EQ(r.ink_count_in({10, 0, 45, 18}), 0u);  // nothing above the centre between bar lines
  EXPECT_TRUE(r.inked(20, 20));

  // Silence is not the same as having no peaks: it adds one draw, yet still puts no ink above the
  // centre.
  const std::vector<float> zeros(1600, 0.0f);
  vistral_raster::Scene flat;
  ov::paint_strip(flat, {0, 0, 200, 40}, true, {}, 127, 0, zeros, 8.0f, false, 0.0f, {96, 174, 240});
  EXPECT_EQ(flat.encoding().draw_tags.size(), bare.encoding().draw_tags.size() + 1);  // a flat outline
  const SmallRaster rf(flat, 200, 40);
  EXPECT_EQ(rf.ink_count_in({10, 0, 45, 18}), 0u);

  const std::vector<float> full(1600, 1.0f);
  vistral_raster::Scene loud;
  ov::paint_strip(loud, {0, 0, 200, 40}, true, {}, 127, 0, full, 8.0f, false, 0.0f, {96, 174, 240});
  const SmallRaster rl(loud, 200, 40);
  rl.save_png("full-wave");
  // A = h / 2 − 2 = 18: the outline spans y 2 … 38.
  EXPECT_TRUE(rl.inked(30, 3));
  EXPECT_FALSE(rl.inked(30, 1));
  EXPECT_TRUE(rl.inked(30, 36));
}

TEST(OverviewStrip, PlayheadOnlyWithinTheStrip) {
  // The baseline with the playhead off does not depend on the beat, so beat 0 serves for
  // comparison. Beat 8 lies exactly on the right edge, x 160, and still counts as inside; 8.1
  // would be x 162.
  const auto count = [](bool on, float beat) {
    vistral_raster::Scene scene;
    ov::paint_strip(scene, {0, 0, 160, 40}, false, {}, 127, 0, {}, 8.0f, on, beat, {96, 174, 240});
    return scene.encoding().draw_tags.size();
  };
  EXPECT_EQ(count(true, 3.0f), count(false, 3.0f) + 1);
  EXPECT_EQ(count(true, 8.0f), count(false, 0.0f) + 1);
  EXPECT_EQ(count(true, 8.1f), count(false, 0.0f));
}

TEST(OverviewRibbon, SectionsSplitTheRibbonByBeats) {
  vistral_raster::Scene scene;
  const ov::Sections sections = {{"intro", 0.0f}, {"estribillo", 8.0f}};
  ov::paint_section_ribbon(scene, vistral_widget_testing::typesetter(), {0, 0, 400, 18}, sections, 16.0f);
  // The canvas is 20 px wider than the ribbon, so paint spilling past its right edge would show.
  const SmallRaster r(scene, 420, 18);
  r.save_png("ribbon");
  // Bands 0 … 200 (even colour) and 200 … 400 (odd colour), each starting with its line.
  EXPECT_TRUE(r.texel_near(150, 15, premul(74, 56, 104, 170), 3));
  EXPECT_TRUE(r.texel_near(350, 15, premul(56, 62, 96, 170), 3));
  EXPECT_EQ(r.ink_count_in({401, 0, 420, 18}), 0u);
  // Names start 5 px after their band.
  const auto first_ink_after = [&](std::uint32_t from) {
    // Scans 40 columns for a pixel unlike the plain band colour, sampled 100 px further right.
    // Finding none returns 0, which fails the check below. Starting at 202 skips the line at 200.
    for (std::uint32_t x = from; x < from + 40; ++x)
      for (std::uint32_t y = 2; y < 14; ++y)
        if (r.at(x, y) != r.at(from + 100, 15)) return x;
    return 0u;
  };
  EXPECT_GE(first_ink_after(202), 204u);

  // Both calls share one scene, so a draw from either would fail the check: first no sections,
  // then a length of zero beats, which gives no scale to place them by.
  vistral_raster::Scene none;
  ov::paint_section_ribbon(none, vistral_widget_testing::typesetter(), {0, 0, 400, 18}, kNoSections, 16.0f);
  ov::paint_section_ribbon(none, vistral_widget_testing::typesetter(), {0, 0, 400, 18}, sections, 0.0f);
  EXPECT_TRUE(empty(none));
}

// At 25 px per beat "fuera" starts at x 1000, far past the 400 px ribbon, while "b" after it in
// the list belongs at x 200. Stopping at the first section out of range would lose "b"; the piano
// roll's section band does stop there.
TEST(OverviewRibbon, LaterSectionsBeyondTheEdgeAreStillDrawn) {
  const auto count = [](const ov::Sections& s) {
    vistral_raster::Scene scene;
    ov::paint_section_ribbon(scene, vistral_widget_testing::typesetter(), {0, 0, 400, 18}, s, 16.0f);
    return scene.encoding().draw_tags.size();
  };
  // A section past the end still draws its band, line and name (clipped by the canvas only).
  EXPECT_GT(count({{"a", 0.0f}, {"fuera", 40.0f}, {"b", 8.0f}}), count({{"a", 0.0f}, {"fuera", 40.0f}}));
}

// Waveform, full peaks and playhead are all switched on, so an empty scene can come from nothing
// but the size, 1 px wide in one case and 1 px high in the other.
TEST(OverviewStrip, TooSmallStripsDrawNothing) {
  for (const auto& [w, h] : {std::pair{1.0f, 40.0f}, std::pair{100.0f, 1.0f}}) {
    vistral_raster::Scene scene;
    ov::paint_strip(scene, {0, 0, w, h}, true, {}, 127, 0, std::vector<float>(1600, 1.0f), 8.0f, true, 1.0f,
                    {96, 174, 240});
    EXPECT_TRUE(empty(scene));
  }
}

}  // namespace
