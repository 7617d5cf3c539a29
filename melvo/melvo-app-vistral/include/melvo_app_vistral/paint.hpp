#pragma once
// The piano-roll canvas and the drawing primitives every canvas of the main window shares: fixed
// RGBA colours, axis-aligned fills, round-capped strokes and one-block texts. Painters draw from
// values copied when the view was built and change nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <melvo_core/scale.hpp>
#include <melvo_core/score.hpp>
#include <vistral_layout/layout.hpp>
#include <vistral_raster/geometry.hpp>
#include <vistral_raster/paint.hpp>
#include <vistral_text/elide.hpp>

namespace vistral_raster {
class Scene;
}  // namespace vistral_raster
namespace vistral_text {
class Typesetter;
}  // namespace vistral_text

namespace melvo_app_vistral::paint {

using Rgb = std::array<std::uint8_t, 3>;

// A colour given as 0–255 per channel.
vistral_raster::Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
vistral_raster::Color rgba(const Rgb& rgb, std::uint8_t a);

// The six track colours, chosen by track index mod 6.
Rgb track_colour(std::size_t track);

// The rectangle (x0, y0) – (x1, y1), non-zero rule, no transform.
void fill_rect(vistral_raster::Scene& scene, double x0, double y0, double x1, double y1,
               const vistral_raster::Color& colour);
// A straight segment with round joins and caps.
void stroke_line(vistral_raster::Scene& scene, double x0, double y0, double x1, double y1, double width,
                 const vistral_raster::Color& colour);
void stroke_path(vistral_raster::Scene& scene, const vistral_raster::BezPath& path, double width,
                 const vistral_raster::Color& colour);
void fill_path(vistral_raster::Scene& scene, const vistral_raster::BezPath& path,
               const vistral_raster::Color& colour);
// The outline of the rectangle, round joins and caps.
void stroke_rect(vistral_raster::Scene& scene, double x0, double y0, double x1, double y1, double width,
                 const vistral_raster::Color& colour);
// One start-aligned line of text at (x, y), ended with an ellipsis where it is wider than max_width.
void text_block(vistral_raster::Scene& scene, vistral_text::Typesetter& typesetter, std::string_view text,
                double x, double y, float size, float max_width, const vistral_raster::Color& colour);

// Bar lines of the overview's strips and the wave editor: 0.6 px wide over the full height at
// beats 0, 4, 8, … up to min(ceil(beats), 512), stopping at the first past x0 + w.
void bar_lines(vistral_raster::Scene& scene, float x0, float y0, float w, float h, float beats, float beat_width,
               const vistral_raster::Color& colour);
// A filled waveform around the line yc: from (x0, yc) along (x0 + k, yc − amplitude[k]), back along
// (x0 + k, yc + amplitude[k]), closed.
void fill_wave(vistral_raster::Scene& scene, float x0, float yc, std::span<const float> amplitude,
               const vistral_raster::Color& colour);

// Everything the piano-roll painter reads, copied when the view is built. The score is shared
// by every painter of one build, never copied per painter; the view copies of it only what the
// painter reads (its tracks all keep their places), and the notes of its tracks share their
// storage with the editor's score.
struct PianoRoll {
  std::shared_ptr<const melvo_core::score::Score> score;
  std::string score_label;
  std::string sf2_label;
  std::string status;
  std::size_t active_track = 0;
  std::optional<std::pair<std::size_t, std::size_t>> selected;  // (track, note)
  std::optional<float> playhead_seconds;                        // only while playing
  float play_tempo = 120.0f;
  bool loop_enabled = false;
  float loop_start = 0.0f;
  float loop_end = 0.0f;
  // Why play refuses the loop region that is set ("" when it does not): said in place of the loop.
  std::string loop_refused;
  bool metronome = false;
  std::string snap_name;
  std::uint64_t undo_steps = 0;
  bool snap_to_key = false;
  std::string key_text;
  std::optional<melvo_core::scale::Scale> key_scale;
  std::uint8_t lo = 60;
  std::uint8_t hi = 72;
  float beats = 8.0f;
  bool playing = false;
};

// The ruler's one-line summary of the editor state.
std::string summary_line(const PianoRoll& roll);
// What the ruler shows of the summary in `max_width` as `width_of` measures it: the whole line
// when it fits; otherwise the parts give way in this order, each only as far as needed, so the
// status at its end is the last to be cut: the score label's folders (from their start, the
// file name stays), the engine, settings and active track (from their end), the rest of the
// score label, and only then the status (a path in it from its start, then its end).
std::string summary_shown(const PianoRoll& roll, float max_width, const vistral_text::WidthOf& width_of);
// The bracketed details of a track after its name in the summary ("" when there are none).
std::string track_details(const melvo_core::score::Track& track);

void paint_piano_roll(vistral_raster::Scene& scene, vistral_text::Typesetter& typesetter,
                      vistral_layout::Rect rect, const PianoRoll& roll);

// One automation lane over the grid rectangle (left, top, width, height); values map from
// minimum … maximum to the grid's height less 6 px at either end.
void paint_automation_lane(vistral_raster::Scene& scene,
                           const std::optional<melvo_core::score::AutomationLane>& lane, float left, float top,
                           float width, float height, float beat_width, float minimum, float maximum,
                           const vistral_raster::Color& colour);

}  // namespace melvo_app_vistral::paint
