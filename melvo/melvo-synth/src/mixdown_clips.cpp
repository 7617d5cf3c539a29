/*
 * Places a track's audio clip in a stem: finds its start frame, gets its samples at the render's
 * rate, and mixes them in or shares a scaled copy. Resampled and scaled lists are made once per
 * key and reused by later calls on the same ClipSamples. place_clip comes first, and its result
 * feeds either add_clip, which writes into the stem's own samples, or share_clip, which only
 * points at a common list. Starts and lengths are held within the longest render.
 */
#include "mixdown_clips.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <base/num.hpp>

#include "stem_edits.hpp"

namespace melvo_synth::mixdown::detail {

using melvo_core::audio_clip::AudioClip;

std::span<const float> ClipSamples::at_rate(const AudioClip& clip, std::uint32_t rate) {
  // These cases return a view of the clip's own samples, so the clip must outlive the span. A clip
  // rate under 1000 is not resampled but played sample for sample.
  if (rate == 0 || clip.sample_rate < 1000 || clip.sample_rate == rate) return clip.samples.view();
  std::shared_ptr<Made> made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by the list's address, length and rate rather than its contents, so a lookup costs
    // nothing for long clips.
    auto& slot = made_[Key{clip.samples.data(), clip.samples.size(), clip.sample_rate}];
    if (!slot) slot = std::make_shared<Made>();
    made = slot;
  }
  // Done outside the mutex: different clips can be resampled at once, while callers wanting the
  // same one wait for a single result.
  std::call_once(made->once, [&] { made->samples = clip.resampled(rate); });
  // The span stays valid after the local pointer goes, because the map's slot holds the same
  // object.
  return made->samples;
}

std::shared_ptr<const audio::PartSamples> ClipSamples::scaled(std::span<const float> samples,
                                                              const voice::SharedSamples& keep, float gain, float left,
                                                              float right) {
  std::shared_ptr<Scaled> made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Gains are compared by their bits, so only exactly equal values share a list; 0 and -0 count
    // as different.
    auto& slot = scaled_[ScaledKey{samples.data(), samples.size(), std::bit_cast<std::uint32_t>(gain),
                                   std::bit_cast<std::uint32_t>(left), std::bit_cast<std::uint32_t>(right)}];
    if (!slot) slot = std::make_shared<Scaled>();
    made = slot;
  }
  std::call_once(made->once, [&] {
    // Two floats for each mono sample: left and right.
    auto out = std::make_shared<audio::PartSamples>(audio::part_samples(2 * samples.size()));
    // No wave edits and a start of 0, so the list depends on nothing but its key and can serve
    // clips at different places.
    edits::add_clip(*out, samples, gain, left, right, nullptr, 0.0f, 0);
    made->samples = std::move(out);
    // A shifted clip's list lives in the process's cache, which may let it go: held here, its
    // address names it for the rest of the render.
    made->keep = keep;
  });
  return made->samples;
}

namespace {

bool shifts(const AudioClip& clip) {
  // Shifts of a thousandth of a semitone or less count as none, which spares the costly shifted
  // path.
  return std::fabs(clip.pitch_semitones) > 0.001f || std::fabs(clip.formant_semitones) > 0.001f;
}

// Grows the part to hold frames [from, to), padding with silence.
void widen(Part& part, std::size_t from, std::size_t to) {
  // A part holding frames 100 to 150, widened for 120 to 200, becomes 100 to 200 with its old
  // samples at the front.
  const std::size_t lo = std::min(part.offset, from);
  const std::size_t hi = std::max(part.offset + part.samples.size() / 2, to);
  if (part.samples.empty()) {
    // Fresh memory is zeros already: assigning zeros would clear a clip-long part a second time.
    part.samples = audio::part_samples(2 * (to - from));
    part.offset = from;
    return;
  }
  if (lo == part.offset && hi == part.offset + part.samples.size() / 2) return;
  audio::PartSamples wider = audio::part_samples(2 * (hi - lo));
  std::copy(part.samples.begin(), part.samples.end(),
            wider.begin() + static_cast<std::ptrdiff_t>(2 * (part.offset - lo)));
  part.samples = std::move(wider);
  part.offset = lo;
}

}  // namespace

std::uint64_t clip_start(const AudioClip& clip, float spb, std::uint32_t rate) {
  // A start before beat 0 is moved to frame 0, not cut: the clip then plays from its first sample.
  return base::sat_cast<std::uint64_t>(base::fmax(clip.start_beat * spb * static_cast<float>(rate), 0.0f));
}

// Works out where the clip ends without resampling it, and gives 0 when nothing of it would be
// heard. One second at 44100 Hz rendered at 48000 counts as 48000 frames.
std::size_t clip_end(const ms::Track& track, std::uint32_t rate, float spb) {
  if (!has_clip_samples(track)) return 0;
  const AudioClip& clip = *track.audio;
  const std::uint64_t p = clip_start(clip, spb, rate);
  const std::uint64_t limit = rn::max_render_frames(rate);
  if (p >= limit) return 0;
  std::size_t len = clip.samples.size();
  // The same test as in ClipSamples::at_rate; the two must agree, or the predicted end would not
  // match the placed samples.
  if (!(rate == 0 || clip.sample_rate < 1000 || clip.sample_rate == rate)) {
    const double ratio = static_cast<double>(rate) / static_cast<double>(clip.sample_rate);
    len = base::round_cast<std::size_t>(static_cast<double>(len) * ratio);
  }
  if (len == 0) return 0;
  // The start is known to be under the limit here, so the subtraction cannot wrap.
  return static_cast<std::size_t>(p + std::min<std::uint64_t>(len, limit - p));
}

std::optional<ClipPlace> place_clip(const ms::Track& track, std::uint32_t rate, float spb, ClipSamples& clips) {
  if (!has_clip_samples(track)) return std::nullopt;
  const AudioClip& clip = *track.audio;
  const std::uint64_t p = clip_start(clip, spb, rate);
  const std::uint64_t limit = rn::max_render_frames(rate);
  if (p >= limit) return std::nullopt;  // starts after the longest render: nothing of it could be heard
  ClipPlace place;
  place.start = static_cast<std::size_t>(p);
  // A shifted clip is worked out once per clip and settings; every later play reuses it.
  if (shifts(clip)) {
    // The place keeps the shared list as well as the span into it, so the samples live as long as
    // the place does.
    place.shifted = voice::clip_cache().shifted(clip, rate);
    place.samples = *place.shifted;
  } else {
    place.samples = clips.at_rate(clip, rate);
  }
  if (place.samples.empty()) return std::nullopt;
  // Cuts off what would run past the longest render.
  place.samples =
      place.samples.first(static_cast<std::size_t>(std::min<std::uint64_t>(place.samples.size(), limit - p)));
  return place;
}

void add_clip(Part& t, const ms::Track& track, const ClipPlace& place, float q) {
  const std::size_t len = place.samples.size();
  t.frames = std::max(t.frames, place.start + len);
  // Must come before the mix: it allocates the frames and may lower the offset that the write
  // position is taken from.
  widen(t, place.start, place.start + len);
  const auto [left, right] = track.pan_gains();
  edits::add_clip(std::span<float>(t.samples.data() + 2 * (place.start - t.offset), 2 * len), place.samples,
                  base::fmax(track.volume, 0.0f), left, right, has_wave_ops(track) ? &*track.wave : nullptr, q,
                  place.start);
}

void share_clip(Stem& stem, const ms::Track& track, const ClipPlace& place, ClipSamples& clips) {
  const auto [left, right] = track.pan_gains();
  // The track's wave edits are not applied on this path, only volume and pan; tracks with equal
  // gains on the same samples get one list.
  stem.clip = clips.scaled(place.samples, place.shifted, base::fmax(track.volume, 0.0f), left, right);
  stem.clip_at = place.start;
  stem.clip_frames = place.samples.size();
  // Only the length grows; the part's own samples are left alone, as the clip is held beside them.
  stem.part.frames = std::max(stem.part.frames, place.start + place.samples.size());
}

}  // namespace melvo_synth::mixdown::detail
