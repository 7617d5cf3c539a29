/*
 * Maps computer keys to MIDI pitches and builds the view shown while notes are recorded from them.
 * body reads the model's key recording and stacks a header, with its text and buttons, over a
 * keyboard canvas. The canvas copies the held pitches and the accent colour into a painter, which
 * calls paint_keyboard with the rectangle it is given. Key lookup and key labels share one
 * character sequence, so a drawn letter names the key that plays that pitch at the same octave.
 * The buttons change nothing here: each carries a message.
 */
#include "melvo_app_vistral/record.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <base/fmt.hpp>
#include <vistral_raster/scene.hpp>

#include "overview_view_estilo.hpp"

namespace melvo_app_vistral::record {

using msg::Msg;
using namespace estilo;

namespace {

// One character per semitone going up from C, so the index is the semitone offset: z is 0, q is
// 12, i is 24 and p is 28. Reordering it moves both the pitches and the drawn labels.
constexpr std::string_view kKeys = "zsxdcvgbhnjmq2w3er5t6y7ui9o0p";

bool is_black(std::uint8_t pitch) {
  switch (pitch % 12) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
  }
}

bool held_has(std::span<const std::uint8_t> held, std::uint8_t pitch) {
  return std::find(held.begin(), held.end(), pitch) != held.end();
}

// Clamps before the cast, because converting a float outside the target's range is undefined. The
// fraction is dropped: 0.5 gives 127.
std::uint8_t channel_255(float v) {
  return static_cast<std::uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f));
}

}  // namespace

// Takes exactly one byte, so empty text and named keys give no pitch. Capitals count as small
// letters, which keeps the keys working under Shift or Caps Lock. At octave 4, z gives 48 + 0 + 12
// = 60 and q gives 72.
std::optional<std::uint8_t> key_to_midi(std::string_view key, std::int32_t octave) {
  if (key.size() != 1) return std::nullopt;
  char c = key[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::size_t k = kKeys.find(c);
  if (k == std::string_view::npos) return std::nullopt;
  // Row × 12 + semitone is the key's position in the sequence.
  const std::int64_t pitch = static_cast<std::int64_t>(octave) * 12 + static_cast<std::int64_t>(k) + 12;
  // Checked while still 64 bits wide: at octave 9, q gives 132, which is refused here instead of
  // becoming a pitch outside MIDI's range.
  if (pitch < 0 || pitch > 127) return std::nullopt;
  return static_cast<std::uint8_t>(pitch);
}

// Inverse of key_to_midi: at octave 4, pitch 61 is offset 1, the letter s. Pitches below the
// octave's z or above its p have no label.
std::optional<std::string> label_for_midi(std::uint8_t pitch, std::int32_t octave) {
  const std::int64_t k = static_cast<std::int64_t>(pitch) - (static_cast<std::int64_t>(octave) * 12 + 12);
  if (k < 0 || k >= static_cast<std::int64_t>(kKeys.size())) return std::nullopt;
  return std::string(1, kKeys[static_cast<std::size_t>(k)]);
}

void paint_keyboard(vistral_raster::Scene& scene, vistral_text::Typesetter& typesetter, vistral_layout::Rect rect,
                    std::int32_t octave, std::span<const std::uint8_t> held, const paint::Rgb& accent) {
  const float x = rect.x;
  const float y = rect.y;
  const float w = rect.width;
  const float h = rect.height;
  // Written as negated comparisons so that a NaN size also returns early.
  if (!(w > 4.0f) || !(h > 4.0f)) return;

  // Octave 4 draws pitches 60 to 85: two octaves, then a C and a C sharp, which makes 15 white
  // keys. The key sequence reaches three semitones further than the drawing.
  const auto base = static_cast<std::uint8_t>(octave * 12 + 12);
  std::array<std::uint8_t, 26> pitches{};
  std::size_t whites = 0;
  for (std::size_t j = 0; j < pitches.size(); ++j) {
    pitches[j] = static_cast<std::uint8_t>(base + j);
    if (!is_black(pitches[j])) ++whites;
  }
  const float kh = std::fmax(h - 24.0f, 1.0f);
  // Leaves a 12 px margin on both sides and shares the rest among the white keys: a width of 624
  // gives 600 / 15 = 40 px each.
  const float kw = std::fmax(w - 24.0f, 1.0f) / static_cast<float>(whites == 0 ? 1 : whites);

  static const vistral_raster::Color kWhite = paint::rgba(228, 228, 234, 255);
  static const vistral_raster::Color kBlack = paint::rgba(40, 42, 50, 255);
  static const vistral_raster::Color kOutline = paint::rgba(90, 92, 104, 255);
  static const vistral_raster::Color kWhiteLabel = paint::rgba(60, 62, 72, 255);
  static const vistral_raster::Color kBlackLabel = paint::rgba(220, 222, 230, 255);
  const vistral_raster::Color held_white = paint::rgba(accent, 235);
  const auto dim = [](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(static_cast<float>(v) * 0.8f), 0, 255));
  };
  const vistral_raster::Color held_black = paint::rgba(dim(accent[0]), dim(accent[1]), dim(accent[2]), 255);

  // White keys go first, since the black ones overlap them and must be painted on top. The index
  // counts white keys alone, so they sit side by side with a 1 px gap.
  std::size_t i = 0;
  for (const std::uint8_t p : pitches) {
    if (is_black(p)) continue;
    const float left = x + 12.0f + static_cast<float>(i) * kw;
    const float top = y + 12.0f;
    paint::fill_rect(scene, left, top, left + kw - 1.0f, top + kh, held_has(held, p) ? held_white : kWhite);
    paint::stroke_rect(scene, left, top, left + kw - 1.0f, top + kh, 1.0, kOutline);
    if (const auto label = label_for_midi(p, octave)) {
      paint::text_block(scene, typesetter, *label, left + kw / 2.0f - 4.0f, y + 12.0f + kh - 24.0f, 13.0f, kw,
                        kWhiteLabel);
    }
    ++i;
  }

  // Counts the white keys already passed, so each black key is centred on the boundary after the
  // last of them: the first C sharp has n = 1 and its centre one key width from the left margin.
  std::size_t n = 0;
  const float bw = 0.62f * kw;
  for (const std::uint8_t p : pitches) {
    if (!is_black(p)) {
      ++n;
      continue;
    }
    const float left = x + 12.0f + static_cast<float>(n) * kw - bw / 2.0f;
    const float top = y + 12.0f;
    const float bottom = top + 0.62f * kh;
    paint::fill_rect(scene, left, top, left + bw, bottom, held_has(held, p) ? held_black : kBlack);
    paint::stroke_rect(scene, left, top, left + bw, bottom, 1.0, kOutline);
    if (const auto label = label_for_midi(p, octave)) {
      paint::text_block(scene, typesetter, *label, left + bw / 2.0f - 3.0f, y + 12.0f + 0.62f * kh - 18.0f, 11.0f,
                        bw, kBlackLabel);
    }
  }
}

std::string header_text(std::string_view track_name, float beat, std::uint64_t count, std::int32_t octave) {
  std::string out = "\u25CF GRABANDO \u00B7 pista \u00AB";
  out += track_name;
  out += "\u00BB \u00B7 beat ";
  out += base::fmt_fixed(beat, 1);
  out += " \u00B7 ";
  out += std::to_string(count);
  out += " notas \u00B7 octava ";
  out += std::to_string(octave);
  return out;
}

View btn(std::string label, float width, bool active, const vistral_theme::Theme& theme, Msg message) {
  return switch_cell(std::move(label), width, 28.0f, active, theme, std::move(message));
}

View keyboard_canvas(const appmodel::KeyRecording& rec, const vistral_theme::Theme& theme) {
  std::vector<std::uint8_t> held;
  held.reserve(rec.held.size());
  for (const auto& [pitch, start] : rec.held) held.push_back(pitch);
  const vistral_raster::Color& a = theme.colors[15];
  const paint::Rgb accent{channel_255(a.r), channel_255(a.g), channel_255(a.b)};
  // The painter owns its copies of the octave, pitches and accent, so it does not refer back to
  // the recording when it runs.
  return View::make()
      .style(canvas(pct(1.0F), pct(1.0F)))
      .background(theme.colors[1])
      .paint_with([octave = rec.octave, held = std::move(held), accent](
                      vistral_raster::Scene& scene, vistral_text::Typesetter& ts, vistral_layout::Rect r) {
        paint_keyboard(scene, ts, r, octave, held, accent);
      });
}

View body(const appmodel::Model& state, const vistral_theme::Theme& theme) {
  if (!state.key_rec) return View::make();
  const appmodel::KeyRecording& rec = *state.key_rec;
  const auto& tracks = state.editor.score.tracks;
  // A track index past the end of the score gives an empty name rather than an out-of-range read.
  const std::string_view name = rec.track < tracks.size() ? std::string_view(tracks[rec.track].name) : "";

  // The cell centres the start-aligned line vertically.
  View text = View::make()
                  .style(centred_y(grows(sized(px(0.0F), pct(1.0F)))))
                  .children(View::make().text_aligned(header_text(name, rec.beat, rec.count, rec.octave), 14.0F,
                                                      paint::rgba(240, 110, 110, 255),
                                                      vistral_text::TextAlign::Start));

  // The text starts from zero width and grows, while the button cells are fixed, so a narrow
  // window takes room from the text first. The stop button is passed as active at all times to get
  // the accent colours; the octave buttons never are, as they are steps and not switches.
  View header =
      View::make()
          .style(centred_y(gap(pad(fixed(sized(pct(1.0F), px(44.0F))), 10.0F, 10.0F, 0.0F, 0.0F), 6.0F)))
          .background(theme.colors[2])
          .children(std::move(text),
                    btn(rec.backing ? "fondo: s\u00ED" : "fondo: no", 96.0F, rec.backing, theme,
                        Msg{Msg::ToggleBacking{}}),
                    btn("oct \u2212", 56.0F, false, theme, Msg{Msg::RecordOctave{-1}}),
                    btn("oct +", 56.0F, false, theme, Msg{Msg::RecordOctave{1}}),
                    btn("\u25A0 Detener", 96.0F, true, theme, Msg{Msg::ToggleKeyRecording{}}));

  return View::make()
      .style(column(sized(pct(1.0F), pct(1.0F))))
      .background(theme.colors[0])
      .children(std::move(header), keyboard_canvas(rec, theme));
}

}  // namespace melvo_app_vistral::record
