/*
 * Keeps the stem cache within its bounds and starts each render. A run advances the render
 * counter, and trimming measures every entry's age against it. The byte total has to follow each
 * removal, since it decides when the cap is met.
 */
#include "mixdown_cache.hpp"

#include <iterator>
#include <utility>

#include "mixdown_pass.hpp"

namespace melvo_synth::mixdown {

namespace ms = melvo_core::score;
using detail::Stem;

void Mixdown::Impl::drop(std::unordered_map<std::string, Entry>::iterator it) {
  bytes -= detail::part_bytes(*it->second.part);
  // Recycled only when the cache is the sole owner; otherwise another holder could still be
  // reading the samples.
  if (it->second.part.use_count() == 1)
    audio::recycle_samples(std::move(std::const_pointer_cast<Stem>(it->second.part)->part.samples));
  entries.erase(it);
}

void Mixdown::Impl::trim() {
  for (auto it = entries.begin(); it != entries.end();) {
    auto next = std::next(it);
    // In render 7 an entry last used in 5 goes (6 < 7), while one used in 6 stays.
    if (it->second.used + 1 < renders) drop(it);
    it = next;
  }
  while (bytes > cap) {
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    if (oldest == entries.end()) break;
    drop(oldest);
  }
}

void Mixdown::Impl::drop_unfinished(const std::vector<std::shared_ptr<Stem>>& unfinished) {
  for (const auto& st : unfinished) {
    // Cleared for every stem in the list, including those that never entered the cache.
    st->part.finish = nullptr;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      // Found by address, as the list carries no keys; a stem has at most one entry removed.
      if (it->second.part.get() != st.get()) continue;
      bytes -= detail::part_bytes(*it->second.part);
      entries.erase(it);
      break;
    }
  }
}

std::optional<PlayBuffer> Mixdown::Impl::run(const ms::Score& score, const soundfont_multi::MultiProgramRenderer* bank,
                                             std::uint32_t rate, const Playback* playback, const Control* control) {
  ++renders;
  last = Stats{};
  cap = options.cache_bytes;
  detail::Pass pass(*this, score, bank, rate, playback, control);
  return pass.run();
}

}  // namespace melvo_synth::mixdown
