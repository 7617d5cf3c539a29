// The generation and listening dialogs' arms and the provider and model choice, through
// actualizar with fake devices and a lifted handle; the language-model path with the mock
// provider's real worker.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <melvo_escucha/continuar.hpp>
#include <melvo_escucha/deducir.hpp>
#include <melvo_genesis/arrange.hpp>

#include "melvo_app_vistral/llmcfg.hpp"
#include "prueba_actualizar.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace brief = melvo_genesis::brief;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using prueba_app::huella;
using prueba_app::notas;
using namespace std::chrono_literals;

// The tests start from this two-note score, send messages through enviar, and check the model that
// comes back and what was posted to buzon_. Form messages edit the open dialog, and Generate
// either composes at once from the form or starts a worker whose pieces and brief are fed back by
// esperar_worker. Results of the model path also carry an Alcance, which decides whether a notice
// goes before the status and into a warning toast. Several tests apply the expected function to a
// second, equal model and compare the huella of both. The model is moved into each enviar call and
// replaced by its result, so the order of sends matters.
Score una_pista() {
  Score s;
  Track t;
  t.name = "piano";
  t.add(ScoreNote::make(60, 0.0f, 1.0f, 90));
  t.add(ScoreNote::make(62, 1.0f, 1.0f, 90));
  s.tracks.push_back(std::move(t));
  return s;
}

// A press with no modifiers, with key and text holding the same string. Tests that need a release
// or Ctrl change the returned event.
vistral_entrada::KeyEvent letra(std::string s) {
  vistral_entrada::KeyEvent k;
  k.key = vistral_entrada::Caracter{s};
  k.text = s;
  return k;
}

class UpdateGeneracion : public prueba_app::PruebaActualizar {
 protected:
  Model base() { return modelo(una_pista()); }

  Model teclear(Model m, std::string_view texto) {
    // One key is sent per byte, so the text must be ASCII: a letter such as é would be split into
    // two broken keys.
    for (char c : texto) m = enviar(std::move(m), Msg::GenesisKey{letra(std::string(1, c))});
    return m;
  }

  // The generation dialog with the mock provider and the language model on, `prompt` typed and
  // Generate sent: the worker is under way.
  Model generar_con_el_simulado(std::string_view prompt) {
    Model m = base();
    m.llm_backend = 6;  // mock
    m = enviar(std::move(m), Msg::OpenGenesis{});
    m = teclear(std::move(m), prompt);
    // This is a toggle, so it relies on the new form starting with the language model off.
    m = enviar(std::move(m), Msg::ToggleGenesisLlm{});
    return enviar(std::move(m), Msg::Generate{});
  }

  // Waits for the worker's result and hands every message it posted to the update function;
  // `texto` gets the streamed text as it stood just before the result.
  Model esperar_worker(Model m, std::string* texto = nullptr) {
    // Up to 500 rounds of 10 ms, about five seconds. If no brief comes in that time the loop
    // simply ends, and what has arrived is still delivered, so callers check the outcome.
    for (int i = 0; i < 500; ++i) {
      {
        // The lock is confined to the inner block so that it is free during the sleep; otherwise
        // the worker could hardly post.
        std::lock_guard lock(buzon_->mutex);
        bool listo = false;
        for (const auto& [t, msg] : buzon_->mensajes) listo = listo || std::holds_alternative<Msg::BriefReady>(msg);
        if (listo) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    for (auto& msg : buzon_->tomar()) {
      // Read before the brief is sent on, because handling BriefReady clears llm_text.
      if (texto != nullptr && std::holds_alternative<Msg::BriefReady>(msg)) *texto = m.llm_text.value_or("");
      m = enviar(std::move(m), std::move(msg));
    }
    return m;
  }
};

TEST_F(UpdateGeneracion, FormArmsOnlyWithTheDialogOpen) {
  Model m = base();
  const auto antes = huella(m);
  for (Msg msg : {Msg{Msg::GenesisKey{letra("a")}}, Msg{Msg::NextGenesisSeed{}}, Msg{Msg::GenesisTempo{5}},
                  Msg{Msg::ToggleGenesisLlm{}}, Msg{Msg::Generate{}}, Msg{Msg::CancelGenesis{}},
                  Msg{Msg::EscuchaBars{1}}, Msg{Msg::ToggleEscuchaLlm{}}, Msg{Msg::RunEscucha{}},
                  Msg{Msg::CancelEscucha{}}}) {
    m = enviar(std::move(m), std::move(msg));
  }
  // The huella covers the state it can see; the project count and the empty mailbox add that
  // Generate and RunEscucha opened nothing and started no worker that had already posted.
  EXPECT_EQ(huella(m), antes);
  EXPECT_EQ(m.proyectos.size(), 1u);
  EXPECT_EQ(buzon_->cuantos(), 0u);
}

TEST_F(UpdateGeneracion, FormFieldsAndTheirBounds) {
  Model m = base();
  m = enviar(std::move(m), Msg::OpenGenesis{});
  ASSERT_TRUE(m.genesis);
  // The steps build on one another, so their order matters. Bars are held to 1..64 and tempo to
  // 40..220: 1 + 100 gives 64, and 64 - 63 gives 1 again.
  const struct {
    Msg msg;
    std::uint64_t bars;
    float tempo;
  } pasos[] = {
      {Msg::GenesisBars{-5}, 3, 96.0f},  // from 8: 3
      {Msg::GenesisBars{-5}, 1, 96.0f},  // 3 − 5 → 1
      {Msg::GenesisBars{100}, 64, 96.0f},
      {Msg::GenesisBars{-63}, 1, 96.0f},
      {Msg::GenesisTempo{-100}, 1, 40.0f},  // 96 − 100 → 40
      {Msg::GenesisTempo{175}, 1, 215.0f},
      {Msg::GenesisTempo{10}, 1, 220.0f},  // 215 + 10 → 220
  };
  m.genesis->bars = 8;
  for (const auto& p : pasos) {
    m = enviar(std::move(m), p.msg);
    EXPECT_EQ(m.genesis->bars, p.bars);
    EXPECT_EQ(m.genesis->tempo, p.tempo);
  }
  // Choices 2 and 5 are kept, while 6 and 7 lie past the end and fall back to 0 rather than to the
  // nearest valid choice.
  for (auto [opcion, esperado] : {std::pair{7u, 0}, {5u, 5}, {2u, 2}, {6u, 0}}) {
    m = enviar(std::move(m), Msg::GenesisStyle{opcion});
    EXPECT_EQ(m.genesis->style, esperado);
    m = enviar(std::move(m), Msg::GenesisMood{opcion});
    EXPECT_EQ(m.genesis->mood, esperado);
  }
  // The root wraps round the twelve pitch classes: 14 becomes 2.
  m = enviar(std::move(m), Msg::GenesisRoot{14});
  EXPECT_EQ(m.genesis->root, 2);
  m = enviar(std::move(m), Msg::GenesisScale{1});
  EXPECT_TRUE(m.genesis->minor);
  // Just 1 selects minor; an index outside the two scales counts as major.
  m = enviar(std::move(m), Msg::GenesisScale{2});
  EXPECT_FALSE(m.genesis->minor);
  // All four parts start on. Indexes 1 and 3 flip theirs, while 4 and 9 are past the array and
  // must be ignored.
  for (std::size_t parte : {1u, 3u, 4u, 9u}) m = enviar(std::move(m), Msg::ToggleGenesisPart{parte});
  EXPECT_EQ(m.genesis->parts, (std::array<bool, 4>{true, false, true, false}));
  m = enviar(std::move(m), Msg::ToggleGenesisLlm{});
  EXPECT_TRUE(m.genesis->llm);

  // The seed steps with wrapping 64-bit arithmetic.
  m.genesis->seed = 1;
  // The step is seed * 6364136223846793005 + 1, so from 1 it gives the multiplier plus one.
  m = enviar(std::move(m), Msg::NextGenesisSeed{});
  EXPECT_EQ(m.genesis->seed, 6364136223846793006ULL);
  m = enviar(std::move(m), Msg::NextGenesisSeed{});
  // The product no longer fits in 64 bits. Unsigned arithmetic drops the high part on both sides,
  // so the expected value can be written as the plain formula.
  EXPECT_EQ(m.genesis->seed, 6364136223846793006ULL * 6364136223846793005ULL + 1ULL);

  // Opening again gives a fresh form; cancelling closes it.
  m = enviar(std::move(m), Msg::OpenGenesis{});
  EXPECT_EQ(m.genesis->bars, 8u);
  EXPECT_EQ(m.genesis->seed, 1u);
  m = enviar(std::move(m), Msg::CancelGenesis{});
  EXPECT_FALSE(m.genesis);
}

TEST_F(UpdateGeneracion, TypedKeysReadThePromptAgainButTextEventsDoNot) {
  Model m = base();
  m = enviar(std::move(m), Msg::OpenGenesis{});
  m = teclear(std::move(m), "rock triste");
  EXPECT_EQ(m.genesis->prompt.text(), "rock triste");
  // The reference brief uses seed 1, the value a new form starts with.
  const brief::Brief b = brief::Brief::from_prompt("rock triste", 1);
  EXPECT_EQ(m.genesis->style, static_cast<std::uint8_t>(brief::Style::Rock));
  EXPECT_TRUE(m.genesis->minor);
  EXPECT_EQ(m.genesis->mood, static_cast<std::uint8_t>(b.mood));
  EXPECT_EQ(m.genesis->tempo, b.tempo_bpm);
  // A key that changes nothing leaves values set by hand alone.
  m = enviar(std::move(m), Msg::GenesisTempo{30});
  vistral_entrada::KeyEvent suelta = letra("x");
  // A release leaves the prompt as it was. Were the prompt read again here, the tempo would jump
  // back to b.tempo_bpm and lose the 30 added by hand.
  suelta.released = true;
  m = enviar(std::move(m), Msg::GenesisKey{suelta});
  EXPECT_EQ(m.genesis->tempo, b.tempo_bpm + 30.0f);

  // Text events edit the prompt without reading it again, and their clipboard is their own.
  Model n = base();
  n = enviar(std::move(n), Msg::OpenGenesis{});
  for (char c : std::string("rock")) {
    n = enviar(std::move(n), Msg::GenesisInput{vistral_widget_text_input::TextInputEvent::Key{letra(std::string(1, c))}});
  }
  EXPECT_EQ(n.genesis->prompt.text(), "rock");
  // The prompt says rock, but the style keeps the 0 it had when the form opened.
  EXPECT_EQ(n.genesis->style, 0);
  n.clipboard = std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>();
  // A marker text: select all, copy and paste follow, and a field that used the model's clipboard
  // would overwrite it with the prompt.
  n.clipboard->set("del sistema");
  vistral_entrada::KeyEvent todo = letra("a");
  todo.modifiers.ctrl = true;
  vistral_entrada::KeyEvent copiar = letra("c");
  copiar.modifiers.ctrl = true;
  vistral_entrada::KeyEvent pegar = letra("v");
  pegar.modifiers.ctrl = true;
  for (const auto& k : {todo, copiar, pegar}) {
    n = enviar(std::move(n), Msg::GenesisInput{vistral_widget_text_input::TextInputEvent::Key{k}});
  }
  EXPECT_EQ(n.clipboard->get(), std::optional<std::string>("del sistema"));
  // Had the paste read the model's clipboard, the marker would now be in the prompt.
  EXPECT_EQ(n.genesis->prompt.text().find("del sistema"), std::string::npos);
}

TEST_F(UpdateGeneracion, GenerateWithoutTheModelComposesFromTheForm) {
  Model m = base();
  m = enviar(std::move(m), Msg::OpenGenesis{});
  m = teclear(std::move(m), "rock triste");
  // Changed by hand after typing: the prompt would now say otherwise.
  m = enviar(std::move(m), Msg::GenesisStyle{4});
  m = enviar(std::move(m), Msg::GenesisScale{0});
  m = enviar(std::move(m), Msg::GenesisTempo{-20});
  // 8 - 6 leaves two bars.
  m = enviar(std::move(m), Msg::GenesisBars{-6});
  m = enviar(std::move(m), Msg::ToggleGenesisPart{3});
  // Copied now because Generate closes the dialog and takes the form with it.
  const auto f = *m.genesis;
  brief::Brief esperado;
  esperado.bars = f.bars;
  esperado.seed = f.seed;
  esperado.tempo_bpm = f.tempo;
  esperado.root = static_cast<melvo_core::pitch::PitchClass>(f.root);
  esperado.mood = static_cast<brief::Mood>(f.mood);
  // Style 4 in the form is Ambient here, and scale 0 below is Major; the remaining fields are
  // copied from the form.
  esperado.style = brief::Style::Ambient;
  esperado.parts = brief::Parts{true, true, true, false};
  esperado.scale = brief::ScaleKind::Major;
  const Score compuesta = melvo_genesis::arrange::compose(esperado);
  // Guards the test itself: if form and prompt led to the same score, the match below could not
  // tell which one Generate had used.
  ASSERT_NE(compuesta, melvo_genesis::arrange::compose(brief::Brief::from_prompt("rock triste", f.seed)));

  // The change is made in the editor alone. Opening the new project must first store the editor's
  // score in project 0, or the 77 checked below would be lost.
  m.editor.score.tempo_bpm = 77.0f;  // work in the project left
  m = enviar(std::move(m), Msg::Generate{});
  EXPECT_FALSE(m.genesis);
  ASSERT_EQ(m.proyectos.size(), 2u);
  EXPECT_EQ(m.proyectos[1].nombre, "génesis 2");
  EXPECT_EQ(m.active_proyecto, 1u);
  EXPECT_EQ(m.editor.score, compuesta);
  EXPECT_EQ(m.proyectos[0].score.tempo_bpm, 77.0f);
  ASSERT_FALSE(m.toasts.empty());
  EXPECT_EQ(m.toasts.back().text, "Pieza generada · " + std::to_string(notas(compuesta)) + " notas");
  // Composing from the form uses no worker, so no streamed text display is opened.
  EXPECT_FALSE(m.llm_text);
}

TEST_F(UpdateGeneracion, GenerateWithTheMockProviderGoesThroughTheWorker) {
  Model m = generar_con_el_simulado("balada");
  EXPECT_FALSE(m.genesis);
  // An empty string, not an absent one: having a value is what marks the display as open and lets
  // the pieces be appended.
  EXPECT_EQ(m.llm_text, std::optional<std::string>(""));
  EXPECT_EQ(m.status, "generando con IA…");
  EXPECT_EQ(m.proyectos.size(), 1u);  // nothing opens before the brief arrives

  // Every streamed piece lands in the text until the brief closes the display.
  std::string visto;
  Model abierto = esperar_worker(std::move(m), &visto);
  // The mock's text begins with this mark, so finding it shows that streamed pieces reached the
  // model before the brief.
  EXPECT_EQ(visto.rfind("mock:: ", 0), 0u) << visto;
  ASSERT_EQ(abierto.proyectos.size(), 2u);
  EXPECT_EQ(abierto.proyectos[1].nombre, "génesis 2");
  EXPECT_EQ(abierto.active_proyecto, 1u);
  EXPECT_FALSE(abierto.llm_text);
  EXPECT_GT(notas(abierto.editor.score), 0u);

  // Pieces after the brief are dropped.
  abierto = enviar(std::move(abierto), Msg::LlmChunk{"tarde"});
  EXPECT_FALSE(abierto.llm_text);
  // With a value present the same message appends, which shows that the drop above depends on
  // llm_text being absent and not on the dialog or the worker.
  abierto.llm_text = "a";
  abierto = enviar(std::move(abierto), Msg::LlmChunk{"b"});
  EXPECT_EQ(abierto.llm_text, std::optional<std::string>("ab"));
}

TEST_F(UpdateGeneracion, BriefReadyOpensTheComposition) {
  Model m = base();
  m.llm_text = "…";
  brief::Brief b = brief::Brief::from_prompt("jazz tranquilo", 5);
  m = enviar(std::move(m), Msg::BriefReady{b});
  EXPECT_FALSE(m.llm_text);
  ASSERT_EQ(m.proyectos.size(), 2u);
  EXPECT_EQ(m.proyectos[1].nombre, "génesis 2");
  // The composition depends on the brief alone, so composing it again here gives the score to
  // expect.
  EXPECT_EQ(m.editor.score, melvo_genesis::arrange::compose(b));
  // A second result opens another project, even with every dialog closed.
  m = enviar(std::move(m), Msg::BriefReady{b});
  EXPECT_EQ(m.proyectos.size(), 3u);
  EXPECT_EQ(m.proyectos[2].nombre, "génesis 3");
}

TEST_F(UpdateGeneracion, APieceWithoutTheModelsHelpSaysSoInTheStatusAndAWarningToast) {
  // The mock echoes the prompt, which holds no object: no language model had a hand in the piece.
  Model m = generar_con_el_simulado("balada");
  m = esperar_worker(std::move(m));
  ASSERT_EQ(m.proyectos.size(), 2u);
  const std::string aviso = "no se alcanzó ningún modelo de lenguaje: se usó el generador por reglas";
  // The notice goes in front of the usual status and does not replace it, so the piece's track and
  // note counts stay readable.
  EXPECT_EQ(m.status, aviso + " · génesis · " + std::to_string(m.editor.score.tracks.size()) + " pistas · " +
                          std::to_string(notas(m.editor.score)) + " notas");
  // The success toast comes first and the warning after it, so the warning is the last one in the
  // list.
  ASSERT_EQ(m.toasts.size(), 2u);
  EXPECT_EQ(m.toasts[0].text, "Pieza generada · " + std::to_string(notas(m.editor.score)) + " notas");
  EXPECT_EQ(m.toasts[1].text, aviso);
  EXPECT_EQ(m.toasts[1].kind, vistral_widget_toast::ToastKind::Warning);

  // A real model's answer that could not be used says that instead; one that was used, nothing.
  const brief::Brief b = brief::Brief::from_prompt("jazz tranquilo", 5);
  m = enviar(std::move(m), Msg::BriefReady{b, melvo_genesis_llm::Alcance::RespuestaInutil});
  EXPECT_EQ(m.status.rfind("el modelo de lenguaje no dio una respuesta utilizable: se usó el generador por reglas · "
                           "génesis · ",
                           0),
            0u)
      << m.status;
  EXPECT_EQ(m.toasts.back().kind, vistral_widget_toast::ToastKind::Warning);
  const std::size_t toasts = m.toasts.size();
  m = enviar(std::move(m), Msg::BriefReady{b, melvo_genesis_llm::Alcance::Modelo});
  EXPECT_EQ(m.status.rfind("génesis · ", 0), 0u) << m.status;
  // Two projects were open, and each of the two briefs sent above opened one more, so this is the
  // fourth.
  EXPECT_EQ(m.proyectos.back().nombre, "génesis 4");
  // One toast more, the success one: an answer that was used adds no warning.
  EXPECT_EQ(m.toasts.size(), toasts + 1);
  EXPECT_EQ(m.toasts.back().kind, vistral_widget_toast::ToastKind::Success);
}

TEST_F(UpdateGeneracion, ListeningResultsWithoutTheModelsHelpSaySo) {
  // An empty piece is enough, since the notices are under test and not the analysis.
  const melvo_escucha::Deduccion d = melvo_escucha::deducir::deducir(melvo_escucha::Pieza{});
  struct Case {
    melvo_genesis_llm::Alcance alcance;
    const char* aviso;  // none: nothing said
  };
  const Case cases[] = {
      {melvo_genesis_llm::Alcance::Modelo, nullptr},
      {melvo_genesis_llm::Alcance::SinPregunta, nullptr},
      {melvo_genesis_llm::Alcance::SinModelo, "no se alcanzó ningún modelo de lenguaje: se usó el análisis sin modelo"},
      {melvo_genesis_llm::Alcance::RespuestaInutil,
       "el modelo de lenguaje no dio una respuesta utilizable: se usó el análisis sin modelo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alcance));
    Model a = base();
    a = enviar(std::move(a), Msg::DeduccionReady{d, c.alcance});
    Model b = base();
    // The reference model gets the deduction straight from the function, with no Alcance, so any
    // difference between a and b comes from the notice.
    app::update::aplicar_deduccion(b, handle_, d);
    // Modelo and SinPregunta must leave the same state as the direct call: in the first the
    // model's answer was used, and in the second nothing was asked of it.
    if (c.aviso == nullptr) {
      EXPECT_EQ(huella(a), huella(b));
      continue;
    }
    EXPECT_EQ(a.status, std::string(c.aviso) + " · " + b.status);
    // The notice adds a single toast after those the deduction makes by itself.
    ASSERT_EQ(a.toasts.size(), b.toasts.size() + 1);
    EXPECT_EQ(a.toasts.back().text, c.aviso);
    EXPECT_EQ(a.toasts.back().kind, vistral_widget_toast::ToastKind::Warning);

    // A continuation from no chords at all, two bars with seed 5, takes the same notice through
    // the other result message.
    melvo_escucha::Continuacion cont = melvo_escucha::continuar::continuar(
        melvo_escucha::semilla::Acordes{}, 2, 5);
    Model e = base();
    e = enviar(std::move(e), Msg::ContinuacionReady{cont, c.alcance});
    EXPECT_EQ(e.status.rfind(std::string(c.aviso) + " · continuación · ", 0), 0u) << e.status;
    EXPECT_EQ(e.toasts.back().text, c.aviso);
  }
}

TEST_F(UpdateGeneracion, ProviderAndModelCycles) {
  Model m = base();
  // The cycle starts at 7, the last entry, so the first step wraps to 0 and eight steps come back
  // to 7.
  ASSERT_EQ(m.llm_backend, 7);
  const std::vector<std::string> nombres = {"anthropic", "gemini", "deepseek", "cohere",
                                            "ollama",    "claude-cli", "mock", "auto (env)"};
  for (const std::string& n : nombres) {
    m = enviar(std::move(m), Msg::NextBackend{});
    EXPECT_EQ(m.status, "backend IA: " + n);
    // Changing provider also replaces the model with that provider's initial one, so a model name
    // never carries over to another provider.
    EXPECT_EQ(m.llm_model, app::llmcfg::model_inicial(m.llm_backend));
  }
  EXPECT_EQ(m.llm_backend, 7);
  m.llm_backend = 6;
  // The mock has no list to step through here: from no model, the next is again none, which the
  // status shows as default.
  m.llm_model = std::nullopt;
  m = enviar(std::move(m), Msg::NextModel{});
  EXPECT_EQ(m.status, "modelo IA: default");
  m.llm_backend = 0;
  m.llm_model = app::llmcfg::model_inicial(0);
  m = enviar(std::move(m), Msg::NextModel{});
  // The expected name is asked of llmcfg and not written out, so the test holds when the list of
  // models changes.
  EXPECT_EQ(m.llm_model, app::llmcfg::siguiente_modelo(0, app::llmcfg::model_inicial(0)));
  EXPECT_EQ(m.status, "modelo IA: " + m.llm_model.value_or("default"));
}

// Running the dialog hands its form to the listening analysis; the results go to theirs. Each
// is compared with calling that function on an equal state.
TEST_F(UpdateGeneracion, ListeningRunAndResultsReachTheAnalysis) {
  Model m = base();
  m = enviar(std::move(m), Msg::OpenEscucha{});
  m = enviar(std::move(m), Msg::EscuchaBars{2});
  // Copied before RunEscucha closes the dialog, so the direct call below gets the same form.
  const app::appmodel::EscuchaForm form = *m.escucha_form;
  m = enviar(std::move(m), Msg::RunEscucha{});
  EXPECT_FALSE(m.escucha_form);
  Model directo = base();
  app::update::correr_escucha(directo, handle_, form);
  EXPECT_EQ(huella(m), huella(directo));
  // Keeps the comparison above from passing just because neither model did anything.
  EXPECT_NE(m.status, "");

  const melvo_escucha::Deduccion d = melvo_escucha::deducir::deducir(melvo_escucha::Pieza{});
  Model a = base();
  // Both models start with the text display open, so there is something for the result to close;
  // the last check sees that it did.
  a.llm_text = "…";
  a = enviar(std::move(a), Msg::DeduccionReady{d});
  Model b = base();
  b.llm_text = "…";
  app::update::aplicar_deduccion(b, handle_, d);
  EXPECT_EQ(huella(a), huella(b));
  EXPECT_FALSE(a.llm_text);
}

TEST_F(UpdateGeneracion, ListeningFormArms) {
  Model m = base();
  m = enviar(std::move(m), Msg::OpenEscucha{});
  ASSERT_TRUE(m.escucha_form);
  // The form starts with the active source, four bars, seed 1, and both the decipher mode and the
  // language model off.
  EXPECT_EQ(*m.escucha_form, (app::appmodel::EscuchaForm{app::update::fuente_activa(m), 4, 1, false, false}));
  // Each step starts from the last result and stays within 1..32: 4 - 5 gives 1, 2 + 100 gives 32.
  // The smallest 32-bit step has no positive counterpart in that type and bars is unsigned, so it
  // checks that the sum neither overflows nor wraps before it is limited to 1.
  const struct {
    std::int32_t paso;
    std::uint64_t bars;
  } pasos[] = {{-5, 1}, {1, 2}, {100, 32}, {-1, 31}, {std::numeric_limits<std::int32_t>::min(), 1}};
  for (const auto& p : pasos) {
    m = enviar(std::move(m), Msg::EscuchaBars{p.paso});
    EXPECT_EQ(m.escucha_form->bars, p.bars);
  }
  m = enviar(std::move(m), Msg::EscuchaMode{1});
  EXPECT_TRUE(m.escucha_form->decipher);
  m = enviar(std::move(m), Msg::EscuchaMode{0});
  EXPECT_FALSE(m.escucha_form->decipher);
  m = enviar(std::move(m), Msg::NextEscuchaSeed{});
  // The seed follows the same rule as the generation dialog's: from 1, the multiplier plus one.
  EXPECT_EQ(m.escucha_form->seed, 6364136223846793006ULL);
  m = enviar(std::move(m), Msg::ToggleEscuchaLlm{});
  EXPECT_TRUE(m.escucha_form->llm);
  m = enviar(std::move(m), Msg::CancelEscucha{});
  EXPECT_FALSE(m.escucha_form);
}

}  // namespace
