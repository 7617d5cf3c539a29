// The worker jobs through a lifted handle (every posted message reaches the test on the posting
// thread): the mock provider through the real assistant entries, a scripted client for the order
// of text pieces and result, a detached handle, and the toasts' real four-second timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <melvo_app_vistral/toasts.hpp>
#include <melvo_app_vistral/trabajos.hpp>
#include <melvo_escucha_llm/escucha_llm.hpp>
#include <melvo_genesis_llm/genesis_llm.hpp>
#include <quelt_llm_testing/cliente_guionado.hpp>

#include "dispositivos_falsos.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace tr = melvo_app_vistral::trabajos;
using app::msg::Msg;
using namespace std::chrono_literals;

// Every message a handle posts, in arrival order.
class Buzon {
 public:
  // The function captures this, so the Buzon must outlive whatever can still post through the
  // handle. The tests ensure it by waiting for the results they expect before the Buzon leaves
  // scope.
  app::Handle handle() {
    return app::Handle::lifted([this](Msg m) {
      // Storing and notifying under the same lock that esperar holds while it tests its condition
      // means no arrival can slip between the test and the wait.
      std::lock_guard lock(mu_);
      mensajes_.push_back(std::move(m));
      cv_.notify_all();
    });
  }
  // Waits until `n` messages that are not text pieces have arrived.
  std::vector<Msg> esperar(std::size_t n, std::chrono::milliseconds limite = 30s) {
    std::unique_lock lock(mu_);
    // Text pieces wake the wait too, but the condition counts results, so it goes back to sleep.
    // When the limit passes the call returns normally with whatever has arrived, possibly nothing,
    // so callers check the size themselves.
    cv_.wait_for(lock, limite, [&] { return resultados() >= n; });
    return mensajes_;
  }

 private:
  // Call it with mu_ held. It does not lock by itself, because esperar already owns the mutex when
  // the condition runs and a std::mutex cannot be locked twice by one thread.
  std::size_t resultados() const {
    std::size_t n = 0;
    for (const Msg& m : mensajes_) n += std::holds_alternative<Msg::LlmChunk>(m) ? 0 : 1;
    return n;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Msg> mensajes_;
};

// Joins the pieces and skips other messages, so two runs compare equal by their whole text even if
// it was cut at different places.
std::string piezas_de(const std::vector<Msg>& ms) {
  std::string s;
  for (const Msg& m : ms) {
    if (const auto* c = std::get_if<Msg::LlmChunk>(&m)) s += c->text;
  }
  return s;
}

// What the assistant gives for the same input, called directly on this thread.
struct Directo {
  std::string piezas;
  // The callback writes into this object, so the Directo has to stay alive until the call that
  // receives it returns.
  quelt_llm_core::OnDelta on_delta() {
    return [this](std::string_view p) { piezas += p; };
  }
};

quelt_llm::LlmConfig mock() { return quelt_llm::LlmConfig{.backend = quelt_llm::BackendKind::Mock}; }

// Chord c starts at c * 4 and lasts 4, so the third one runs from 8 to 12. The triads are C, F, G
// and C major, twelve notes in all, which gives the chord deduction something clear to find.
melvo_core::score::Score cuatro_compases() {
  melvo_core::score::Score s;
  s.tempo_bpm = 100.0f;
  melvo_core::score::Track t;
  t.name = "piano";
  const std::uint8_t acordes[4][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {60, 64, 67}};
  for (int c = 0; c < 4; ++c) {
    for (std::uint8_t p : acordes[c]) t.notes.push_back(melvo_core::score::ScoreNote::make(p, c * 4.0f, 4.0f, 90));
  }
  s.add_track(std::move(t));
  return s;
}

// The last message is the result and every text piece came before it.
template <class R>
const R& resultado(const std::vector<Msg>& ms) {
  EXPECT_FALSE(ms.empty());
  // Written as i + 1 < size() because size() - 1 would wrap to a huge number for an empty list.
  for (std::size_t i = 0; i + 1 < ms.size(); ++i) EXPECT_TRUE(std::holds_alternative<Msg::LlmChunk>(ms[i])) << i;
  // The function returns a reference, so the fallback needs static storage. With it a missing or
  // different result is reported as a failure and the caller can still read fields without a null
  // dereference.
  static const R vacio{};
  const R* r = ms.empty() ? nullptr : std::get_if<R>(&ms.back());
  EXPECT_NE(r, nullptr);
  return r ? *r : vacio;
}

TEST(Trabajos, EachRequestPostsItsPiecesThenTheAssistantsResult) {
  const std::string prompt = "balada triste en re menor, lenta";
  {
    Buzon buzon;
    tr::pedir_brief(buzon.handle(), prompt, 7, mock());
    const auto ms = buzon.esperar(1);
    Directo d;
    // The same configuration, prompt and seed go to the assistant directly. The comparison relies
    // on equal input giving an equal brief and equal text, so a difference points at the job's
    // handling.
    const auto esperado = melvo_genesis_llm::brief_from_prompt_blocking_streaming_cfg(mock(), prompt, 7, d.on_delta());
    EXPECT_EQ(resultado<Msg::BriefReady>(ms).brief, esperado);
    EXPECT_EQ(piezas_de(ms), d.piezas);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(piezas_de(ms).rfind("mock:: ", 0), 0u);
  }
  {
    Buzon buzon;
    // Track 2, project 1 and the track's name are no input to the patch. They travel with the
    // request and must come back unchanged in the result, as the checks below show.
    tr::pedir_patch(buzon.handle(), "pad cálido y oscuro", 3, mock(), 2, 1, "Acordes");
    const auto ms = buzon.esperar(1);
    Directo d;
    const auto esperado =
        melvo_genesis_llm::patch_from_prompt_blocking_streaming_cfg(mock(), "pad cálido y oscuro", 3, d.on_delta());
    const auto& r = resultado<Msg::InstrumentReady>(ms);
    EXPECT_EQ(r.patch, esperado);
    EXPECT_EQ(r.track, 2u);
    EXPECT_EQ(r.proyecto, 1u);
    EXPECT_EQ(r.track_name, "Acordes");
    EXPECT_FALSE(piezas_de(ms).empty());
    EXPECT_EQ(piezas_de(ms), d.piezas);
  }
  const melvo_escucha::Pieza pieza = melvo_escucha::pieza::Partitura{cuatro_compases()};
  {
    Buzon buzon;
    tr::descifrar(buzon.handle(), pieza, mock());
    const auto ms = buzon.esperar(1);
    Directo d;
    const auto esperado = melvo_escucha_llm::deducir_blocking_cfg(mock(), pieza, d.on_delta());
    // Without this, two empty deductions would compare equal and the check below would prove
    // little.
    EXPECT_FALSE(esperado.acordes.empty());
    EXPECT_EQ(resultado<Msg::DeduccionReady>(ms).deduccion, esperado);
    EXPECT_EQ(piezas_de(ms), d.piezas);
  }
  {
    // The seed chords come from a direct deduction whose pieces are discarded, so they do not mix
    // with the text collected below.
    const melvo_escucha::Semilla semilla = melvo_escucha::semilla::Acordes{
        melvo_escucha_llm::deducir_blocking_cfg(mock(), pieza, [](std::string_view) {}).acordes};
    Buzon buzon;
    tr::seguir_hilo(buzon.handle(), semilla, 4, 11, mock());
    const auto ms = buzon.esperar(1);
    Directo d;
    const auto esperado = melvo_escucha_llm::continuar_blocking_cfg(mock(), semilla, 4, 11, d.on_delta());
    const auto& r = resultado<Msg::ContinuacionReady>(ms);
    EXPECT_EQ(r.continuacion, esperado);
    EXPECT_FALSE(r.continuacion.melodia.empty());
    EXPECT_EQ(piezas_de(ms), d.piezas);
  }
}

TEST(Trabajos, StreamedPiecesArriveInOrderBeforeTheResult) {
  auto cliente = std::make_shared<prueba::ClienteGuionado>();
  // The three pieces form one JSON object only when joined, so the right tempo and style below
  // show that the whole stream was read.
  cliente->piezas = {"{\"tempo_bpm\": ", "140, ", "\"style\": \"rock\"}"};
  Buzon buzon;
  // The job gets a callback for its pieces and returns the final message. The client is captured
  // as a shared_ptr by value, so the worker keeps its own hold on it.
  tr::lanzar_con_texto(buzon.handle(), [cliente](const quelt_llm_core::OnDelta& on_delta) -> Msg {
    return Msg::BriefReady{melvo_genesis_llm::brief_from_prompt_llm_streaming(*cliente, "algo", 5, on_delta)};
  });
  const auto ms = buzon.esperar(1);
  ASSERT_EQ(ms.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(std::get<Msg::LlmChunk>(ms[i]).text, cliente->piezas[i]);
  const auto& brief = std::get<Msg::BriefReady>(ms[3]).brief;
  EXPECT_EQ(brief.tempo_bpm, 140.0f);
  EXPECT_EQ(brief.style, melvo_genesis::brief::Style::Rock);
  // The seed is not in the streamed object; it comes from the argument 5.
  EXPECT_EQ(brief.seed, 5u);
}

// A failed request still ends in a result (the rule-based one), after what was streamed.
TEST(Trabajos, AFailedRequestStillAnswers) {
  // The client gives one unfinished piece and then fails, so two messages are expected: that piece
  // and the result.
  auto cliente = std::make_shared<prueba::ClienteGuionado>(
      prueba::ClienteGuionado::falla({"{\"name\": \"Bajo"}, quelt_llm_core::ChatError::invalid_credential()));
  Buzon buzon;
  tr::lanzar_con_texto(buzon.handle(), [cliente](const quelt_llm_core::OnDelta& on_delta) -> Msg {
    return Msg::InstrumentReady{
        melvo_genesis_llm::patch_from_prompt_llm_streaming(*cliente, "bajo sub grave", 9, on_delta), 0, 0, "bajo"};
  });
  const auto ms = buzon.esperar(1);
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(std::get<Msg::LlmChunk>(ms[0]).text, "{\"name\": \"Bajo");
  // The expected patch is built through the mock provider with the same prompt and seed, then
  // sanitized, to match what the streaming entry gives back after the error.
  EXPECT_EQ(std::get<Msg::InstrumentReady>(ms[1]).patch,
            melvo_genesis_llm::patch_from_prompt_blocking_streaming_cfg(mock(), "bajo sub grave", 9,
                                                                        [](std::string_view) {}).sanitized())
      << "the rule-based patch";
}

TEST(Trabajos, ADetachedHandleStillRunsTheRequestAndPostsNothing) {
  auto cliente = std::make_shared<prueba::ClienteGuionado>(prueba::ClienteGuionado::responde("{\"tempo_bpm\": 80}"));
  tr::lanzar_con_texto(app::Handle::detached(), [cliente](const quelt_llm_core::OnDelta& on_delta) -> Msg {
    return Msg::BriefReady{melvo_genesis_llm::brief_from_prompt_llm_streaming(*cliente, "lento", 1, on_delta)};
  });
  // A detached handle brings no message to wait for, so the client's request log is polled
  // instead, for ten seconds at most.
  const auto t0 = std::chrono::steady_clock::now();
  while (cliente->pedidos().empty() && std::chrono::steady_clock::now() - t0 < 10s) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(cliente->pedidos().size(), 1u);
  // Give the thread time to finish with the client before the test lets it go.
  std::this_thread::sleep_for(50ms);
}

TEST(Toasts, EachToastIsDismissedFourSecondsAfterItWasAdded) {
  app::appmodel::Model m;
  // Two clocks are at work: expires_at is taken from the fake one, while the timers that post
  // DismissToast run in real time.
  auto falsos = std::make_shared<prueba_app::DispositivosFalsos>();
  m.dispositivos = falsos;
  Buzon buzon;
  const auto handle = buzon.handle();

  const auto t0 = std::chrono::steady_clock::now();
  app::update::push_toast(m, handle, "Guardado · a.melvo.json", vistral_widget_toast::ToastKind::Success);
  // Moves the fake clock alone, so the two expiries differ by 300 ms although both toasts are
  // added at almost the same real moment.
  falsos->avanzar(300ms);
  app::update::push_toast(m, handle, "No se pudo guardar: disco lleno", vistral_widget_toast::ToastKind::Error);

  ASSERT_EQ(m.toasts.size(), 2u);
  EXPECT_EQ(m.toasts[0].id, 0u);
  EXPECT_EQ(m.toasts[1].id, 1u);
  EXPECT_EQ(m.next_toast_id, 2u);
  EXPECT_EQ(m.toasts[0].text, "Guardado · a.melvo.json");
  EXPECT_EQ(m.toasts[1].kind, vistral_widget_toast::ToastKind::Error);
  EXPECT_TRUE(m.toasts[0].actions.empty());
  // reloj already includes the 300 ms step, so the first toast's own start is reloj - 300ms.
  EXPECT_EQ(m.toasts[0].expires_at, falsos->reloj - 300ms + 4s);
  EXPECT_EQ(m.toasts[1].expires_at, falsos->reloj + 4s);

  // This wait is meant to run out: 3.5 s is short of the four, and an empty list is the pass.
  EXPECT_TRUE(buzon.esperar(1, 3500ms).empty()) << "nothing before four seconds";
  const auto ms = buzon.esperar(2, 10s);
  const auto transcurrido = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(ms.size(), 2u);
  std::vector<std::uint64_t> ids;
  for (const Msg& x : ms) ids.push_back(std::get<Msg::DismissToast>(x).id);
  // Both timers start nearly together, so their messages may arrive in either order.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1}));
  // t0 was read before the first toast was added, so the measured time cannot come out shorter
  // than the timer's own wait.
  EXPECT_GE(transcurrido, 4s);

  // Ids are never reused, even once every toast is gone.
  m.toasts.clear();
  // The handle is detached, so this toast's timer posts nothing to the Buzon, which goes away when
  // the test ends.
  app::update::push_toast(m, app::Handle::detached(), "MIDI exportado · a.mid", vistral_widget_toast::ToastKind::Success);
  EXPECT_EQ(m.toasts.back().id, 2u);
  EXPECT_EQ(m.next_toast_id, 3u);
}

}  // namespace
