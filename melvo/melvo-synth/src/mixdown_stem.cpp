/*
 * Renders one unit of the mix into samples, either as a stem with storage of its own or straight
 * into a buffer the caller owns. The one-pass flavours return early with the unit's share of the
 * whole render. The per-track flavours go on in a fixed order: notes, bank level, waveform gain,
 * clip, then clearing of non-finite values. The direct route repeats that order without the clip
 * step, so a change to one route must be made in the other or their samples will differ. Tasks
 * rendering side by side share the note-less residue and the clip samples.
 */
#include "mixdown_stem.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "melvo_synth/soundfont.hpp"
#include "mixdown_clips.hpp"
#include "mixdown_render.hpp"
#include "stem_edits.hpp"

namespace melvo_synth::mixdown::detail {

Stem Render::stem(std::size_t i, bool defer_filter, const rn::Advance& advanced) {
  if (flavour == Flavour::BankMix) {
    // Synthesiser i's frames [from, to), as the one-pass render adds them into its mix.
    const soundfont::detail::SynthRun& run = runs[i];
    // Offsets count frames and sample lists count floats, two per frame: a run from 1000 to 5000
    // gives offset 1000 and 8000 floats.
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
  // Beats per frame: with spb 0.5 at 48000 Hz a beat is 24000 frames, so q is 1/24000.
  const float q = 1.0f / (spb * static_cast<float>(rate));
  if (flavour == Flavour::OscAlone) {
    // The low-pass is never deferred here, because the gain and clip below work on finished
    // samples.
    t = osc.render_track_part(score, i, cuts, osc.track_frames(score, i), true, runner(), false, stop, advanced);
  } else {
    // Track i becomes track 0 of this score, which is why track_renderer files its program under
    // 0.
    const ms::Score one = one_track(score, i);
    const MultiProgramRenderer r = track_renderer(i);
    if (track.notes.empty()) {
      // The first note-less track renders the residue and the others wait for it. This render
      // takes no stop token, so a halted render cannot leave a cut-off residue for later tracks to
      // share.
      std::call_once(silent_once,
                     [&] { silent = std::make_shared<const std::vector<float>>(r.render(one).samples); });
      // A waveform edit changes samples, so such a track needs its own copy of the residue and
      // skips the sharing.
      const auto place = has_wave_ops(track) ? std::nullopt : place_clip(track, rate, spb, clips);
      // A residue of 96000 floats lasts 48000 frames; a clip starting at 47999 overlaps it and
      // must be summed below instead.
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
        // A stop can leave this list partly filled and nothing here reports it; render_batch
        // checks for the stop before it accepts the stem.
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
  // The samples begin at t.offset, so the gain needs that frame to find its place in the song.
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

// Must be asked before stem_into, which has no clip or residue step and dereferences the bank's
// soundfont unchecked.
bool Render::plays_into(std::size_t i) const {
  const ms::Track& track = score.tracks[i];
  if (track.notes.empty() || has_clip_samples(track)) return false;
  if (flavour == Flavour::OscAlone) return true;
  return flavour == Flavour::BankAlone && bank->soundfont != nullptr &&
         soundfont::detail::synth_rate_for(rate) == rate;
}

bool Render::stem_into(std::size_t i, std::span<float> out, const rn::Advance& advanced) {
  namespace sd = soundfont::detail;
  const ms::Track& track = score.tracks[i];
  if (flavour == Flavour::OscAlone) {
    const auto [from, to] = osc.render_track_into(score, i, cuts, out.first(2 * osc.track_frames(score, i)),
                                                  runner(), stop, advanced);
    if (stop.stop_requested()) return false;
    // Only the sounding frames are touched: from 100 to 300 means 400 floats starting at float
    // 200.
    const std::span<float> part = out.subspan(2 * from, 2 * (to - from));
    if (has_wave_ops(track)) edits::apply_wave_gain(*track.wave, 1.0f / (spb * static_cast<float>(rate)), from, part);
    audio::clear_non_finite(part);
    return true;
  }
  const MultiProgramRenderer r = track_renderer(i);
  const sd::Plan plan = sd::plan_multi(one_track(score, i), r.track_programs, r.default_program, rate, r.tail_seconds);
  const std::span<float> part = out.first(std::min(out.size(), 2 * static_cast<std::size_t>(plan.total_frames)));
  sd::play_synths(*r.soundfont, plan, part, true, stop, advanced);
  // On a stop the buffer may hold part of the notes, so the caller must drop it.
  if (stop.stop_requested()) return false;
  audio::normalize_if_clipping(part);
  if (has_wave_ops(track)) edits::apply_wave_gain(*track.wave, 1.0f / (spb * static_cast<float>(rate)), 0, part);
  audio::clear_non_finite(part);
  return true;
}

}  // namespace melvo_synth::mixdown::detail
