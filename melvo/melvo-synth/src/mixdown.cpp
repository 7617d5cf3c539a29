/*
 * The public face of the mixdown: each call takes the one mutex and hands the work to the state
 * kept between renders. Calls without a control run straight on the calling thread; those with one
 * run inside the pool, can be stopped, and report progress. Stats and clearing take the same
 * mutex, so they wait for a render under way.
 */
#include "melvo_synth/mixdown.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "mixdown_cache.hpp"

namespace melvo_synth::mixdown {

namespace ms = melvo_core::score;
using soundfont_multi::MultiProgramRenderer;

Mixdown::Mixdown() : Mixdown(Options{}) {}
Mixdown::Mixdown(Options options) : impl_(std::make_unique<Impl>(options)) {}
Mixdown::~Mixdown() = default;

audio::AudioBuffer Mixdown::render(const ms::Score& score, const MultiProgramRenderer* bank, std::uint32_t rate) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Moved out: the member of the result reached through -> would be copied, the whole song again.
  return std::move(impl_->run(score, bank, rate, nullptr)->buffer);
}

std::optional<audio::AudioBuffer> Mixdown::render(const ms::Score& score, const MultiProgramRenderer* bank,
                                                  std::uint32_t rate, const Control& control) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // A stop may have come while this call waited for the lock; nothing has been touched yet.
  if (control.stop.stop_requested()) return std::nullopt;
  std::optional<PlayBuffer> out;
  impl_->pool.run_inside([&] { out = impl_->run(score, bank, rate, nullptr, &control); });
  // A stop that arrives after the last step still counts: the finished buffer is dropped and
  // completion is not reported.
  if (!out || control.stop.stop_requested()) return std::nullopt;
  if (control.progress) control.progress(1.0f);
  return std::move(out->buffer);
}

PlayBuffer Mixdown::render_play(const ms::Score& score, const MultiProgramRenderer* bank, std::uint32_t rate,
                                const Playback& playback) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Dereferenced unchecked: a run comes back empty only when a control stops it, and none is
  // passed here.
  return *impl_->run(score, bank, rate, &playback);
}

std::optional<PlayBuffer> Mixdown::render_play(const ms::Score& score, const MultiProgramRenderer* bank,
                                               std::uint32_t rate, const Playback& playback, const Control& control) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (control.stop.stop_requested()) return std::nullopt;
  // The whole render runs on the pool's workers, below the priority of the caller's other threads.
  std::optional<PlayBuffer> out;
  impl_->pool.run_inside([&] { out = impl_->run(score, bank, rate, &playback, &control); });
  if (out && control.stop.stop_requested()) {
    // Stopped as it ended: handed back, so the next render still finds the song's buffer.
    audio::give_back_samples(std::move(out->buffer.samples));
    return std::nullopt;
  }
  // Reported only once the buffer is certain to be returned, so a stopped render never reaches 1.
  if (out && control.progress) control.progress(1.0f);
  return out;
}

Mixdown::Stats Mixdown::stats() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->last;
}

// Takes no lock, so it answers even while a render holds the mutex.
std::size_t Mixdown::threads() const noexcept { return impl_->pool.threads(); }

void Mixdown::clear() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->entries.clear();
  // Must go to zero together with the entries, as dropping an entry subtracts its size from this
  // total.
  impl_->bytes = 0;
  impl_->last_whole.clear();
  impl_->sum.reset();
  // With the address forgotten, a buffer handed out earlier no longer matches the record of the
  // last one.
  impl_->last_data = nullptr;
}

Mixdown& shared() {
  // Made on first use, and by one thread only even if several ask at once.
  static Mixdown mixdown;
  return mixdown;
}

}  // namespace melvo_synth::mixdown
