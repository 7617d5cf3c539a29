#pragma once
// A hummed or sung recording turned into score notes: YIN every 10 ms, a three-frame median, runs
// of one pitch lasting at least 70 ms become notes, times converted to beats at a tempo.
#include <cstddef>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>

namespace melvo_escucha::pitch_track {

// Only the first this many analysis frames (ten minutes at 10 ms) are examined, so a very long
// take costs a bounded time; later audio gives no notes.
inline constexpr std::size_t kMaxFrames = 60'000;

// Notes in time order, never overlapping, in beats from the clip's first sample. Tempo not above
// 0, rate 0 or under 50 ms of audio give an empty list.
std::vector<melvo_core::score::ScoreNote> tararear_a_notas(
    const melvo_core::audio_clip::AudioClip& clip, float tempo);

}  // namespace melvo_escucha::pitch_track
