/*
 * Turns a track, or one synthesiser's run, into a string of bytes, so that stems with equal
 * strings can be shared. Render::unit_key is the way in for one unit of a render; except for
 * BankMix it hands over to Render::key, which writes what the render itself decides (rate, beat
 * length, bank or cuts) and then the track through write_track. Clips are named by address, so
 * what is put in `keep` has to live as long as the key.
 */
#include "mixdown_keys.hpp"

#include <type_traits>
#include <variant>

#include "mixdown_render.hpp"

namespace melvo_synth::mixdown::detail {

using melvo_core::audio_clip::AudioClip;

// Each optional is led by a 0 or 1 and each list by its length, so the bytes of one field cannot
// pass for those of the next, such as a last note for the start of a waveform edit.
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
      // The kind goes first: two edits of different kinds over the same range can hold the same
      // floats.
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

std::string Render::unit_key(std::size_t u, std::vector<melvo_core::audio_clip::Samples>& keep) const {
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
  // The set-ups have no count in front, so this byte stands between them and the events.
  w.u8(0xFF);
  for (const soundfont::detail::TimedEvent& e : plan.events) {
    if (e.synth != u) continue;
    w.u64(e.frame);
    for (std::uint8_t v : {static_cast<std::uint8_t>(e.kind), e.channel, e.data1, e.data2}) w.u8(v);
  }
  return std::move(w.bytes);
}

std::string Render::key(std::size_t i, std::vector<melvo_core::audio_clip::Samples>& keep) const {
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
      // With mix_frames at 480000, an unfiltered track with extent 300000 writes 0, so a longer
      // song alone does not change its key; one with extent 500000 writes 480000.
      w.u64(filtered || extent > mix_frames ? mix_frames : 0);
    }
  }
  write_track(w, t, keep);
  return std::move(w.bytes);
}

}  // namespace melvo_synth::mixdown::detail
