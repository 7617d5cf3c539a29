#pragma once
// Short texts the editor shows for the key, the master effects and a track's automation, plus the
// key-mode classification and note lookup the command interpreter shares with the views.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <melvo_core/pitch.hpp>
#include <melvo_core/scale.hpp>
#include <melvo_core/score.hpp>

namespace melvo_editor_core::describe {

// The three key modes the editor offers, in cycling order.
enum class KeyMode : std::uint8_t { Major, Minor, Pentatonic };

// "major", "minor", "pent5".
std::string_view label(KeyMode mode) noexcept;

// Minor when the scale is exactly the natural minor of its own root, Pentatonic when it is exactly
// the major pentatonic, Major otherwise (any other interval set included).
KeyMode classify_mode(const melvo_core::scale::Scale& scale);

// The scale of a mode on a root.
melvo_core::scale::Scale scale(KeyMode mode, melvo_core::pitch::PitchClass root);

// "none" without a key, else the root's sharp name and the mode label: "F# minor".
std::string describe_key(const std::optional<melvo_core::scale::Scale>& key);

// "off" without a delay, else "<time> · fb 0.35 · mix 0.25" with the time as a note value
// ("1/16", "1/8", "1/8·", "1/4", "1/4·") or "<beats with two decimals>b".
std::string describe_master_delay(const std::optional<melvo_core::score::DelayParams>& delay);

// "off" without a reverb, else "<room> · damp 0.50 · mix 0.25" with the room named ("cuarto",
// "sala", "catedral") or "room <size with two decimals>".
std::string describe_master_reverb(const std::optional<melvo_core::score::ReverbParams>& reverb);

// "v<count>" for a volume lane with points, followed by "p<count>" for a pan lane with points;
// empty when neither applies.
std::string describe_track_automation(const melvo_core::score::Track& track);

// Index of the first note equal to `note` in start, duration (IEEE comparison), velocity and pitch.
std::optional<std::size_t> find_note_idx(std::span<const melvo_core::score::ScoreNote> notes,
                                         const melvo_core::score::ScoreNote& note);

}  // namespace melvo_editor_core::describe
