#include "melvo_app_vistral/audio.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include <base/diag.hpp>
#include <base/env.hpp>
#include <base/fmt.hpp>
#include <base/fs.hpp>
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

// One track of the mixdown: frames [offset, offset + samples / 2) of a stereo render `frames`
// long, +0.0 everywhere else. Only the sounding part is ever held, so a song of a thousand short
// tracks spread over half an hour costs the tracks, not a thousand half hours.
using Part = rn::OscRenderer::TrackPart;

// The length of track i's one-track render, without rendering it.
std::size_t notes_frames(const ms::Score& score, std::size_t i, const OptionalRenderer& renderer, std::uint32_t rate) {
  if (!renderer) return default_osc(rate).track_frames(score, i);
  ms::Score one;
  one.tempo_bpm = score.tempo_bpm;
  one.add_track(score.tracks[i]);
  return static_cast<std::size_t>(at_rate(*renderer, rate).length_frames(one));
}

// What a bank renders for a track without notes: no voices, only the faint residue of its effects
// (about −150 dB, but part of the bytes). It is the same for every such track, so it is rendered
// once per mixdown.
using SilentRender = std::optional<std::vector<float>>;

// The one-track render of track i: its notes alone, without master effects, through the
// oscillators (with the voice cuts of the whole score) or the bank with track i's program.
Part render_notes(const ms::Score& score, std::size_t i, const OptionalRenderer& renderer, std::uint32_t rate,
                  const rn::OscRenderer::VoiceCuts& cuts, SilentRender& silent) {
  if (!renderer) return default_osc(rate).render_track(score, i, cuts);
  ms::Score one;
  one.tempo_bpm = score.tempo_bpm;
  one.add_track(score.tracks[i]);
  const std::uint8_t program =
      i < renderer->track_programs.size() ? renderer->track_programs[i] : renderer->default_program;
  const MultiProgramRenderer r = at_rate(*renderer, rate).with_track_program(0, program);
  Part part;
  if (one.tracks[0].notes.empty()) {
    if (!silent) silent = r.render(one).samples;
    part.samples = *silent;
    part.frames = part.samples.size() / 2;
    return part;
  }
  AudioBuffer t = r.render(one);
  part.frames = t.frames();
  part.samples = std::move(t.samples);
  return part;
}

// Grows the part to hold frames [from, to), padding with silence.
void widen(Part& part, std::size_t from, std::size_t to) {
  const std::size_t lo = std::min(part.offset, from);
  const std::size_t hi = std::max(part.offset + part.samples.size() / 2, to);
  if (part.samples.empty()) {
    part.samples.assign(2 * (to - from), 0.0f);
    part.offset = from;
    return;
  }
  if (lo == part.offset && hi == part.offset + part.samples.size() / 2) return;
  std::vector<float> wider(2 * (hi - lo), 0.0f);
  std::copy(part.samples.begin(), part.samples.end(), wider.begin() + static_cast<std::ptrdiff_t>(2 * (part.offset - lo)));
  part.samples = std::move(wider);
  part.offset = lo;
}

// A clip's samples at the render rate. Clips read from one file share their samples, so the
// resampled copy is made once per mixdown and shared too; at the clip's own rate no copy is made.
class ClipSamples {
 public:
  std::span<const float> at_rate(const melvo_core::audio_clip::AudioClip& clip, std::uint32_t rate) {
    if (rate == 0 || clip.sample_rate < 1000 || clip.sample_rate == rate) return clip.samples.view();
    const Key key{clip.samples.data(), clip.samples.size(), clip.sample_rate};
    auto [at, fresh] = made_.try_emplace(key);
    if (fresh) at->second = clip.resampled(rate);
    return at->second;
  }

 private:
  using Key = std::tuple<const float*, std::size_t, std::uint32_t>;
  std::map<Key, std::vector<float>> made_;
};

// Where a track's clip lands: from frame `start`, `samples` at the render rate (already cut at the
// longest render). Shifted samples come from the process-wide cache and are held here.
struct ClipPlace {
  std::size_t start = 0;
  std::span<const float> samples;
  melvo_synth::voice::SharedSamples shifted;
};

std::optional<ClipPlace> place_clip(const ms::Track& track, std::uint32_t rate, float spb, ClipSamples& clips) {
  if (!has_clip_samples(track)) return std::nullopt;
  const auto& clip = *track.audio;
  const std::uint64_t p = base::sat_cast<std::uint64_t>(base::fmax(clip.start_beat * spb * static_cast<float>(rate), 0.0f));
  const std::uint64_t limit = rn::max_render_frames(rate);
  if (p >= limit) return std::nullopt;  // starts after the longest render: nothing of it could be heard
  ClipPlace place;
  place.start = static_cast<std::size_t>(p);
  // A shifted clip is worked out once per clip and settings; every later play reuses it.
  const bool shift = std::fabs(clip.pitch_semitones) > 0.001f || std::fabs(clip.formant_semitones) > 0.001f;
  if (shift) {
    place.shifted = melvo_synth::voice::clip_cache().shifted(clip, rate);
    place.samples = *place.shifted;
  } else {
    place.samples = clips.at_rate(clip, rate);
  }
  if (place.samples.empty()) return std::nullopt;
  place.samples = place.samples.first(static_cast<std::size_t>(std::min<std::uint64_t>(place.samples.size(), limit - p)));
  return place;
}

// Adds the clip with the track's static volume and pan, the waveform gain applied per frame, as a
// one-track render with the clip added would hold it. The part grows to hold the clip.
void add_clip(Part& t, const ms::Track& track, const ClipPlace& place, float q) {
  const std::size_t len = place.samples.size();
  t.frames = std::max(t.frames, place.start + len);
  widen(t, place.start, place.start + len);
  const float gain = base::fmax(track.volume, 0.0f);
  const auto [left, right] = track.pan_gains();
  const bool edits = has_wave_ops(track);
  float* out = t.samples.data() + 2 * (place.start - t.offset);
  for (std::size_t k = 0; k < len; ++k) {
    const std::size_t f = place.start + k;
    const float w = edits ? track.wave_gain_at(static_cast<float>(f) * q) : 1.0f;
    const float v = place.samples[k] * gain * w;
    out[2 * k] += left * v;
    out[2 * k + 1] += v * right;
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
  const rn::OscRenderer::VoiceCuts cuts = renderer ? rn::OscRenderer::VoiceCuts{} : default_osc(rate).voice_cuts(score);

  // Every track is rendered, edited and given its clip as a part, then added into the mix in
  // track order: the first assigned, the others added, each sample summing the tracks in the same
  // order as whole-length track buffers would. Frames outside a part add +0.0, which changes
  // nothing but the sign of a zero; `covered` keeps the frames every later part held, and a −0.0
  // outside them becomes +0.0 at the end, as the additions would have made it.
  ClipSamples clips;
  std::vector<std::optional<ClipPlace>> placed(score.tracks.size());
  std::size_t mix_frames = 0;
  for (std::size_t i = 0; i < score.tracks.size(); ++i) {
    if (!score.track_is_audible(i)) continue;
    placed[i] = place_clip(score.tracks[i], rate, spb, clips);
    mix_frames = std::max(mix_frames, notes_frames(score, i, renderer, rate));
    if (placed[i]) mix_frames = std::max(mix_frames, placed[i]->start + placed[i]->samples.size());
  }
  // Sized once: growing it on the way would copy a half-hour buffer.
  std::vector<float> mix = melvo_synth::audio::zeroed_samples(2 * mix_frames);
  SilentRender silent;
  std::size_t tracks = 0;
  std::size_t covered_lo = 0;
  std::size_t covered_hi = std::numeric_limits<std::size_t>::max();
  for (std::size_t i = 0; i < score.tracks.size(); ++i) {
    if (!score.track_is_audible(i)) continue;
    const ms::Track& track = score.tracks[i];
    Part t = render_notes(score, i, renderer, rate, cuts, silent);

    if (has_wave_ops(track)) {
      for (std::size_t j = 0; j < t.samples.size() / 2; ++j) {
        const float g = track.wave_gain_at(static_cast<float>(t.offset + j) * q);
        if (std::fabs(g - 1.0f) > 0.000000001f) {
          t.samples[2 * j] *= g;
          t.samples[2 * j + 1] *= g;
        }
      }
    }
    if (placed[i]) add_clip(t, track, *placed[i], q);
    placed[i].reset();

    if (const std::size_t end = t.offset + t.samples.size() / 2; end > mix_frames) {
      mix.resize(2 * end, 0.0f);  // not expected: the lengths were worked out above
      mix_frames = end;
    }
    float* out = mix.data() + 2 * t.offset;
    if (tracks == 0) {
      std::copy(t.samples.begin(), t.samples.end(), out);
    } else {
      for (std::size_t k = 0; k < t.samples.size(); ++k) out[k] += t.samples[k];
      covered_lo = std::max(covered_lo, t.offset);
      covered_hi = std::min(covered_hi, t.offset + t.samples.size() / 2);
    }
    ++tracks;
  }
  if (tracks == 0) return render_score(score, renderer, rate);
  if (tracks > 1) {
    for (std::size_t k = 0; k < mix_frames; ++k) {
      if (k >= covered_lo && k < covered_hi) {
        k = covered_hi - 1;
        continue;
      }
      for (std::size_t c = 0; c < 2; ++c) {
        float& x = mix[2 * k + c];
        if (x == 0.0f) x = 0.0f;
      }
    }
  }

  AudioBuffer out{std::move(mix), rate, 2};
  if (score.master_delay) melvo_synth::effects::apply_master_delay(out, spb, *score.master_delay);
  if (score.master_reverb) melvo_synth::effects::apply_master_reverb(out, *score.master_reverb);
  out.normalize_if_clipping();
  return out;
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

namespace {

// The last component of the path; the whole text when there is none (a path ending in "..").
std::string nombre_de_archivo(const std::string& name) {
  std::string file = std::filesystem::path(name).filename().string();
  if (file.empty() || file == "." || file == "..") file = name;
  return file;
}

std::pair<OptionalRenderer, std::string> load_sf2_from(const std::string& name, std::span<const ms::Track> tracks,
                                                       std::uint32_t rate) {
  const std::filesystem::path path(name);
  auto bank = melvo_synth::soundfont::SoundFont::load(path);
  if (!bank) {
    const std::string error = bank.error().to_string();
    base::stderr_line(fmt::format("melvo · SF2 {} no cargó ({}) — cayendo a osc", name, error));
    return {std::nullopt, fmt::format("engine osc (SF2 error: {})", error)};
  }
  MultiProgramRenderer renderer(std::move(*bank), rate);
  renderer.default_program = 0;
  renderer.tail_seconds = 2.0f;
  for (std::size_t j = 0; j < tracks.size(); ++j) {
    renderer = std::move(renderer).with_track_program(j, melvo_app::gm::gm_program_for_track_name(tracks[j].name));
  }
  return {std::move(renderer), fmt::format("engine sf2 {}", nombre_de_archivo(name))};
}

// Whether the file begins as a SoundFont bank: a regular file whose first twelve bytes read
// "RIFF", a size, "sfbk" (never a pipe or a device, which could hold the open or the read).
bool empieza_como_banco(const std::string& name) {
  auto file = base::open_for_reading(name, std::uint64_t{0xFFFFFFFF} + 8);
  if (!file) return false;
  std::array<char, 12> head{};
  const ssize_t got = ::pread(file->fd.get(), head.data(), head.size(), 0);
  return got == 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "sfbk", 4) == 0;
}

}  // namespace

std::pair<OptionalRenderer, std::string> load_sf2(std::span<const ms::Track> tracks, std::uint32_t rate) {
  const std::optional<std::string> name = base::env::text("MELVO_SF2");
  if (!name) return {std::nullopt, "engine osc"};
  return load_sf2_from(*name, tracks, rate);
}

std::shared_ptr<CargaSf2> CargaSf2::empezar(std::vector<ms::Track> tracks, std::uint32_t rate) {
  std::optional<std::string> name = base::env::text("MELVO_SF2");
  if (!name || !empieza_como_banco(*name)) return nullptr;
  std::string prevista = fmt::format("engine sf2 {}", nombre_de_archivo(*name));
  auto futuro = std::async(std::launch::async, [name = std::move(*name), tracks = std::move(tracks), rate] {
    return load_sf2_from(name, tracks, rate);
  });
  return std::shared_ptr<CargaSf2>(new CargaSf2(std::move(futuro), std::move(prevista)));
}

bool CargaSf2::lista() const {
  return futuro_.valid() && futuro_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::pair<OptionalRenderer, std::string> CargaSf2::tomar() { return futuro_.get(); }

}  // namespace melvo_app_vistral::audio
