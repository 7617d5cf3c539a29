#pragma once
// The whole score as one buffer, for playback and export, rendered track by track side by side
// and mixed in track order.
//
// Every audible track becomes a stem: its own part of the mix before the master effects (its
// notes through the oscillators or the SoundFont bank, its waveform edits and its clip). Stems are
// rendered on a pool of threads, each into its own buffer, and added in track order, so the
// result does not depend on the number of threads. A stem is kept between renders under a key
// made of everything its samples depend on (the track's notes, patch, mix values, lanes, edits and
// clip, the tempo, the rate, the program, the bank, the length it is planned against), so a render
// after an edit renders only the stems whose keys changed, and a render of an unchanged score only
// mixes; a play buffer that comes back from the player unchanged is handed out again as it is.
//
// The player keeps, instead of stems, its dry mix (the audible tracks before the master effects) as
// an exact fixed-point sum of every track's contribution, with a copy of each track: a press after
// an edit takes each changed track's old version out and adds its new one, rendering those tracks
// only (oscillators piece of time by piece, the bank a synthesiser per track streamed into the
// sum), and gives the samples of a sum made from nothing. It is kept for songs of up to about seven
// minutes at 48 kHz (Options::sum_bytes), not when a voice is cut, a note is held past the end, or,
// through the bank, a track has a clip or a waveform edit; a stop while it is brought up to date
// drops it. A longer song through the bank streams its synthesisers into a sum made for the render
// alone, so that a press holds the play buffer and that sum, never a song-long stem per track.
//
// The mix follows the application's mixdown: a score with a waveform edit or an audio clip on any
// track renders every audible track on its own (each one scaled down alone when it clips, as a
// one-track render), the others as the renderer would in one pass; then the master delay and
// reverb act once on the mix, and the mix is scaled down when it clips.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <melvo_core/score.hpp>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/metronome.hpp"
#include "melvo_synth/soundfont_multi.hpp"

namespace melvo_synth::mixdown {

// What a play adds around the song.
struct Playback {
  bool metronome = false;  // clicks on every beat of the song
  bool count_in = false;   // one bar of clicks in front of the song
  metronome::ClickParams click;  // its beats_per_bar is the bar of both
};

struct PlayBuffer {
  audio::AudioBuffer buffer;     // the count-in, then the song
  std::uint64_t count_in_frames = 0;
};

// How the caller of a render on a thread of its own steers it.
struct Control {
  // A request to stop ends the render early, with no buffer.
  std::stop_token stop;
  // How far the render has come, from 0 to 1; called from the rendering threads, so it must be
  // cheap and thread-safe. May be empty.
  std::function<void(float)> progress;
};

class Mixdown {
 public:
  struct Options {
    std::size_t threads = 0;  // 0: one per processor the process may use
    // 0: no stem is kept, and each is dropped once it is in the mix (a mixdown for exports, which
    // holds the mix and the stems being made, never the song once per track).
    std::size_t cache_bytes = kDefaultCacheBytes;
    std::size_t sum_bytes = kDefaultSumBytes;
  };
  // The stems kept between renders take at most this much memory.
  static constexpr std::size_t kDefaultCacheBytes = std::size_t{1} << 30;
  // The player's dry mix is kept between renders while it takes at most this much: a song of about
  // seven minutes at 48 kHz. A longer song through the bank makes it for the render and drops it.
  static constexpr std::size_t kDefaultSumBytes = std::size_t{160} << 20;

  Mixdown();
  explicit Mixdown(Options options);
  ~Mixdown();
  Mixdown(const Mixdown&) = delete;
  Mixdown& operator=(const Mixdown&) = delete;

  // The score at `rate` through the oscillators (no bank) or the bank with the renderer's programs
  // (a copy at `rate`). Never fails.
  audio::AudioBuffer render(const melvo_core::score::Score& score,
                            const soundfont_multi::MultiProgramRenderer* bank, std::uint32_t rate);

  // The same, steered from a thread of its own (see Control): none when a stop was requested
  // before the buffer was done. It runs on the pool's workers, below the caller's priority.
  std::optional<audio::AudioBuffer> render(const melvo_core::score::Score& score,
                                           const soundfont_multi::MultiProgramRenderer* bank, std::uint32_t rate,
                                           const Control& control);

  // The same with the metronome and the count-in for the player, written into the spare song buffer
  // when there is one (audio::take_samples).
  PlayBuffer render_play(const melvo_core::score::Score& score, const soundfont_multi::MultiProgramRenderer* bank,
                         std::uint32_t rate, const Playback& playback);

  // The same, steered: none when a stop was requested before the buffer was done. Renders from
  // several threads take turns; what a stopped render finished stays kept for the next one.
  std::optional<PlayBuffer> render_play(const melvo_core::score::Score& score,
                                        const soundfont_multi::MultiProgramRenderer* bank, std::uint32_t rate,
                                        const Playback& playback, const Control& control);

  struct Stats {
    std::size_t rendered = 0;  // stems rendered by the last render
    std::size_t reused = 0;    // stems of the last render taken from the cache
    bool whole_reused = false; // the last play buffer was the spare, handed out again as it was
    std::size_t effects_frames = 0;  // frames the master effects ran over
    std::size_t entries = 0;   // stems kept
    std::size_t bytes = 0;     // their samples
    std::size_t sum_bytes = 0; // the player's kept dry mix, when the last render kept one
  };
  Stats stats() const;
  std::size_t threads() const noexcept;
  // Forgets every stem.
  void clear();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The process's mixdown, shared by playback and export.
Mixdown& shared();

}  // namespace melvo_synth::mixdown
