#pragma once
// The application's glue between the score and the audio engine: the whole score as one buffer
// for playback and export, the SoundFont bank named by MELVO_SF2, and the play status suffix.
// Everything here runs on the caller's thread and never fails, except the bank's load at start-up,
// which may run on a thread of its own (CargaSf2); the application calls build_play and the WAV
// export's render_with_wave from workers (mezcla.hpp).
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <melvo_core/score.hpp>
#include <melvo_editor_core/editor.hpp>
#include <melvo_playback/engine.hpp>
#include <melvo_synth/audio.hpp>
#include <melvo_synth/metronome.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/soundfont_multi.hpp>

namespace melvo_app_vistral::audio {

using melvo_playback::PlayOpts;
using melvo_synth::audio::AudioBuffer;
using melvo_synth::soundfont_multi::MultiProgramRenderer;
using OptionalRenderer = std::optional<MultiProgramRenderer>;

// The score through one renderer in one pass: oscillators without a bank, else the SoundFont
// renderer (a copy at `rate` when its own rate differs; the bank is shared, not reloaded).
AudioBuffer render_score(const melvo_core::score::Score& score, const OptionalRenderer& renderer,
                         std::uint32_t rate);

// The full mixdown: when a track has waveform edits or an audio clip, every audible track is
// rendered on its own, its edits and clip applied, and the tracks mixed before the master effects.
// Otherwise the same as render_score.
AudioBuffer render_with_wave(const melvo_core::score::Score& score, const OptionalRenderer& renderer,
                             std::uint32_t rate);
// The same, steered from a thread of its own (the WAV export's): none when asked to stop before the
// buffer was done. It renders through the export's own mixdown (same samples, as every render
// gives the same samples for the same song), so that an export, which notices a stop only between
// its stems and may run on for seconds after one, never holds up a render for playback.
std::optional<AudioBuffer> render_with_wave(const melvo_core::score::Score& score, const OptionalRenderer& renderer,
                                            std::uint32_t rate, const melvo_synth::mixdown::Control& control);
// The WAV export's mixdown.
melvo_synth::mixdown::Mixdown& mixdown_de_exportacion();

// The mixdown for the player: clicks while the metronome is on, an optional one-bar count-in,
// and the start and loop positions in frames of the returned buffer. A loop region that reaches
// past the song is looped as set: the buffer runs on in silence to the loop's end. One that
// loop_refusal refuses is not looped.
std::pair<AudioBuffer, PlayOpts> build_play(const melvo_editor_core::EditorState& editor,
                                            const OptionalRenderer& renderer, std::uint32_t rate,
                                            float start_beat, bool count_in);

// The same, steered from a thread of its own (the stop and the progress of the render, see
// melvo_synth::mixdown::Control): none when asked to stop before the buffer was done.
std::optional<std::pair<AudioBuffer, PlayOpts>> build_play(const melvo_editor_core::EditorState& editor,
                                                           const OptionalRenderer& renderer, std::uint32_t rate,
                                                           float start_beat, bool count_in,
                                                           const melvo_synth::mixdown::Control& control);

// Where build_play starts the player in its buffer: 0 with the count-in (playback always begins
// with it), else the frame of `start_beat` at the score's tempo.
std::uint64_t start_frame(const melvo_core::score::Score& score, std::uint32_t rate, float start_beat,
                          bool count_in) noexcept;

// Why a loop region is not looped.
enum class LoopRefusal : std::uint8_t {
  AfterTheSong,  // it starts where the song (its last note or clip) has ended
  TooLong,       // it ends past the longest render
};
// Why build_play will not loop the editor's loop region; none when it will, or there is none.
std::optional<LoopRefusal> loop_refusal(const melvo_editor_core::EditorState& editor);
// The refusal as the status line says it ("loop [20, 36) rechazado: …"); none as loop_refusal.
std::optional<std::string> loop_refusal_text(const melvo_editor_core::EditorState& editor);
// The loop region play loops: the editor's, unless loop_refusal refuses it. A refused region stays
// set and is in force again once the song reaches it; meanwhile nothing shows it as a loop.
std::optional<std::pair<float, float>> loop_in_force(const melvo_editor_core::EditorState& editor);

// " · loop [4, 8)" while a loop region is set (" · " and the refusal's text when it is refused),
// then " · click 4/4" while the metronome is on.
std::string play_status_extras(const melvo_editor_core::EditorState& editor);

// The bank named by MELVO_SF2 with every track's General MIDI program, and the engine status
// ("engine osc", "engine osc (SF2 error: …)" or "engine sf2 <file name>").
std::pair<OptionalRenderer, std::string> load_sf2(std::span<const melvo_core::score::Track> tracks,
                                                   std::uint32_t rate);

// load_sf2 on a thread of its own, started at once, so that the first frame does not wait for
// the bank. Its label is known before the load ends: a file that begins as a SoundFont bank
// loads in all but rare cases (damage further in), and then shows "engine sf2 <file name>".
class CargaSf2 {
 public:
  // The load of the bank MELVO_SF2 names for `tracks` at `rate`; none when the variable is unset
  // or names no readable file that begins as a bank ("RIFF" … "sfbk"): load_sf2 settles those
  // at once, without reading the bank.
  static std::shared_ptr<CargaSf2> empezar(std::vector<melvo_core::score::Track> tracks, std::uint32_t rate);

  // The label a successful load gives.
  const std::string& etiqueta_prevista() const { return prevista_; }
  // The load has ended: taking its result does not wait.
  bool lista() const;
  // The result of load_sf2, waiting for the load to end; once only. A failed load's line reaches
  // standard error here, on the taking thread, as load_sf2 writes it.
  std::pair<OptionalRenderer, std::string> tomar();

 private:
  struct Cargado {
    std::pair<OptionalRenderer, std::string> resultado;
    std::string aviso;
  };
  CargaSf2(std::future<Cargado> futuro, std::string prevista)
      : futuro_(std::move(futuro)), prevista_(std::move(prevista)) {}
  std::future<Cargado> futuro_;
  std::string prevista_;
};

// The click of playback and count-in at `beats_per_bar`.
melvo_synth::metronome::ClickParams playback_click(std::uint8_t beats_per_bar);

// A beat as a frame of a buffer at `rate`: beat × spb × rate in 32-bit floats, truncated toward
// zero; negative and NaN give 0, values beyond the range the largest count.
std::uint64_t beat_frame(float beat, float seconds_per_beat, std::uint32_t rate) noexcept;

}  // namespace melvo_app_vistral::audio
