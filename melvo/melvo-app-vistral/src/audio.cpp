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
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_app/gm.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>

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
  return melvo_synth::mixdown::shared().render(score, renderer ? &*renderer : nullptr, rate);
}

std::optional<AudioBuffer> render_with_wave(const ms::Score& score, const OptionalRenderer& renderer,
                                            std::uint32_t rate, const melvo_synth::mixdown::Control& control) {
  return mixdown_de_exportacion().render(score, renderer ? &*renderer : nullptr, rate, control);
}

melvo_synth::mixdown::Mixdown& mixdown_de_exportacion() {
  // No stem is kept: an export holds its mix, not the song once more per track, and the next
  // export of an edited song renders every track again (the player keeps what a press needs).
  static melvo_synth::mixdown::Mixdown mixdown(melvo_synth::mixdown::Mixdown::Options{.threads = 0, .cache_bytes = 0});
  return mixdown;
}

std::pair<AudioBuffer, PlayOpts> build_play(const melvo_editor_core::EditorState& editor,
                                            const OptionalRenderer& renderer, std::uint32_t rate,
                                            float start_beat, bool count_in) {
  // Nothing asks a render without a stop token to stop: it always gives its buffer.
  return *build_play(editor, renderer, rate, start_beat, count_in, melvo_synth::mixdown::Control{});
}

std::optional<std::pair<AudioBuffer, PlayOpts>> build_play(const melvo_editor_core::EditorState& editor,
                                                           const OptionalRenderer& renderer, std::uint32_t rate,
                                                           float start_beat, bool count_in,
                                                           const melvo_synth::mixdown::Control& control) {
  const float spb = rn::seconds_per_beat(editor.score.tempo_bpm);
  const std::uint8_t beats_per_bar = editor.metronome.value_or(4);
  // The song, clicked over while the metronome is on, with the count-in written in front of it.
  const melvo_synth::mixdown::Playback playback{editor.metronome.has_value(), count_in, playback_click(beats_per_bar)};
  auto played = melvo_synth::mixdown::shared().render_play(editor.score, renderer ? &*renderer : nullptr, rate,
                                                           playback, control);
  if (!played) return std::nullopt;
  AudioBuffer buffer = std::move(played->buffer);
  const std::uint64_t c = played->count_in_frames;
  const std::uint64_t f = buffer.frames();

  PlayOpts opts;
  if (const auto loop = loop_in_force(editor)) {
    const auto [a, b] = *loop;
    const auto add = [](std::uint64_t x, std::uint64_t y) {
      return y > std::numeric_limits<std::uint64_t>::max() - x ? std::numeric_limits<std::uint64_t>::max() : x + y;
    };
    const std::uint64_t start = add(c, beat_frame(a, spb, rate));
    const std::uint64_t end = add(c, beat_frame(b, spb, rate));
    if (start < end) {
      // Silence after the song up to the loop's end. Grown in place, the list keeps its data
      // pointer whenever it has the room, so a buffer that comes back from the player is still
      // recognised as the mixdown's last one: only the first press after the list had to move
      // mixes again, and every press rewrites the silence.
      if (end > f) {
        const std::size_t channels = std::max<std::size_t>(buffer.channels, 1);
        buffer.samples.resize(static_cast<std::size_t>(end) * channels, 0.0f);
      }
      opts.loop_range = std::pair{start, end};
    }
  }
  opts.start_frame = start_frame(editor.score, rate, start_beat, count_in);
  return std::pair{std::move(buffer), opts};
}

std::uint64_t start_frame(const ms::Score& score, std::uint32_t rate, float start_beat, bool count_in) noexcept {
  return count_in ? 0 : beat_frame(start_beat, rn::seconds_per_beat(score.tempo_bpm), rate);
}

std::optional<LoopRefusal> loop_refusal(const melvo_editor_core::EditorState& editor) {
  if (!editor.loop_region) return std::nullopt;
  const auto [a, b] = *editor.loop_region;
  // A loop that holds none of the song would play silence (or bare clicks) over and over.
  if (!(a < editor.score.duration_beats())) return LoopRefusal::AfterTheSong;
  // The silence after the song is bounded like a render: a loop ending past the longest render
  // (possible only at very slow tempi) would take that much memory.
  const float end_seconds = b * rn::seconds_per_beat(editor.score.tempo_bpm);
  if (!(end_seconds <= static_cast<float>(rn::kMaxRenderSeconds))) return LoopRefusal::TooLong;
  return std::nullopt;
}

std::optional<std::string> loop_refusal_text(const melvo_editor_core::EditorState& editor) {
  const auto refusal = loop_refusal(editor);
  if (!refusal) return std::nullopt;
  dolna_localize::Args args{{"start", base::fmt_fixed(editor.loop_region->first, 0)},
                            {"end", base::fmt_fixed(editor.loop_region->second, 0)}};
  if (*refusal == LoopRefusal::AfterTheSong) {
    args.emplace_back("song", base::fmt_fixed(editor.score.duration_beats(), 1));
    return dolna_localize::t_args("melvo-loop-after-song", args);
  }
  args.emplace_back("minutes", std::to_string(rn::kMaxRenderSeconds / 60));
  return dolna_localize::t_args("melvo-loop-too-long", args);
}

std::optional<std::pair<float, float>> loop_in_force(const melvo_editor_core::EditorState& editor) {
  if (loop_refusal(editor)) return std::nullopt;
  return editor.loop_region;
}

std::string play_status_extras(const melvo_editor_core::EditorState& editor) {
  std::string out;
  if (auto refused = loop_refusal_text(editor)) {
    out += " · " + *refused;
  } else if (editor.loop_region) {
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

// A failed load's diagnostic goes to `aviso` rather than standard error, so a load on another
// thread leaves it for the UI thread to write when it takes the result.
std::pair<OptionalRenderer, std::string> load_sf2_from(const std::string& name, std::span<const ms::Track> tracks,
                                                       std::uint32_t rate, std::string& aviso) {
  const std::filesystem::path path(name);
  auto bank = melvo_synth::soundfont::SoundFont::load(path);
  if (!bank) {
    const std::string error = bank.error().to_string();
    aviso = fmt::format("melvo · SF2 {} no cargó ({}) — cayendo a osc", name, error);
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
  std::string aviso;
  auto result = load_sf2_from(*name, tracks, rate, aviso);
  if (!aviso.empty()) base::stderr_line(aviso);
  return result;
}

std::shared_ptr<CargaSf2> CargaSf2::empezar(std::vector<ms::Track> tracks, std::uint32_t rate) {
  std::optional<std::string> name = base::env::text("MELVO_SF2");
  if (!name || !empieza_como_banco(*name)) return nullptr;
  std::string prevista = fmt::format("engine sf2 {}", nombre_de_archivo(*name));
  auto futuro = std::async(std::launch::async, [name = std::move(*name), tracks = std::move(tracks), rate] {
    Cargado cargado;
    cargado.resultado = load_sf2_from(name, tracks, rate, cargado.aviso);
    return cargado;
  });
  return std::shared_ptr<CargaSf2>(new CargaSf2(std::move(futuro), std::move(prevista)));
}

bool CargaSf2::lista() const {
  return futuro_.valid() && futuro_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::pair<OptionalRenderer, std::string> CargaSf2::tomar() {
  Cargado cargado = futuro_.get();
  if (!cargado.aviso.empty()) base::stderr_line(cargado.aviso);
  return std::move(cargado.resultado);
}

}  // namespace melvo_app_vistral::audio
