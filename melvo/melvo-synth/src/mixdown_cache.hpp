#pragma once
// The mixdown's state between renders: the stems kept under their keys, within a cap, the player's
// kept sum, and the last play buffer handed out; one render at a time, on a pool of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>

#include "melvo_synth/mixdown.hpp"
#include "melvo_synth/parallel.hpp"
#include "kept_sum.hpp"
#include "mixdown_stem.hpp"

namespace melvo_synth::mixdown {

namespace detail {

// Beside the play buffer, a render's stems (those kept and those being made) take at most one more
// song buffer and this much: a song of a few minutes renders several stems at once and keeps some,
// a half-hour song renders one stem at a time and keeps none.
inline constexpr std::size_t kRoomBeyondSong = std::size_t{200} << 20;

inline std::size_t room_for(std::size_t frames) { return 2 * sizeof(float) * frames + kRoomBeyondSong; }

}  // namespace detail

struct Mixdown::Impl {
  explicit Impl(Options o) : options(o), pool(o.threads) {}

  struct Entry {
    detail::SharedPart part;
    std::vector<melvo_core::audio_clip::Samples> keep;
    std::uint64_t used = 0;  // the render that last used it
  };

  Options options;
  parallel::Pool pool;
  mutable std::mutex mutex;  // one render at a time
  std::unordered_map<std::string, Entry> entries;
  std::size_t bytes = 0;
  // What the stems kept take at most after the current render: the options' cap, and no more than
  // half of the room a render of the song has (see room_for).
  std::size_t cap = 0;
  std::uint64_t renders = 0;
  Stats last;
  // The last play buffer handed out, to recognise it when it comes back as the spare: its key, its
  // address, the room it holds and the fingerprint of its samples (a list freed by the player leaves
  // its address to the next list made, which then is not the buffer back).
  std::string last_whole;
  const float* last_data = nullptr;
  std::size_t last_count = 0;
  std::size_t last_capacity = 0;
  std::uint64_t last_fingerprint = 0;
  std::uint64_t last_count_in = 0;

  // A stem nobody else holds leaves its list to the next stem rendered: the bytes it frees here
  // are held there instead, so the kept stems and the recycled list stay within the cap.
  void drop(std::unordered_map<std::string, Entry>::iterator it);

  // Stems no render has used since the one before the last (those of deleted and edited tracks)
  // go; then, oldest first, whatever is over the cap.
  void trim();

  // `control`, when given, can stop the render (then nothing is returned) and hears its progress.
  std::optional<PlayBuffer> run(const melvo_core::score::Score& score,
                                const soundfont_multi::MultiProgramRenderer* bank, std::uint32_t rate,
                                const Playback* playback, const Control* control = nullptr);

  // The player's dry mix as an exact sum of its tracks' contributions (see kept_sum.hpp). Held only
  // while it takes at most options.sum_bytes; a longer one through the bank is made for one render
  // and dropped.
  kept_sum::KeptSum sum;

  // Drops the kept stems that a stopped render left unfinished (a patch's low-pass not yet run).
  void drop_unfinished(const std::vector<std::shared_ptr<detail::Stem>>& unfinished);
};

}  // namespace melvo_synth::mixdown
