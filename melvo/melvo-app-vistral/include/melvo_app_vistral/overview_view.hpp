#pragma once
// The arrangement overview: one lane per track (name, mute, solo and view switches, and a strip
// drawing the track's notes or waveform over the whole song), the ribbon of song sections above
// them, the empty-project hint and the new-track button. Every strip and the ribbon map the same
// beats onto their own width, so all lanes share one time axis.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <melvo_core/score.hpp>
#include <vistral_compositor/view.hpp>
#include <vistral_theme/theme.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/msg.hpp"
#include "melvo_app_vistral/paint.hpp"

namespace melvo_app_vistral::overview {

using View = vistral_compositor::View<msg::Msg>;

// Key of track i's lane enter animation: 0xA100000 + i.
inline constexpr std::uint64_t kLaneAnimKey = 0xA100000;

// The beats every strip spreads over its width: the song's length, at least 8.
float beats_shown(const melvo_core::score::Score& score);

// A lane's strip in a box (x0, y0, w, h): bar lines every four beats (up to beat 512), then the
// waveform around the centre line or the notes scaled into lo … hi, then the playhead.
void paint_strip(vistral_raster::Scene& scene, vistral_layout::Rect rect, bool waveform,
                 std::span<const melvo_core::score::ScoreNote> notes, std::uint8_t lo, std::uint8_t hi,
                 std::span<const float> peaks, float beats, bool playhead, float playhead_beat,
                 const paint::Rgb& colour);

// Sections as (name, start beat) in marker order.
using Sections = std::vector<std::pair<std::string, float>>;

// Alternating bands from each section's start to the next one's (clipped to the ribbon), a start
// line and the name.
void paint_section_ribbon(vistral_raster::Scene& scene, vistral_text::Typesetter& typesetter,
                          vistral_layout::Rect rect, const Sections& sections, float beats);

// The small switch of a lane: a fixed cell `width` × 26 with the standard button, in the accent
// colours while active.
View mini(std::string label, float width, bool active, const vistral_theme::Theme& theme, msg::Msg message);

// What one build of the overview hands its painters: one copy of the score and of the cached
// peaks, shared by every lane, and the playhead.
struct Snapshot {
  std::shared_ptr<const melvo_core::score::Score> score;
  std::shared_ptr<const std::map<std::size_t, std::vector<float>>> peaks;
  float beats = 8.0f;
  std::optional<float> playhead;
};
Snapshot snapshot(const appmodel::Model& state);

// Track i's strip canvas: a press opens the track; the painter draws the track from the snapshot.
View lane_strip(const std::shared_ptr<const Snapshot>& snap, std::size_t track, const vistral_theme::Theme& theme);
// The "secciones" label and the ribbon canvas (press and drag messages, ribbon painter).
View section_ribbon_row(const std::shared_ptr<const Snapshot>& snap, const vistral_theme::Theme& theme);

View body(const appmodel::Model& state, const vistral_theme::Theme& theme);
// body with the lanes from `lanes_built` on stood for by one spacer of their combined height.
// body itself builds every lane that a window can show; past that, lanes only cost time. Only
// when the lanes overflow the column (each at its minimum height) below the built ones is the
// result shown and hit exactly like the one with every lane built.
View body_lanes(const appmodel::Model& state, const vistral_theme::Theme& theme, std::size_t lanes_built);

}  // namespace melvo_app_vistral::overview
