#include "melvo_app_vistral/paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <base/fmt.hpp>
#include <base/num.hpp>
#include <melvo_editor_core/describe.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_text/draw.hpp>
#include <vistral_text/elide.hpp>
#include <vistral_text/raster_scene.hpp>
#include <vistral_text/typesetter.hpp>

namespace melvo_app_vistral::paint {

namespace ms = melvo_core::score;
using vistral_raster::Affine;
using vistral_raster::BezPath;
using vistral_raster::Color;
using vistral_raster::Scene;

Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
          static_cast<float>(a) / 255.0f};
}

Color rgba(const Rgb& rgb, std::uint8_t a) { return rgba(rgb[0], rgb[1], rgb[2], a); }

Rgb track_colour(std::size_t track) {
  static constexpr std::array<Rgb, 6> kColours = {{
      {96, 174, 240}, {240, 170, 90}, {130, 220, 150}, {220, 130, 200}, {240, 220, 120}, {180, 140, 240}}};
  return kColours[track % kColours.size()];
}

void fill_rect(Scene& scene, double x0, double y0, double x1, double y1, const Color& colour) {
  scene.fill(vistral_raster::FillRule::NonZero, Affine::identity(), colour, std::nullopt,
             vistral_raster::Rect{x0, y0, x1, y1});
}

void stroke_line(Scene& scene, double x0, double y0, double x1, double y1, double width, const Color& colour) {
  vistral_raster::Stroke style;  // round joins and caps
  style.width = width;
  scene.stroke(style, Affine::identity(), colour, std::nullopt, vistral_raster::Line{{x0, y0}, {x1, y1}});
}

void stroke_path(Scene& scene, const BezPath& path, double width, const Color& colour) {
  vistral_raster::Stroke style;
  style.width = width;
  scene.stroke(style, Affine::identity(), colour, std::nullopt, path);
}

void fill_path(Scene& scene, const BezPath& path, const Color& colour) {
  scene.fill(vistral_raster::FillRule::NonZero, Affine::identity(), colour, std::nullopt, path);
}

void stroke_rect(Scene& scene, double x0, double y0, double x1, double y1, double width, const Color& colour) {
  vistral_raster::Stroke style;
  style.width = width;
  scene.stroke(style, Affine::identity(), colour, std::nullopt, vistral_raster::Rect{x0, y0, x1, y1});
}

void text_block(Scene& scene, vistral_text::Typesetter& typesetter, std::string_view text, double x, double y,
                float size, float max_width, const Color& colour) {
  // Every label of the canvases sits in a band one line high (the ruler, a section's strip, a
  // key): a text wider than its room ends in an ellipsis rather than wrapping onto what lies below.
  vistral_text::RasterTextScene target(scene);
  const vistral_text::Layout layout = typesetter.layout_clamped(
      text, size, max_width, vistral_text::TextAlign::Start, 1.0f, false, std::nullopt, 400.0f, 1, true, false,
      false, 0.0f, 0.0f, false, {}, {}, 100.0f);
  vistral_text::draw_layout(target, layout, {colour.r, colour.g, colour.b, colour.a}, x, y);
}

void bar_lines(Scene& scene, float x0, float y0, float w, float h, float beats, float beat_width,
               const Color& colour) {
  const std::uint32_t n = std::min<std::uint32_t>(base::sat_cast<std::uint32_t>(std::ceil(beats)), 512);
  for (std::uint32_t b = 0; b <= n; b += 4) {
    const float x = static_cast<float>(b) * beat_width + x0;
    if (x > x0 + w) break;
    stroke_line(scene, x, y0, x, y0 + h, 0.6, colour);
  }
}

void fill_wave(Scene& scene, float x0, float yc, std::span<const float> amplitude, const Color& colour) {
  BezPath outline;
  outline.move_to({x0, yc});
  for (std::size_t k = 0; k < amplitude.size(); ++k) {
    outline.line_to({x0 + static_cast<float>(k), yc - amplitude[k]});
  }
  for (std::size_t k = amplitude.size(); k-- > 0;) {
    outline.line_to({x0 + static_cast<float>(k), yc + amplitude[k]});
  }
  outline.close_path();
  fill_path(scene, outline, colour);
}

namespace {

constexpr float kKeyColumn = 56.0f;
constexpr float kRuler = 28.0f;
// How far past the canvas a shape may start and still touch it: half the widest outline (the
// selection's 2.4 px) plus the pixel that antialiasing reaches, rounded up.
constexpr float kCullMargin = 3.0f;

bool is_black(std::uint32_t pitch) {
  switch (pitch % 12) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
  }
}

const ms::Track* track_at(const ms::Score& score, std::size_t index) {
  return index < score.tracks.size() ? &score.tracks[index] : nullptr;
}

}  // namespace

std::string track_details(const ms::Track& track) {
  std::string parts;
  const auto add = [&parts](const std::string& part) {
    if (!parts.empty()) parts += " · ";
    parts += part;
  };
  if (track.mute) add("M");
  if (track.solo) add("S");
  add("vol " + base::fmt_fixed(track.volume, 2));
  if (std::fabs(track.pan) >= 0.05f) {
    add(track.pan < 0.0f ? "pan L" + base::fmt_fixed(std::fabs(track.pan) * 100.0f, 0)
                         : "pan R" + base::fmt_fixed(track.pan * 100.0f, 0));
  }
  const std::string automation = melvo_editor_core::describe::describe_track_automation(track);
  if (!automation.empty()) add("auto " + automation);
  return " [" + parts + "]";
}

namespace {

constexpr std::string_view kSummarySeparator = "  ·  ";

// The summary between the score label and the status: the engine, the editor's settings and
// the active track, beginning with a separator.
std::string summary_middle(const PianoRoll& roll) {
  static const ms::Score kEmpty;
  const ms::Score& score = roll.score ? *roll.score : kEmpty;
  const ms::Track* active = track_at(score, roll.active_track);
  std::string out;
  out.reserve(160);
  out += kSummarySeparator;
  out += roll.sf2_label;
  out += "  ·  ";
  out += base::fmt_fixed(score.tempo_bpm, 0);
  out += " bpm · key ";
  out += roll.key_text;
  if (roll.snap_to_key) out += score.key ? " · snap-key" : " · snap-key*";
  out += " · snap ";
  out += roll.snap_name;
  out += " · undo ";
  out += std::to_string(roll.undo_steps);
  if (roll.metronome) out += " · \U0001F3BC";
  if (roll.loop_enabled) {
    out += " · loop " + base::fmt_fixed(roll.loop_start, 0) + ".." + base::fmt_fixed(roll.loop_end, 0);
  } else if (!roll.loop_refused.empty()) {
    out += " · " + roll.loop_refused;
  }
  if (score.master_delay) out += " · delay " + melvo_editor_core::describe::describe_master_delay(score.master_delay);
  if (score.master_reverb) {
    out += " · reverb " + melvo_editor_core::describe::describe_master_reverb(score.master_reverb);
  }
  out += "  ·  active: ";
  out += std::to_string(roll.active_track);
  out += "·";
  out += active ? active->name : std::string("?");
  if (active) out += track_details(*active);
  return out;
}

}  // namespace

std::string summary_line(const PianoRoll& roll) {
  std::string out = roll.score_label;
  out += summary_middle(roll);
  out += kSummarySeparator;
  out += roll.status;
  return out;
}

std::string summary_shown(const PianoRoll& roll, float max_width, const vistral_text::WidthOf& width_of) {
  using vistral_text::ElideAt;
  const std::string middle = summary_middle(roll);
  std::string text = roll.score_label + middle;
  text += kSummarySeparator;
  text += roll.status;
  // Each shortening below measures first the text it is handed, which the step before measured
  // already: every text is laid out once and its width kept for the rest of the call.
  std::vector<std::pair<std::string, float>> measured;
  const vistral_text::WidthOf width_once = [&measured, &width_of](std::string_view s) {
    for (const auto& [seen, w] : measured) {
      if (seen == s) return w;
    }
    const float w = width_of(s);
    measured.emplace_back(std::string(s), w);
    return w;
  };
  if (width_once(text) <= max_width) return text;
  // Where the label ends as the text is shortened.
  std::size_t label_end = roll.score_label.size();
  const auto shorten = [&](std::size_t from, std::size_t to, ElideAt at) {
    vistral_text::Elided e = vistral_text::elide(text, from, to, at, max_width, width_once);
    text = std::move(e.text);
    return e.fits;
  };
  // 1. The score's folders, from their start: the file name stays.
  const std::optional<std::size_t> path = vistral_text::path_start(roll.score_label);
  if (path) {
    const std::size_t last_slash = roll.score_label.rfind('/');
    if (last_slash > *path) {
      const std::size_t before = text.size();
      if (shorten(*path, last_slash, ElideAt::Start)) return text;
      label_end = label_end + text.size() - before;
    }
  }
  // 2. The engine, the settings and the active track, from their end.
  if (shorten(label_end, label_end + middle.size(), ElideAt::End)) return text;
  // 3. What is left of the label: a path from its start, any other label from its end. The
  // ellipsis that stands for the part after it goes last, so that two never stand side by side.
  const std::size_t after = label_end + vistral_text::kEllipsis.size();
  if (path ? shorten(*path, after, ElideAt::Start) : shorten(0, after, ElideAt::End)) return text;
  // 4. Only now the status: a path in it from its start, then the rest from its end.
  const std::size_t status_start = text.size() - roll.status.size();
  if (const auto status_path = vistral_text::path_start(roll.status)) {
    if (shorten(status_start + *status_path, text.size(), ElideAt::Start)) return text;
  }
  shorten(status_start, text.size(), ElideAt::End);
  return text;
}

void paint_automation_lane(Scene& scene, const std::optional<ms::AutomationLane>& lane, float left, float top,
                           float width, float height, float beat_width, float minimum, float maximum,
                           const Color& colour) {
  if (!lane || lane->points.empty()) return;
  const float range = std::fmax(maximum - minimum, 1e-6f);
  const float span = std::fmax(height - 12.0f, 1.0f);
  const auto y_of = [&](float v) {
    return top + 6.0f + (1.0f - std::clamp((v - minimum) / range, 0.0f, 1.0f)) * span;
  };
  const auto x_of = [&](float beat) { return beat * beat_width + left; };
  const float right = left + width;
  const auto& points = lane->points;

  BezPath line;
  const float y0 = y_of(points.front().value);
  line.move_to({left, y0});
  line.line_to({std::fmax(x_of(points.front().beat), left), y0});
  for (std::size_t k = 1; k < points.size(); ++k) {
    const float x = std::fmin(x_of(points[k].beat), right);
    line.line_to({x, y_of(points[k].value)});
    if (x >= right) break;
  }
  if (x_of(points.back().beat) < right) line.line_to({right, y_of(points.back().value)});
  stroke_path(scene, line, 1.6, colour);

  for (const ms::AutomationPoint& p : points) {
    const float x = x_of(p.beat);
    if (!(left <= x && x <= right)) continue;
    const float y = y_of(p.value);
    fill_rect(scene, x - 4.0f, y - 4.0f, x + 4.0f, y + 4.0f, colour);
  }
}

void paint_piano_roll(Scene& scene, vistral_text::Typesetter& typesetter, vistral_layout::Rect rect,
                      const PianoRoll& roll) {
  const float x = rect.x;
  const float y = rect.y;
  const float width = rect.width;
  const float height = rect.height;
  const float gx = x + kKeyColumn;
  const float gy = y + kRuler;
  const float gw = width - kKeyColumn;
  const float gh = height - kRuler;
  if (!(gw > 0.0f) || !(gh > 0.0f)) return;

  static const ms::Score kEmpty;
  const ms::Score& score = roll.score ? *roll.score : kEmpty;
  const std::uint8_t lo = roll.lo;
  const std::uint8_t hi = roll.hi;
  const std::uint8_t rows = static_cast<std::uint8_t>(hi - lo + 1);
  const float rh = std::clamp(gh / static_cast<float>(rows == 0 ? 256 : rows), 8.0f, 22.0f);
  const float bw = std::fmax(gw / roll.beats, 24.0f);
  const float gr = gx + gw;
  const float gb = gy + gh;

  // Rows and keys.
  static const Color kRowWhite = rgba(46, 48, 58, 255);
  static const Color kRowBlack = rgba(34, 36, 44, 255);
  static const Color kRowWhiteInKey = rgba(70, 84, 96, 255);
  static const Color kRowBlackInKey = rgba(54, 64, 76, 255);
  static const Color kKeyWhite = rgba(225, 225, 230, 255);
  static const Color kKeyBlack = rgba(70, 72, 80, 255);
  const std::uint32_t row_count = rows == 0 ? 256u : rows;
  // Rows are at least 8 px high, so a wide range runs past the canvas: those rows, and the notes
  // in them, cannot show.
  const float cull_bottom = gb + kCullMargin;
  for (std::uint32_t i = 0; i < row_count; ++i) {
    const std::uint8_t p = static_cast<std::uint8_t>(hi - i);
    const float t = gy + static_cast<float>(i) * rh;
    if (t > cull_bottom) break;
    const bool black = is_black(p);
    const bool in_key = roll.key_scale && roll.key_scale->contains(melvo_core::pitch::Pitch{p});
    fill_rect(scene, gx, t, gr, t + rh,
              in_key ? (black ? kRowBlackInKey : kRowWhiteInKey) : (black ? kRowBlack : kRowWhite));
    fill_rect(scene, x, t, x + 55.0f, t + rh - 0.5f, black ? kKeyBlack : kKeyWhite);
  }

  // Beat lines: the grid's right edge ends them, whatever the beats shown.
  static const Color kBar = rgba(110, 112, 130, 220);
  static const Color kBeat = rgba(80, 82, 96, 120);
  const std::uint32_t n = base::sat_cast<std::uint32_t>(std::ceil(roll.beats));
  for (std::uint64_t b = 0; b <= n; ++b) {
    const float bx = static_cast<float>(b) * bw + gx;
    if (bx > gr) break;
    if (b % 4 == 0) {
      stroke_line(scene, bx, gy, bx, gb, 1.4, kBar);
    } else {
      stroke_line(scene, bx, gy, bx, gb, 0.5, kBeat);
    }
  }

  // The ruler band covers the key column too.
  fill_rect(scene, x, y, x + width, y + kRuler, rgba(28, 30, 38, 255));

  if (roll.loop_enabled) {
    const float xs = roll.loop_start * bw + gx;
    const float xe = std::fmin(roll.loop_end * bw + gx, gr);
    if (xe > xs) {
      fill_rect(scene, xs, gy, xe, gb, rgba(255, 230, 90, 28));
      fill_rect(scene, xs, y + 24.0f, xe, y + 28.0f, rgba(255, 220, 80, 220));
    }
  }

  // The status at the line's end is what a musician reads there: what does not fit gives way
  // before it (summary_shown).
  const float summary_width = std::fmax(width - 20.0f, 0.0f);
  const std::string summary = summary_shown(roll, summary_width, [&typesetter](std::string_view s) {
    return typesetter
        .layout(s, 13.0f, std::nullopt, vistral_text::TextAlign::Start, 1.0f, false, std::nullopt, 400.0f, false,
                false, 0.0f, 0.0f)
        .width();
  });
  text_block(scene, typesetter, summary, x + 10.0f, y + 7.0f, 13.0f, summary_width,
             roll.playing ? rgba(140, 230, 170, 240) : rgba(200, 205, 215, 240));

  // Notes of the active track and of the visible ones.
  static const Color kActiveOutline = rgba(255, 255, 255, 230);
  static const Color kSelected = rgba(255, 230, 90, 255);
  const float note_h = std::fmax(rh - 1.5f, 2.0f);
  // Most of a long song lies beyond the canvas: only notes that can reach it are drawn. The
  // test runs on every note (nothing assumes the notes are in order) and is a few compares each.
  const float cull_left = x - kCullMargin;
  const float cull_right = gr + kCullMargin;
  for (std::size_t t = 0; t < score.tracks.size(); ++t) {
    const ms::Track& track = score.tracks[t];
    const bool active = t == roll.active_track;
    if (!active && !track.visible) continue;
    const Color fill = rgba(track_colour(t), 240);
    for (std::size_t k = 0; k < track.notes.size(); ++k) {
      const ms::ScoreNote& note = track.notes[k];
      if (note.pitch < lo || note.pitch > hi) continue;
      const float left = note.start * bw + gx;
      const float top = static_cast<float>(hi - note.pitch) * rh + gy;
      const float right = left + std::fmax(note.duration * bw, 1.5f);
      if (left > cull_right || right < cull_left || top > cull_bottom) continue;
      const float bottom = top + note_h;
      fill_rect(scene, left, top, right, bottom, fill);
      if (active) stroke_rect(scene, left, top, right, bottom, 1.2, kActiveOutline);
      if (roll.selected && roll.selected->first == t && roll.selected->second == k) {
        stroke_rect(scene, left, top, right, bottom, 2.4, kSelected);
      }
    }
  }

  if (const ms::Track* active = track_at(score, roll.active_track)) {
    paint_automation_lane(scene, active->volume_automation, gx, gy, gw, gh, bw, 0.0f, 1.5f,
                          rgba(240, 170, 90, 180));
    paint_automation_lane(scene, active->pan_automation, gx, gy, gw, gh, bw, -1.0f, 1.0f,
                          rgba(96, 200, 240, 180));
  }

  // Sections: the first one past the right edge ends them.
  static const Color kBandEven = rgba(74, 56, 104, 150);
  static const Color kBandOdd = rgba(56, 62, 96, 150);
  static const Color kSectionLine = rgba(186, 150, 246, 150);
  static const Color kSectionName = rgba(224, 214, 248, 245);
  for (std::size_t k = 0; k < score.sections.size(); ++k) {
    const float xs = std::fmax(score.sections[k].start_beat * bw + gx, gx);
    if (xs > gr) break;
    const float xe =
        k + 1 < score.sections.size() ? std::fmin(score.sections[k + 1].start_beat * bw + gx, gr) : gr;
    fill_rect(scene, xs, gy, xe, gy + 15.0f, k % 2 == 0 ? kBandEven : kBandOdd);
    stroke_line(scene, xs, gy, xs, gb, 1.0, kSectionLine);
    text_block(scene, typesetter, score.sections[k].name, xs + 5.0f, gy + 2.5f, 10.0f,
               std::fmax(xe - xs - 8.0f, 0.0f), kSectionName);
  }

  if (roll.playhead_seconds) {
    const float px = *roll.playhead_seconds * roll.play_tempo / 60.0f * bw + gx;
    if (gx <= px && px <= gr) stroke_line(scene, px, gy, px, gb, 1.8, rgba(255, 240, 120, 230));
  }
}

}  // namespace melvo_app_vistral::paint
