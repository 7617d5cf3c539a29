/*
 * Checks the waveform editor as a view and as a painter. The editor cases build a Model around a
 * small score, pass it to body and read texts, button messages and sizes from the resulting node
 * tree; operations and op_of unpack the commands the buttons carry. The painter cases go through
 * the wave helper, which fills a scene that is then probed by pixel or by its draw tags. Both
 * sides are held to the same rule that a selection 0.0005 beats wide counts as none, so the
 * picture and the commands cannot disagree about what is selected.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <melvo_app_vistral/appmodel.hpp>
#include <melvo_app_vistral/waveedit.hpp>
#include <melvo_core/score.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "paint_views_prueba.hpp"

namespace {

namespace we = melvo_app_vistral::waveedit;
namespace ms = melvo_core::score;
namespace cmd = melvo_editor_core::cmd;
using melvo_app_vistral::appmodel::Model;
using melvo_app_vistral::msg::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

// The tail of the header line when there is no usable selection; expectations put the track name
// and a dash before it.
const std::string kWhole = "sin selecci\u00F3n \u2014 ops a toda la pista (arrastra sobre la onda)";

using paint_views_prueba::got;
using paint_views_prueba::premul;
using paint_views_prueba::theme;


// A single note from beat 0 to `end` makes the track's length equal to `end`, so the expected
// ranges can be read straight from the argument.
ms::Track notes_track(float end) {
  ms::Track t;
  t.name = "voz";
  t.view = ms::TrackView::Onda;
  t.add(ms::ScoreNote::make(60, 0.0f, end, 90));
  return t;
}

// A 16-beat song whose first track (active, in the waveform view) lasts `length` beats.
Model state_with(float length) {
  Model state;
  ms::Score score;
  score.add_track(notes_track(length));
  ms::Track other;
  other.name = "resto";
  // This note ends at beat 12 + 4 = 16, making the song longer than the first track; an operation
  // that took the song's length by mistake would show 16 instead of `length`.
  other.add(ms::ScoreNote::make(48, 12.0f, 4.0f, 90));
  score.add_track(other);
  state.editor.score = score;
  state.editor.active_track = 0;
  return state;
}

// The operation each button of the row carries.
std::vector<std::optional<Msg>> operations(const Model& state) {
  const we::View v = we::body(state, theme());
  // Path to the buttons: the view's first child is the top strip, whose first child is the row and
  // second the header text. Each row entry wraps its button, hence the extra child(0) before
  // click.
  const Node row = Node(v).child(0).child(0);
  std::vector<std::optional<Msg>> out;
  for (std::size_t i = 0; i < row.child_count(); ++i) out.push_back(row.child(i).child(0).click<Msg>());
  return out;
}

// Unwraps a button's message down to the wave operation of type Op. std::get throws when the
// command or operation is of another kind, which fails the test, and the track must be 0, the
// active one in the states used here.
template <class Op>
Op op_of(const std::optional<Msg>& m) {
  const auto edit = got<Msg::Edit>(m);
  EXPECT_TRUE(edit.has_value());
  const auto& add = std::get<cmd::AddWaveOp>(edit->command);
  EXPECT_EQ(add.track, 0u);
  return std::get<Op>(add.op);
}

TEST(WaveEditor, WithoutASelectionEveryOperationCoversTheWholeTrack) {
  const Model state = state_with(4.0f);
  const we::View v = we::body(state, theme());
  const Node root(v);
  EXPECT_NO_THROW(root.child(0).child(1).with_text("onda \u00B7 voz  \u2014  " + kWhole));
  const Node row = root.child(0).child(0);
  // Stops the test here if the count is wrong, since the loop and the indices below rely on six
  // entries.
  ASSERT_EQ(row.child_count(), 6u);
  const std::vector<std::string> labels = {"Silenciar", "Atenuar", "Amplificar", "Fade in", "Fade out", "Limpiar onda"};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_NO_THROW(row.child(i).with_text(labels[i]));
    EXPECT_EQ(row.child(i).style().size.width, vistral_layout::flex::Dimension::length(104.0F));
    EXPECT_EQ(row.child(i).child(0).background(), theme().colors[5]);
  }

  const auto ops = operations(state);
  EXPECT_EQ(op_of<ms::Silence>(ops[0]), (ms::Silence{0.0f, 4.0f}));
  EXPECT_EQ(op_of<ms::Gain>(ops[1]), (ms::Gain{0.0f, 4.0f, 0.5f}));
  EXPECT_EQ(op_of<ms::Gain>(ops[2]), (ms::Gain{0.0f, 4.0f, 1.6f}));
  EXPECT_EQ(op_of<ms::FadeIn>(ops[3]), (ms::FadeIn{0.0f, 4.0f}));
  EXPECT_EQ(op_of<ms::FadeOut>(ops[4]), (ms::FadeOut{0.0f, 4.0f}));
  // Clearing the layer carries no range.
  const auto clear = got<Msg::Edit>(ops[5]);
  ASSERT_TRUE(clear.has_value());
  // Pins the position of ClearWave among the command alternatives: inserting one before it fails
  // here, although the std::get by type would still succeed.
  EXPECT_EQ(clear->command.index(), 44u);
  EXPECT_EQ(std::get<cmd::ClearWave>(clear->command).track, 0u);
}

TEST(WaveEditor, TinySelectionCountsAsNone) {
  Model state = state_with(4.0f);
  state.wave_selection = std::pair{1.0f, 1.0005f};
  EXPECT_EQ(we::header_text("voz", state.wave_selection), "onda \u00B7 voz  \u2014  " + kWhole);
  // operations builds a fresh view on each call, so it picks up the selection just set; the range
  // falls back to the whole track, 0 to 4.
  EXPECT_EQ(op_of<ms::Silence>(operations(state)[0]), (ms::Silence{0.0f, 4.0f}));

  state.wave_selection = std::pair{1.0f, 2.5f};
  EXPECT_EQ(we::header_text("voz", state.wave_selection), "onda \u00B7 voz  \u2014  sel [1.00, 2.50) beats");
  EXPECT_EQ(op_of<ms::Gain>(operations(state)[1]), (ms::Gain{1.0f, 2.5f, 0.5f}));
}

TEST(WaveEditor, TrackLengthCountsTheClipAndHasAFloor) {
  ms::Score score;
  score.tempo_bpm = 120.0f;
  ms::Track voice;
  melvo_core::audio_clip::AudioClip clip;
  clip.sample_rate = 8000;
  clip.samples = std::vector<float>(8000 * 4, 0.1f);  // 4 s = 8 beats at 120 bpm
  clip.start_beat = 2.0f;
  voice.audio = clip;
  score.add_track(voice);
  score.add_track(ms::Track{});
  // The clip starts at beat 2 and lasts 8 beats, so the track ends at 10 although it has no notes.
  EXPECT_FLOAT_EQ(we::track_length(score, 0), 10.0f);
  EXPECT_FLOAT_EQ(we::track_length(score, 1), 0.01f);  // empty
  EXPECT_FLOAT_EQ(we::track_length(score, 5), 0.01f);  // no such track

  Model state;
  state.editor.score = score;
  state.editor.active_track = 0;
  EXPECT_EQ(op_of<ms::FadeOut>(operations(state)[4]), (ms::FadeOut{0.0f, 10.0f}));
  // A track index past the end: an empty name.
  state.editor.active_track = 3;
  const we::View v = we::body(state, theme());
  EXPECT_NO_THROW(Node(v).with_text("onda \u00B7   \u2014  " + kWhole));
}

TEST(WaveEditor, CanvasReportsPressesAndDrags) {
  const Model state = state_with(4.0f);
  const we::View v = we::body(state, theme());
  const Node canvas = Node(v).child(1);
  EXPECT_TRUE(canvas.has_painter());
  EXPECT_EQ(canvas.background(), theme().colors[1]);
  // The press carries x and the canvas width, 120 of 800; y and the height are dropped.
  EXPECT_EQ(got<Msg::WavePress>(canvas.click_at<Msg>(120.0f, 30.0f, 800.0f, 200.0f)),
            (Msg::WavePress{120.0f, 800.0f}));
  const auto drag = canvas.drag_at<Msg>(120.0f, 30.0f, {{10.0f, 3.0f}, {-4.0f, 0.0f}});
  ASSERT_EQ(drag.moves.size(), 2u);
  // Moves carry the horizontal offset from the drag, the x where it began and whether it has
  // ended. The vertical 3 is dropped, and the end arrives as offset 0 with the flag set.
  EXPECT_EQ(got<Msg::WaveDrag>(drag.moves[0]), (Msg::WaveDrag{10.0f, 120.0f, false}));
  EXPECT_EQ(got<Msg::WaveDrag>(drag.moves[1]), (Msg::WaveDrag{-4.0f, 120.0f, false}));
  EXPECT_EQ(got<Msg::WaveDrag>(drag.end), (Msg::WaveDrag{0.0f, 120.0f, true}));
}

vistral_raster::Scene wave(std::vector<float> peaks, float beats, float length, we::Selection sel, float w = 800.0f,
                           float h = 100.0f) {
  vistral_raster::Scene scene;
  // Colour and the remaining settings are fixed, so pictures differ only through the helper's
  // arguments; the pixel checks expect this same colour.
  we::paint_wave(scene, {0, 0, w, h}, peaks, beats, length, sel, false, 0.0f, {96, 174, 240});
  return scene;
}

TEST(WavePainter, WaveformSpansOnlyTheTracksLength) {
  // A 4-beat track in a 16-beat song on 800 px: bw = 50, the waveform covers x 0 … 200.
  const SmallRaster r(wave(std::vector<float>(1600, 1.0f), 16.0f, 4.0f, std::nullopt), 800, 100);
  r.save_png("four-of-sixteen");
  // A = 100 / 2 − 8 = 42: the outline spans y 8 … 92.
  EXPECT_TRUE(r.texel_near(100, 20, premul(96, 174, 240, 175), 3));
  // Probes at 195 and 205 straddle the track's end while missing the bar line drawn at x 200.
  EXPECT_TRUE(r.texel_near(195, 20, premul(96, 174, 240, 175), 3));
  EXPECT_FALSE(r.inked(205, 20));
  EXPECT_FALSE(r.inked(100, 6));
}

TEST(WavePainter, PeaksAreStretchedOverTheTrack) {
  // The first half of the peaks loud, the second silent: the loud part ends half way along.
  std::vector<float> peaks(1600, 0.0f);
  // 8 beats take 400 px, so 1600 peaks fall 4 to a pixel and the 800 loud ones end at x 200.
  std::fill(peaks.begin(), peaks.begin() + 800, 1.0f);
  const SmallRaster r(wave(peaks, 16.0f, 8.0f, std::nullopt), 800, 100);
  EXPECT_TRUE(r.inked(190, 20));
  EXPECT_FALSE(r.inked(210, 20));
}

TEST(WavePainter, UncachedPeaksDrawCentreAndBarLinesOnly) {
  const vistral_raster::Scene scene = wave({}, 16.0f, 4.0f, std::nullopt);
  EXPECT_EQ(scene.encoding().draw_tags.size(), 5u + 1u);  // bars at 0, 4, 8, 12, 16 and the centre
  const SmallRaster r(scene, 800, 100);
  // x 100 is beat 2, between bar lines, so the ink at mid-height comes from the centre line alone.
  EXPECT_TRUE(r.inked(100, 50));
  EXPECT_FALSE(r.inked(100, 20));
  EXPECT_TRUE(r.inked(200, 20));  // the bar line at beat 4
}

TEST(WavePainter, SelectionBandAndEdges) {
  const std::vector<float> none;
  // 0.0005 beats counts as none: the same picture as no selection.
  EXPECT_EQ(wave(none, 16.0f, 4.0f, std::pair{2.0f, 2.0005f}).encoding().draw_tags,
            wave(none, 16.0f, 4.0f, std::nullopt).encoding().draw_tags);
  // At 50 px a beat the band runs from x 50 to 150: 100 lies inside, 40 and 160 just outside, and
  // 50 and 150 on the edges. Row 20 avoids the centre line.
  const SmallRaster r(wave(none, 16.0f, 4.0f, std::pair{1.0f, 3.0f}), 800, 100);
  r.save_png("selection");
  EXPECT_TRUE(r.texel_near(100, 20, premul(255, 240, 120, 36), 3));
  EXPECT_FALSE(r.inked(40, 20));
  EXPECT_FALSE(r.inked(160, 20));
  EXPECT_TRUE(r.inked(50, 20));
  EXPECT_TRUE(r.inked(150, 20));
}

// One pixel in either direction leaves the scene empty, without even the bar lines, despite peaks
// and a selection being given.
TEST(WavePainter, TooSmallCanvasesDrawNothing) {
  EXPECT_TRUE(wave({1.0f}, 16.0f, 4.0f, std::pair{1.0f, 3.0f}, 1.0f, 100.0f).encoding().draw_tags.empty());
  EXPECT_TRUE(wave({1.0f}, 16.0f, 4.0f, std::pair{1.0f, 3.0f}, 100.0f, 1.0f).encoding().draw_tags.empty());
}

TEST(WaveEditor, WholeViewLaidOut) {
  Model state = state_with(4.0f);
  std::vector<float> peaks(1600);
  // A sawtooth repeating every 200 peaks, giving eight ramps over the track that are easy to
  // recognise in the saved picture.
  for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = static_cast<float>(i % 200) / 200.0f;
  state.onda_peaks[0] = peaks;
  state.wave_selection = std::pair{1.0f, 3.0f};
  const auto laid = vistral_widget_testing::lay_out(we::body(state, theme()), 900.0f, 300.0f);
  const we::View v = we::body(state, theme());
  const Node root(v);
  EXPECT_FLOAT_EQ(laid.rect(root.child(0)).height, 56.0f);
  // The canvas takes what the 56 px strip leaves of the height: 300 − 56 = 244.
  EXPECT_FLOAT_EQ(laid.rect(root.child(1)).height, 244.0f);
  const SmallRaster frame(vistral_widget_testing::paint_frame(laid), 900, 300);
  frame.save_png("wave-editor");
}

}  // namespace
