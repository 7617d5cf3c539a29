#pragma once
// The clips of one render: each clip's samples at the render's rate, made once and shared by the
// tracks that play it, and where a track's clip lands in its stem.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/voice_cache.hpp"
#include "mixdown_stem.hpp"

namespace melvo_synth::mixdown::detail {

// A clip's samples at the render rate. Clips read from one file share their samples, so the
// resampled copy is made once per render and shared too; at the clip's own rate no copy is made.
class ClipSamples {
 public:
  std::span<const float> at_rate(const melvo_core::audio_clip::AudioClip& clip, std::uint32_t rate);

  // `samples` (a clip at the render rate, held by this render or by `keep`) as a track adds it
  // into silence with the gain and the pan gains: made once per render for all the tracks that
  // add it so.
  std::shared_ptr<const audio::PartSamples> scaled(std::span<const float> samples, const voice::SharedSamples& keep,
                                                   float gain, float left, float right);

 private:
  struct Scaled {
    std::once_flag once;
    std::shared_ptr<const audio::PartSamples> samples;
    voice::SharedSamples keep;
  };
  using ScaledKey = std::tuple<const float*, std::size_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  std::map<ScaledKey, std::shared_ptr<Scaled>> scaled_;
  struct Made {
    std::once_flag once;
    std::vector<float> samples;
  };
  using Key = std::tuple<const float*, std::size_t, std::uint32_t>;
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<Made>> made_;
};

// Where a track's clip lands: from frame `start`, `samples` at the render rate (already cut at the
// longest render). Shifted samples come from the process-wide cache and are held here.
struct ClipPlace {
  std::size_t start = 0;
  std::span<const float> samples;
  voice::SharedSamples shifted;
};

// The clip's first frame in a render.
std::uint64_t clip_start(const melvo_core::audio_clip::AudioClip& clip, float spb, std::uint32_t rate);

// The frame after the clip's last one, without resampling it (0 when nothing of it is heard).
std::size_t clip_end(const ms::Track& track, std::uint32_t rate, float spb);

// Where the track's clip lands, none when nothing of it could be heard.
std::optional<ClipPlace> place_clip(const ms::Track& track, std::uint32_t rate, float spb, ClipSamples& clips);

// Adds the clip with the track's static volume and pan, the waveform gain applied per frame, as a
// one-track render with the clip added would hold it. The part grows to hold the clip.
void add_clip(Part& t, const ms::Track& track, const ClipPlace& place, float q);

// The clip of a track that adds nothing else (no note sounding, no waveform edit), as add_clip
// would add it into the empty part, shared with every track that adds it so.
void share_clip(Stem& stem, const ms::Track& track, const ClipPlace& place, ClipSamples& clips);

}  // namespace melvo_synth::mixdown::detail
