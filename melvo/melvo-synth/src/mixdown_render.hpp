#pragma once
// One render's inputs: the score, the bank or the oscillators at the render's rate, how its stems
// are made (Flavour) and what that needs (the oscillators' voice cuts and one-pass length, the
// bank's plan), the clips at the render's rate; and, from them, each unit's stem: its key, its size
// and its samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>

#include "melvo_synth/parallel.hpp"
#include "melvo_synth/renderer.hpp"
#include "melvo_synth/soundfont_multi.hpp"
#include "mixdown_clips.hpp"
#include "mixdown_stem.hpp"
#include "soundfont_plan.hpp"

namespace melvo_synth::mixdown::detail {

using soundfont_multi::MultiProgramRenderer;

// The oscillators a score without a bank renders through.
rn::OscRenderer default_osc(std::uint32_t rate);

// The one-track score of track i: its tempo and a full copy of the track, nothing else.
ms::Score one_track(const ms::Score& score, std::size_t i);

// One render's inputs, and the stems made from them.
struct Render {
  const ms::Score& score;
  const MultiProgramRenderer* bank;
  std::uint32_t rate;
  Flavour flavour;
  float spb;
  rn::OscRenderer osc;
  rn::OscRenderer::VoiceCuts cuts;
  std::size_t mix_frames = 0;  // OscMix: the one-pass render's length
  parallel::Pool& pool;
  ClipSamples clips;
  // What a bank renders for a track without notes: no voices, only the faint residue of its
  // effects (about −150 dB, but part of the bytes). It is the same for every such track.
  std::once_flag silent_once;
  std::shared_ptr<const std::vector<float>> silent;
  std::stop_token stop;

  // `play`: a render for the player, whose bank renders one synthesiser per track (see Flavour).
  Render(const ms::Score& s, const MultiProgramRenderer* b, std::uint32_t r, parallel::Pool& p,
         std::size_t cache_bytes, bool play, std::stop_token halt);

  bool whole_pass = false;
  // BankMix: the one-pass render's plan and where each of its synthesisers runs.
  soundfont::detail::Plan plan;
  std::vector<soundfont::detail::SynthRun> runs;

  // The units a stem is made for, in mixing order: the busy synthesisers for BankMix, the
  // audible tracks otherwise.
  std::vector<std::size_t> units(const std::vector<std::size_t>& audible) const;

  // The key of a unit's stem.
  std::string unit_key(std::size_t u, std::vector<melvo_core::audio_clip::Samples>& keep) const;

  // Whether a unit's stem is worth keeping: a track of a clip alone costs no more to make again
  // than to keep (only the clip's samples scaled; any shift is kept by the clip cache).
  bool worth_keeping(std::size_t u) const;

  // The bytes a unit's stem will take, before it is rendered.
  std::size_t estimate(std::size_t u) const;

  // The pool, as the oscillators run their tasks.
  rn::OscRenderer::Runner runner();

  // The bank for track i alone: the track's program, at the render's rate.
  MultiProgramRenderer track_renderer(std::size_t i) const;

  // The key of track i's stem.
  std::string key(std::size_t i, std::vector<melvo_core::audio_clip::Samples>& keep) const;

  // The stem of unit i (the key's inputs only are read). With `defer_filter`, a patch track's
  // low-pass may be left to the stem part's `finish`. `advanced` hears its frames as they are made.
  Stem stem(std::size_t i, bool defer_filter, const rn::Advance& advanced);

  // Whether stem(i) can be written straight into a mix of its own instead (stem_into): a track
  // of notes without a clip, through the oscillators, or through the bank with its synthesiser at
  // the render's rate.
  bool plays_into(std::size_t i) const;

  // stem(i) (see plays_into) written into `out`, which holds zeros and at least the stem's frames,
  // rather than into a list of its own: the same samples, none copied. False when stopped.
  bool stem_into(std::size_t i, std::span<float> out, const rn::Advance& advanced);

  // The length of track i's stem, without rendering it.
  std::size_t stem_frames(std::size_t i) const;
};

}  // namespace melvo_synth::mixdown::detail
