#pragma once
// One render of the mixdown, in named steps: what the song is made of (the count-in, the audible
// tracks, their stems in mixing order), then one way of making its mix, the first that applies: the
// last play buffer back from the player, the player's kept sum, the player's oscillators straight
// into the buffer (those three only for the player, mixdown_play.cpp), the renderer's own pass over
// a score nobody hears, or the stems (StemMix).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>

#include "melvo_synth/mixdown.hpp"
#include "melvo_synth/parallel.hpp"
#include "mixdown_cache.hpp"
#include "mixdown_render.hpp"
#include "mixdown_stem.hpp"

namespace melvo_synth::mixdown::detail {

// Frames a chunk of the mix handed to one task.
inline constexpr std::size_t kChunkFrames = std::size_t{1} << 16;

// Whether frames [first, last) of an interleaved stereo list hold a sample that is not a number
// (the sum of huge values of a file), which are made silence.
bool clear_non_finite(parallel::Pool& pool, float* samples, std::size_t first, std::size_t last);

// A fingerprint of every bit of a list, taken a chunk at a time on the pool: a buffer back as the
// spare is handed out again only when it still holds the samples handed out. Its address and room
// alone cannot tell: a list freed elsewhere leaves both to the next list of its size, and a song
// silent where a few samples were looked at holds the same samples there as any other.
std::uint64_t fingerprint(parallel::Pool& pool, const std::vector<float>& samples);

// How far a render has come, told to its caller in increasing steps only, one call at a time, from
// 0 at once.
class Progress {
 public:
  explicit Progress(const Control* control) : tell_(control != nullptr ? &control->progress : nullptr) {
    (*this)(0.0f);
  }
  void operator()(float done) {
    if (tell_ == nullptr || !*tell_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!(done > told_)) return;
    told_ = done;
    (*tell_)(done);
  }

 private:
  const std::function<void(float)>* tell_;
  std::mutex mutex_;
  float told_ = -1.0f;
};

// The stems of a render: one slot per distinct key, in order of first use.
struct Slot {
  std::string key;
  std::vector<melvo_core::audio_clip::Samples> keep;
  std::size_t track = 0;
  SharedPart part;
  std::size_t estimate = 0;
  std::size_t last_use = 0;  // position in `order` of its last track
};

class Pass {
 public:
  Pass(Mixdown::Impl& impl, const ms::Score& score, const MultiProgramRenderer* bank, std::uint32_t rate,
       const Playback* playback, const Control* control);
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  std::optional<PlayBuffer> run();

  // ---- shared by the ways of making the mix
  bool stopped() const { return halt.stop_requested(); }
  // `zeros` tells whether every sample taken is +0.0 already (fresh memory, not the spare).
  std::vector<float> take(std::size_t count, bool& zeros) const {
    zeros = true;
    return playback != nullptr ? audio::take_samples(count, &zeros) : audio::zeroed_samples(count);
  }
  // The buffer with the clicks and the count-in written, remembered when it is a play buffer.
  PlayBuffer finish(std::vector<float> samples);
  // A stopped render: the buffer it took goes back as the spare (its pages are the next render's),
  // but no longer as the last buffer handed out, whose samples it may not hold any more. Stems
  // finished stay kept.
  std::optional<PlayBuffer> stop_here(std::vector<float> taken);
  // Scales the song's `frames` frames by 1 ÷ peak when it clips.
  void scale_down(float* song, std::size_t frames, float peak);
  // A play buffer holding the song's dry mix after the count-in: the master effects once over the
  // song, then the song scaled down when it clips, then the clicks. `fill`, when given, writes the
  // dry mix's frames [from, to) first, and `filled` is told once all are in. A song without master
  // effects is filled, cleared of samples that are not numbers and measured a stretch at a time,
  // while the stretch is in the cache.
  std::optional<PlayBuffer> master_and_finish(std::vector<float> samples, std::size_t frames,
                                              const std::function<void(std::size_t, std::size_t)>& fill = {},
                                              const std::function<void()>& filled = {});

  Mixdown::Impl& m;
  const ms::Score& score;
  const MultiProgramRenderer* bank;
  const std::uint32_t rate;
  const Playback* playback;
  const std::stop_token halt;
  Progress progress;
  Render r;
  const float spb;
  std::uint32_t bar = 0;        // the count-in's bar
  std::size_t count_in = 0;     // frames in front of the song
  std::vector<std::size_t> audible;
  std::vector<Slot> slots;
  std::vector<std::size_t> order;  // slot of every contributing audible track, in track order
  bool none = false;               // nothing to make stems of: the renderer's own pass
  std::string whole;               // the play buffer's key

 private:
  void plan_slots();
  std::string whole_key() const;
  std::optional<PlayBuffer> spare_again();
  bool from_sum(std::optional<PlayBuffer>& out);
  std::optional<PlayBuffer> oscillators_for_play();
  std::optional<PlayBuffer> one_pass_render();
};

}  // namespace melvo_synth::mixdown::detail
