#include "melvo_app_vistral/audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <vector>

#include <base/diag.hpp>
#include <base/env.hpp>
#include <base/fmt.hpp>
#include <base/num.hpp>
#include <fmt/format.h>
#include <melvo_app/gm.hpp>
#include <melvo_synth/effects.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/voice_cache.hpp>

namespace melvo_app_vistral::audio {

namespace ms = melvo_core::score;
namespace rn = melvo_synth::renderer;

namespace {

rn::OscRenderer default_osc(std::uint32_t rate) {
  return rn::OscRenderer(rate, rn::Envelope{0.01f, 0.05f, 0.7f, 0.1f}, melvo_core::instrument::Wave::Sine);
}

MultiProgramRenderer at_rate(const MultiProgramRenderer& renderer, std::uint32_t rate) {
  MultiProgramRenderer copy = renderer;
  copy.sample_rate = rate;
  return copy;
}

bool has_wave_ops(const ms::Track& t) { return t.wave && !t.wave->ops.empty(); }
bool has_clip_samples(const ms::Track& t) { return t.audio && !t.audio->samples.empty(); }

// The one-track render of track i: its notes alone, without master effects, through the
// oscillators or the bank with track i's program.
AudioBuffer render_track(const ms::Score& score, std::size_t i, const OptionalRenderer& renderer,
                         std::uint32_t rate) {
  ms::Score one;
  one.tempo_bpm = score.tempo_bpm;
  one.add_track(score.tracks[i]);
  if (!renderer) return default_osc(rate).render(one);
  const std::uint8_t program =
      i < renderer->track_programs.size() ? renderer->track_programs[i] : renderer->default_program;
  return at_rate(*renderer, rate).with_track_program(0, program).render(one);
}

// Adds the track's clip into T at its start beat with the static volume and pan, the waveform
// gain applied per frame. T grows to hold the clip, never past the longest render.
void add_clip(AudioBuffer& t, const ms::Track& track, std::uint32_t rate, float spb, float q) {
  const auto& clip = *track.audio;
  const std::uint64_t p = base::sat_cast<std::uint64_t>(base::fmax(clip.start_beat * spb * static_cast<float>(rate), 0.0f));
  const std::uint64_t limit = rn::max_render_frames(rate);
  if (p >= limit) return;  // starts after the longest render: nothing of it could be heard
  // A shifted clip is worked out once per clip and settings; every later play reuses it.
  const bool shift = std::fabs(clip.pitch_semitones) > 0.001f || std::fabs(clip.formant_semitones) > 0.001f;
  melvo_synth::voice::SharedSamples shifted;
  std::vector<float> plain;
  if (shift) {
    shifted = melvo_synth::voice::clip_cache().shifted(clip, rate);
  } else {
    plain = clip.resampled(rate);
  }
  const std::vector<float>& s = shift ? *shifted : plain;
  if (s.empty()) return;

  const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(s.size(), limit - p));
  const std::size_t n = std::max<std::size_t>(t.channels, 1);
  const std::size_t need = (static_cast<std::size_t>(p) + len) * n;
  if (t.samples.size() < need) t.samples.resize(need, 0.0f);

  const float gain = base::fmax(track.volume, 0.0f);
  const auto [left, right] = track.pan_gains();
  const bool edits = has_wave_ops(track);
  for (std::size_t k = 0; k < len; ++k) {
    const std::size_t f = static_cast<std::size_t>(p) + k;
    const float w = edits ? track.wave_gain_at(static_cast<float>(f) * q) : 1.0f;
    const float v = s[k] * gain * w;
    if (t.channels < 2) {
      t.samples[f * n] += v;
    } else {
      t.samples[f * n] += left * v;
      t.samples[f * n + 1] += v * right;
    }
  }
}

}  // namespace

std::uint64_t beat_frame(float beat, float seconds_per_beat, std::uint32_t rate) noexcept {
  return base::sat_cast<std::uint64_t>(beat * seconds_per_beat * static_cast<float>(rate));
}

melvo_synth::metronome::ClickParams playback_click(std::uint8_t beats_per_bar) {
  melvo_synth::metronome::ClickParams click;
  click.envelope = rn::Envelope{0.001f, 0.04f, 0.0f, 0.08f};
  click.beat_hz = 1500.0f;
  click.accent_hz = 2000.0f;
  click.gain = 0.35f;
  click.beats_per_bar = beats_per_bar;
  return click;
}

AudioBuffer render_score(const ms::Score& score, const OptionalRenderer& renderer, std::uint32_t rate) {
  if (!renderer) return default_osc(rate).render(score);
  if (renderer->sample_rate == rate) return renderer->render(score);
  return at_rate(*renderer, rate).render(score);
}

AudioBuffer render_with_wave(const ms::Score& score, const OptionalRenderer& renderer, std::uint32_t rate) {
  const bool per_track = std::any_of(score.tracks.begin(), score.tracks.end(),
                                     [](const ms::Track& t) { return has_wave_ops(t) || has_clip_samples(t); });
  if (!per_track) return render_score(score, renderer, rate);

  // The same tempo floor as the renderers, so clips and edits stay on the notes.
  const float spb = rn::seconds_per_beat(score.tempo_bpm);
  const float r = static_cast<float>(rate);
  const float q = 1.0f / (spb * r);

  std::optional<AudioBuffer> mix;
  for (std::size_t i = 0; i < score.tracks.size(); ++i) {
    if (!score.track_is_audible(i)) continue;
    const ms::Track& track = score.tracks[i];
    AudioBuffer t = render_track(score, i, renderer, rate);

    if (has_wave_ops(track)) {
      const std::size_t n = std::max<std::size_t>(t.channels, 1);
      const std::size_t frames = t.frames();
      for (std::size_t j = 0; j < frames; ++j) {
        const float g = track.wave_gain_at(static_cast<float>(j) * q);
        if (std::fabs(g - 1.0f) > 0.000000001f) {
          for (std::size_t c = 0; c < n; ++c) t.samples[j * n + c] *= g;
        }
      }
    }
    if (has_clip_samples(track)) add_clip(t, track, rate, spb, q);

    if (!mix) {
      mix = std::move(t);
    } else {
      if (t.samples.size() > mix->samples.size()) mix->samples.resize(t.samples.size(), 0.0f);
      for (std::size_t k = 0; k < t.samples.size(); ++k) mix->samples[k] += t.samples[k];
    }
  }
  if (!mix) return render_score(score, renderer, rate);

  if (score.master_delay) melvo_synth::effects::apply_master_delay(*mix, spb, *score.master_delay);
  if (score.master_reverb) melvo_synth::effects::apply_master_reverb(*mix, *score.master_reverb);
  mix->normalize_if_clipping();
  return std::move(*mix);
}

std::pair<AudioBuffer, PlayOpts> build_play(const melvo_editor_core::EditorState& editor,
                                            const OptionalRenderer& renderer, std::uint32_t rate,
                                            float start_beat, bool count_in) {
  AudioBuffer buffer = render_with_wave(editor.score, renderer, rate);
  const float spb = rn::seconds_per_beat(editor.score.tempo_bpm);
  const std::uint8_t beats_per_bar = editor.metronome.value_or(4);
  const auto click = playback_click(beats_per_bar);

  if (editor.metronome) {
    melvo_synth::metronome::mix_clicks(buffer.samples, rate, buffer.channels, spb, click, 0, std::nullopt);
  }
  std::uint64_t c = 0;
  if (count_in) {
    const std::size_t before = buffer.frames();
    buffer = melvo_synth::metronome::prepend_count_in(std::move(buffer), spb, beats_per_bar, click);
    // The count-in's own length: ceil(rate × beats × spb) frames, within the longest render.
    c = buffer.frames() - before;
  }
  const std::uint64_t f = buffer.frames();

  PlayOpts opts;
  if (editor.loop_region) {
    const auto [a, b] = *editor.loop_region;
    const auto add = [](std::uint64_t x, std::uint64_t y) {
      return y > std::numeric_limits<std::uint64_t>::max() - x ? std::numeric_limits<std::uint64_t>::max() : x + y;
    };
    const std::uint64_t start = add(c, beat_frame(a, spb, rate));
    const std::uint64_t end = add(c, beat_frame(b, spb, rate));
    if (start < end && end <= f) opts.loop_range = std::pair{start, end};
  }
  opts.start_frame = count_in ? 0 : beat_frame(start_beat, spb, rate);
  return {std::move(buffer), opts};
}

std::string play_status_extras(const melvo_editor_core::EditorState& editor) {
  std::string out;
  if (editor.loop_region) {
    out += fmt::format(" · loop [{}, {})", base::fmt_fixed(editor.loop_region->first, 0),
                       base::fmt_fixed(editor.loop_region->second, 0));
  }
  if (editor.metronome) out += fmt::format(" · click {}/4", *editor.metronome);
  return out;
}

std::pair<OptionalRenderer, std::string> load_sf2(std::span<const ms::Track> tracks, std::uint32_t rate) {
  const std::optional<std::string> name = base::env::text("MELVO_SF2");
  if (!name) return {std::nullopt, "engine osc"};
  const std::filesystem::path path(*name);
  auto bank = melvo_synth::soundfont::SoundFont::load(path);
  if (!bank) {
    const std::string error = bank.error().to_string();
    base::stderr_line(fmt::format("melvo · SF2 {} no cargó ({}) — cayendo a osc", *name, error));
    return {std::nullopt, fmt::format("engine osc (SF2 error: {})", error)};
  }
  MultiProgramRenderer renderer(std::move(*bank), rate);
  renderer.default_program = 0;
  renderer.tail_seconds = 2.0f;
  for (std::size_t j = 0; j < tracks.size(); ++j) {
    renderer = std::move(renderer).with_track_program(j, melvo_app::gm::gm_program_for_track_name(tracks[j].name));
  }
  // The last component of the path; the whole text when there is none (a path ending in "..").
  std::string file = path.filename().string();
  if (file.empty() || file == "." || file == "..") file = *name;
  return {std::move(renderer), fmt::format("engine sf2 {}", file)};
}

}  // namespace melvo_app_vistral::audio
