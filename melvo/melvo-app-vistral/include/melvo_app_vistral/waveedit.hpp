#pragma once
// The wave editor: the active track's waveform over the song's time axis, a time range selected
// by dragging over it, and six edits of the track's waveform layer over that range (or the whole
// track without one): silence, attenuate, amplify, fade in, fade out and clearing the layer.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <melvo_core/score.hpp>
#include <vistral_compositor/view.hpp>
#include <vistral_theme/theme.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/msg.hpp"
#include "melvo_app_vistral/paint.hpp"

namespace melvo_app_vistral::waveedit {

using View = vistral_compositor::View<msg::Msg>;
using Selection = std::optional<std::pair<float, float>>;  // (start beat, end beat)

// The track's length in beats: its latest note end or its clip's end, whichever is later, at
// least 0.01; 0.01 when the index names no track.
float track_length(const melvo_core::score::Score& score, std::size_t track);

// A selection counts when it is longer than 0.001 beat.
bool selection_counts(const Selection& selection);
// What the operations cover: the selection when it counts, else (0, length).
std::pair<float, float> operation_range(const Selection& selection, float length);

// "sel [{:.2}, {:.2}) beats", or the whole-track text without a selection that counts.
std::string selection_label(const Selection& selection);
// "onda · {name}  —  {selection label}".
std::string header_text(std::string_view track_name, const Selection& selection);

// An operations button: a fixed 104 × 26 cell, never highlighted.
View wbtn(std::string label, const vistral_theme::Theme& theme, msg::Msg message);

// The selection band and its edges (not clipped), bar lines every four beats up to beat 512, the
// centre line, the waveform stretched over the track's own length, the playhead.
void paint_wave(vistral_raster::Scene& scene, vistral_layout::Rect rect, std::span<const float> peaks, float beats,
                float track_length, const Selection& selection, bool playhead, float playhead_beat,
                const paint::Rgb& colour);

// The canvas: a press starts a selection, drags extend it; the painter draws the active track.
View wave_canvas(const appmodel::Model& state, const vistral_theme::Theme& theme);

View body(const appmodel::Model& state, const vistral_theme::Theme& theme);

}  // namespace melvo_app_vistral::waveedit
