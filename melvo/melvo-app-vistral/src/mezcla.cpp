#include "melvo_app_vistral/mezcla.hpp"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <base/diag.hpp>
#include <base/env.hpp>
#include <base/fatal.hpp>
#include <fmt/format.h>
#include <melvo_editor_core/editor.hpp>
#include <melvo_synth/mixdown.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::mezcla {

namespace {

// The render threads of the process. A thread that has ended is joined when the next one starts;
// the rest at quit (parar_y_esperar). The threads are started by a thread of their own, never by
// the window's: a thread's stack is mapped memory, and mapping waits while a render maps or faults
// in the pages of a buffer of a long song (hundreds of megabytes, seconds on a busy machine).
struct Hilo {
  std::shared_ptr<Trabajo> trabajo;
  std::thread hilo;
  bool terminado = false;
  // Until the launcher takes it.
  std::move_only_function<void()> cuerpo;
};

struct Registro {
  std::mutex mutex;
  std::condition_variable cambio;
  std::condition_variable pedido;
  std::list<Hilo> hilos;
  // Entries of `hilos` whose thread the launcher has yet to start, in order.
  std::list<std::list<Hilo>::iterator> por_lanzar;
  std::size_t en_marcha = 0;
  std::thread lanzador;
};

void arrancar(Registro& r, std::list<Hilo>::iterator it) {
  it->hilo = std::thread([&r, it, cuerpo = std::move(it->cuerpo)]() mutable {
    cuerpo();
    // What the body held (the song, the bank, the handle) goes before the thread counts as ended.
    cuerpo = nullptr;
    std::lock_guard fin(r.mutex);
    it->terminado = true;
    --r.en_marcha;
    r.cambio.notify_all();
  });
}

[[noreturn]] void lanzar_hilos(Registro& r) {
  std::unique_lock lock(r.mutex);
  while (true) {
    r.pedido.wait(lock, [&r] { return !r.por_lanzar.empty(); });
    std::list<Hilo> terminados;
    for (auto it = r.hilos.begin(); it != r.hilos.end();) {
      const auto sigue = std::next(it);
      if (it->terminado) terminados.splice(terminados.end(), r.hilos, it);
      it = sigue;
    }
    const auto it = r.por_lanzar.front();
    r.por_lanzar.pop_front();
    lock.unlock();
    // Joined without waiting: each has only its return left.
    for (Hilo& h : terminados) h.hilo.join();
    try {
      // The new thread marks its entry under the lock, so not before the entry holds it.
      lock.lock();
      arrancar(r, it);
    } catch (const std::system_error&) {
      base::fatal("failed to spawn thread");
    }
  }
}

// Never destroyed: a thread that ended after the last start is still in the list at exit, and a
// std::thread destroyed unjoined ends the process. The launcher starts with the first render,
// which comes with the song's load, before any long buffer.
Registro& registro() {
  static Registro* r = [] {
    auto* nuevo = new Registro;
    try {
      nuevo->lanzador = std::thread([nuevo] { lanzar_hilos(*nuevo); });
    } catch (const std::system_error&) {
      base::fatal("failed to spawn thread");
    }
    return nuevo;
  }();
  return *r;
}

}  // namespace

void en_hilo(std::shared_ptr<Trabajo> trabajo, std::move_only_function<void()> cuerpo) {
  Registro& r = registro();
  std::lock_guard lock(r.mutex);
  const auto it = r.hilos.insert(r.hilos.end(), Hilo{std::move(trabajo), {}, false, std::move(cuerpo)});
  ++r.en_marcha;
  r.por_lanzar.push_back(it);
  r.pedido.notify_one();
}

std::size_t en_marcha() noexcept {
  Registro& r = registro();
  std::lock_guard lock(r.mutex);
  return r.en_marcha;
}

void parar_y_esperar() {
  Registro& r = registro();
  std::list<Hilo> terminados;
  {
    std::unique_lock lock(r.mutex);
    for (Hilo& h : r.hilos) h.trabajo->parar.request_stop();
    // Threads the launcher has yet to start count too: they start, find their stop and end.
    r.cambio.wait(lock, [&r] { return r.en_marcha == 0; });
    for (auto it = r.hilos.begin(); it != r.hilos.end();) {
      const auto sigue = std::next(it);
      if (it->terminado) terminados.splice(terminados.end(), r.hilos, it);
      it = sigue;
    }
  }
  for (Hilo& h : terminados) h.hilo.join();
}

namespace {

// MELVO_DEBUG_MEZCLA: a render says on standard error when its worker has begun to render ("melvo ·
// mezcla 3 en curso") and when it has ended ("melvo · mezcla 3 termina", "… termina parada" for one
// stopped before its buffer was done): the end-to-end scenarios know from it that one is under way,
// the benchmarks how long a stopped one goes on.
bool avisar_en_curso() {
  static const bool on = base::env::not_zero("MELVO_DEBUG_MEZCLA");
  return on;
}

}  // namespace

void lanzar(const vistral_ui::Handle<msg::Msg>& handle, std::uint64_t id, Pedido pedido, bool count_in,
            std::shared_ptr<Trabajo> trabajo) {
  // The render itself runs on the mixdown's pool, whose workers are nicer than the window's thread
  // and the audio callback; this thread only waits for it.
  Trabajo* t = trabajo.get();
  std::function<void(float)> avance = [t](float f) { t->avance.store(f); };
  if (avisar_en_curso()) {
    avance = [t, id, dicho = std::make_shared<std::atomic<bool>>(false)](float f) {
      t->avance.store(f);
      if (f < 1.0f && !dicho->exchange(true)) base::stderr_line(fmt::format("melvo · mezcla {} en curso", id));
    };
  }
  en_hilo(std::move(trabajo), [h = handle.clone(), id, pedido = std::move(pedido), count_in, t,
                               avance = std::move(avance)]() mutable {
    auto resultado = std::make_shared<Resultado>();
    {
      melvo_editor_core::EditorState editor;
      editor.score = std::move(pedido.score);
      editor.metronome = pedido.metronome;
      editor.loop_region = pedido.loop_region;
      const auto sf2 = std::move(pedido.sf2);
      const std::uint32_t rate = pedido.rate;
      pedido = Pedido{};
      const melvo_synth::mixdown::Control control{t->parar.get_token(), std::move(avance)};
      resultado->mezcla = audio::build_play(editor, sf2, rate, 0.0f, count_in, control);
    }
    if (avisar_en_curso()) {
      base::stderr_line(fmt::format("melvo · mezcla {} termina{}", id, resultado->mezcla ? "" : " parada"));
    }
    h.dispatch(msg::Msg::MezclaLista{id, std::move(resultado)});
  });
}

}  // namespace melvo_app_vistral::mezcla
