/*
 * Builds the panel for editing the active track's waveform: a row of operation buttons, a line
 * with the track name and selection, and a canvas with the wave. The selection, in beats, decides
 * the range carried by the range buttons' messages; without a usable one they cover the whole
 * track. Nothing here changes the model: presses, drags and buttons only produce messages. The
 * canvas closure captures the peaks and lengths it needs when the view is built, so the view must
 * be rebuilt before a model change shows.
 */
#include "melvo_app_vistral/waveedit.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <base/fmt.hpp>
#include <base/num.hpp>
#include <dolna_localize/localize.hpp>
#include <vistral_raster/scene.hpp>

#include "melvo_app_vistral/overview_view.hpp"
#include "melvo_app_vistral/update.hpp"
#include "overview_view_estilo.hpp"

namespace melvo_app_vistral::waveedit {

namespace ms = melvo_core::score;
namespace cmd = melvo_editor_core::cmd;
using msg::Msg;
using namespace estilo;

// Takes the longer of the track's own duration and its audio clip's end, in beats. The result is
// at least 0.01, even for an index past the tracks, so callers can divide by it.
float track_length(const ms::Score& score, std::size_t track) {
  if (track >= score.tracks.size()) return 0.01f;
  const ms::Track& t = score.tracks[track];
  float length = t.duration();
  if (t.audio) {
    // The clip's end exactly as the song's length counts it: a score holding only the clip
    // (its samples are shared, not copied).
    ms::Score clip_only;
    // The clip is measured at the song's tempo, so its end in beats agrees with the rest of the
    // score.
    clip_only.tempo_bpm = score.tempo_bpm;
    ms::Track holder;
    holder.audio = t.audio;
    clip_only.tracks.push_back(std::move(holder));
    length = std::fmax(length, clip_only.duration_beats());
  }
  return length > 0.01f ? length : 0.01f;
}

// A click without a real drag leaves two nearly equal ends; (2.0, 2.0005) is treated as no
// selection. The distance is absolute, so the ends may come in either order. An empty optional is
// rejected before it is dereferenced.
bool selection_counts(const Selection& selection) {
  return selection && std::fabs(selection->second - selection->first) > 0.001f;
}

std::pair<float, float> operation_range(const Selection& selection, float length) {
  return selection_counts(selection) ? *selection : std::pair{0.0f, length};
}

// Shares selection_counts with operation_range, so the label says whole track exactly when the
// operations cover it. A selection from 1 to 2.5 reads "sel [1.00, 2.50) beats".
std::string selection_label(const Selection& selection) {
  if (!selection_counts(selection)) return dolna_localize::t("melvo-no-selection-whole-track");
  return "sel [" + base::fmt_fixed(selection->first, 2) + ", " + base::fmt_fixed(selection->second, 2) + ") beats";
}

std::string header_text(std::string_view track_name, const Selection& selection) {
  std::string out = "onda \u00B7 ";
  out += track_name;
  out += "  \u2014  ";
  out += selection_label(selection);
  return out;
}

View wbtn(std::string label, const vistral_theme::Theme& theme, Msg message) {
  return switch_cell(std::move(label), 104.0f, 26.0f, false, theme, std::move(message));
}

// Draws back to front: selection, bar lines, centre line, wave, then the playhead, so later layers
// stay visible over earlier ones.
void paint_wave(vistral_raster::Scene& scene, vistral_layout::Rect rect, std::span<const float> peaks, float beats,
                float track_length, const Selection& selection, bool playhead, float playhead_beat,
                const paint::Rgb& colour) {
  const float x0 = rect.x;
  const float y0 = rect.y;
  const float w = rect.width;
  const float h = rect.height;
  // The negated comparisons also turn away NaN sizes, which a plain "w <= 1" would let through.
  if (!(w > 1.0f) || !(h > 1.0f)) return;
  // Pixels per beat: 800 pixels showing 16 beats give 50. The lower bounds keep the division by bw
  // further down away from zero.
  const float bw = std::fmax(w / std::fmax(beats, 1.0f), 0.001f);

  if (selection_counts(selection)) {
    const float xs = x0 + selection->first * bw;
    const float xe = x0 + selection->second * bw;
    paint::fill_rect(scene, xs, y0, xe, y0 + h, paint::rgba(255, 240, 120, 36));
    const vistral_raster::Color edge = paint::rgba(255, 230, 90, 200);
    paint::stroke_line(scene, xs, y0, xs, y0 + h, 1.0, edge);
    paint::stroke_line(scene, xe, y0, xe, y0 + h, 1.0, edge);
  }

  paint::bar_lines(scene, x0, y0, w, h, beats, bw, paint::rgba(110, 112, 130, 90));

  const float yc = y0 + h / 2.0f;
  paint::stroke_line(scene, x0, yc, x0 + w, yc, 0.7, paint::rgba(110, 112, 130, 130));

  if (!peaks.empty() && track_length > 0.0f) {
    // The wave ends where the track ends: 8 beats at 50 pixels give 400 columns, even if the
    // canvas is 800 wide. A longer track is cut at the canvas width.
    const std::uint64_t columns = base::sat_cast<std::uint64_t>(std::ceil(std::fmin(track_length * bw, w)));
    if (columns > 0) {
      // Leaves 8 pixels free above and below a full-scale peak, so a height of 100 gives 42; very
      // low canvases still get 2.
      const float amp = std::fmax(h / 2.0f - 8.0f, 2.0f);
      const std::size_t count = peaks.size();
      // One value more than the columns, so both the left and the right edge of the wave have a
      // height.
      std::vector<float> amplitude(static_cast<std::size_t>(columns) + 1);
      for (std::size_t k = 0; k < amplitude.size(); ++k) {
        // The fraction of the track's length at pixel k, scaled to the peaks.
        const float fraction = std::fmin(static_cast<float>(k) / bw / track_length, 1.0f);
        // At the right edge the fraction reaches 1 and the floor gives count, one past the end,
        // hence the limit of count - 1. That cannot wrap, because empty peaks were excluded above.
        const auto index =
            std::min(base::sat_cast<std::size_t>(std::floor(fraction * static_cast<float>(count))), count - 1);
        amplitude[k] = peaks[index] * amp;
      }
      paint::fill_wave(scene, x0, yc, amplitude, paint::rgba(colour, 175));
    }
  }

  if (playhead) {
    const float x = playhead_beat * bw + x0;
    // Beyond the beats shown, the playhead is left out instead of being held at the edge.
    if (x0 <= x && x <= x0 + w) paint::stroke_line(scene, x, y0, x, y0 + h, 1.6, paint::rgba(255, 240, 120, 230));
  }
}

View wave_canvas(const appmodel::Model& state, const vistral_theme::Theme& theme) {
  const ms::Score& score = state.editor.score;
  const std::size_t f = state.editor.active_track;
  std::vector<float> peaks;
  // A track without stored peaks leaves the vector empty, and paint_wave then draws the grid
  // without a wave.
  if (const auto it = state.onda_peaks.find(f); it != state.onda_peaks.end()) peaks = it->second;
  const std::optional<float> playhead = update::playhead_beat(state);
  return View::make()
      .style(canvas(pct(1.0F), pct(1.0F)))
      .background(theme.colors[1])
      .on_click_at([](float x, float, float w, float) -> std::optional<Msg> { return Msg{Msg::WavePress{x, w}}; })
      .draggable_at([](std::uint8_t phase, float dx, float, float x0, float) -> std::optional<Msg> {
        // Unlike WavePress, this message holds no canvas width; its last field is true just for
        // phase 1.
        return Msg{Msg::WaveDrag{dx, x0, phase == 1}};
      })
      .paint_with([peaks = std::move(peaks), beats = overview::beats_shown(score), length = track_length(score, f),
                   selection = state.wave_selection, playhead, colour = paint::track_colour(f)](
                      vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect r) {
        paint_wave(scene, r, peaks, beats, length, selection, playhead.has_value(), playhead.value_or(0.0f), colour);
      });
}

View body(const appmodel::Model& state, const vistral_theme::Theme& theme) {
  const ms::Score& score = state.editor.score;
  const std::size_t f = state.editor.active_track;
  const std::string_view name = f < score.tracks.size() ? std::string_view(score.tracks[f].name) : "";
  // The range is fixed when the view is built and goes into each operation's message, so a button
  // applies to the selection shown in the header beside it.
  const auto [from, to] = operation_range(state.wave_selection, track_length(score, f));
  const auto op = [f](ms::WaveOp o) { return Msg{Msg::Edit{cmd::AddWaveOp{f, o}}}; };

  // The two gain buttons differ only in their factor, 0.5 against 1.6. ClearWave names just the
  // track, so the selection does not narrow it.
  View ops = View::make()
                 .style(centred_y(gap(pad(sized(pct(1.0F), px(34.0F)), 8.0F, 8.0F, 0.0F, 0.0F), 6.0F)))
                 .background(theme.colors[2])
                 .children(wbtn("Silenciar", theme, op(ms::Silence{from, to})),
                           wbtn("Atenuar", theme, op(ms::Gain{from, to, 0.5f})),
                           wbtn("Amplificar", theme, op(ms::Gain{from, to, 1.6f})),
                           wbtn("Fade in", theme, op(ms::FadeIn{from, to})),
                           wbtn("Fade out", theme, op(ms::FadeOut{from, to})),
                           wbtn("Limpiar onda", theme, Msg{Msg::Edit{cmd::ClearWave{f}}}));

  View header = View::make()
                    .style(centred_y(pad(sized(pct(1.0F), px(20.0F)), 10.0F, 10.0F, 0.0F, 0.0F)))
                    .children(View::make().text_aligned(header_text(name, state.wave_selection), 12.0F,
                                                        theme.colors[10], vistral_text::TextAlign::Start));

  // The fixed 56 pixels hold the 34 of the buttons and the 20 of the header, and the canvas gets
  // the remaining height.
  View top = View::make()
                 .style(column(fixed(sized(pct(1.0F), px(56.0F)))))
                 .children(std::move(ops), std::move(header));

  return View::make()
      .style(column(grows(sized(pct(1.0F), pct(1.0F)))))
      .background(theme.colors[0])
      .children(std::move(top), wave_canvas(state, theme));
}

}  // namespace melvo_app_vistral::waveedit
