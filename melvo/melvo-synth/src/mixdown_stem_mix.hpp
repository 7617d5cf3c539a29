#pragma once
// The mix made of stems: those kept from earlier renders and those rendered now, side by side,
// added in track order; then the master effects.
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "melvo_synth/mixdown.hpp"
#include "mixdown_pass.hpp"
#include "tally.hpp"

namespace melvo_synth::mixdown::detail {

using Span = std::pair<std::size_t, std::size_t>;  // frames [first, second)

// The mix made of stems: those kept from earlier renders and those rendered now, side by side, as
// many at once as the cache's size allows (at least one), added in track order as soon as every
// earlier one is in. Per track the first is copied and the others added; frames outside a part add
// +0.0, which changes nothing but the sign of a zero, so `covered` keeps the frames every later part
// held, and a −0.0 outside them becomes +0.0 at the end, as the additions would have made it.
class StemMix {
 public:
  explicit StemMix(Pass& pass);
  std::optional<PlayBuffer> run();

 private:
  void find_kept();
  void measure_song();
  std::size_t batch_end(std::size_t next) const;
  void add_parts(std::size_t k_begin, std::size_t k_end, std::size_t from, std::size_t to);
  void keep_stem(Slot& s, std::size_t ahead);
  bool render_batch(std::size_t next, std::size_t end, bool defer, const std::function<void()>& beside);
  void make_mix();
  void mix_ready();
  void mix_from_lone();
  bool lone_into_mix();
  bool render_stems();
  bool add_straight();
  void clear_negative_zeros();
  std::optional<PlayBuffer> master();

  Pass& p;
  Mixdown::Impl& m;
  Render& r;
  std::vector<Slot>& slots;
  const std::vector<std::size_t>& order;
  std::vector<std::size_t> missing;  // slots whose stems are rendered now
  std::size_t frames = 0;            // the song's
  std::size_t room = 0;              // what stems being made and kept may take
  // Alone-rendered stems: the first track's part is copied over the mix instead of added.
  bool copy_first = false;
  // A lone stem still to be made is rendered before the mix is taken: when the cache does not keep
  // it, the mix is copied out of it piece by piece while its pages go back to the system, so that
  // a half-hour song of one track holds one song-long list at a time, not two.
  bool lone = false;
  // When every missing stem is rendered in one batch, the stems are added into the mix piece by
  // piece of time just before the master effects reach it (the same additions in the same order),
  // instead of in a pass of their own, and each piece is zeroed there too.
  bool deferred = false;
  // The stems from `mixed` on go into the mix piece by piece beside the effects.
  bool late = false;
  // A mixdown that keeps no stems adds the oscillators' tracks straight into the mix (add_straight).
  bool straight = false;
  std::vector<float> samples;  // the buffer: the count-in, then the mix
  float* mix = nullptr;
  bool mix_made = false;
  bool mix_zeros = false;  // it holds +0.0 throughout, as fresh memory does
  std::size_t chunks = 0;
  std::size_t mixed = 0;  // tracks of `order` already in the mix
  std::vector<Span> covered{{0, std::numeric_limits<std::size_t>::max()}};
  std::vector<std::shared_ptr<Stem>> unfinished;  // in track order
  // How far the missing stems have come, by the frames each has made.
  tally::Tally tally;
};

}  // namespace melvo_synth::mixdown::detail
