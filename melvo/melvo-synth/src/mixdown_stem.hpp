#pragma once
// A stem of the mixdown: one unit's part of the mix before the master effects (an audible track's,
// or one of the bank's synthesisers'), where its samples lie, and the ways a render makes its
// stems.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <melvo_core/score.hpp>

#include "melvo_synth/audio.hpp"
#include "melvo_synth/renderer.hpp"

namespace melvo_synth::mixdown::detail {

namespace ms = melvo_core::score;
namespace rn = renderer;

inline bool has_wave_ops(const ms::Track& t) { return t.wave && !t.wave->ops.empty(); }
inline bool has_clip_samples(const ms::Track& t) { return t.audio && !t.audio->samples.empty(); }

// A stem: frames [offset, offset + samples / 2) of a stereo render `frames` long, +0.0 everywhere
// else. Only the sounding part is held, so a song of a thousand short tracks spread over half an
// hour costs the tracks, not a thousand half hours.
using Part = rn::OscRenderer::TrackPart;

// A stem: its part, and in front of it, for a track of a clip alone through the bank, the residue
// every note-less one-track render has (shared by all such tracks, [0, lead size ÷ 2)), when the
// clip starts after it. Frames between the two are silent, as in one part holding both.
struct Stem {
  Part part;
  std::shared_ptr<const std::vector<float>> lead;
  // A track whose clip is all it adds after its notes' part (none sounding, no waveform edit):
  // the clip as it adds it, frames [clip_at, clip_at + clip_frames), shared by every track that
  // adds the same clip the same way, wherever it starts.
  std::shared_ptr<const audio::PartSamples> clip;
  std::size_t clip_at = 0;
  std::size_t clip_frames = 0;
};
using SharedPart = std::shared_ptr<const Stem>;

inline std::size_t part_bytes(const Stem& p) { return p.part.samples.size() * sizeof(float); }

// Where a stem's samples lie: its lead, its part and its shared clip (see Stem).
struct Segment {
  std::size_t offset;
  std::span<const float> samples;
};
struct Segments {
  std::array<Segment, 3> at{};
  std::size_t n = 0;
  const Segment* begin() const { return at.data(); }
  const Segment* end() const { return at.data() + n; }
};
inline Segments segments(const Stem& p) {
  Segments out;
  if (p.lead) out.at[out.n++] = {0, *p.lead};
  out.at[out.n++] = {p.part.offset, p.part.samples};
  if (p.clip) out.at[out.n++] = {p.clip_at, std::span<const float>(p.clip->data(), 2 * p.clip_frames)};
  return out;
}

// How the stems of a render are made.
enum class Flavour : std::uint8_t {
  OscMix,     // no clip or edit anywhere: each track's share of the oscillators' one-pass render
  OscAlone,   // a clip or an edit somewhere: each track as a one-track render, edits and clip added
  BankMix,    // no clip or edit anywhere: each of the one-pass render's synthesisers (up to 225
              // tracks each) as its stem, so the mix is that render's, bit for bit
  BankAlone,  // a clip or an edit somewhere: each track as a one-track render through the bank
};

inline bool alone(Flavour f) { return f == Flavour::OscAlone || f == Flavour::BankAlone; }

}  // namespace melvo_synth::mixdown::detail
