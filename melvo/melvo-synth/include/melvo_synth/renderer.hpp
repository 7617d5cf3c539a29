#pragma once
// Turning a score into sound: the envelope shape shared by notes and metronome clicks, the
// renderer interface, the built-in oscillator renderer and the bounds every render path shares.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

#include <melvo_core/instrument.hpp>
#include <melvo_core/score.hpp>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/io_error.hpp"

namespace melvo_synth::renderer {

// ---- bounds shared by every render path ------------------------------------------------------
//
// A loaded file may hold any tempo and any note or clip position. Every path that turns beats
// into time floors the tempo at the same value, so notes and clips stay aligned, and no render
// is longer than kMaxRenderSeconds.

inline constexpr float kMinTempoBpm = 1.0f;
inline constexpr std::uint32_t kMaxRenderSeconds = 30 * 60;

// 60 ÷ max(tempo, kMinTempoBpm); a NaN tempo counts as the floor.
float seconds_per_beat(float tempo_bpm) noexcept;

// The most frames a render at this rate may hold (30 minutes).
std::size_t max_render_frames(std::uint32_t sample_rate) noexcept;

// The score's length in beats with the clip lengths converted at `spb` seconds per beat (the
// latest note or clip end, at least 0). Equal to Score::duration_beats for tempos of at least
// the floor.
float duration_beats(const melvo_core::score::Score& score, float spb) noexcept;

// ---- envelope --------------------------------------------------------------------------------

// Attack-decay-sustain-release shape: times in seconds, sustain as a level (1 = full). Every
// divisor has the floor kEnvelopeEpsilon. Defined here so the per-sample loops inline them.
inline constexpr float kEnvelopeEpsilon = 0.000000001f;

struct Envelope {
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 1.0f;
  float release = 0.0f;

  // The shape while the gate is held, x seconds after the start.
  float held(float x) const noexcept {
    if (x < attack) return x / floor_eps(attack);
    if (x < attack + decay) return 1.0f - (x - attack) / floor_eps(decay) * (1.0f - sustain);
    return sustain;
  }
  // The level t seconds after the start for a gate of `gate` seconds.
  float level(float t, float gate) const noexcept { return level_from(t, gate, held(gate)); }
  // The same with the level reached at the end of the gate already known (held(gate)).
  float level_from(float t, float gate, float gate_level) const noexcept {
    if (t >= gate + release) return 0.0f;
    if (t < gate) return held(t);
    const float r = 1.0f - (t - gate) / floor_eps(release);
    return (r > 0.0f ? r : 0.0f) * gate_level;
  }

  bool operator==(const Envelope&) const = default;

 private:
  // max(x, ε) ignoring a NaN x, like fmaxf, without the library call.
  static float floor_eps(float x) noexcept { return x > kEnvelopeEpsilon ? x : kEnvelopeEpsilon; }
};

// Told as a render makes its frames: `frames` more, out of the `of` it makes in all. Called from the
// rendering threads, so it must be cheap and thread-safe. May be empty.
using Advance = std::function<void(std::size_t frames, std::size_t of)>;

// ---- renderer interface ----------------------------------------------------------------------

class Renderer {
 public:
  virtual ~Renderer() = default;
  // A stereo buffer at the renderer's rate with the score's master effects applied and a peak of
  // at most 1.0. Never fails and never changes the score.
  virtual audio::AudioBuffer render(const melvo_core::score::Score& score) const = 0;
};

// ---- oscillator renderer ---------------------------------------------------------------------

// The most notes the oscillator renderer lets sound at once, over all tracks, as a synthesiser's
// polyphony: when one more starts, the oldest note already in its release is cut there, else the
// oldest held one.
inline constexpr std::size_t kMaxVoices = 256;

// One or two naive oscillators per note, shaped by an envelope. Tracks with an instrument patch
// use the patch's sound; the others use `wave` and `envelope`, whose release also sizes the
// output for every track. Audio clips are not rendered here.
class OscRenderer final : public Renderer {
 public:
  // For each track, the frame each of its notes is cut at to keep kMaxVoices (none when the list
  // of a track is empty, or for a note at kNoCut). Worked out over the whole score, once.
  static constexpr std::size_t kNoCut = static_cast<std::size_t>(-1);
  using VoiceCuts = std::vector<std::vector<std::size_t>>;

  // One track rendered on its own: frames [offset, offset + samples.size() / 2) of a stereo
  // buffer `frames` long, silent (+0.0) everywhere else.
  struct TrackPart {
    std::size_t frames = 0;
    std::size_t offset = 0;
    audio::PartSamples samples;
    // Set when a patch track's low-pass and gain were left for later (render_track_part with
    // `defer_filter`): finish(samples.data(), from, to) applies them to frames [from, to) (absolute,
    // clipped to the part), and must be called over consecutive ranges in order, from the part's
    // first frame on; the part is complete once its last frame has been passed.
    std::function<void(float* samples, std::size_t from, std::size_t to)> finish;
  };

  std::uint32_t sample_rate = 44100;
  Envelope envelope{0.01f, 0.05f, 0.7f, 0.1f};
  melvo_core::instrument::Wave wave = melvo_core::instrument::Wave::Sine;

  OscRenderer() = default;
  explicit OscRenderer(std::uint32_t rate) : sample_rate(rate) {}
  OscRenderer(std::uint32_t rate, Envelope env, melvo_core::instrument::Wave w)
      : sample_rate(rate), envelope(env), wave(w) {}

  audio::AudioBuffer render(const melvo_core::score::Score& score) const override;

  // render(score) steered: once `stop` is requested the windows not yet mixed are passed over and
  // what is returned is unfinished, for the caller to drop. `advanced` hears the frames mixed.
  audio::AudioBuffer render_steered(const melvo_core::score::Score& score, const std::stop_token& stop,
                                    const Advance& advanced) const;

  // render(score) written as a 16-bit WAV file (the file wav::write_wav writes for it), rendered
  // and written piece by piece: the song is never held whole.
  std::expected<void, IoError> write_wav(const melvo_core::score::Score& score, const std::filesystem::path& path) const;

  VoiceCuts voice_cuts(const melvo_core::score::Score& score) const;

  // The length in frames of render_track's result, without rendering.
  std::size_t track_frames(const melvo_core::score::Score& score, std::size_t track) const;

  // Track `track` as render() gives it for a score holding only that track at the same tempo
  // (same length, same samples, scaled down alone when it clips), with the voice cuts of the
  // whole score and only its sounding frames in memory.
  TrackPart render_track(const melvo_core::score::Score& score, std::size_t track, const VoiceCuts& cuts) const;

  // Runs task(i) for every i in [0, count), in any order and on any threads, and returns when all
  // have ended.
  using Runner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

  // Track `track` with its notes planned against an output `frames` long (cut there), as it adds
  // into render()'s output when `frames` is the render's length, or as render_track gives it when
  // `frames` is track_frames and `normalise` is set: the same samples, its synthesis split into
  // pieces handed to `run`. With `defer_filter` (and without `normalise`), a patch track's
  // low-pass, which runs through the part in order, is left to the part's `finish`.
  // Once `stop` is requested the windows not yet rendered are passed over and the part is left
  // unfinished. `advanced` hears the frames of the part as they are made.
  TrackPart render_track_part(const melvo_core::score::Score& score, std::size_t track, const VoiceCuts& cuts,
                              std::size_t frames, bool normalise, const Runner& run, bool defer_filter = false,
                              const std::stop_token& stop = {}, const Advance& advanced = {}) const;

  // render_track_part(score, track, cuts, out.size() / 2, true, run, false, stop) written at its
  // own frames of `out` (stereo, +0.0 throughout) rather than into a list of its own: the same
  // samples, none copied. Gives the frames [from, to) it wrote (from == to when none sound).
  std::pair<std::size_t, std::size_t> render_track_into(const melvo_core::score::Score& score, std::size_t track,
                                                        const VoiceCuts& cuts, std::span<float> out,
                                                        const Runner& run, const std::stop_token& stop = {},
                                                        const Advance& advanced = {}) const;

  // render_track_part(score, track, cuts, mix.size() / 2, false, run, false, stop, advanced) added
  // into `mix` (stereo) at the part's frames, as a mixdown adds a part into its mix, a window at a
  // time: the part is never held whole. Only for a track without a patch, whose low-pass runs
  // through the part in order: for one with a patch nothing is added and false is returned.
  bool add_track_part(const melvo_core::score::Score& score, std::size_t track, const VoiceCuts& cuts,
                      std::span<float> mix, const Runner& run, const std::stop_token& stop = {},
                      const Advance& advanced = {}) const;

  // The frame after the last one any note of the track sounds on, uncut (within the longest
  // render): planned against any output at least this long, the track's notes come out the same.
  std::size_t note_extent(const melvo_core::score::Score& score, std::size_t track) const;

  // Whether a note of the track is still held at the last frame of an output `frames` long (only
  // at the longest render, or with notes longer than it).
  bool holds_past_end(const melvo_core::score::Score& score, std::size_t track, std::size_t frames) const;

  // The frames render() gives the score, without rendering.
  std::size_t render_frames(const melvo_core::score::Score& score) const;

  // What render() holds before the master effects, for the player, `cuts` being voice_cuts(score)
  // (or empty when no note is cut): the same notes in the same order, with every sine worked out eight frames at a time in double precision (the nearest float
  // to the sine, where the library's sine may be a step off), written into `out` (2 ×
  // render_frames(score) samples; `zeroed` when they hold +0.0 already) in pieces of time side by
  // side. A piece starts on its own: the notes before it are passed over, and a patch's low-pass
  // is run ahead of it until its state is the one-pass state to within 2^-40 of its size.
  // `stopped` is asked between windows of a few thousand frames; once it says true the pieces not
  // yet begun are passed over and false is returned, `out` unfinished. `done(pieces finished,
  // pieces)` is called as pieces end, from the rendering threads. The samples do not depend on the
  // number of threads.
  bool mix_for_play(const melvo_core::score::Score& score, const VoiceCuts& cuts, std::span<float> out, bool zeroed,
                    const Runner& run,
                    const std::function<bool()>& stopped,
                    const std::function<void(std::size_t done, std::size_t pieces)>& done) const;
  // The frames of one piece of mix_for_play.
  static constexpr std::size_t kPlayPieceFrames = std::size_t{1} << 17;

  // The frames of a window of the mix: pieces are mixed a window after another.
  static constexpr std::size_t kPlayWindowFrames = std::size_t{1} << 13;

  // The pieces of what mix_for_play writes for `score` into an output `frames` long, for a score
  // whose notes no voice limit cuts, with its tracks planned once for all of them. Nothing is
  // written outside frames [first, end): before the first note (on the edge of a window of the
  // mix, where mixing starts as it would at a piece's start) and after the last sound (a note's
  // release, a patch's low-pass ringing on). render(k, window, done) makes piece k's frames within
  // them a window after another in `window`, room for kPlayWindowFrames frames, and calls
  // done(from, to) once it holds frames [from, to). The same samples whichever thread renders a
  // piece and whatever else is rendered beside it. The renderer and `score` must outlive what is
  // returned.
  struct PlayPieces {
    std::size_t first = 0;
    std::size_t end = 0;
    std::function<void(std::size_t piece, float* window, const std::function<void(std::size_t, std::size_t)>& done)>
        render;
  };
  PlayPieces play_pieces(const melvo_core::score::Score& score, std::size_t frames) const;

  // Adds one note into `out` (interleaved stereo) and never grows it: a note running past the
  // end is cut there. A lane pointer may be null (no lane); a given lane is looked up per frame
  // at the song position and overrides the static volume or pan gains.
  static void mix_note_stereo(std::uint32_t sample_rate, const melvo_core::score::ScoreNote& note,
                              float seconds_per_beat, std::span<float> out, float volume, float left_gain,
                              float right_gain, const melvo_core::score::AutomationLane* volume_lane,
                              const melvo_core::score::AutomationLane* pan_lane,
                              melvo_core::instrument::Wave wave, const Envelope& envelope,
                              float detune_cents);

 private:
  // render_track_part, written into `into` at the part's frames when `into` is given (and then the
  // part's own list stays empty); `end`, when given, receives the frame after the part.
  TrackPart track_part_at(const melvo_core::score::Score& score, std::size_t track, const VoiceCuts& cuts,
                          std::size_t frames, bool normalise, const Runner& run, bool defer_filter,
                          const std::stop_token& stop, const Advance& advanced, std::span<float> into,
                          std::size_t* end = nullptr) const;

  // ceil((beats × spb + release + 0.05) × rate) frames, within the longest render.
  std::size_t output_frames(float beats, float spb) const noexcept;
};

// The value of one oscillator cycle at phase φ in [0, 1).
float wave_value(melvo_core::instrument::Wave wave, float phase) noexcept;

// One-pole low-pass over an interleaved stereo list, left and right each with their own state,
// when 0 < cutoff_hz < 0.45 × rate; otherwise the samples stay as they are.
void low_pass_stereo(std::span<float> samples, float cutoff_hz, std::uint32_t sample_rate) noexcept;

}  // namespace melvo_synth::renderer
