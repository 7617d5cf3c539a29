/*
 * Draws the song at a glance: a lane per track with its notes or its waveform, a ribbon of
 * sections above and a button for a new track below. `body_lanes` first copies what it needs from
 * the model into a `Snapshot`, and the rows are built from that. The lanes' paint callbacks share
 * ownership of it, so they can run later without touching the model. Strips and ribbon take the
 * length in beats from the same snapshot. Clicks and drags leave as `Msg` values.
 */
#include "melvo_app_vistral/overview_view.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include <base/num.hpp>
#include <dolna_localize/localize.hpp>
#include <vistral_icons/icon.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_widget_button/button.hpp>
#include <vistral_widget_empty/empty.hpp>

#include "melvo_app_vistral/update.hpp"
#include "overview_view_estilo.hpp"
#include "score_sin_pistas.hpp"

namespace melvo_app_vistral::overview {

namespace ms = melvo_core::score;
namespace cmd = melvo_editor_core::cmd;
using msg::Msg;
using vistral_raster::Scene;
using namespace estilo;

// Never under 8 beats, so an empty or short song still has a usable scale: 3 beats are shown as 8,
// and 40 stay 40.
float beats_shown(const ms::Score& score) { return std::fmax(score.duration_beats(), 8.0f); }

// Paints from back to front: bar lines, then waveform or notes, then the playhead. With notes,
// `lo` and `hi` must enclose the pitch of each one, as `lane_strip` ensures, because rows are
// counted down from `hi`.
void paint_strip(Scene& scene, vistral_layout::Rect rect, bool waveform, std::span<const ms::ScoreNote> notes,
                 std::uint8_t lo, std::uint8_t hi, std::span<const float> peaks, float beats, bool playhead,
                 float playhead_beat, const paint::Rgb& colour) {
  const float x0 = rect.x;
  const float y0 = rect.y;
  const float w = rect.width;
  const float h = rect.height;
  // Written as a negation so that a NaN size returns as well.
  if (!(w > 1.0f) || !(h > 1.0f)) return;
  // Pixels per beat: 400 px for 8 beats gives 50. The inner floor keeps the division away from
  // zero.
  const float bw = std::fmax(w / std::fmax(beats, 1.0f), 0.01f);

  paint::bar_lines(scene, x0, y0, w, h, beats, bw, paint::rgba(110, 112, 130, 90));

  if (waveform) {
    const float yc = y0 + h / 2.0f;
    paint::stroke_line(scene, x0, yc, x0 + w, yc, 0.6, paint::rgba(110, 112, 130, 120));
    if (!peaks.empty()) {
      const std::uint64_t count = peaks.size();
      // One value per pixel column and one more for the right edge: a width of 100.4 gives 101
      // columns and 102 values.
      const std::uint64_t columns = base::sat_cast<std::uint64_t>(std::ceil(w));
      // Leaves 2 px free above and below a peak of 1.
      const float amp = std::fmax(h / 2.0f - 2.0f, 1.0f);
      std::vector<float> amplitude(static_cast<std::size_t>(columns) + 1);
      for (std::size_t k = 0; k < amplitude.size(); ++k) {
        // Picks one peak per column without averaging. With 1600 peaks over 800 columns, column 10
        // reads peak 20; the extra column 800 would read 1600 and is held to the last one, 1599.
        const std::uint64_t index = std::min<std::uint64_t>(k * count / std::max<std::uint64_t>(columns, 1), count - 1);
        amplitude[k] = peaks[index] * amp;
      }
      paint::fill_wave(scene, x0, yc, amplitude, paint::rgba(colour, 150));
    }
  } else if (hi >= lo && !notes.empty()) {
    // The 8 px are a margin of 4 above and 4 below; the upper one is the 4 added to each top
    // further down.
    const float inner = std::fmax(h - 8.0f, 2.0f);
    // Number of pitch rows, at least 2 so that a single pitch does not claim the full height.
    // Pitches 60 to 72 give 13 rows; in a strip 60 px high `inner` is 52 and a row is 4 px.
    const float d = static_cast<float>(std::max(hi - lo, 1) + 1);
    const float nh = std::fmin(std::fmax(inner / d, 1.5f), 10.0f);
    const vistral_raster::Color fill = paint::rgba(colour, 240);
    // A note's top depends on its pitch alone: worked out once per row, not once per note.
    std::array<float, 256> tops;
    // The table has an entry for every value of an 8-bit index, so the lookup below cannot leave
    // it.
    for (std::size_t row = 0; row < tops.size(); ++row) {
      tops[row] = static_cast<float>(row) / d * inner + y0 + 4.0f;
    }
    for (const ms::ScoreNote& note : notes) {
      const float left = note.start * bw + x0;
      // Row 0 is the highest pitch. With `hi` 72, pitch 60 is row 12, and in the 60 px strip its
      // top is 12 / 13 × 52 + 4 = 52 px down.
      const float top = tops[static_cast<std::uint8_t>(hi - note.pitch)];
      const float span = note.duration * bw;
      // fmax without the library call, a NaN length included: this loop runs over every note.
      paint::fill_rect(scene, left, top, left + (span > 1.5f ? span : 1.5f), top + nh, fill);
    }
  }

  if (playhead) {
    const float x = playhead_beat * bw + x0;
    // A playhead outside the strip is left out, not held at the edge, where it would show a false
    // position.
    if (x0 <= x && x <= x0 + w) paint::stroke_line(scene, x, y0, x, y0 + h, 1.6, paint::rgba(255, 240, 120, 230));
  }
}

// A section runs to the start of the next one and the last to the right edge, so the list has to
// be in order of start beat. With 16 beats over 320 px, sections starting at 0 and 4 cover 0 to 80
// and 80 to 320.
void paint_section_ribbon(Scene& scene, vistral_text::Typesetter& typesetter, vistral_layout::Rect rect,
                          const Sections& sections, float beats) {
  // `beats` is a divisor below; the negated test turns away zero, negative values and NaN.
  if (!(beats > 0.0f) || sections.empty()) return;
  const float x0 = rect.x;
  const float y0 = rect.y;
  const float w = rect.width;
  const float h = rect.height;
  static const vistral_raster::Color kEven = paint::rgba(74, 56, 104, 170);
  static const vistral_raster::Color kOdd = paint::rgba(56, 62, 96, 170);
  static const vistral_raster::Color kLine = paint::rgba(186, 150, 246, 170);
  static const vistral_raster::Color kName = paint::rgba(224, 214, 248, 245);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const float xs = std::fmax(sections[k].second / beats * w + x0, x0);
    const float xe = k + 1 < sections.size() ? std::fmin(sections[k + 1].second / beats * w + x0, x0 + w) : x0 + w;
    paint::fill_rect(scene, xs, y0, xe, y0 + h, k % 2 == 0 ? kEven : kOdd);
    paint::stroke_line(scene, xs, y0, xs, y0 + h, 1.0, kLine);
    // The name begins 5 px in and gets the section's width less 8, which leaves 3 px on the right.
    // For a narrow section the width stops at zero instead of going negative.
    paint::text_block(scene, typesetter, sections[k].first, xs + 5.0f, y0 + 3.0f, 10.0f,
                      std::fmax(xe - xs - 8.0f, 0.0f), kName);
  }
}

View mini(std::string label, float width, bool active, const vistral_theme::Theme& theme, Msg message) {
  return switch_cell(std::move(label), width, 26.0f, active, theme, std::move(message));
}

// Copies the whole score and the peaks, so the cost grows with the song. The score is set first
// because `beats` is worked out from the copy.
Snapshot snapshot(const appmodel::Model& state) {
  Snapshot snap;
  snap.score = std::make_shared<const ms::Score>(state.editor.score);
  snap.peaks = std::make_shared<const std::map<std::size_t, std::vector<float>>>(state.onda_peaks);
  snap.beats = beats_shown(*snap.score);
  snap.playhead = update::playhead_beat(state);
  return snap;
}

// `track` must be an index into the snapshot; `at` throws on any other, before the callback below
// uses the unchecked operator. The pitch range is found here once, not at each paint.
View lane_strip(const std::shared_ptr<const Snapshot>& snap, std::size_t track, const vistral_theme::Theme& theme) {
  const ms::Track& t = snap->score->tracks.at(track);
  // Starting values the wrong way round: without notes `hi` stays below `lo`, which `paint_strip`
  // takes as nothing to draw.
  std::uint8_t lo = 127;
  std::uint8_t hi = 0;
  for (const ms::ScoreNote& note : t.notes) {
    lo = std::min(lo, note.pitch);
    hi = std::max(hi, note.pitch);
  }
  const bool waveform = t.view == ms::TrackView::Onda;
  return View::make()
      .style(canvas(px(0.0F), pct(1.0F)))
      .background(theme.colors[2])
      .on_click(Msg{Msg::OpenTrack{track}})
      .paint_with([snap, track, lo, hi, waveform](Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect r) {
        // The callback holds the shared pointer and an index, so the notes and peaks it reads live
        // as long as it does.
        const ms::Track& tr = snap->score->tracks[track];
        std::span<const float> peaks;
        // A track without computed peaks keeps an empty span, and in the waveform view
        // `paint_strip` then draws its centre line without a wave.
        if (const auto it = snap->peaks->find(track); it != snap->peaks->end()) peaks = it->second;
        paint_strip(scene, r, waveform, tr.notes, lo, hi, peaks, snap->beats, snap->playhead.has_value(),
                    snap->playhead.value_or(0.0f), paint::track_colour(track));
      });
}

View section_ribbon_row(const std::shared_ptr<const Snapshot>& snap, const vistral_theme::Theme& theme) {
  // The names and start beats are copied into a list of their own, so this paint callback does not
  // need to hold the snapshot.
  auto sections = std::make_shared<Sections>();
  sections->reserve(snap->score->sections.size());
  for (const ms::SectionMarker& m : snap->score->sections) sections->emplace_back(m.name, m.start_beat);
  const float beats = snap->beats;

  View label = View::make()
                   .style(pad(fixed(sized(px(196.0F), pct(1.0F))), 8.0F, 0.0F, 3.0F, 0.0F))
                   .text_aligned("secciones", 10.0F, theme.colors[10], vistral_text::TextAlign::Start);
  View ribbon =
      View::make()
          .style(canvas(px(0.0F), pct(1.0F)))
          .background(theme.colors[2])
          .on_click_at([](float x, float, float w, float) -> std::optional<Msg> { return Msg{Msg::RibbonPress{x, w}}; })
          .draggable_at([](std::uint8_t phase, float dx, float, float, float) -> std::optional<Msg> {
            // Passes on the horizontal distance alone, with a flag that is true for phase 1. The
            // press above sends the ribbon's width with the position, so the receiver can turn
            // pixels into beats.
            return Msg{Msg::RibbonDrag{dx, phase == 1}};
          })
          .paint_with([sections = std::shared_ptr<const Sections>(sections), beats](
                          Scene& scene, vistral_text::Typesetter& ts, vistral_layout::Rect r) {
            paint_section_ribbon(scene, ts, r, *sections, beats);
          });
  return View::make().style(fixed(sized(pct(1.0F), px(18.0F)))).children(std::move(label), std::move(ribbon));
}

namespace {

// `i` serves both as the index in the snapshot and as the track number in the messages. That holds
// because a shortened snapshot keeps the first tracks of the song in their order.
View lane(const std::shared_ptr<const Snapshot>& snap, std::size_t i, std::size_t active,
          const vistral_theme::Theme& theme) {
  const ms::Track& track = snap->score->tracks[i];
  const paint::Rgb c = paint::track_colour(i);
  const auto& colours = theme.colors;

  // The active track is marked with a triangle, the others are indented with spaces.
  const std::string label = (i == active ? std::string("\u25B6 ") : std::string("  ")) + track.name;
  // The cell spans the controls column: a zero width would collapse the button in a column.
  View name_cell =
      View::make()
          .style(grows(sized(pct(1.0F), px(26.0F))))
          .children(vistral_widget_button::button_styled<Msg>(
              label, vistral_widget_button::button_view_style(), vistral_text::TextAlign::Center,
              vistral_widget_button::ButtonPalette{colours[5], colours[6], paint::rgba(c, 255), 5.0},
              Msg{Msg::OpenTrack{i}}));

  // The view switch sends the state it wants, the opposite of the one shown, while M and S send
  // toggle commands.
  const bool onda = track.view == ms::TrackView::Onda;
  View switches = View::make()
                      .style(centred_y(gap(sized(pct(1.0F), px(28.0F)), 4.0F)))
                      .children(mini("M", 30.0F, track.mute, theme, Msg{Msg::Edit{cmd::ToggleTrackMute{i}}}),
                                mini("S", 30.0F, track.solo, theme, Msg{Msg::Edit{cmd::ToggleTrackSolo{i}}}),
                                mini(onda ? "onda" : "midi", 58.0F, onda, theme, Msg{Msg::SetTrackView{i, !onda}}));

  View controls = View::make()
                      .style(gap(column(fixed(sized(px(196.0F), pct(1.0F)))), 4.0F))
                      .children(std::move(name_cell), std::move(switches));

  // The zero basis keeps a lane's content from deciding its height. The 56 px minimum set below
  // must stay equal to `kOverviewLaneMinHeight`, or the spacer would no longer match the lanes it
  // stands for.
  Style style = pad(gap(grows(sized(pct(1.0F), pct(0.0F))), 6.0F), 6.0F, 6.0F, 5.0F, 5.0F);
  style.min_size.height = px(56.0F);
  style.flex_basis = px(0.0F);
  style.align_items = AlignItems::Stretch;
  // The animation key is the base plus the lane's position, so no two lanes share one; it follows
  // the position and not the track itself.
  return View::make()
      .style(style)
      .background(i == active ? colours[7] : colours[1])
      .animated_enter(kLaneAnimKey + i, std::chrono::milliseconds(160))
      .children(std::move(controls), lane_strip(snap, i, theme));
}

// Takes the place of the lanes when there are no rows, with the same minimum height as one lane.
View empty_state(const vistral_theme::Theme& theme) {
  const auto& c = theme.colors;
  Style style = grows(sized(pct(1.0F), pct(0.0F)));
  style.min_size.height = px(56.0F);
  style.align_items = AlignItems::Center;
  style.justify_content = vistral_layout::flex::JustifyContent::Center;
  return View::make().style(style).children(vistral_widget_empty::empty_view<Msg>(
      vistral_icons::Icon::Music, dolna_localize::t("melvo-no-tracks"), dolna_localize::t("melvo-add-first-track"),
      vistral_widget_empty::EmptyPalette{with_alpha(c[10], 96.0F / 255.0F), c[10],
                                         with_alpha(c[10], 140.0F / 255.0F)}));
}

// The 38 px are the 30 of the button cell and 4 of padding above and below.
View new_track_row(const vistral_theme::Theme& theme) {
  const auto& c = theme.colors;
  View cell = View::make()
                  .style(fixed(sized(px(180.0F), px(30.0F))))
                  .children(vistral_widget_button::button_styled<Msg>(
                      dolna_localize::t("melvo-new-track"), vistral_widget_button::button_view_style(),
                      vistral_text::TextAlign::Center, vistral_widget_button::ButtonPalette{c[5], c[6], c[9], 5.0},
                      Msg{Msg::Edit{cmd::NewTrack{}}}));
  return View::make()
      .style(centred_y(pad(fixed(sized(pct(1.0F), px(38.0F))), 6.0F, 6.0F, 4.0F, 4.0F)))
      .children(std::move(cell));
}

// Lanes are at least 56 px high with 6 px between them, and no window surface is taller than
// 16 384 px: past this many lanes they overflow every possible column, each one stays at its
// minimum height, and the first lane not built starts below y = 18 600, where nothing can be
// seen or pressed. The lanes after it are stood for by one fixed spacer as tall as they are together
// (with the gaps between them), so every built lane, and the new-track row after the spacer, is
// laid out, painted and hit exactly where it would be with every lane built.
constexpr std::size_t kOverviewLanesBuilt = 300;
// Repeats the minimum height set in `lane`; change both together.
constexpr float kOverviewLaneMinHeight = 56.0f;
// Repeats the gap given to the column in `body_lanes`; change both together.
constexpr float kOverviewRowGap = 6.0f;

// A snapshot whose score copy holds only the tracks that get a lane; the beats shown still come
// from the whole song.
Snapshot snapshot_of_lanes(const appmodel::Model& state, std::size_t lanes) {
  const ms::Score& whole = state.editor.score;
  // With a lane for every track there is nothing to leave out, and the plain snapshot does.
  if (lanes >= whole.tracks.size()) return snapshot(state);
  auto part = score_sin_pistas(whole);
  // Taken from the front, so that a track has the same index here as in the song.
  part->tracks.assign(whole.tracks.begin(), whole.tracks.begin() + static_cast<std::ptrdiff_t>(lanes));
  Snapshot snap;
  // Measured on the whole song because a track without a lane may be the longest; otherwise the
  // scale of the visible strips would depend on how many lanes are built.
  snap.beats = beats_shown(whole);
  snap.score = std::move(part);
  auto peaks = std::make_shared<std::map<std::size_t, std::vector<float>>>();
  // The peaks are keyed by track index, so the same limit applies to them.
  for (const auto& [track, values] : state.onda_peaks)
    if (track < lanes) peaks->emplace(track, values);
  snap.peaks = std::move(peaks);
  snap.playhead = update::playhead_beat(state);
  return snap;
}

// Needs at least one lane, since `lanes - 1` is unsigned and would wrap at zero. Three lanes give
// 3 × 56 + 2 × 6 = 180 px.
View lanes_spacer(std::size_t lanes) {
  const float h =
      static_cast<float>(lanes) * kOverviewLaneMinHeight + static_cast<float>(lanes - 1) * kOverviewRowGap;
  return View::make().style(fixed(sized(pct(1.0F), px(h))));
}

}  // namespace

View body(const appmodel::Model& state, const vistral_theme::Theme& theme) {
  return body_lanes(state, theme, kOverviewLanesBuilt);
}

// `lanes_built` limits how many lanes become real views; `body` passes the usual limit.
View body_lanes(const appmodel::Model& state, const vistral_theme::Theme& theme, std::size_t lanes_built) {
  const std::size_t tracks = state.editor.score.tracks.size();
  const std::size_t built = std::min(tracks, lanes_built);
  // One snapshot for the ribbon and the lanes, so the score is copied once per build and not once
  // per row.
  const auto snap = std::make_shared<const Snapshot>(snapshot_of_lanes(state, built));
  const ms::Score& score = *snap->score;
  std::vector<View> rows;
  // Room for the lanes and for the other kinds of row: ribbon, spacer, empty message and new-track
  // button.
  rows.reserve(built + 4);
  if (!score.sections.empty()) rows.push_back(section_ribbon_row(snap, theme));
  for (std::size_t i = 0; i < built; ++i) {
    rows.push_back(lane(snap, i, state.editor.active_track, theme));
  }
  // The spacer is a single row, so the column adds the gaps around it and it contains those
  // inside. With 302 tracks and 300 built it is 2 × 56 + 6 = 118 px.
  if (tracks > built) rows.push_back(lanes_spacer(tracks - built));
  // This test has to come before the new-track row is added, after which `rows` is never empty.
  if (rows.empty()) rows.push_back(empty_state(theme));
  rows.push_back(new_track_row(theme));
  return View::make()
      .style(gap(pad(column(grows(sized(pct(1.0F), pct(1.0F)))), 8.0F, 8.0F, 8.0F, 8.0F), 6.0F))
      .background(theme.colors[0])
      .children(std::move(rows));
}

}  // namespace melvo_app_vistral::overview
