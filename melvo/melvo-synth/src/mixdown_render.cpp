#include "mixdown_render.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "melvo_synth/soundfont.hpp"

namespace melvo_synth::mixdown::detail {

rn::OscRenderer default_osc(std::uint32_t rate) {
  return rn::OscRenderer(rate, rn::Envelope{0.01f, 0.05f, 0.7f, 0.1f}, melvo_core::instrument::Wave::Sine);
}

ms::Score one_track(const ms::Score& score, std::size_t i) {
  ms::Score one;
  one.tempo_bpm = score.tempo_bpm;
  one.add_track(score.tracks[i]);
  return one;
}

Render::Render(const ms::Score& s, const MultiProgramRenderer* b, std::uint32_t r, parallel::Pool& p,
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

std::vector<std::size_t> Render::units(const std::vector<std::size_t>& audible) const {
  if (flavour != Flavour::BankMix) return audible;
  std::vector<std::size_t> out;
  for (std::size_t g = 0; g < runs.size(); ++g)
    if (runs[g].busy) out.push_back(g);
  return out;
}

bool Render::worth_keeping(std::size_t u) const {
  if (flavour == Flavour::BankMix || !alone(flavour)) return true;
  return !score.tracks[u].notes.empty();
}

std::size_t Render::estimate(std::size_t u) const {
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

rn::OscRenderer::Runner Render::runner() {
  return [this](std::size_t count, const std::function<void(std::size_t)>& task) { pool.run(count, task); };
}

MultiProgramRenderer Render::track_renderer(std::size_t i) const {
  MultiProgramRenderer r = *bank;
  r.sample_rate = rate;
  return std::move(r).with_track_program(0, bank->program_for_track(i));
}

std::size_t Render::stem_frames(std::size_t i) const {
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

}  // namespace melvo_synth::mixdown::detail
