#pragma once
// Recording from the computer keyboard played as a piano: the mapping between keys and MIDI
// pitches, the header with the take's state and its buttons, and the picture of a two-octave
// keyboard whose keys carry the computer keys that play them and light up while held.
//
// Keys, lowest first: "zsxdcvgbhnjmq2w3er5t6y7ui9o0p" — 29 consecutive semitones from the
// octave's C ("z" is C4 at octave 4).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vistral_compositor/view.hpp>
#include <vistral_theme/theme.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/msg.hpp"
#include "melvo_app_vistral/paint.hpp"

namespace melvo_app_vistral::record {

using View = vistral_compositor::View<msg::Msg>;

// The pitch a one-character key plays at an octave (ASCII case ignored); none for any other text
// or a pitch outside 0 … 127.
std::optional<std::uint8_t> key_to_midi(std::string_view key, std::int32_t octave);
// The key that plays the pitch at that octave, lower-case.
std::optional<std::string> label_for_midi(std::uint8_t pitch, std::int32_t octave);

// The 26 pitches from the octave's "z" (15 white keys, black keys over them), 12 px margins.
void paint_keyboard(vistral_raster::Scene& scene, vistral_text::Typesetter& typesetter, vistral_layout::Rect rect,
                    std::int32_t octave, std::span<const std::uint8_t> held, const paint::Rgb& accent);

// "● GRABANDO · pista «{name}» · beat {beat:.1} · {count} notas · octava {octave}".
std::string header_text(std::string_view track_name, float beat, std::uint64_t count, std::int32_t octave);

// A header button: a fixed `width` × 28 cell, in the accent colours while active.
View btn(std::string label, float width, bool active, const vistral_theme::Theme& theme, msg::Msg message);

// The keyboard canvas (no pointer handlers).
View keyboard_canvas(const appmodel::KeyRecording& rec, const vistral_theme::Theme& theme);

// Empty without a keyboard recording.
View body(const appmodel::Model& state, const vistral_theme::Theme& theme);

}  // namespace melvo_app_vistral::record
