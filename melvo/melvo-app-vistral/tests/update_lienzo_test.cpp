// Pointer input on the piano roll, the wave editor and the section ribbon, through `actualizar`
// on a fixed canvas: raw pixels in, notes, beats, automation points and sections out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <melvo_app/geometry.hpp>
#include <melvo_app/io.hpp>

#include "entrada_prueba.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace cmd = melvo_editor_core::cmd;
namespace geo = melvo_app::geometry;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using prueba_app::una_pista;

// The fixed canvas: notes 60 and 64 give rows 58 … 66 (nine rows of 20 px under the 28 px ruler)
// and 8 beats of 50 px right of the 56 px keys.
constexpr float kW = 56.0f + 400.0f;
// 28 + 9 x 20 = 208 px. The height has to hold exactly the nine rows shown, or the row height
// derived from it would no longer be 20 px.
constexpr float kH = 28.0f + 9.0f * 20.0f;
constexpr float kBeat = 50.0f;
constexpr float kRow = 20.0f;

// Gives the left edge of a beat: beat 3.5 is at 56 + 175 = 231 px.
float x_de(float beat) { return 56.0f + beat * kBeat; }
// Gives the middle of a row, counted down from pitch 66 at the top: pitch 64 is at 28 + 40 + 10 =
// 78 px. Aiming at the middle keeps the tests away from the borders between rows.
float y_de(int pitch) { return 28.0f + static_cast<float>(66 - pitch) * kRow + kRow / 2.0f; }

// Both notes last one beat. Their pitches fix the rows shown, so changing them would shift what
// `y_de` and the constants above assume.
Score partitura() { return una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90), ScoreNote::make(64, 1.0f, 1.0f, 90)}); }

// Shared base for the pointer tests. Presses carry the canvas size and drags do not, so a drag is
// measured with the size the model kept from the last press.
class Lienzo : public prueba_app::Entrada {
 protected:
  Model roll(Score s = partitura()) {
    Model m = modelo(std::move(s));
    m.editor.snap_index = 0;  // free placement, so pixels map to exact beats
    m.centre_mode = app::appmodel::kCentreEditor;
    return m;
  }
  Model press(Model m, float x, float y) { return enviar(std::move(m), Msg::CanvasPress{x, y, kW, kH}); }
  // `dx` and `dy` are the movement since the previous report, while `x0` and `y0` stay at the
  // point where the drag began. The report with `ended` set closes the gesture and its undo step.
  Model drag(Model m, float dx, float dy, float x0, float y0, bool ended = false) {
    return enviar(std::move(m), Msg::CanvasDrag{dx, dy, x0, y0, ended});
  }
  const std::vector<ScoreNote>& notas(const Model& m) { return m.editor.score.tracks[0].notes; }
};

// Ties the constants of these tests to the geometry functions: 400 px over 8 beats and 180 px over
// 9 rows. If the layout changes, this test fails first and explains failures in the others.
TEST_F(Lienzo, TheFixedCanvasIsTheOneThePainterDraws) {
  const Score s = partitura();
  const auto r = geo::pitch_range_with_offset(s, 0);
  ASSERT_EQ(r, (geo::PitchRange{58, 66}));
  const auto g = geo::grid_geometry(kW, kH, r.lo, r.hi, 8.0f);
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->beat_width, kBeat);
  EXPECT_FLOAT_EQ(g->row_height, kRow);
}

// At y = 10 the press falls in the 28 px ruler, so it moves playback instead of adding a note. It
// also stores the canvas size, which later drags rely on, and leaves no undo step.
TEST_F(Lienzo, APressOnTheRulerPlaysFromItsBeat) {
  Model m = mezclar(press(roll(), x_de(3.5f), 10.0f));
  EXPECT_TRUE(m.playing);
  EXPECT_EQ(m.status.rfind("seek → beat 3.5 · playing", 0), 0u) << m.status;
  ASSERT_EQ(salida().plays.size(), 1u);
  EXPECT_EQ(salida().plays[0].opts.start_frame, 84000u);  // 3.5 beats at 120 BPM, 48 kHz
  EXPECT_EQ(m.canvas_size, (std::pair{kW, kH}));
  EXPECT_TRUE(m.editor.undo_stack.empty());
}

TEST_F(Lienzo, APressAddsOrSelectsAndAuditions) {
  struct Caso {
    const char* nombre;
    float x, y;
    std::size_t notas;
    std::pair<std::size_t, std::size_t> seleccion;
    std::uint8_t pitch;
    float start;
    std::size_t undo;
  };
  // An empty cell gets a new note at the exact beat pressed, appended as index 2, with one undo
  // step. Pressing a note at beat 1.5 selects it as it is, with its start still at 1, and leaves
  // nothing to undo.
  const Caso casos[] = {
      {"empty cell", x_de(5.25f), y_de(62), 3, {0, 2}, 62, 5.25f, 1},
      {"note", x_de(1.5f), y_de(64), 2, {0, 1}, 64, 1.0f, 0},
      {"low row edge", x_de(0.5f), y_de(60), 2, {0, 0}, 60, 0.0f, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The fakes are shared by the cases, so earlier auditions are dropped before the count of one
    // is checked.
    falsos_->salida->plays.clear();
    Model m = press(roll(), c.x, c.y);
    ASSERT_EQ(notas(m).size(), c.notas);
    ASSERT_EQ(m.editor.selected, c.seleccion);
    const ScoreNote& n = notas(m)[c.seleccion.second];
    EXPECT_EQ(n.pitch, c.pitch);
    EXPECT_FLOAT_EQ(n.start, c.start);
    EXPECT_EQ(m.editor.undo_stack.size(), c.undo);
    EXPECT_EQ(salida().plays.size(), 1u) << "auditioned";
    EXPECT_FALSE(m.playing) << "an audition is not playback";
    falsos_->avanzar(std::chrono::seconds(1));
  }
}

TEST_F(Lienzo, PressesOutsideTheGridAddNothing) {
  // The first point lies over the keys, left of x = 56. The second is at y = 247, below the 208 px
  // canvas.
  for (const auto& [x, y] : {std::pair{20.0f, 100.0f}, std::pair{x_de(2.0f), kH - 1.0f + 40.0f}}) {
    Model m = press(roll(), x, y);
    EXPECT_EQ(notas(m).size(), 2u);
    EXPECT_TRUE(m.editor.undo_stack.empty());
    EXPECT_FALSE(m.playing);
  }
}

TEST_F(Lienzo, TheRightEdgeResizesTheRestMoves) {
  // Note 64 ends at beat 2: x = 156.
  struct Caso {
    float x0;
    std::uint8_t kind;
    float start, len;
  };
  // The resize zone reaches at least 4 px inward from the end of the note and includes the end
  // itself. At 8 px inward, or 1 px past the end, the drag moves the note instead. It acts on the
  // selected note, so its start need not lie on that note.
  for (const Caso& c : {Caso{156.0f - 4.0f, app::appmodel::kDragResizeNote, 1.0f, 1.5f},
                        Caso{156.0f - 8.0f, app::appmodel::kDragMoveNote, 1.5f, 1.0f},
                        Caso{156.0f, app::appmodel::kDragResizeNote, 1.0f, 1.5f},
                        Caso{156.0f + 1.0f, app::appmodel::kDragMoveNote, 1.5f, 1.0f}}) {
    SCOPED_TRACE(c.x0);
    // This press selects the note in its middle and stores the canvas size without opening an undo
    // step, so the one counted below belongs to the drag.
    Model m = press(roll(), x_de(1.5f), y_de(64));
    ASSERT_EQ(m.editor.selected, (std::pair<std::size_t, std::size_t>{0, 1}));
    // The first report fixes the kind of drag from the starting point, and the following reports
    // keep it.
    m = drag(std::move(m), 10.0f, 0.0f, c.x0, y_de(64));
    EXPECT_EQ(m.drag.kind, c.kind);
    m = drag(std::move(m), 15.0f, 0.0f, c.x0, y_de(64));  // 25 px in all: half a beat
    m = drag(std::move(m), 0.0f, 0.0f, c.x0, y_de(64), true);
    EXPECT_EQ(m.drag.kind, app::appmodel::kDragNone);
    ASSERT_EQ(notas(m).size(), 2u);
    EXPECT_FLOAT_EQ(notas(m)[1].start, c.start);
    EXPECT_FLOAT_EQ(notas(m)[1].duration, c.len);
    EXPECT_EQ(notas(m)[1].pitch, 64);
    // The whole drag is one undo step.
    EXPECT_EQ(m.editor.undo_stack.size(), 1u);
    // The snapshot holds the score from before the drag while it runs. It must be gone at the end,
    // or later edits would join this step.
    EXPECT_FALSE(m.editor.drag_snapshot);
    m = enviar(std::move(m), Msg::Undo{});
    EXPECT_EQ(m.editor.score, partitura());
  }
}

TEST_F(Lienzo, DragsWithoutASelectedNoteOrFromTheKeysOrRulerDoNothing) {
  struct Caso {
    const char* nombre;
    bool seleccion;
    float x0, y0;
  };
  // The keys end at x = 56 and the ruler at y = 28, so 55 and 27 are the last whole pixels still
  // outside the grid.
  for (const Caso& c : {Caso{"no selection", false, x_de(1.5f), y_de(64)}, Caso{"over the keys", true, 55.0f, y_de(64)},
                        Caso{"over the ruler", true, x_de(1.5f), 27.0f}}) {
    SCOPED_TRACE(c.nombre);
    Model m = roll();
    m = press(std::move(m), x_de(7.5f), 10.0f);  // measures the canvas (a ruler press)
    if (c.seleccion) m.editor.selected = std::pair<std::size_t, std::size_t>{0, 1};
    // Two reports are sent because a drag refused at its first report must not start at the second
    // one either.
    m = drag(std::move(m), 30.0f, 30.0f, c.x0, c.y0);
    m = drag(std::move(m), 30.0f, 30.0f, c.x0, c.y0);
    m = drag(std::move(m), 0.0f, 0.0f, c.x0, c.y0, true);
    EXPECT_EQ(m.drag.kind, app::appmodel::kDragNone);
    EXPECT_EQ(m.editor.score, partitura());
    EXPECT_TRUE(m.editor.undo_stack.empty());
    EXPECT_FALSE(m.editor.drag_snapshot);
  }
  // Before any press measured the canvas, a drag is ignored even with a selection.
  Model m = roll();
  m.editor.selected = std::pair<std::size_t, std::size_t>{0, 1};
  // The starting point is on the selected note, so the missing canvas size is the one thing that
  // can stop this drag.
  m = drag(std::move(m), 30.0f, 30.0f, x_de(1.5f), y_de(64));
  EXPECT_EQ(m.drag.kind, app::appmodel::kDragNone);
  EXPECT_FALSE(m.editor.drag_snapshot);
}

TEST_F(Lienzo, MovingDownStopsAtTheLowestRowShownWhenTheDragBegan) {
  struct Caso {
    const char* nombre;
    float dy;
    std::uint8_t pitch;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Movement is rounded to whole rows: 2.6 rows down is 3, from 64 to 61, and 2.4 rows up is 2, to
  // 66. Larger moves stop at 58 or 66. 1e12 px would be 5e10 rows, so the limit has to apply
  // before the conversion to an integer, and a movement that is not a number leaves the pitch
  // alone.
  for (const Caso& c : {Caso{"2.6 rows down", 2.6f * kRow, 61}, Caso{"2.4 rows up", -2.4f * kRow, 66},
                        Caso{"far down", 1e6f, 58}, Caso{"far up", -1e6f, 66}, Caso{"beyond 32 bits", 1e12f, 58},
                        Caso{"infinitely down", inf, 58}, Caso{"not a number", nan, 64}}) {
    SCOPED_TRACE(c.nombre);
    Model m = press(roll(), x_de(1.5f), y_de(64));
    // Beat 1.2 is at x = 116, well away from the right edge at 156, so this drag moves the note
    // and does not resize it.
    m = drag(std::move(m), 0.0f, c.dy, x_de(1.2f), y_de(64));
    EXPECT_EQ(notas(m)[1].pitch, c.pitch);
    EXPECT_EQ(m.drag.pitch_lo, 58);
    EXPECT_EQ(m.drag.pitch_hi, 66);
    // The closing report carries zeros for its starting point, and the note must stay where the
    // drag left it.
    m = drag(std::move(m), 0.0f, 0.0f, 0.0f, 0.0f, true);
    EXPECT_EQ(notas(m)[1].pitch, c.pitch);
  }
  // Step by step: the rows the note reaches do not widen the range the drag started with.
  Model m = press(roll(), x_de(1.5f), y_de(64));
  // Twelve rows down from 64 would reach 52. The limits are kept in the drag from its start. If
  // they were worked out again from the notes at each report, the range would follow the falling
  // note and it could pass 58.
  for (int i = 0; i < 12; ++i) m = drag(std::move(m), 0.0f, kRow, x_de(1.2f), y_de(64));
  EXPECT_EQ(notas(m)[1].pitch, 58);
  EXPECT_EQ(m.drag.pitch_lo, 58);
}

TEST_F(Lienzo, AutomationPointsArePressedDraggedAndDeleted) {
  Score s = partitura();
  melvo_core::score::AutomationLane vol;
  // Equal values make the line between the points flat, so its height is the same at any beat
  // between 2 and 6.
  vol.points = {{2.0f, 0.75f}, {6.0f, 0.75f}};
  s.tracks[0].volume_automation = vol;
  // The band of the lanes: 6 px below the grid top, 180 − 12 px tall; volume 0.75 is its middle.
  const float y_medio = 28.0f + 6.0f + 0.5f * 168.0f;
  Model m = roll(s);

  // A press on the line between the points inserts one there.
  m = press(std::move(m), x_de(4.0f), y_medio + 3.0f);
  ASSERT_EQ(m.editor.score.tracks[0].volume_automation->points.size(), 3u);
  // The new point goes between the two old ones, since the points stay ordered by beat. The press
  // was 3 px off the line, so a near miss still counts.
  EXPECT_FLOAT_EQ(m.editor.score.tracks[0].volume_automation->points[1].beat, 4.0f);
  EXPECT_EQ(m.editor.undo_stack.size(), 1u);

  // A press on a dot holds it; the next drag moves it (84 px up = +0.75 volume) as one step.
  m = press(std::move(m), x_de(2.0f) + 2.0f, y_medio);
  // Holding a dot changes nothing yet. The press just records which point of which lane is held,
  // so a click without movement adds no undo step.
  ASSERT_TRUE(m.automation_press);
  EXPECT_EQ(m.automation_press->point, 0u);
  EXPECT_EQ(m.automation_press->lane, app::appmodel::kLaneVolume);
  m = drag(std::move(m), 25.0f, -40.0f, x_de(2.0f), y_medio);
  // The first report uses up the held press and turns it into a point drag, which the later
  // reports continue.
  EXPECT_FALSE(m.automation_press);
  EXPECT_EQ(m.drag.kind, app::appmodel::kDragPoint);
  m = drag(std::move(m), 0.0f, -44.0f, x_de(2.0f), y_medio);
  m = drag(std::move(m), 0.0f, 0.0f, 0.0f, 0.0f, true);
  const auto& p = m.editor.score.tracks[0].volume_automation->points[0];
  // 25 px are half a beat, so the point goes from beat 2 to 2.5. The vertical movement adds up to
  // 84 px, half of the 168 px band, which is worth 0.75 and takes the volume from 0.75 to 1.5.
  EXPECT_FLOAT_EQ(p.beat, 2.5f);
  EXPECT_NEAR(p.value, 1.5f, 1e-5f);
  EXPECT_EQ(m.editor.undo_stack.size(), 2u);

  // A right click on a dot deletes it.
  m = enviar(std::move(m), Msg::CanvasRightClick{x_de(4.0f), y_medio, kW, kH});
  EXPECT_EQ(m.editor.score.tracks[0].volume_automation->points.size(), 2u);
  // The three steps are the insertion, the whole drag and the deletion.
  EXPECT_EQ(m.editor.undo_stack.size(), 3u);
}

TEST_F(Lienzo, RightClicksDeleteNotesOrOpenTheSelectionMenu) {
  Model m = roll();
  // A right click on a note deletes it without needing a selection. The note at pitch 64 then
  // becomes index 0, which the selections below refer to.
  m = enviar(std::move(m), Msg::CanvasRightClick{x_de(0.5f), y_de(60), kW, kH});
  ASSERT_EQ(notas(m).size(), 1u);
  EXPECT_EQ(notas(m)[0].pitch, 64);

  // Empty grid without a selection: nothing.
  m.editor.selected.reset();
  m = enviar(std::move(m), Msg::CanvasRightClick{x_de(5.0f), y_de(62), kW, kH});
  EXPECT_FALSE(m.context_menu_at);

  // With a selection: the menu at the window point, past the rail and a docked left panel.
  struct Caso {
    bool fixed, auto_hide;
    float x;
  };
  // The click is given relative to the canvas and the menu in window coordinates. The rail adds 46
  // px, and a fixed panel adds its 260 px unless it hides itself: 300 becomes 346 or 606.
  for (const Caso& c : {Caso{false, false, 300.0f + 46.0f}, Caso{true, false, 300.0f + 46.0f + 260.0f},
                        Caso{true, true, 300.0f + 46.0f}}) {
    m.editor.selected = std::pair<std::size_t, std::size_t>{0, 0};
    m.left_panel.width = 260.0f;
    m.left_panel.fixed = c.fixed;
    m.left_panel.auto_hide = c.auto_hide;
    // A menu of the menu bar is left open here to show that opening the selection menu closes it.
    m.menubar_open = 2;
    m.context_menu_at.reset();
    m = enviar(std::move(m), Msg::CanvasRightClick{300.0f, 150.0f, kW, kH});
    // The vertical offset does not depend on the panel: 150 becomes 218 in the three cases.
    EXPECT_EQ(m.context_menu_at, (std::pair{c.x, 218.0f}));
    EXPECT_FALSE(m.menubar_open);
    EXPECT_EQ(notas(m).size(), 1u);
  }
}

// The selection must name an existing note, not merely be set. A refused request leaves the open
// menu of the menu bar as it was, and an accepted one closes it.
TEST_F(Lienzo, TheSelectionMenuOpensOnlyOverASelectedNote) {
  Model m = roll();
  m.menubar_open = 1;
  m = enviar(std::move(m), Msg::OpenContextMenu{10.0f, 20.0f});
  EXPECT_FALSE(m.context_menu_at);
  EXPECT_EQ(m.menubar_open, 1u);
  m.editor.selected = std::pair<std::size_t, std::size_t>{0, 7};  // names no note
  m = enviar(std::move(m), Msg::OpenContextMenu{10.0f, 20.0f});
  EXPECT_FALSE(m.context_menu_at);
  m.editor.selected = std::pair<std::size_t, std::size_t>{0, 1};
  m = enviar(std::move(m), Msg::OpenContextMenu{10.0f, 20.0f});
  // This message already carries window coordinates, so unlike the canvas right click it is used
  // without an offset.
  EXPECT_EQ(m.context_menu_at, (std::pair{10.0f, 20.0f}));
  EXPECT_FALSE(m.menubar_open);
}

// The unscrolled rows are 58 to 66, so the offset may run from -58, with row 0 at the bottom, to
// 61, with row 127 at the top. Limiting the offset itself, not just the rows drawn, keeps a later
// scroll from having to work off a hidden excess.
TEST_F(Lienzo, PitchScrollKeepsTheRowsInsideMidi) {
  Model m = roll();
  m = enviar(std::move(m), Msg::PitchScroll{0});
  EXPECT_EQ(m.pitch_scroll, 0);
  // The extreme steps arrive when the offset is already at the limit on the same side, so a plain
  // 32-bit sum would overflow.
  const std::int32_t pasos[] = {1000, std::numeric_limits<std::int32_t>::max(), -1000,
                                std::numeric_limits<std::int32_t>::min(), 3};
  for (const std::int32_t rows : pasos) {
    SCOPED_TRACE(rows);
    m = enviar(std::move(m), Msg::PitchScroll{rows});
    const auto r = geo::pitch_range_with_offset(m.editor.score, m.pitch_scroll);
    // The number of rows stays at nine at both ends. The range is shifted, not cut off.
    EXPECT_EQ(r.hi - r.lo, 8);
    EXPECT_GE(m.pitch_scroll, -58);
    EXPECT_LE(m.pitch_scroll, 127 - 66);
  }
  // After the largest step down, 3 rows up count at once from -58 and give -55.
  EXPECT_EQ(m.pitch_scroll, -58 + 3);
  m = enviar(std::move(m), Msg::PitchScroll{1000});
  EXPECT_EQ(geo::pitch_range_with_offset(m.editor.score, m.pitch_scroll).hi, 127);
}

TEST_F(Lienzo, WaveEditorSelectionsFollowTheDrag) {
  // 8 beats over 800 px: 100 px a beat.
  struct Caso {
    const char* nombre;
    std::vector<float> dxs;
    std::optional<std::pair<float, float>> seleccion;
  };
  // The press at 100 px anchors the selection at beat 1. 30 px to the right give 1 to 1.3, and a
  // drag to the left swaps the ends so that the smaller beat comes first. The total movement
  // decides, so 50 - 48 = 2 px is dropped as too short, and 5000 px stop at the last beat.
  const Caso casos[] = {
      {"right", {20.0f, 10.0f}, std::pair{1.0f, 1.3f}},
      {"left", {-30.0f}, std::pair{0.7f, 1.0f}},
      {"0.04 beats", {4.0f}, std::nullopt},
      {"there and back", {50.0f, -48.0f}, std::nullopt},
      {"past the end", {5000.0f}, std::pair{1.0f, 8.0f}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Model m = modelo(partitura());
    m = enviar(std::move(m), Msg::WavePress{100.0f, 800.0f});
    // The press starts an empty selection at its beat, and the closing report is what removes one
    // that stayed too short.
    EXPECT_EQ(m.wave_selection, (std::pair{1.0f, 1.0f}));
    // The wave editor reports just its width, so the stored height is 0.
    EXPECT_EQ(m.canvas_size, (std::pair{800.0f, 0.0f}));
    for (const float dx : c.dxs) m = enviar(std::move(m), Msg::WaveDrag{dx, 100.0f, false});
    m = enviar(std::move(m), Msg::WaveDrag{0.0f, 100.0f, true});
    ASSERT_EQ(m.wave_selection.has_value(), c.seleccion.has_value());
    if (c.seleccion) {
      EXPECT_NEAR(m.wave_selection->first, c.seleccion->first, 1e-5f);
      EXPECT_NEAR(m.wave_selection->second, c.seleccion->second, 1e-5f);
    }
    // The next drag sums its own movement from zero.
    m = enviar(std::move(m), Msg::WaveDrag{10.0f, 300.0f, false});
    // Here 10 px from 300 px must give 3 to 3.1. If the 30 px of the "right" case were still
    // counted, the selection would end at 3.4.
    EXPECT_NEAR(m.wave_selection->first, 3.0f, 1e-5f);
    EXPECT_NEAR(m.wave_selection->second, 3.1f, 1e-5f);
  }
}

// ---- the section ribbon ---------------------------------------------------------------------------

// 32 beats over a 320 px ribbon (10 px a beat), sections at 0, 8 and 16.
Score con_secciones() {
  // The last note ends at beat 32, which sets the number of beats the ribbon shows.
  Score s = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90), ScoreNote::make(62, 31.0f, 1.0f, 90)});
  s.sections = {{"intro", 0.0f}, {"verso", 8.0f}, {"coro", 16.0f}};
  return s;
}

// Adds the ribbon gestures to the canvas base. The ribbon messages carry a width of their own, so
// the ribbon needs no press on the canvas first.
class Cinta : public Lienzo {
 protected:
  // Plays a full gesture: the press, one report for each movement and a closing report without
  // movement. The press must come first, since reports without one are ignored.
  Model arrastrar(Model m, float x, std::vector<float> dxs) {
    m = enviar(std::move(m), Msg::RibbonPress{x, 320.0f});
    for (const float dx : dxs) m = enviar(std::move(m), Msg::RibbonDrag{dx, false});
    return enviar(std::move(m), Msg::RibbonDrag{0.0f, true});
  }
  std::vector<float> inicios(const Model& m) {
    std::vector<float> v;
    for (const auto& s : m.editor.score.sections) v.push_back(s.start_beat);
    return v;
  }
};

TEST_F(Cinta, APressFindsTheBoundaryAndTheSectionUnderIt) {
  struct Caso {
    float x;
    bool grabbed;
    std::size_t boundary, section;
  };
  // A boundary can be grabbed from either side: 5 px left of 80 and 7 px right of 160 work, 9 px
  // left of 80 does not. The section follows the pointer and not the boundary, so 75 px holds
  // boundary 1 while lying in section 0. The start at beat 0 cannot be grabbed.
  for (const Caso& c : {Caso{80.0f, true, 1, 1}, Caso{75.0f, true, 1, 0}, Caso{71.0f, false, 0, 0},
                        Caso{167.0f, true, 2, 2}, Caso{0.0f, false, 0, 0}, Caso{250.0f, false, 0, 2}}) {
    SCOPED_TRACE(c.x);
    Model m = enviar(modelo(con_secciones()), Msg::RibbonPress{c.x, 320.0f});
    ASSERT_TRUE(m.ribbon_press);
    EXPECT_EQ(m.ribbon_press->grabbed, c.grabbed);
    // The boundary index has a meaning only when one was grabbed.
    if (c.grabbed) {
      EXPECT_EQ(m.ribbon_press->boundary, c.boundary);
    }
    EXPECT_EQ(m.ribbon_press->section, c.section);
    EXPECT_FLOAT_EQ(m.ribbon_press->beats, 32.0f);
    EXPECT_FALSE(m.ribbon_press->moved);
  }
}

TEST_F(Cinta, AClickOpensTheSectionDialogADragNever) {
  // Small movements are added up, so a hand that trembles by 4 px in total still clicks. 120 px is
  // beat 12, inside the section that starts at 8.
  Model m = arrastrar(modelo(con_secciones()), 120.0f, {2.0f, 2.0f});  // 4 px: still a click
  EXPECT_FALSE(m.ribbon_press);
  ASSERT_TRUE(m.section_form);
  EXPECT_EQ(m.section_form->index, 1u);
  EXPECT_EQ(m.section_form->name.text(), "verso");
  EXPECT_EQ(inicios(m), (std::vector<float>{0.0f, 8.0f, 16.0f}));

  // Once the total has reached 6 px the gesture counts as a drag for good, even though it ends at
  // zero. Looking at the final position alone would open the dialog here.
  m = arrastrar(modelo(con_secciones()), 120.0f, {3.0f, 3.0f, -6.0f});  // moved, back where it began
  EXPECT_FALSE(m.section_form);
  EXPECT_EQ(m.status, "límite de sección movido");
  EXPECT_TRUE(m.editor.undo_stack.empty()) << "no boundary was held";
}

TEST_F(Cinta, AGrabbedBoundaryStaysBetweenItsNeighbours) {
  struct Caso {
    const char* nombre;
    float x;
    std::vector<float> dxs;
    std::vector<float> inicios;
  };
  // A boundary keeps at least one beat from its neighbours: between 0 and 16 it can reach 1 to 15.
  // The last one has no neighbour to the right and may go to beat 32, the end of the ribbon. The
  // press at 2 px grabs nothing, since the first section stays at 0.
  const Caso casos[] = {
      {"three beats right", 80.0f, {10.0f, 20.0f}, {0.0f, 11.0f, 16.0f}},
      {"up to the next minus one", 80.0f, {500.0f}, {0.0f, 15.0f, 16.0f}},
      {"down to the previous plus one", 80.0f, {-500.0f}, {0.0f, 1.0f, 16.0f}},
      {"the last up to the beats shown", 160.0f, {5000.0f}, {0.0f, 8.0f, 32.0f}},
      {"the first never moves", 2.0f, {300.0f}, {0.0f, 8.0f, 16.0f}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Model m = arrastrar(modelo(con_secciones()), c.x, c.dxs);
    EXPECT_EQ(inicios(m), c.inicios);
    EXPECT_EQ(m.status, "límite de sección movido");
    EXPECT_FALSE(m.section_form);
    EXPECT_FALSE(m.editor.drag_snapshot);
  }
}

TEST_F(Cinta, ABoundaryDragIsOneUndoStepAndReachesTheFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("melvo-cinta-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Model m = modelo(con_secciones());
  // With a path set, finishing the drag also writes the score, which the test then reads back from
  // disk.
  m.editor.path = dir / "cancion.json";
  // Four reports of 10 px are 4 beats, from 8 to 12. They share one undo step, as the single undo
  // and redo below confirm.
  m = arrastrar(std::move(m), 80.0f, {10.0f, 10.0f, 10.0f, 10.0f});
  EXPECT_EQ(inicios(m), (std::vector<float>{0.0f, 12.0f, 16.0f}));
  EXPECT_EQ(m.editor.undo_stack.size(), 1u);
  auto leido = melvo_app::io::load_score(*m.editor.path);
  ASSERT_TRUE(leido);
  EXPECT_FLOAT_EQ(leido->sections[1].start_beat, 12.0f);
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_EQ(inicios(m), (std::vector<float>{0.0f, 8.0f, 16.0f}));
  m = enviar(std::move(m), Msg::Redo{});
  EXPECT_EQ(inicios(m), (std::vector<float>{0.0f, 12.0f, 16.0f}));
  std::filesystem::remove_all(dir);
}

// The recording holds a snapshot open from its start. The end of a ribbon drag must not close it,
// or the take would be split in two steps. Stopping the recording closes it, and the moved
// boundary, 8 + 3 = 11, is kept in that step.
TEST_F(Cinta, DuringAKeyboardRecordingTheDragJoinsTheTakesStep) {
  Model m = modelo(con_secciones());
  m = enviar(std::move(m), Msg::ToggleKeyRecording{});
  ASSERT_TRUE(m.key_rec);
  m = arrastrar(std::move(m), 80.0f, {30.0f});
  EXPECT_TRUE(m.editor.drag_snapshot) << "the recording's step stays open";
  m = enviar(std::move(m), Msg::ToggleKeyRecording{});
  EXPECT_FALSE(m.editor.drag_snapshot);
  EXPECT_EQ(m.editor.undo_stack.size(), 1u);
  EXPECT_EQ(inicios(m), (std::vector<float>{0.0f, 11.0f, 16.0f}));
}

// Without a press there is no boundary or width to measure against, so both reports are ignored.
// The closing one must not open the section dialog or report a move.
TEST_F(Cinta, DragReportsWithoutAPressChangeNothing) {
  Model m = modelo(con_secciones());
  m = enviar(std::move(m), Msg::RibbonDrag{50.0f, false});
  m = enviar(std::move(m), Msg::RibbonDrag{0.0f, true});
  EXPECT_EQ(inicios(m), (std::vector<float>{0.0f, 8.0f, 16.0f}));
  EXPECT_FALSE(m.section_form);
  EXPECT_TRUE(m.status.empty());
}

}  // namespace
