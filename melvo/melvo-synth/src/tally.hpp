#pragma once
// How far the units of a render (its stems, or the player's tracks) have come, told from the
// frames each has made out of its own: the song's tracks render side by side, so a count of the
// units finished would stand still for most of a render and leap at its end.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "melvo_synth/renderer.hpp"

namespace melvo_synth::tally {

class Tally {
 public:
  // Tells `tell` how far the units have come, from `from` (none made) to `to` (all made), at most
  // every kSteps-th of the way, from whichever thread made the frames. `tell` must take values in
  // any order (the caller's Progress keeps the largest).
  Tally(std::function<void(float)> tell, float from, float to) : tell_(std::move(tell)), from_(from), to_(to) {}

  // The units' shares of the whole, in proportion to `weights` (what each is planned to make): a
  // unit of no weight counts for nothing. Called before any frame is told.
  void weigh(const std::vector<double>& weights) {
    double total = 0.0;
    for (double w : weights) total += std::max(w, 0.0);
    units_ = weights.size();
    share_ = std::make_unique<std::uint64_t[]>(units_);
    made_ = std::make_unique<std::atomic<std::uint64_t>[]>(units_);
    for (std::size_t u = 0; u < units_; ++u) {
      share_[u] = total > 0.0 ? static_cast<std::uint64_t>(std::max(weights[u], 0.0) / total * kWhole) : 0;
      made_[u].store(0, std::memory_order_relaxed);
    }
  }

  // `n` more frames of unit u, out of the `of` it makes in all. A unit never counts for more than
  // its share, whatever it makes again.
  void add(std::size_t u, std::size_t n, std::size_t of) {
    if (u >= units_ || of == 0 || n == 0) return;
    const auto step =
        static_cast<std::uint64_t>(static_cast<double>(n) / static_cast<double>(of) * static_cast<double>(share_[u]));
    const std::uint64_t before = made_[u].fetch_add(step, std::memory_order_relaxed);
    if (before >= share_[u]) return;
    count(std::min(step, share_[u] - before));
  }

  // Unit u is made, whatever it told.
  void finish(std::size_t u) {
    if (u >= units_) return;
    const std::uint64_t before = made_[u].exchange(share_[u], std::memory_order_relaxed);
    if (before < share_[u]) count(share_[u] - before);
  }

  // The hook of unit u, for a renderer's frames.
  renderer::Advance hook(std::size_t u) {
    return [this, u](std::size_t n, std::size_t of) { add(u, n, of); };
  }

 private:
  void count(std::uint64_t step) {
    if (step == 0 || !tell_) return;
    const std::uint64_t before = done_.fetch_add(step, std::memory_order_relaxed);
    const std::uint64_t after = before + step;
    if (before / kTold == after / kTold) return;
    const double part = std::min(1.0, static_cast<double>(after) / static_cast<double>(kWhole));
    tell_(from_ + static_cast<float>(part) * (to_ - from_));
  }

  static constexpr std::uint64_t kWhole = std::uint64_t{1} << 40;
  static constexpr std::uint64_t kSteps = 512;
  static constexpr std::uint64_t kTold = kWhole / kSteps;
  std::function<void(float)> tell_;
  float from_;
  float to_;
  std::size_t units_ = 0;
  std::unique_ptr<std::uint64_t[]> share_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> made_;
  std::atomic<std::uint64_t> done_{0};
};

}  // namespace melvo_synth::tally
