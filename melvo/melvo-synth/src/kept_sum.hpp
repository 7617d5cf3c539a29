#pragma once
// The player's dry mix kept between renders: an exact sum (play_sum.hpp) of every audible track's
// contribution, with what each contribution was made from. A render in the same setting renders
// only the tracks that changed, each one's old version taken out at the scale it went in with and
// its new one added, and the sum holds the bits of one made from nothing, on any number of threads.
//
// Contributions are rendered as a track alone in a score of its tempo. Through the oscillators they
// are made piece of time by piece, each piece holding every changed track's frames of it, and a
// track touches only the frames where it may sound (its first note to its last release; a patch
// whose low-pass rings on, to the song's end), whatever the song's length. Through the bank each
// track's synthesiser runs from the song's start to the track's end, as its reverb and chorus need,
// streamed into the sum.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>

#include "melvo_synth/parallel.hpp"
#include "melvo_synth/renderer.hpp"
#include "melvo_synth/soundfont_multi.hpp"
#include "play_sum.hpp"

namespace melvo_synth::kept_sum {

// What the contributions are made with: a sum is brought up to date only in the setting it was made
// in, and made anew in any other.
struct Setting {
  const soundfont_multi::MultiProgramRenderer* bank = nullptr;  // null: the oscillators
  std::uint32_t rate = 0;
  float tempo_bpm = 0.0f;
  std::size_t frames = 0;  // the sum's length
};

// One audible track's contribution as the sum holds it.
struct Part {
  std::string key;  // the track's stem key: two tracks alike are two contributions alike
  melvo_core::score::Track track;  // as it was rendered (heard), to render its old version again
  std::uint8_t program = 0;
  float peak = 0.0f;  // of the contribution before a one-track render's scale-down
  std::vector<melvo_core::audio_clip::Samples> keep;
};

// The sum with what it was made from. At namespace scope: a class with default member initialisers
// nested in a class not yet complete cannot be default-constructed in an optional member there
// (clang refuses it).
struct Held {
  bool bank = false;
  const void* font = nullptr;
  std::uint32_t rate = 0;
  std::uint32_t spb_bits = 0;
  std::size_t frames = 0;
  std::size_t room = 0;   // frames the words have room for
  play_sum::Words words;  // 2 × room, the first 2 × frames the sum
  std::vector<Part> parts;
};

enum class Made : std::uint8_t {
  Ready,    // the sum holds the tracks
  Stopped,  // a stop came first: the sum is dropped, the next render makes it anew
  Unsafe,   // the contributions together may have wrapped past what the sum holds: dropped
};

// How an update runs.
struct Steer {
  parallel::Pool& pool;
  const renderer::OscRenderer& osc;  // at the setting's rate
  std::stop_token stop;
  std::function<void(float)> progress;  // from 0 to 0.85 of the render, from the rendering threads
};

class KeptSum {
 public:
  // Brings the sum to the score's audible tracks (`audible`, in order), `now` holding each one's
  // key and the clip samples it keeps. With `keep` false the sum is made anew for one render and
  // is for the caller to drop once read. `rendered`, when given, receives the number of
  // contributions rendered (old versions taken out and new ones added).
  Made update(const Setting& setting, const melvo_core::score::Score& score, const std::vector<std::size_t>& audible,
              std::vector<Part> now, bool keep, const Steer& steer, std::size_t* rendered = nullptr);

  bool held() const noexcept { return sum_.has_value(); }
  // 2 × frames() words of the stereo sum (see play_sum::dequantise).
  const std::uint32_t* words() const noexcept { return sum_ ? sum_->words.get() : nullptr; }
  std::size_t frames() const noexcept { return sum_ ? sum_->frames : 0; }
  std::size_t bytes() const noexcept { return 2 * frames() * sizeof(std::uint32_t); }
  void reset() noexcept { sum_.reset(); }

 private:
  std::optional<Held> sum_;
};

}  // namespace melvo_synth::kept_sum
