#pragma once
// A waveform edit layer's gain frame by frame over a stretch of a render, worked out in time that
// grows with the frames plus the edits, not with their product.
#include <cstddef>
#include <memory>
#include <span>

#include "melvo_core/score.hpp"

namespace melvo_core::score {

// The beat a render's frame lies at: float(frame) × scale, or float(frame) ÷ scale with `divide`
// (the two forms the renderers use; the result is the same float they compute). `scale` is
// positive, so the beat never goes back as the frame goes forward.
struct FrameBeat {
  float scale = 1.0f;
  bool divide = false;
  float operator()(std::size_t frame) const noexcept {
    const float f = static_cast<float>(frame);
    return divide ? f / scale : f * scale;
  }
};

// The gains WaveLayer::gain_at gives at the frames [first, last), bit for bit: each edit is found
// to act over one stretch of frames, the stretches are walked in order, and on each only the
// edits acting there are multiplied, in list order, those before the first fade once for the
// whole stretch. A layer whose fades would make that cost more than kExactWorkPerFrame products
// a frame on average (fades overlapping by the dozen, which no edit of a song asks for) takes a
// bounded form instead: the silences and gains still exactly where they act, the product of the
// fades evaluated at most once every two frames on average, on a grid, and interpolated in
// between.
class WaveGains {
 public:
  static constexpr std::size_t kExactWorkPerFrame = 8;

  WaveGains(const WaveLayer& layer, FrameBeat beat, std::size_t first, std::size_t last);
  ~WaveGains();
  WaveGains(WaveGains&&) noexcept;
  WaveGains& operator=(WaveGains&&) noexcept;

  // out[j] = the gain at frame from + j, for frames inside [first, last) (1 outside). Cheapest
  // when each call starts where the last one ended or later.
  void fill(std::size_t from, std::span<float> out);

  // Whether the gains are the exact ones (always, unless the layer is as described above).
  bool exact() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace melvo_core::score
