#include "melvo_synth/mixdown.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <base/num.hpp>

#include "melvo_synth/effects.hpp"
#include "melvo_synth/parallel.hpp"
#include "melvo_synth/renderer.hpp"
#include "melvo_synth/soundfont.hpp"
#include "melvo_synth/voice_cache.hpp"
#include "kept_sum.hpp"
#include "play_sum.hpp"
#include "soundfont_plan.hpp"
#include "stem_edits.hpp"
#include "tally.hpp"

namespace melvo_synth::mixdown {

namespace ms = melvo_core::score;
namespace rn = renderer;
using melvo_core::audio_clip::AudioClip;
using soundfont_multi::MultiProgramRenderer;

namespace {

rn::OscRenderer default_osc(std::uint32_t rate) {
  return rn::OscRenderer(rate, rn::Envelope{0.01f, 0.05f, 0.7f, 0.1f}, melvo_core::instrument::Wave::Sine);
}

bool has_wave_ops(const ms::Track& t) { return t.wave && !t.wave->ops.empty(); }
bool has_clip_samples(const ms::Track& t) { return t.audio && !t.audio->samples.empty(); }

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

std::size_t part_bytes(const Stem& p) { return p.part.samples.size() * sizeof(float); }

// How the stems of a render are made.
enum class Flavour : std::uint8_t {
  OscMix,     // no clip or edit anywhere: each track's share of the oscillators' one-pass render
  OscAlone,   // a clip or an edit somewhere: each track as a one-track render, edits and clip added
  BankMix,    // no clip or edit anywhere: each of the one-pass render's synthesisers (up to 225
              // tracks each) as its stem, so the mix is that render's, bit for bit
  BankAlone,  // a clip or an edit somewhere: each track as a one-track render through the bank
};

bool alone(Flavour f) { return f == Flavour::OscAlone || f == Flavour::BankAlone; }

// ---- keys --------------------------------------------------------------------------------------
//
// A stem's key is the bytes of everything its samples depend on; floats by their bits, so a NaN
// finds itself and +0.0 and −0.0 stay apart. A clip is named by its sample storage, which the
// entry keeps alive, so the name cannot be reused while the entry lives.

class KeyWriter {
 public:
  void u8(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void u64(std::uint64_t v) { raw(&v, sizeof v); }
  void f32(float v) { raw(&v, sizeof v); }
  void ptr(const void* p) { raw(&p, sizeof p); }
  void lane(const std::optional<ms::AutomationLane>& l) {
    u8(l ? 1 : 0);
    if (!l) return;
    u64(l->points.size());
    for (const ms::AutomationPoint& p : l->points) {
      f32(p.beat);
      f32(p.value);
    }
  }
  std::string bytes;

 private:
  void raw(const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); }
};

// The track as far as its stem is concerned: not its name, view, visibility, mute or solo.
void write_track(KeyWriter& w, const ms::Track& t, std::vector<melvo_core::audio_clip::Samples>& keep) {
  w.u64(t.notes.size());
  for (const ms::ScoreNote& n : t.notes) {
    w.u8(n.pitch);
    w.f32(n.start);
    w.f32(n.duration);
    w.u8(n.velocity);
  }
  w.u8(t.wave ? 1 : 0);
  if (t.wave) {
    w.u64(t.wave->ops.size());
    for (const ms::WaveOp& op : t.wave->ops) {
      w.u8(static_cast<std::uint8_t>(op.index()));
      std::visit(
          [&](const auto& o) {
            w.f32(o.from);
            w.f32(o.to);
            if constexpr (std::is_same_v<std::decay_t<decltype(o)>, ms::Gain>) w.f32(o.factor);
          },
          op);
    }
  }
  w.u8(t.audio ? 1 : 0);
  if (t.audio) {
    const AudioClip& c = *t.audio;
    w.ptr(c.samples.data());
    w.u64(c.samples.size());
    w.u32(c.sample_rate);
    w.f32(c.start_beat);
    w.f32(c.pitch_semitones);
    w.f32(c.formant_semitones);
    keep.push_back(c.samples);
  }
  w.u8(t.instrument ? 1 : 0);
  if (t.instrument) {
    const melvo_core::instrument::Patch& p = *t.instrument;
    w.u8(static_cast<std::uint8_t>(p.wave));
    for (float v : {p.attack, p.decay, p.sustain, p.release, p.cutoff_hz, p.detune_cents, p.gain}) w.f32(v);
  }
  w.f32(t.volume);
  w.f32(t.pan);
  w.lane(t.volume_automation);
  w.lane(t.pan_automation);
}

// ---- clips -------------------------------------------------------------------------------------

// A clip's samples at the render rate. Clips read from one file share their samples, so the
// resampled copy is made once per render and shared too; at the clip's own rate no copy is made.
class ClipSamples {
 public:
  std::span<const float> at_rate(const AudioClip& clip, std::uint32_t rate) {
    if (rate == 0 || clip.sample_rate < 1000 || clip.sample_rate == rate) return clip.samples.view();
    std::shared_ptr<Made> made;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto& slot = made_[Key{clip.samples.data(), clip.samples.size(), clip.sample_rate}];
      if (!slot) slot = std::make_shared<Made>();
      made = slot;
    }
    std::call_once(made->once, [&] { made->samples = clip.resampled(rate); });
    return made->samples;
  }

  // `samples` (a clip at the render rate, held by this render or by `keep`) as a track adds it
  // into silence with the gain and the pan gains: made once per render for all the tracks that
  // add it so.
  std::shared_ptr<const audio::PartSamples> scaled(std::span<const float> samples, const voice::SharedSamples& keep,
                                                   float gain, float left, float right) {
    std::shared_ptr<Scaled> made;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto& slot = scaled_[ScaledKey{samples.data(), samples.size(), std::bit_cast<std::uint32_t>(gain),
                                     std::bit_cast<std::uint32_t>(left), std::bit_cast<std::uint32_t>(right)}];
      if (!slot) slot = std::make_shared<Scaled>();
      made = slot;
    }
    std::call_once(made->once, [&] {
      auto out = std::make_shared<audio::PartSamples>(audio::part_samples(2 * samples.size()));
      edits::add_clip(*out, samples, gain, left, right, nullptr, 0.0f, 0);
      made->samples = std::move(out);
      // A shifted clip's list lives in the process's cache, which may let it go: held here, its
      // address names it for the rest of the render.
      made->keep = keep;
    });
    return made->samples;
  }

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

bool shifts(const AudioClip& clip) {
  return std::fabs(clip.pitch_semitones) > 0.001f || std::fabs(clip.formant_semitones) > 0.001f;
}

std::uint64_t clip_start(const AudioClip& clip, float spb, std::uint32_t rate) {
  return base::sat_cast<std::uint64_t>(base::fmax(clip.start_beat * spb * static_cast<float>(rate), 0.0f));
}

// The frame after the clip's last one, without resampling it (0 when nothing of it is heard).
std::size_t clip_end(const ms::Track& track, std::uint32_t rate, float spb) {
  if (!has_clip_samples(track)) return 0;
  const AudioClip& clip = *track.audio;
  const std::uint64_t p = clip_start(clip, spb, rate);
  const std::uint64_t limit = rn::max_render_frames(rate);
  if (p >= limit) return 0;
  std::size_t len = clip.samples.size();
  if (!(rate == 0 || clip.sample_rate < 1000 || clip.sample_rate == rate)) {
    const double ratio = static_cast<double>(rate) / static_cast<double>(clip.sample_rate);
    len = base::round_cast<std::size_t>(static_cast<double>(len) * ratio);
  }
  if (len == 0) return 0;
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
    place.shifted = voice::clip_cache().shifted(clip, rate);
    place.samples = *place.shifted;
  } else {
    place.samples = clips.at_rate(clip, rate);
  }
  if (place.samples.empty()) return std::nullopt;
  place.samples =
      place.samples.first(static_cast<std::size_t>(std::min<std::uint64_t>(place.samples.size(), limit - p)));
  return place;
}

// Grows the part to hold frames [from, to), padding with silence.
void widen(Part& part, std::size_t from, std::size_t to) {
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

// Adds the clip with the track's static volume and pan, the waveform gain applied per frame, as a
// one-track render with the clip added would hold it. The part grows to hold the clip.
void add_clip(Part& t, const ms::Track& track, const ClipPlace& place, float q) {
  const std::size_t len = place.samples.size();
  t.frames = std::max(t.frames, place.start + len);
  widen(t, place.start, place.start + len);
  const auto [left, right] = track.pan_gains();
  edits::add_clip(std::span<float>(t.samples.data() + 2 * (place.start - t.offset), 2 * len), place.samples,
                  base::fmax(track.volume, 0.0f), left, right, has_wave_ops(track) ? &*track.wave : nullptr, q,
                  place.start);
}

// The clip of a track that adds nothing else (no note sounding, no waveform edit), as add_clip
// would add it into the empty part, shared with every track that adds it so.
void share_clip(Stem& stem, const ms::Track& track, const ClipPlace& place, ClipSamples& clips) {
  const auto [left, right] = track.pan_gains();
  stem.clip = clips.scaled(place.samples, place.shifted, base::fmax(track.volume, 0.0f), left, right);
  stem.clip_at = place.start;
  stem.clip_frames = place.samples.size();
  stem.part.frames = std::max(stem.part.frames, place.start + place.samples.size());
}

// ---- one render ----------------------------------------------------------------------------------

// Stems rendered at once: at most this many per thread (and never more than the cache's room, at
// least one), so a score of thousands of small stems holds only a few at a time.
constexpr std::size_t kStemsPerThread = 4;

// The one-track score of track i: its tempo and a full copy of the track, nothing else.
ms::Score one_track(const ms::Score& score, std::size_t i) {
  ms::Score one;
  one.tempo_bpm = score.tempo_bpm;
  one.add_track(score.tracks[i]);
  return one;
}

using Span = std::pair<std::size_t, std::size_t>;  // frames [first, second)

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
         std::size_t cache_bytes, bool play, std::stop_token halt)
      : score(s), bank(b), rate(r), spb(rn::seconds_per_beat(s.tempo_bpm)), osc(default_osc(r)), pool(p),
        stop(std::move(halt)) {
    const bool any = std::any_of(s.tracks.begin(), s.tracks.end(),
                                 [](const ms::Track& t) { return has_wave_ops(t) || has_clip_samples(t); });
    // For the player every track of a bank gets a synthesiser of its own, as with a clip: tracks
    // render side by side and an edit renders one track again. Its samples differ from the one
    // synthesiser's at note onsets (a voice slot's leftover state), which an export must not.
    // Past the tracks one synthesiser of the one-pass render takes, a synthesiser per track costs
    // more than it saves (ten thousand tracks of a note each took over a minute, and as many held
    // notes more memory than the machine had): the player then renders as the export does, an
    // edit rendering again the synthesiser of the edited track.
    std::size_t heard = 0;
    if (play && b != nullptr && !any) {
      const bool solo = s.has_solo();
      for (const ms::Track& t : s.tracks) heard += !t.mute && (!solo || t.solo) ? 1 : 0;
    }
    const bool per_track = play && heard <= soundfont::detail::kTracksPerSynth;
    flavour = b != nullptr ? (any || per_track ? Flavour::BankAlone : Flavour::BankMix)
                           : (any ? Flavour::OscAlone : Flavour::OscMix);
    if (b == nullptr) {
      cuts = osc.voice_cuts(s);
      if (flavour == Flavour::OscMix) mix_frames = osc.render_frames(s);
    }
    // Scores beyond what stems are for go through the renderer in one pass, as the application's
    // render_score does: more notes at once than the oscillators' voices, notes still held when
    // the longest render ends, or more tracks than one synthesiser of the bank takes. Stems of such
    // scores would be as long as the song and many, where one pass holds only the song.
    if (flavour == Flavour::OscMix) {
      // A track's list of cuts is there only when some note of it is cut.
      whole_pass = std::any_of(cuts.begin(), cuts.end(), [](const auto& c) { return !c.empty(); });
      const bool solo = s.has_solo();
      for (std::size_t i = 0; i < s.tracks.size() && !whole_pass; ++i) {
        const ms::Track& t = s.tracks[i];
        if (!t.mute && (!solo || t.solo) && osc.holds_past_end(s, i, mix_frames)) whole_pass = true;
      }
    } else if (flavour == Flavour::BankMix) {
      // The stems are the one-pass render's synthesisers: a synthesiser carries a finished voice's
      // state into the next voice on the same slot, and which slot a voice takes depends on every
      // channel of the synthesiser, so its tracks cannot be split without changing the samples.
      // Synthesisers are independent of one another and are added in order, so each is a stem.
      namespace sd = soundfont::detail;
      plan = sd::plan_multi(s, b->track_programs, b->default_program, r, b->tail_seconds);
      runs = sd::synth_runs(plan);
      // At a rate the synthesisers do not run at, the one-pass render resamples the whole mix; and
      // stems that would take more than half the cache (a song of over about twenty minutes) would
      // double the memory of a press for little: any edit renders a synthesiser over the song.
      std::uint64_t stem_bytes = 0;
      for (const sd::SynthRun& run : runs)
        if (run.busy) stem_bytes += 2 * sizeof(float) * (run.to - run.from);
      whole_pass = b->soundfont == nullptr || plan.total_frames == 0 || sd::synth_rate_for(r) != r ||
                   2 * stem_bytes > cache_bytes;
    }
  }

  bool whole_pass = false;
  // BankMix: the one-pass render's plan and where each of its synthesisers runs.
  soundfont::detail::Plan plan;
  std::vector<soundfont::detail::SynthRun> runs;

  // The units a stem is made for, in mixing order: the busy synthesisers for BankMix, the
  // audible tracks otherwise.
  std::vector<std::size_t> units(const std::vector<std::size_t>& audible) const {
    if (flavour != Flavour::BankMix) return audible;
    std::vector<std::size_t> out;
    for (std::size_t g = 0; g < runs.size(); ++g)
      if (runs[g].busy) out.push_back(g);
    return out;
  }

  // The key of a unit's stem.
  std::string unit_key(std::size_t u, std::vector<melvo_core::audio_clip::Samples>& keep) const {
    if (flavour != Flavour::BankMix) return key(u, keep);
    // Everything synthesiser u is given: its channels' set-up, its events, where it runs.
    const soundfont::detail::SynthRun& run = runs[u];
    KeyWriter w;
    w.u8(static_cast<std::uint8_t>(flavour));
    w.u32(rate);
    w.ptr(bank->soundfont.get());
    w.u64(run.from);
    w.u64(run.to);
    w.u32(static_cast<std::uint32_t>(run.blocks));
    for (const soundfont::detail::ChannelSetup& c : plan.setup) {
      if (c.synth != u) continue;
      for (std::uint8_t v : {c.channel, c.program, static_cast<std::uint8_t>(c.controllers), c.volume, c.pan}) w.u8(v);
    }
    w.u8(0xFF);
    for (const soundfont::detail::TimedEvent& e : plan.events) {
      if (e.synth != u) continue;
      w.u64(e.frame);
      for (std::uint8_t v : {static_cast<std::uint8_t>(e.kind), e.channel, e.data1, e.data2}) w.u8(v);
    }
    return std::move(w.bytes);
  }

  // Whether a unit's stem is worth keeping: a track of a clip alone costs no more to make again
  // than to keep (only the clip's samples scaled; any shift is kept by the clip cache).
  bool worth_keeping(std::size_t u) const {
    if (flavour == Flavour::BankMix || !alone(flavour)) return true;
    return !score.tracks[u].notes.empty();
  }

  // The bytes a unit's stem will take, before it is rendered.
  std::size_t estimate(std::size_t u) const {
    if (flavour == Flavour::BankMix) return 2 * sizeof(float) * static_cast<std::size_t>(runs[u].to - runs[u].from);
    // A clip alone holds only its clip (the bank's residue is shared).
    const ms::Track& t = score.tracks[u];
    if (alone(flavour) && t.notes.empty() && has_clip_samples(t) && !has_wave_ops(t)) {
      const std::size_t end = clip_end(t, rate, spb);
      const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(clip_start(*t.audio, spb, rate), end));
      return 2 * (end - start) * sizeof(float);
    }
    return 2 * stem_frames(u) * sizeof(float);
  }

  rn::OscRenderer::Runner runner() {
    return [this](std::size_t count, const std::function<void(std::size_t)>& task) { pool.run(count, task); };
  }

  MultiProgramRenderer track_renderer(std::size_t i) const {
    MultiProgramRenderer r = *bank;
    r.sample_rate = rate;
    return std::move(r).with_track_program(0, bank->program_for_track(i));
  }

  std::string key(std::size_t i, std::vector<melvo_core::audio_clip::Samples>& keep) const {
    const ms::Track& t = score.tracks[i];
    KeyWriter w;
    w.u8(static_cast<std::uint8_t>(flavour));
    w.u32(rate);
    w.f32(spb);
    if (bank != nullptr) {
      w.ptr(bank->soundfont.get());
      w.u8(bank->program_for_track(i));
      w.f32(bank->tail_seconds);
    } else {
      if (i < cuts.size()) {
        w.u64(cuts[i].size());
        for (std::size_t c : cuts[i]) w.u64(c);
      } else {
        w.u64(0);
      }
      if (flavour == Flavour::OscMix) {
        // Notes planned against the render's length come out the same for any length they all fit
        // in; a filtered patch rings on to the render's end.
        const bool filtered = t.instrument && t.instrument->cutoff_hz > 0.0f &&
                              t.instrument->cutoff_hz < 0.45f * static_cast<float>(rate);
        const std::size_t extent = osc.note_extent(score, i);
        w.u64(filtered || extent > mix_frames ? mix_frames : 0);
      }
    }
    write_track(w, t, keep);
    return std::move(w.bytes);
  }

  // The stem of unit i (the key's inputs only are read). With `defer_filter`, a patch track's
  // low-pass may be left to the stem part's `finish`. `advanced` hears its frames as they are made.
  Stem stem(std::size_t i, bool defer_filter, const rn::Advance& advanced) {
    if (flavour == Flavour::BankMix) {
      // Synthesiser i's frames [from, to), as the one-pass render adds them into its mix.
      const soundfont::detail::SynthRun& run = runs[i];
      Part part;
      part.frames = static_cast<std::size_t>(plan.total_frames);
      part.offset = static_cast<std::size_t>(run.from);
      part.samples = audio::part_samples(2 * static_cast<std::size_t>(run.to - run.from));
      soundfont::detail::play_synth(*bank->soundfont, plan, static_cast<std::uint32_t>(i), run, part.samples, true,
                                    nullptr, stop, advanced);
      return Stem{std::move(part), nullptr};
    }
    const ms::Track& track = score.tracks[i];
    switch (flavour) {
      case Flavour::OscMix:
        return Stem{osc.render_track_part(score, i, cuts, mix_frames, false, runner(), defer_filter, stop, advanced),
                    nullptr};
      case Flavour::BankMix: break;
      case Flavour::OscAlone:
      case Flavour::BankAlone: break;
    }
    Stem out;
    Part& t = out.part;
    const float q = 1.0f / (spb * static_cast<float>(rate));
    if (flavour == Flavour::OscAlone) {
      t = osc.render_track_part(score, i, cuts, osc.track_frames(score, i), true, runner(), false, stop, advanced);
    } else {
      const ms::Score one = one_track(score, i);
      const MultiProgramRenderer r = track_renderer(i);
      if (track.notes.empty()) {
        std::call_once(silent_once,
                       [&] { silent = std::make_shared<const std::vector<float>>(r.render(one).samples); });
        const auto place = has_wave_ops(track) ? std::nullopt : place_clip(track, rate, spb, clips);
        if (place && place->start >= silent->size() / 2) {
          // The residue is shared, and so is the clip.
          out.lead = silent;
          t.frames = silent->size() / 2;
          share_clip(out, track, *place, clips);
          return out;
        }
        t.samples.assign(silent->begin(), silent->end());
      } else {
        // r.render(one), stoppable: the one-track score has no master effects.
        namespace sd = soundfont::detail;
        const sd::Plan plan = sd::plan_multi(one, r.track_programs, r.default_program, rate, r.tail_seconds);
        if (r.soundfont && sd::synth_rate_for(rate) == rate) {
          // play_plan's mix, made in the stem's own list rather than copied into it.
          t.samples = audio::part_samples(2 * static_cast<std::size_t>(plan.total_frames));
          sd::play_synths(*r.soundfont, plan, t.samples, true, stop, advanced);
          audio::normalize_if_clipping(t.samples);
        } else {
          audio::AudioBuffer alone =
              r.soundfont ? sd::play_plan(*r.soundfont, plan, true, nullptr, stop)
                          : audio::AudioBuffer{audio::zeroed_samples(2 * plan.total_frames), rate, 2};
          alone.normalize_if_clipping();
          t.samples.assign(alone.samples.begin(), alone.samples.end());
        }
      }
      t.frames = t.samples.size() / 2;
    }
    if (has_wave_ops(track)) edits::apply_wave_gain(*track.wave, q, t.offset, t.samples);
    if (const auto place = place_clip(track, rate, spb, clips)) {
      if (t.samples.empty() && !has_wave_ops(track)) {
        share_clip(out, track, *place, clips);
      } else {
        add_clip(t, track, *place, q);
      }
    }
    // Huge gains of the file multiplied together stop here, not in the mix and its effects.
    audio::clear_non_finite(t.samples);
    return out;
  }

  // Whether stem(i) can be written straight into a mix of its own instead (stem_into): a track
  // of notes without a clip, through the oscillators, or through the bank with its synthesiser at
  // the render's rate.
  bool plays_into(std::size_t i) const {
    const ms::Track& track = score.tracks[i];
    if (track.notes.empty() || has_clip_samples(track)) return false;
    if (flavour == Flavour::OscAlone) return true;
    return flavour == Flavour::BankAlone && bank->soundfont != nullptr &&
           soundfont::detail::synth_rate_for(rate) == rate;
  }

  // stem(i) (see plays_into) written into `out`, which holds zeros and at least the stem's frames,
  // rather than into a list of its own: the same samples, none copied. False when stopped.
  bool stem_into(std::size_t i, std::span<float> out, const rn::Advance& advanced) {
    namespace sd = soundfont::detail;
    const ms::Track& track = score.tracks[i];
    if (flavour == Flavour::OscAlone) {
      const auto [from, to] = osc.render_track_into(score, i, cuts, out.first(2 * osc.track_frames(score, i)),
                                                    runner(), stop, advanced);
      if (stop.stop_requested()) return false;
      const std::span<float> part = out.subspan(2 * from, 2 * (to - from));
      if (has_wave_ops(track)) edits::apply_wave_gain(*track.wave, 1.0f / (spb * static_cast<float>(rate)), from, part);
      audio::clear_non_finite(part);
      return true;
    }
    const MultiProgramRenderer r = track_renderer(i);
    const sd::Plan plan = sd::plan_multi(one_track(score, i), r.track_programs, r.default_program, rate, r.tail_seconds);
    const std::span<float> part = out.first(std::min(out.size(), 2 * static_cast<std::size_t>(plan.total_frames)));
    sd::play_synths(*r.soundfont, plan, part, true, stop, advanced);
    if (stop.stop_requested()) return false;
    audio::normalize_if_clipping(part);
    if (has_wave_ops(track)) edits::apply_wave_gain(*track.wave, 1.0f / (spb * static_cast<float>(rate)), 0, part);
    audio::clear_non_finite(part);
    return true;
  }

  // The length of track i's stem, without rendering it.
  std::size_t stem_frames(std::size_t i) const {
    switch (flavour) {
      case Flavour::OscMix: return mix_frames;
      case Flavour::BankMix: return static_cast<std::size_t>(plan.total_frames);
      case Flavour::OscAlone: return std::max(osc.track_frames(score, i), clip_end(score.tracks[i], rate, spb));
      case Flavour::BankAlone:
        return std::max(static_cast<std::size_t>(track_renderer(i).length_frames(one_track(score, i))),
                        clip_end(score.tracks[i], rate, spb));
    }
    return 0;
  }
};

// The score through one renderer in one pass, as the application's render_score gives it; once
// `stop` is requested, unfinished.
audio::AudioBuffer one_pass(const ms::Score& score, const MultiProgramRenderer* bank, std::uint32_t rate,
                            const std::stop_token& stop, const rn::Advance& advanced) {
  if (bank == nullptr) return default_osc(rate).render_steered(score, stop, advanced);
  namespace sd = soundfont::detail;
  return sd::render_plan(bank->soundfont.get(),
                         sd::plan_multi(score, bank->track_programs, bank->default_program, rate, bank->tail_seconds),
                         score, stop, advanced);
}

// Frames a chunk of the mix handed to one task.
constexpr std::size_t kChunkFrames = std::size_t{1} << 16;
// Frames of the mix every part is added into before the next ones (see add_parts).
constexpr std::size_t kAddFrames = 2048;


// Whether frames [first, last) of an interleaved stereo list hold a sample that is not a number
// (the sum of huge values of a file), which are made silence.
bool clear_non_finite(parallel::Pool& pool, float* samples, std::size_t first, std::size_t last) {
  std::atomic<bool> any{false};
  pool.run((last - first + kChunkFrames - 1) / kChunkFrames, [&](std::size_t c) {
    const std::size_t from = first + c * kChunkFrames;
    const std::size_t to = std::min(last, from + kChunkFrames);
    if (audio::clear_non_finite(std::span<float>(samples + 2 * from, 2 * (to - from)))) any.store(true);
  });
  return any.load();
}

}  // namespace

// ---- the cache -----------------------------------------------------------------------------------

struct Mixdown::Impl {
  explicit Impl(Options o) : options(o), pool(o.threads) {}

  struct Entry {
    SharedPart part;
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
  void drop(std::unordered_map<std::string, Entry>::iterator it) {
    bytes -= part_bytes(*it->second.part);
    if (it->second.part.use_count() == 1)
      audio::recycle_samples(std::move(std::const_pointer_cast<Stem>(it->second.part)->part.samples));
    entries.erase(it);
  }

  // Stems no render has used since the one before the last (those of deleted and edited tracks)
  // go; then, oldest first, whatever is over the cap.
  void trim() {
    for (auto it = entries.begin(); it != entries.end();) {
      auto next = std::next(it);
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

  // `control`, when given, can stop the render (then nothing is returned) and hears its progress.
  std::optional<PlayBuffer> run(const ms::Score& score, const MultiProgramRenderer* bank, std::uint32_t rate,
                                const Playback* playback, const Control* control = nullptr);

  // The player's dry mix as an exact sum of its tracks' contributions (see kept_sum.hpp). Held only
  // while it takes at most options.sum_bytes; a longer one through the bank is made for one render
  // and dropped.
  kept_sum::KeptSum sum;

  // Drops the kept stems that a stopped render left unfinished (a patch's low-pass not yet run).
  void drop_unfinished(const std::vector<std::shared_ptr<Stem>>& unfinished) {
    for (const auto& st : unfinished) {
      st->part.finish = nullptr;
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.part.get() != st.get()) continue;
        bytes -= part_bytes(*it->second.part);
        entries.erase(it);
        break;
      }
    }
  }
};

namespace {

// Beside the play buffer, a render's stems (those kept and those being made) take at most one more
// song buffer and this much: a song of a few minutes renders several stems at once and keeps some,
// a half-hour song renders one stem at a time and keeps none.
constexpr std::size_t kRoomBeyondSong = std::size_t{200} << 20;

std::size_t room_for(std::size_t frames) { return 2 * sizeof(float) * frames + kRoomBeyondSong; }

// A fingerprint of every bit of a list, taken a chunk at a time on the pool: a buffer back as the
// spare is handed out again only when it still holds the samples handed out. Its address and room
// alone cannot tell: a list freed elsewhere leaves both to the next list of its size, and a song
// silent where a few samples were looked at holds the same samples there as any other.
std::uint64_t fingerprint(parallel::Pool& pool, const std::vector<float>& samples) {
  constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
  constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
  const auto round = [](std::uint64_t acc, std::uint64_t word) { return std::rotl(acc + word * kP2, 31) * kP1; };
  const auto avalanche = [](std::uint64_t h) {
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  };
  constexpr std::size_t kChunk = std::size_t{1} << 18;  // samples
  const std::size_t chunks = (samples.size() + kChunk - 1) / kChunk;
  std::vector<std::uint64_t> part(chunks);
  pool.run(chunks, [&](std::size_t c) {
    const float* p = samples.data() + c * kChunk;
    const std::size_t n = std::min(kChunk, samples.size() - c * kChunk);
    // Eight lanes, each two samples' bits at a time, so that the rounds overlap and the list is
    // read about as fast as memory gives it.
    std::array<std::uint64_t, 8> lane{kP1 + kP2, kP2, 0, 0 - kP1, kP1, kP2 + 1, kP1 ^ kP2, 1};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      for (std::size_t l = 0; l < 8; ++l) {
        std::uint64_t word;
        std::memcpy(&word, p + i + 2 * l, sizeof word);
        lane[l] = round(lane[l], word);
      }
    }
    std::uint64_t h = 0;
    for (std::size_t l = 0; l < 8; ++l) h = round(h, std::rotl(lane[l], static_cast<int>(5 * l + 1)));
    for (; i < n; ++i) h = round(h, std::bit_cast<std::uint32_t>(p[i]));
    part[c] = avalanche(round(h, n));
  });
  std::uint64_t h = samples.size();
  for (std::uint64_t x : part) h = round(h, x);
  return avalanche(h);
}

// How far a render has come, told to its caller in increasing steps only, one call at a time, from
// 0 at once.
class Progress {
 public:
  explicit Progress(const Control* control) : tell_(control != nullptr ? &control->progress : nullptr) {
    (*this)(0.0f);
  }
  void operator()(float done) {
    if (tell_ == nullptr || !*tell_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!(done > told_)) return;
    told_ = done;
    (*tell_)(done);
  }

 private:
  const std::function<void(float)>* tell_;
  std::mutex mutex_;
  float told_ = -1.0f;
};

// The sum the player's render makes of the audible tracks: its length, and whether it is kept.
struct SumPlan {
  std::size_t frames = 0;
  bool keep = true;
};

// The sum for the player's render when it can make one: the oscillators when no voice is cut and
// no note is held past the end, the bank (a synthesiser per track, at a rate it runs at) when no
// track has a waveform edit or a clip; none otherwise. A sum over `most_kept` bytes is not kept
// (a half-hour song's press holds its play buffer and the one the player holds, not a third for a
// year): the oscillators then write into the play buffer directly, the bank's tracks still go
// through a sum, made for the render, as the only other way holds a song-long stem per track;
// a song of one track makes its one stem the mix instead.
std::optional<SumPlan> sum_plan(const Render& r, const std::vector<std::size_t>& audible, std::size_t most_kept) {
  std::size_t frames = 0;
  if (r.flavour == Flavour::OscMix) {
    if (r.whole_pass) return std::nullopt;
    frames = r.mix_frames;
  } else if (r.flavour == Flavour::BankAlone) {
    if (r.bank->soundfont == nullptr || soundfont::detail::synth_rate_for(r.rate) != r.rate) return std::nullopt;
    for (const ms::Track& t : r.score.tracks)
      if (has_wave_ops(t) || has_clip_samples(t)) return std::nullopt;
    for (std::size_t i : audible) frames = std::max(frames, r.stem_frames(i));
  } else {
    return std::nullopt;
  }
  if (frames == 0) return std::nullopt;
  const bool keep = frames <= most_kept / (2 * sizeof(std::uint32_t));
  // A song of one track need not hold a sum beside the play buffer: its one stem becomes the mix.
  if (!keep && (r.flavour == Flavour::OscMix || audible.size() == 1)) return std::nullopt;
  return SumPlan{frames, keep};
}

// ---- one render ----------------------------------------------------------------------------------
//
// A render in named steps: what the song is made of (the count-in, the audible tracks, their stems
// in mixing order), then one way of making its mix, the first that applies: the last play buffer
// back from the player, the player's kept sum, the player's oscillators straight into the buffer,
// the renderer's own pass over a score nobody hears, or the stems (StemMix).

// The stems of a render: one slot per distinct key, in order of first use.
struct Slot {
  std::string key;
  std::vector<melvo_core::audio_clip::Samples> keep;
  std::size_t track = 0;
  SharedPart part;
  std::size_t estimate = 0;
  std::size_t last_use = 0;  // position in `order` of its last track
};

class Pass {
 public:
  Pass(Mixdown::Impl& impl, const ms::Score& score, const MultiProgramRenderer* bank, std::uint32_t rate,
       const Playback* playback, const Control* control);
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  std::optional<PlayBuffer> run();

  // ---- shared by the ways of making the mix
  bool stopped() const { return halt.stop_requested(); }
  // `zeros` tells whether every sample taken is +0.0 already (fresh memory, not the spare).
  std::vector<float> take(std::size_t count, bool& zeros) const {
    zeros = true;
    return playback != nullptr ? audio::take_samples(count, &zeros) : audio::zeroed_samples(count);
  }
  // The buffer with the clicks and the count-in written, remembered when it is a play buffer.
  PlayBuffer finish(std::vector<float> samples);
  // A stopped render: the buffer it took goes back as the spare (its pages are the next render's),
  // but no longer as the last buffer handed out, whose samples it may not hold any more. Stems
  // finished stay kept.
  std::optional<PlayBuffer> stop_here(std::vector<float> taken);
  // Scales the song's `frames` frames by 1 ÷ peak when it clips.
  void scale_down(float* song, std::size_t frames, float peak);
  // A play buffer holding the song's dry mix after the count-in: the master effects once over the
  // song, then the song scaled down when it clips, then the clicks. `fill`, when given, writes the
  // dry mix's frames [from, to) first, and `filled` is told once all are in. A song without master
  // effects is filled, cleared of samples that are not numbers and measured a stretch at a time,
  // while the stretch is in the cache.
  std::optional<PlayBuffer> master_and_finish(std::vector<float> samples, std::size_t frames,
                                              const std::function<void(std::size_t, std::size_t)>& fill = {},
                                              const std::function<void()>& filled = {});

  Mixdown::Impl& m;
  const ms::Score& score;
  const MultiProgramRenderer* bank;
  const std::uint32_t rate;
  const Playback* playback;
  const std::stop_token halt;
  Progress progress;
  Render r;
  const float spb;
  std::uint32_t bar = 0;        // the count-in's bar
  std::size_t count_in = 0;     // frames in front of the song
  std::vector<std::size_t> audible;
  std::vector<Slot> slots;
  std::vector<std::size_t> order;  // slot of every contributing audible track, in track order
  bool none = false;               // nothing to make stems of: the renderer's own pass
  std::string whole;               // the play buffer's key

 private:
  void plan_slots();
  std::string whole_key() const;
  std::optional<PlayBuffer> spare_again();
  bool from_sum(std::optional<PlayBuffer>& out);
  std::optional<PlayBuffer> oscillators_for_play();
  std::optional<PlayBuffer> one_pass_render();
};

// ---- the stems -----------------------------------------------------------------------------------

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
Segments segments(const Stem& p) {
  Segments out;
  if (p.lead) out.at[out.n++] = {0, *p.lead};
  out.at[out.n++] = {p.part.offset, p.part.samples};
  if (p.clip) out.at[out.n++] = {p.clip_at, std::span<const float>(p.clip->data(), 2 * p.clip_frames)};
  return out;
}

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

StemMix::StemMix(Pass& pass)
    : p(pass), m(pass.m), r(pass.r), slots(pass.slots), order(pass.order),
      tally([&pass](float f) { pass.progress(f); }, 0.0f, 0.85f) {
  find_kept();
  measure_song();
  std::vector<double> weights(missing.size());
  for (std::size_t k = 0; k < missing.size(); ++k) weights[k] = static_cast<double>(slots[missing[k]].estimate);
  tally.weigh(weights);
  copy_first = alone(r.flavour);
  straight = m.options.cache_bytes == 0 && r.flavour == Flavour::OscMix;
  lone = !straight && order.size() == 1 && missing.size() == 1;
  deferred = !straight && !lone && !copy_first && batch_end(0) == missing.size();
  late = deferred;
  chunks = (frames + kChunkFrames - 1) / kChunkFrames;
}

// Stems kept from earlier renders.
void StemMix::find_kept() {
  for (std::size_t s = 0; s < slots.size(); ++s) {
    auto it = m.entries.find(slots[s].key);
    if (it != m.entries.end()) {
      slots[s].part = it->second.part;
      it->second.used = m.renders;
      ++m.last.reused;
    } else {
      missing.push_back(s);
    }
  }
}

// The song's length: the longest stem (the one-pass render's length for the oscillators and the
// bank's synthesisers); and the room its stems have.
void StemMix::measure_song() {
  frames = r.flavour == Flavour::OscMix    ? r.mix_frames
           : r.flavour == Flavour::BankMix ? static_cast<std::size_t>(r.plan.total_frames)
                                           : 0;
  if (alone(r.flavour)) {
    for (Slot& s : slots) frames = std::max(frames, s.part ? s.part->part.frames : r.stem_frames(s.track));
  }
  for (std::size_t s : missing) slots[s].estimate = r.estimate(slots[s].track);
  m.cap = std::min(m.options.cache_bytes, room_for(frames) / 2);
  room = std::min(m.options.cache_bytes, room_for(frames));
  // A synthesiser per track runs on one thread: a mixdown that keeps no stems still makes one per
  // thread at once (the others make theirs one at a time, each on every thread).
  if (m.options.cache_bytes == 0 && r.flavour == Flavour::BankAlone) room = room_for(frames);
}

// The missing stems rendered at once from `next` on: in track order while their estimated sizes fit
// beside what is kept, at most kStemsPerThread per thread, at least one.
std::size_t StemMix::batch_end(std::size_t next) const {
  const std::size_t held = m.bytes + audio::recycled_bytes();
  const std::size_t budget = room > held ? room - held : 0;
  // A synthesiser per track runs alone on its thread: more at once only hold more song-long stems.
  const std::size_t most = r.flavour == Flavour::BankAlone ? m.pool.threads() : kStemsPerThread * m.pool.threads();
  std::size_t end = next;
  std::size_t batch_bytes = 0;
  while (end < missing.size() &&
         (end == next || (end - next < most && batch_bytes + slots[missing[end]].estimate <= budget))) {
    batch_bytes += slots[missing[end]].estimate;
    ++end;
  }
  return end;
}

// Adds the parts of the tracks k_begin..k_end (mixing order) that fall in frames [from, to) into the
// mix; the first track's part is copied over the mix instead where `copy_first` says so. A few
// thousand frames at a time, every part into them in mixing order: the same additions in the same
// order for every sample, with that stretch of the mix in the fastest cache however many parts add
// into it (ten thousand tracks of one clip add it ten thousand times).
void StemMix::add_parts(std::size_t k_begin, std::size_t k_end, std::size_t from, std::size_t to) {
  struct Piece {
    bool copy;
    std::size_t offset;  // of the segment
    std::size_t lo, hi;  // the frames it adds into the mix
    const float* samples;
  };
  std::vector<Piece> pieces;
  for (std::size_t k = k_begin; k < k_end; ++k) {
    for (const Segment& g : segments(*slots[order[k]].part)) {
      const std::size_t lo = std::max(from, g.offset);
      const std::size_t hi = std::min(to, g.offset + g.samples.size() / 2);
      if (lo < hi) pieces.push_back({k == 0 && copy_first, g.offset, lo, hi, g.samples.data()});
    }
  }
  for (std::size_t block = from; block < to; block += kAddFrames) {
    const std::size_t block_end = std::min(to, block + kAddFrames);
    for (const Piece& piece : pieces) {
      const std::size_t lo = std::max(block, piece.lo);
      const std::size_t hi = std::min(block_end, piece.hi);
      if (lo >= hi) continue;
      const float* in = piece.samples + 2 * (lo - piece.offset);
      float* out = mix + 2 * lo;
      const std::size_t n = 2 * (hi - lo);
      if (piece.copy) {
        std::copy(in, in + n, out);
      } else {
        for (std::size_t j = 0; j < n; ++j) out[j] += in[j];
      }
    }
  }
}

// Keeps a new stem when the cache has room for it beside `ahead` bytes still to be rendered.
void StemMix::keep_stem(Slot& s, std::size_t ahead) {
  const std::size_t size = part_bytes(*s.part);
  if (r.worth_keeping(s.track) && m.bytes + audio::recycled_bytes() + size + ahead <= m.cap) {
    m.entries[s.key] = Mixdown::Impl::Entry{s.part, std::move(s.keep), m.renders};
    m.bytes += size;
  }
}

// Renders the missing stems [next, end) side by side and keeps those the cache has room for.
// `beside`, when given, runs as one more task, the first. False when the render was stopped: the
// stems finished before are kept all the same.
bool StemMix::render_batch(std::size_t next, std::size_t end, bool defer, const std::function<void()>& beside) {
  std::vector<std::shared_ptr<Stem>> made(end - next);
  const std::size_t first = beside ? 1 : 0;
  m.pool.run(first + end - next, [&](std::size_t k) {
    if (k < first) return beside();
    if (p.stopped()) return;
    const std::size_t u = next + k - first;
    auto stem = std::make_shared<Stem>(r.stem(slots[missing[u]].track, defer, tally.hook(u)));
    if (p.stopped()) return;  // it may have been left unfinished
    made[k - first] = std::move(stem);
    tally.finish(u);
  });
  bool all = true;
  for (std::size_t k = 0; k < made.size(); ++k) {
    if (!made[k]) {
      all = false;
      continue;
    }
    if (made[k]->part.finish) unfinished.push_back(made[k]);
    slots[missing[next + k]].part = std::move(made[k]);
    ++m.last.rendered;
  }
  // Room the stems still to be rendered in this render will need beside what is kept.
  std::size_t ahead = 0;
  for (std::size_t k = end; k < missing.size(); ++k) ahead = std::max(ahead, slots[missing[k]].estimate);
  for (std::size_t k = next; k < end; ++k)
    if (slots[missing[k]].part) keep_stem(slots[missing[k]], ahead);
  return all;
}

// The play buffer is made beside the first stems: a song-long list of fresh pages costs the
// kernel's clearing and a pass of zeros on one thread, which the stems need not wait for. The spare
// holds the samples of an earlier song and is zeroed before stems are added into it; fresh memory
// is zeros already, and writing them once more was a third pass over the song.
void StemMix::make_mix() {
  mix_made = true;
  samples = p.take(2 * (p.count_in + frames), mix_zeros);
  if (!mix_zeros) std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * p.count_in), 0.0f);
  mix = samples.data() + 2 * p.count_in;
  if (!deferred && !mix_zeros) {
    m.pool.run(chunks, [&](std::size_t c) {
      const std::size_t from = c * kChunkFrames;
      std::fill(mix + 2 * from, mix + 2 * std::min(frames, from + kChunkFrames), 0.0f);
    });
  }
}

// Adds the stems that every earlier one is in before.
void StemMix::mix_ready() {
  std::size_t upto = mixed;
  while (upto < order.size() && slots[order[upto]].part) ++upto;
  if (upto == mixed) return;
  for (std::size_t k = mixed; k < upto; ++k) {
    if (k == 0 && copy_first) continue;
    std::vector<Span> held;
    for (const Segment& g : segments(*slots[order[k]].part))
      if (!g.samples.empty()) held.emplace_back(g.offset, g.offset + g.samples.size() / 2);
    std::vector<Span> both;
    for (const Span& a : covered)
      for (const Span& b : held)
        if (std::max(a.first, b.first) < std::min(a.second, b.second))
          both.emplace_back(std::max(a.first, b.first), std::min(a.second, b.second));
    covered = std::move(both);
  }
  // Only the chunks the new parts reach.
  std::size_t reach_lo = frames;
  std::size_t reach_hi = 0;
  for (std::size_t k = mixed; k < upto; ++k) {
    for (const Segment& g : segments(*slots[order[k]].part)) {
      if (g.samples.empty()) continue;
      reach_lo = std::min(reach_lo, g.offset);
      reach_hi = std::max(reach_hi, g.offset + g.samples.size() / 2);
    }
  }
  const std::size_t first_chunk = reach_lo / kChunkFrames;
  const std::size_t last_chunk = std::min(chunks, (reach_hi + kChunkFrames - 1) / kChunkFrames);
  m.pool.run(last_chunk > first_chunk ? last_chunk - first_chunk : 0, [&](std::size_t c) {
    const std::size_t from = (first_chunk + c) * kChunkFrames;
    add_parts(mixed, upto, from, std::min(frames, from + kChunkFrames));
  });
  // Stems no later track needs, and that the cache does not keep, go now, their lists to the next
  // stem rendered (its pages then need no clearing by the kernel).
  for (std::size_t k = mixed; k < upto; ++k) {
    Slot& s = slots[order[k]];
    if (s.last_use != k || m.entries.contains(s.key)) continue;
    if (s.part.use_count() == 1) audio::recycle_samples(std::move(std::const_pointer_cast<Stem>(s.part)->part.samples));
    s.part.reset();
  }
  mixed = upto;
}

// The mix made from the lone stem, which nothing else holds: its parts added into silence (or
// copied over it) a chunk at a time as the list grows, each chunk's pages of the stem given back
// once it is in. The same samples as mix_ready gives.
void StemMix::mix_from_lone() {
  mix_made = true;
  const std::size_t count = 2 * (p.count_in + frames);
  samples = p.playback != nullptr ? audio::take_spare(count) : std::vector<float>{};
  mix_zeros = samples.empty();
  if (mix_zeros) {
    // A spare of another size goes before the list is taken, as take_samples lets it go.
    if (p.playback != nullptr) audio::drop_spare();
    samples = audio::reserved_samples(count);
    samples.resize(2 * p.count_in);
  } else {
    std::fill(samples.begin(), samples.end(), 0.0f);  // a spare holds its pages already
  }
  mix = samples.data() + 2 * p.count_in;
  Slot& s = slots[order[0]];
  Stem* own = s.part.use_count() == 1 ? std::const_pointer_cast<Stem>(s.part).get() : nullptr;
  std::size_t released = 0;
  for (std::size_t from = 0; from < frames && !p.stopped(); from += kChunkFrames) {
    const std::size_t to = std::min(frames, from + kChunkFrames);
    if (mix_zeros) samples.resize(2 * (p.count_in + to));
    add_parts(0, 1, from, to);
    if (own != nullptr && to > own->part.offset) {
      const std::size_t upto = std::min(own->part.samples.size(), 2 * (to - own->part.offset));
      released = audio::release_samples(own->part.samples.data(), released, upto);
    }
  }
  if (mix_zeros && samples.size() < count) samples.resize(count);
  s.part.reset();
  mixed = 1;
}

// A lone stem the cache would not keep, played straight into the mix: the only other way makes it
// in a list of its own and copies it there. False when stopped.
bool StemMix::lone_into_mix() {
  mix_made = true;
  samples = p.take(2 * (p.count_in + frames), mix_zeros);
  if (!mix_zeros) std::fill(samples.begin(), samples.end(), 0.0f);
  mix = samples.data() + 2 * p.count_in;
  if (!r.stem_into(slots[order[0]].track, std::span<float>(mix, 2 * frames), tally.hook(0))) return false;
  ++m.last.rendered;
  tally.finish(0);
  mixed = 1;
  missing.clear();
  return true;
}

// The missing stems, batch by batch, each batch added into the mix once rendered unless it is left
// for the effects. The stems of the last batch, and those after the first of them, are added piece
// by piece just before the effects even when earlier batches went into the mix first: their
// low-passes then run beside the effects instead of before them. (Stems copied over the mix first
// are always mixed in passes of their own.) False when stopped.
bool StemMix::render_stems() {
  std::size_t next = 0;
  while (next < missing.size()) {
    const std::size_t end = batch_end(next);
    late = !lone && (deferred || (!copy_first && end == missing.size()));
    // Stems added piece by piece may leave a patch's low-pass to run just ahead of the effects when
    // the effects have a thread for each; otherwise the effects would run the low-passes on their
    // own before they start, so they run while the stem is made, beside its notes. (Only the
    // oscillators' stems of patch tracks are left unfinished.)
    std::size_t patched = 0;
    if (r.flavour == Flavour::OscMix)
      for (std::size_t k = next; k < end; ++k) patched += p.score.tracks[slots[missing[k]].track].instrument ? 1 : 0;
    const bool defer = late && effects::master_chain_finishes_beside(
                                   frames, p.score.master_reverb ? &*p.score.master_reverb : nullptr,
                                   m.pool.threads(), patched);
    std::function<void()> beside;
    if (next == 0 && !lone) beside = [this] { make_mix(); };
    if (!render_batch(next, end, defer, beside)) return false;
    if (lone && !m.entries.contains(slots[order[0]].key)) {
      mix_from_lone();
      if (p.stopped()) return false;
    }
    if (!late && mix_made) mix_ready();
    next = end;
  }
  if (!mix_made) make_mix();  // every stem was kept, or the lone one is
  if (!late) mix_ready();
  return true;
}

// Alone-rendered stems: a −0.0 that the first part copied where a later part held nothing is the
// +0.0 the additions would have made it.
void StemMix::clear_negative_zeros() {
  m.pool.run(chunks, [&](std::size_t c) {
    const std::size_t from = c * kChunkFrames;
    const std::size_t to = std::min(frames, from + kChunkFrames);
    std::size_t k = from;
    const auto clear = [&](std::size_t end) {
      for (; k < end; ++k) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
          float& x = mix[2 * k + ch];
          if (x == 0.0f) x = 0.0f;
        }
      }
    };
    for (const Span& held : covered) {
      if (held.second <= k) continue;
      clear(std::min(to, held.first));
      k = std::max(k, std::min(to, held.second));
      if (k >= to) break;
    }
    clear(to);
  });
}

// The master effects, once on the whole mix, in pieces of time side by side (see
// apply_master_chain), which also give the mix's peak; the stems left for them added just ahead.
std::optional<PlayBuffer> StemMix::master() {
  std::function<void(std::size_t, std::size_t)> add_stems;
  if (late) {
    add_stems = [&](std::size_t from, std::size_t to) {
      if (deferred && !mix_zeros) std::fill(mix + 2 * from, mix + 2 * to, 0.0f);
      add_parts(mixed, order.size(), from, to);
    };
  }
  std::function<void(std::size_t, std::size_t, std::size_t)> finish_stems;
  if (!unfinished.empty()) {
    finish_stems = [&](std::size_t k, std::size_t from, std::size_t to) {
      unfinished[k]->part.finish(unfinished[k]->part.samples.data(), from, to);
    };
  }
  p.progress(0.9f);
  const ms::Score& score = p.score;
  float peak = effects::apply_master_chain(
      std::span<float>(mix, 2 * frames), p.rate, p.spb, score.master_delay ? &*score.master_delay : nullptr,
      score.master_reverb ? &*score.master_reverb : nullptr,
      [&](std::size_t count, const std::function<void(std::size_t)>& task) { m.pool.run(count, task); },
      m.pool.threads(), add_stems, unfinished.size(), finish_stems, p.halt);
  if (p.stopped()) {
    m.drop_unfinished(unfinished);
    return p.stop_here(std::move(samples));
  }
  m.last.effects_frames = frames;
  if (clear_non_finite(m.pool, mix, 0, frames)) peak = audio::peak_of(std::span<const float>(mix, 2 * frames));
  for (const auto& st : unfinished) st->part.finish = nullptr;
  p.scale_down(mix, frames, peak);
  return p.finish(std::move(samples));
}

// A mixdown that keeps no stems (the export's) adds each track of the oscillators' one-pass mix
// straight into the mix, a window at a time, in track order, each track's windows side by side: it
// holds the mix and a window per thread, not the song once per track. A track with a patch, whose
// low-pass runs through its part in order, or a stem several tracks share, is made as a stem and
// added as the others are. The same additions in the same order. False when stopped.
bool StemMix::add_straight() {
  make_mix();
  for (std::size_t next = 0; next < missing.size(); ++next) {
    mix_ready();
    const Slot& s = slots[missing[next]];
    const bool once = mixed < order.size() && order[mixed] == missing[next] && s.last_use == mixed;
    if (once && r.osc.add_track_part(p.score, s.track, r.cuts, std::span<float>(mix, 2 * frames), r.runner(), p.halt,
                                     tally.hook(next))) {
      if (p.stopped()) return false;
      tally.finish(next);
      ++m.last.rendered;
      ++mixed;
      continue;
    }
    if (!render_batch(next, next + 1, false, {})) return false;
  }
  mix_ready();
  return true;
}

std::optional<PlayBuffer> StemMix::run() {
  if (straight) {
    if (!add_straight()) return p.stop_here(std::move(samples));
    return master();
  }
  if (lone && r.plays_into(slots[order[0]].track) &&
      m.bytes + audio::recycled_bytes() + slots[missing[0]].estimate > m.cap) {
    if (!lone_into_mix()) return p.stop_here(std::move(samples));
  }
  if (!render_stems()) {
    m.drop_unfinished(unfinished);
    return p.stop_here(std::move(samples));
  }
  if (copy_first && order.size() > 1) clear_negative_zeros();
  return master();
}

Pass::Pass(Mixdown::Impl& impl, const ms::Score& s, const MultiProgramRenderer* b, std::uint32_t rt,
           const Playback* pb, const Control* control)
    : m(impl), score(s), bank(b), rate(rt), playback(pb),
      halt(control != nullptr ? control->stop : std::stop_token{}), progress(control),
      r(s, b, rt, impl.pool, impl.options.cache_bytes, pb != nullptr, halt), spb(r.spb) {
  // The count-in in front of the song: its own length, within the longest render.
  bar = playback != nullptr ? playback->click.beats_per_bar : 0;
  if (playback != nullptr && playback->count_in) {
    const float span = static_cast<float>(rate) * (static_cast<float>(bar) * spb);
    count_in = std::min(base::sat_cast<std::size_t>(std::ceil(span)), rn::max_render_frames(rate));
  }
  const bool solo = score.has_solo();
  for (std::size_t i = 0; i < score.tracks.size(); ++i)
    if (!score.tracks[i].mute && (!solo || score.tracks[i].solo)) audible.push_back(i);
  plan_slots();
  none = order.empty() || r.whole_pass;
}

void Pass::plan_slots() {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i : r.units(audible)) {
    Slot s;
    s.key = r.unit_key(i, s.keep);
    auto [at, fresh] = index.try_emplace(s.key, slots.size());
    if (fresh) {
      s.track = i;
      slots.push_back(std::move(s));
    }
    order.push_back(at->second);
    slots[at->second].last_use = order.size() - 1;
  }
}

std::optional<PlayBuffer> Pass::run() {
  if (playback != nullptr) {
    whole = whole_key();
    if (auto again = spare_again()) return again;
    std::optional<PlayBuffer> summed;
    if (from_sum(summed)) return summed;
    if (r.flavour == Flavour::OscMix) return oscillators_for_play();
  }
  if (none) return one_pass_render();
  StemMix stems(*this);
  return stems.run();
}

// The whole play buffer's key: a spare that is the last buffer handed out, for the same key, is
// that very buffer back from the player.
std::string Pass::whole_key() const {
  KeyWriter w;
  w.u8(none ? 1 : 0);
  w.u32(rate);
  w.f32(spb);
  w.u8(playback->metronome ? 1 : 0);
  w.u8(playback->count_in ? 1 : 0);
  w.u8(bar);
  for (float v : {playback->click.envelope.attack, playback->click.envelope.decay, playback->click.envelope.sustain,
                   playback->click.envelope.release, playback->click.beat_hz, playback->click.accent_hz,
                   playback->click.gain})
    w.f32(v);
  w.u8(score.master_delay ? 1 : 0);
  if (score.master_delay)
    for (float v : {score.master_delay->time_beats, score.master_delay->feedback, score.master_delay->mix}) w.f32(v);
  w.u8(score.master_reverb ? 1 : 0);
  if (score.master_reverb)
    for (float v : {score.master_reverb->room_size, score.master_reverb->damping, score.master_reverb->mix}) w.f32(v);
  if (none) {
    // The one-pass render of a score nobody hears: every track counts.
    std::vector<melvo_core::audio_clip::Samples> keep;
    w.u8(bank != nullptr ? 1 : 0);
    for (std::size_t i = 0; i < score.tracks.size(); ++i) {
      w.u8(score.tracks[i].mute ? 1 : 0);
      w.u8(score.tracks[i].solo ? 1 : 0);
      w.bytes += r.key(i, keep);
    }
    // A score rendered in one pass has every track's key in already.
    return std::move(w.bytes);
  }
  for (std::size_t s : order) {
    w.u64(slots[s].key.size());
    w.bytes += slots[s].key;
  }
  return std::move(w.bytes);
}

// The last play buffer handed out, when the player gave it back unchanged and the song is the same.
std::optional<PlayBuffer> Pass::spare_again() {
  if (m.last_data == nullptr || whole != m.last_whole || audio::spare_data() != m.last_data) return std::nullopt;
  // Only the spare itself: a list made afresh where the old one was would pass for it.
  std::vector<float> again = audio::take_spare(m.last_count);
  if (again.data() == m.last_data && again.capacity() == m.last_capacity &&
      fingerprint(m.pool, again) == m.last_fingerprint) {
    m.last.whole_reused = true;
    m.last.sum_bytes = m.sum.bytes();
    m.last.entries = m.entries.size();
    m.last.bytes = m.bytes;
    return PlayBuffer{audio::AudioBuffer{std::move(again), rate, 2}, m.last_count_in};
  }
  audio::give_back_samples(std::move(again));
  return std::nullopt;
}

PlayBuffer Pass::finish(std::vector<float> samples) {
  audio::AudioBuffer buffer{std::move(samples), rate, 2};
  std::span<float> song(buffer.samples.data() + 2 * count_in, buffer.samples.size() - 2 * count_in);
  if (playback != nullptr && playback->metronome)
    metronome::mix_clicks(song, rate, 2, spb, playback->click, 0, std::nullopt);
  if (count_in > 0)
    metronome::mix_clicks(std::span<float>(buffer.samples.data(), 2 * count_in), rate, 2, spb, playback->click, 0,
                          bar);
  if (playback != nullptr) {
    m.last_whole = std::move(whole);
    m.last_data = buffer.samples.data();
    m.last_count = buffer.samples.size();
    m.last_capacity = buffer.samples.capacity();
    m.last_fingerprint = fingerprint(m.pool, buffer.samples);
    m.last_count_in = count_in;
  }
  // A recycled list this render did not take goes before the cache may recycle another.
  audio::drop_recycled();
  m.trim();
  m.last.entries = m.entries.size();
  m.last.bytes = m.bytes;
  return PlayBuffer{std::move(buffer), count_in};
}

std::optional<PlayBuffer> Pass::stop_here(std::vector<float> taken) {
  if (!taken.empty()) {
    audio::give_back_samples(std::move(taken));
    m.last_data = nullptr;
    m.last_whole.clear();
  }
  audio::drop_recycled();
  m.trim();
  m.last.entries = m.entries.size();
  m.last.bytes = m.bytes;
  return std::nullopt;
}

void Pass::scale_down(float* song, std::size_t frames, float peak) {
  if (!(peak > 1.0f)) return;
  const float k = 1.0f / peak;
  m.pool.run((frames + kChunkFrames - 1) / kChunkFrames, [&](std::size_t c) {
    const std::size_t from = c * kChunkFrames;
    const std::size_t to = std::min(frames, from + kChunkFrames);
    for (std::size_t j = 2 * from; j < 2 * to; ++j) song[j] *= k;
  });
}

std::optional<PlayBuffer> Pass::master_and_finish(std::vector<float> samples, std::size_t frames,
                                                  const std::function<void(std::size_t, std::size_t)>& fill,
                                                  const std::function<void()>& filled) {
  float* song = samples.data() + 2 * count_in;
  const std::size_t chunks = (frames + kChunkFrames - 1) / kChunkFrames;
  float peak = 0.0f;
  if (!score.master_delay && !score.master_reverb) {
    std::vector<float> peaks(chunks, 0.0f);
    m.pool.run(chunks, [&](std::size_t c) {
      if (stopped()) return;
      const std::size_t from = c * kChunkFrames;
      const std::size_t to = std::min(frames, from + kChunkFrames);
      if (fill) fill(from, to);
      peaks[c] = audio::clear_non_finite_and_peak(std::span<float>(song + 2 * from, 2 * (to - from)));
    });
    if (filled) filled();
    for (float p : peaks) peak = p > peak ? p : peak;
  } else {
    if (fill) {
      m.pool.run(chunks, [&](std::size_t c) {
        const std::size_t from = c * kChunkFrames;
        fill(from, std::min(frames, from + kChunkFrames));
      });
    }
    if (filled) filled();
    peak = effects::apply_master_chain(
        std::span<float>(song, 2 * frames), rate, spb, score.master_delay ? &*score.master_delay : nullptr,
        score.master_reverb ? &*score.master_reverb : nullptr, r.runner(), m.pool.threads(), {}, 0, {}, halt);
    if (!stopped() && clear_non_finite(m.pool, song, 0, frames))
      peak = audio::peak_of(std::span<const float>(song, 2 * frames));
  }
  if (stopped()) return stop_here(std::move(samples));
  scale_down(song, frames, peak);
  m.last.effects_frames = frames;
  return finish(std::move(samples));
}

// The player's dry mix from the kept sum, brought up to date (or from one made for this render
// alone); then the master effects. False when the render has no sum (or one that might have
// wrapped): it is made another way.
bool Pass::from_sum(std::optional<PlayBuffer>& out) {
  const std::optional<SumPlan> summed = none ? std::nullopt : sum_plan(r, audible, m.options.sum_bytes);
  if (!summed) {
    m.sum.reset();
    return false;
  }
  // A summed render's units are its audible tracks, in order, so their stem keys are the slots'.
  std::vector<kept_sum::Part> now(audible.size());
  for (std::size_t k = 0; k < audible.size(); ++k) {
    now[k].key = slots[order[k]].key;
    now[k].keep = slots[order[k]].keep;
  }
  const kept_sum::Setting setting{r.flavour == Flavour::BankAlone ? bank : nullptr, rate, score.tempo_bpm,
                                  summed->frames};
  const kept_sum::Steer steer{m.pool, r.osc, halt, [this](float f) { progress(f); }};
  const kept_sum::Made made = m.sum.update(setting, score, audible, std::move(now), summed->keep, steer, &m.last.rendered);
  if (made == kept_sum::Made::Stopped) {
    out = stop_here({});
    return true;
  }
  if (made != kept_sum::Made::Ready) return false;
  const std::size_t frames = summed->frames;
  m.last.sum_bytes = summed->keep ? 2 * frames * sizeof(std::uint32_t) : 0;
  bool zeros = false;
  std::vector<float> samples = take(2 * (count_in + frames), zeros);
  if (!zeros) std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * count_in), 0.0f);
  float* song = samples.data() + 2 * count_in;
  const std::uint32_t* words = m.sum.words();
  progress(0.9f);
  out = master_and_finish(
      std::move(samples), frames,
      [&](std::size_t from, std::size_t to) { play_sum::dequantise(words + 2 * from, song + 2 * from, 2 * (to - from)); },
      [&] {
        if (!summed->keep) m.sum.reset();  // before the effects: they take no more memory then
      });
  return true;
}

// The player's oscillators keep no stems: the notes go straight into the play buffer, piece of time
// by piece side by side, in the one-pass render's order, and the effects follow. A song then costs
// one buffer, and a press after any edit renders again in about the time the stems of the edited
// tracks alone took (see OscRenderer::mix_for_play).
std::optional<PlayBuffer> Pass::oscillators_for_play() {
  const std::size_t frames = r.mix_frames;
  bool zeros = false;
  std::vector<float> samples = take(2 * (count_in + frames), zeros);
  if (!zeros) std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * count_in), 0.0f);
  float* song = samples.data() + 2 * count_in;
  const bool whole_song = r.osc.mix_for_play(score, r.cuts, std::span<float>(song, 2 * frames), zeros, r.runner(),
                                             [this] { return stopped(); },
                                             [&](std::size_t done, std::size_t pieces) {
                                               progress(0.9f * static_cast<float>(done) / static_cast<float>(pieces));
                                             });
  if (!whole_song || stopped()) return stop_here(std::move(samples));
  m.last.rendered = order.size();
  return master_and_finish(std::move(samples), frames);
}

// Nothing is heard: the renderer's own render of the score, as it stands.
std::optional<PlayBuffer> Pass::one_pass_render() {
  tally::Tally tally([this](float f) { progress(f); }, 0.0f, 0.9f);
  tally.weigh({1.0});
  audio::AudioBuffer one = one_pass(score, bank, rate, halt, tally.hook(0));
  if (stopped()) return stop_here({});
  m.last.effects_frames = one.frames();
  // The renderer's own buffer is the song; a copy is made only to put a count-in in front.
  if (count_in == 0) return finish(std::move(one.samples));
  bool zeros = false;
  std::vector<float> samples = take(2 * count_in + one.samples.size(), zeros);
  if (!zeros) std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * count_in), 0.0f);
  std::copy(one.samples.begin(), one.samples.end(), samples.begin() + static_cast<std::ptrdiff_t>(2 * count_in));
  return finish(std::move(samples));
}

}  // namespace

std::optional<PlayBuffer> Mixdown::Impl::run(const ms::Score& score, const MultiProgramRenderer* bank,
                                             std::uint32_t rate, const Playback* playback, const Control* control) {
  ++renders;
  last = Stats{};
  cap = options.cache_bytes;
  Pass pass(*this, score, bank, rate, playback, control);
  return pass.run();
}

// ---- the interface -------------------------------------------------------------------------------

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
  if (control.stop.stop_requested()) return std::nullopt;
  std::optional<PlayBuffer> out;
  impl_->pool.run_inside([&] { out = impl_->run(score, bank, rate, nullptr, &control); });
  if (!out || control.stop.stop_requested()) return std::nullopt;
  if (control.progress) control.progress(1.0f);
  return std::move(out->buffer);
}

PlayBuffer Mixdown::render_play(const ms::Score& score, const MultiProgramRenderer* bank, std::uint32_t rate,
                                const Playback& playback) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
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
  if (out && control.progress) control.progress(1.0f);
  return out;
}

Mixdown::Stats Mixdown::stats() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->last;
}

std::size_t Mixdown::threads() const noexcept { return impl_->pool.threads(); }

void Mixdown::clear() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->entries.clear();
  impl_->bytes = 0;
  impl_->last_whole.clear();
  impl_->sum.reset();
  impl_->last_data = nullptr;
}

Mixdown& shared() {
  static Mixdown mixdown;
  return mixdown;
}

}  // namespace melvo_synth::mixdown
