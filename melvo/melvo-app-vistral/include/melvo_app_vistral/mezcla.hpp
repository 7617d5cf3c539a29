#pragma once
// The play buffer and the WAV export, rendered off the UI thread. A render takes seconds for a
// long song, so the update function never runs one itself: it hands owned copies of what the
// buffer is made of to a worker, which answers with Msg::MezclaLista (Msg::WavExportado for an
// export). While nothing plays the worker renders what a press of Space would need, so that the
// press finds it ready; a press that needs another buffer (a count-in, the backing of a keyboard
// recording) waits for its own render, and the window goes on drawing and taking input meanwhile.
//
// This header holds the records the state keeps and the workers' threads; the decisions (when to
// render, which press a buffer serves) are the update function's (update_transporte.cpp, and
// exportar.cpp for the exports).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include <melvo_core/score.hpp>
#include <melvo_playback/engine.hpp>
#include <melvo_synth/audio.hpp>
#include <melvo_synth/soundfont_multi.hpp>
#include <vistral_ui/handle.hpp>

namespace melvo_app_vistral::msg {
struct Msg;
}

namespace melvo_app_vistral::mezcla {

using Instante = std::chrono::steady_clock::time_point;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

// Everything a play buffer's samples depend on but the count-in (Clave), as owned copies: the
// same inputs give the same buffer. The inputs of a render, and of the last buffer asked for: a
// message that changes one of them makes every buffer rendered before it stale.
struct Pedido {
  melvo_core::score::Score score;
  std::optional<std::uint8_t> metronome;
  std::optional<std::pair<float, float>> loop_region;
  std::uint32_t rate = 0;
  std::optional<MultiProgramRenderer> sf2;
};

// What a finished render hands back: the buffer with its loop and a start at beat 0; none when the
// render was stopped before it was done.
struct Resultado {
  std::optional<std::pair<melvo_synth::audio::AudioBuffer, melvo_playback::PlayOpts>> mezcla;
};

// Which buffer a render makes: the song as it stood at `version` (see Estado), with the count-in
// in front or with one track muted for the backing of a keyboard recording.
struct Clave {
  std::uint64_t version = 0;
  bool count_in = false;
  std::optional<std::size_t> muda;
  bool operator==(const Clave&) const = default;
};

// What asked for a buffer and waits for it.
enum class Para : std::uint8_t {
  Tocar,      // Space, play.toggle, the toolbar's play: from beat 0
  ConEntrada, // with the count-in
  Desde,      // from a beat (a press on the ruler)
  Fondo,      // the backing of a keyboard recording, from a beat
  Seguir,     // playback goes on from where it is with the new loop region
};

struct Espera {
  Para para = Para::Tocar;
  float beat = 0.0f;
};

// Shared by the UI thread and one worker: the UI asks it to stop, the worker says how far it is.
struct Trabajo {
  std::stop_source parar;
  std::atomic<float> avance{0.0f};  // 0 … 1
};

struct EnCurso {
  std::uint64_t id = 0;
  Clave clave;
  std::shared_ptr<Trabajo> trabajo;
};

// A buffer rendered ahead of the press that will play it.
struct Lista {
  Clave clave;
  melvo_synth::audio::AudioBuffer buffer;
  melvo_playback::PlayOpts opts;
};

// The WAV export under way. Its worker holds its own copy of the score as it stood at the press,
// renders it, writes the file and answers with Msg::WavExportado.
struct Exportacion {
  std::uint64_t id = 0;
  std::shared_ptr<Trabajo> trabajo;
  // The percentage the status line shows; -1: none yet.
  int avance_mostrado = -1;
};

struct Estado {
  // Render what the next press of Space needs while nothing plays: the running program does; a
  // state made otherwise (tests, benchmarks) renders only for the presses themselves.
  bool adelantar = false;
  // Counts the changes of the inputs (Pedido) since start-up.
  std::uint64_t version = 0;
  std::optional<Pedido> visto;
  // The one render the application waits for or will use; renders stopped before it may still be
  // running, their answers are dropped.
  std::optional<EnCurso> en_curso;
  std::optional<Lista> lista;
  std::optional<Espera> espera;
  // A render ahead of a press starts no earlier than this: edits come in runs, and each would
  // otherwise start one.
  Instante desde{};
  std::uint64_t ultimo_id = 0;
  // The percentage the status line shows of the render a press waits for; -1: none yet.
  int avance_mostrado = -1;
  // The WAV export under way. The render ahead of the next press waits for its end; a press does
  // not (the export renders through a mixdown of its own).
  std::optional<Exportacion> exportacion;
  // Set by the quit: from then on nothing renders (no press, no render ahead, no export), so that
  // once the renders under way are joined none is left to outlive the audio device.
  bool saliendo = false;
};

// Renders `pedido` (with the count-in in front when `count_in`) on a render thread and posts
// Msg::MezclaLista with `id` and the result.
void lanzar(const vistral_ui::Handle<msg::Msg>& handle, std::uint64_t id, Pedido pedido, bool count_in,
            std::shared_ptr<Trabajo> trabajo);

// Runs `cuerpo` on a render thread of its own, which `trabajo` steers. `cuerpo` posts its answer
// itself; everything it holds is let go before the thread counts as ended.
void en_hilo(std::shared_ptr<Trabajo> trabajo, std::move_only_function<void()> cuerpo);

// Render threads still running, stopped or not; 0 once every render has posted its answer and
// let go of what it read.
std::size_t en_marcha() noexcept;

// Asks every render thread to stop and joins them all, however long the last one takes to notice.
// Quitting calls it before the audio device and SDL's audio go away: a render through the bank
// reads SDL's list of audio devices when it makes a synthesiser.
void parar_y_esperar();

}  // namespace melvo_app_vistral::mezcla
