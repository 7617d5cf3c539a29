// The two listening exchanges end to end: the exact request, the relabelling, the plan, streaming
// and the silent fallback to the rule-based result.
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <melvo_escucha/continuar.hpp>
#include <melvo_escucha/deducir.hpp>
#include <melvo_escucha_llm/escucha_llm.hpp>
#include <quelt_llm_mock/mock.hpp>
#include <quelt_llm_testing/fake_server.hpp>

#include <quelt_llm_testing/cliente_guionado.hpp>
#include "detalle.hpp"

namespace {

using melvo_core::chord::ChordQuality;
using melvo_core::pitch::PitchClass;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using namespace melvo_escucha_llm;
using prueba::ClienteGuionado;
using prueba::Piezas;
namespace continuar = melvo_escucha::continuar;
namespace deducir = melvo_escucha::deducir;
namespace pieza = melvo_escucha::pieza;
namespace semilla = melvo_escucha::semilla;

// Block chords of four beats each, one after the other.
Pieza progresion(const std::vector<std::vector<int>>& acordes, float tempo) {
  // Notes of one chord share a start beat, because beat moves on only after the inner loop. Four
  // chords therefore start at 0, 4, 8 and 12, each note lasting until the next chord begins.
  Track t;
  t.name = "Acordes";
  float beat = 0.0f;
  for (const auto& notas : acordes) {
    for (int n : notas) t.notes.push_back(ScoreNote::make(static_cast<std::uint8_t>(n), beat, 4.0f, 90));
    beat += 4.0f;
  }
  Score s;
  s.tempo_bpm = tempo;
  // The track is moved into the score, so t must not be read after this line.
  s.add_track(std::move(t));
  return pieza::Partitura{std::move(s)};
}

// C, G, Am, F at 119.6 BPM.
Pieza c_g_am_f() { return progresion({{48, 60, 64, 67}, {43, 59, 62, 67}, {45, 60, 64, 69}, {41, 60, 65, 69}}, 119.6f); }

// A score with no track at all. The deduction finds no chords in it, which is the one case where
// no request goes out.
Pieza vacia() { return pieza::Partitura{Score{}}; }

AcordeEnTiempo acorde(float beat, PitchClass raiz, ChordQuality calidad) { return AcordeEnTiempo{beat, raiz, calidad}; }

// Four chords, one every four beats from 0 to 12. Each call builds a fresh fragment, so a test can
// pass one to the model-backed entry and an equal one to the rule-based function it compares with.
Semilla c_f_g7_c() {
  return semilla::Acordes{{acorde(0, PitchClass::C, ChordQuality::Major), acorde(4, PitchClass::F, ChordQuality::Major),
                           acorde(8, PitchClass::G, ChordQuality::Dominant7),
                           acorde(12, PitchClass::C, ChordQuality::Major)}};
}

// Runs one scripted answer against the C G Am F piece and returns the relabelled deduction. Pass
// piezas to look at the streamed pieces afterwards; with null they go to a local that is dropped
// on return.
Deduccion relabel_con(const std::string& respuesta, Piezas* piezas = nullptr) {
  const ClienteGuionado c = ClienteGuionado::responde(respuesta);
  Piezas propias;
  // Both branches of the conditional are lvalues, so it yields a reference and no copy: the
  // callback records into the caller's own object.
  return deducir_llm_streaming(c, c_g_am_f(), (piezas ? *piezas : propias).callback());
}

// ---- chord relabelling -----------------------------------------------------------------------

TEST(DeducirConModelo, TheRuleBasedDeductionOfTheTestPieceIsCGAmF) {
  // The relabelling tests below patch this deduction by index (1 is G, 3 is F), so they depend on
  // this order. The tempo stays at 119.6 here; only the text sent to the model rounds it to 120.
  const Deduccion d = deducir::deducir(c_g_am_f());
  EXPECT_EQ(acordes_texto(d.acordes), "C G Am F");
  EXPECT_EQ(d.tempo, 119.6f);
}

// The answer "{}" is a placeholder, since only the recorded request matters. The size is asserted
// before indexing, so a missing request ends the test instead of reading past the end of the list.
TEST(DeducirConModelo, SendsTheDeducedChordsAndTempoWithTheExactRequest) {
  const ClienteGuionado c = ClienteGuionado::responde("{}");
  Piezas p;
  deducir_llm_streaming(c, c_g_am_f(), p.callback());
  const auto pedidos = c.pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  const auto& r = pedidos[0];
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].role, quelt_llm_core::Role::User);
  EXPECT_EQ(r.messages[0].content, "Progresión deducida (4 acordes): C G Am F. Tempo: 120 BPM.");
  ASSERT_TRUE(r.system.has_value());
  EXPECT_EQ(*r.system, kAcordesSystemPrompt);
  EXPECT_EQ(r.max_tokens, 300u);
  EXPECT_EQ(r.temperature, 0.3f);
}

// The scripted answer is a perfectly readable one, so the empty request list, and not a failed
// reading, shows that the client was left alone. The callback stays silent as well.
TEST(DeducirConModelo, ADeductionWithoutChordsIsReturnedWithoutARequest) {
  const ClienteGuionado c = ClienteGuionado::responde("{\"acordes\": [\"C\"]}");
  Piezas p;
  const Deduccion d = deducir_llm_streaming(c, vacia(), p.callback());
  EXPECT_TRUE(d.acordes.empty());
  EXPECT_EQ(d, deducir::deducir(vacia()));
  EXPECT_TRUE(c.pedidos().empty());
  EXPECT_TRUE(p.recibidas.empty());
}

TEST(DeducirConModelo, RelabelsPositionByPositionKeepingBeatsLoopAndTempo) {
  const Deduccion base = deducir::deducir(c_g_am_f());
  ASSERT_EQ(base.acordes.size(), 4u);

  // The expected value starts as a copy of the rule-based deduction and only labels are changed.
  // Comparing whole objects then also proves that beats, loop and tempo were left alone.
  Deduccion esperado = base;
  esperado.acordes[1].raiz = PitchClass::E;
  esperado.acordes[1].calidad = ChordQuality::Minor;
  EXPECT_EQ(relabel_con(R"({"acordes": ["C", "Em", "Am", "F"]})"), esperado);

  // Three names relabel three chords; a fifth name has nothing to relabel.
  esperado = base;
  // The roots of Cmaj7, G7 and Am7 equal the deduced ones, so only the qualities change. Position
  // 3 has no name in the answer and keeps F major.
  esperado.acordes[0].calidad = ChordQuality::Major7;
  esperado.acordes[1].calidad = ChordQuality::Dominant7;
  esperado.acordes[2].calidad = ChordQuality::Minor7;
  EXPECT_EQ(relabel_con(R"({"acordes": ["Cmaj7", "G7", "Am7"]})"), esperado);
  // This continues from the previous expectation without a reset: the fourth name now turns F into
  // Dm, and E7 in fifth place is ignored.
  esperado.acordes[3].raiz = PitchClass::D;
  esperado.acordes[3].calidad = ChordQuality::Minor;
  EXPECT_EQ(relabel_con(R"({"acordes": ["Cmaj7", "G7", "Am7", "Dm", "E7"]})"), esperado);

  // An unusable name keeps its chord; the next one is still read.
  esperado = base;
  // Csus4 is outside the chord grammar, so position 0 stays C major. G7 still applies to position
  // 1: a refused name uses up its place and does not shift the later ones.
  esperado.acordes[1].calidad = ChordQuality::Dominant7;
  EXPECT_EQ(relabel_con(R"({"acordes": ["Csus4", "G7"]})"), esperado);
}

// The cut from the first opening brace to the last closing one serves the reading only. The
// callback still receives the raw answer, with its prose and fence, as the last check shows.
TEST(DeducirConModelo, ProseAndFencesAroundTheObjectAreCutAway) {
  const Deduccion base = deducir::deducir(c_g_am_f());
  Deduccion esperado = base;
  esperado.acordes[3].raiz = PitchClass::D;
  esperado.acordes[3].calidad = ChordQuality::Minor;
  Piezas p;
  const std::string respuesta = "Revisé la progresión:\n```json\n{\"acordes\": [\"C\", \"G\", \"Am\", \"Dm\"]}\n```\nListo.";
  EXPECT_EQ(relabel_con(respuesta, &p), esperado);
  EXPECT_EQ(p.recibidas, std::vector<std::string>{respuesta});
}

// Here the whole answer is dropped, unlike an unknown chord name, which costs only its own
// position. Several cases begin with Dm where the piece has C, so a partly applied list would show
// up as a difference. In the first case the cut reaches the brace inside the prose, and the
// resulting text is no longer valid JSON.
TEST(DeducirConModelo, UnreadableAnswersGiveTheRuleBasedDeduction) {
  const Deduccion base = deducir::deducir(c_g_am_f());
  for (const char* r : {
           R"({"acordes": ["Dm", "Em", "Am", "F"]} (cambié el primero {y el segundo}))",  // last } is prose
           R"({"acordes": ["Dm", 5]})",
           R"({"Acordes": ["Dm"]})",
           R"({})",
           R"({"acordes": ["Dm"], "acordes": ["Em"]})",
           "No encuentro errores.",
           "} {",
       }) {
    // The answer is streamed into the failure message, since the loop would otherwise not tell
    // which case broke.
    EXPECT_EQ(relabel_con(r), base) << r;
  }
}

// Pieces reach the callback while the call is still running, so they cannot be taken back when it
// fails. A caller may thus have shown partial text and still get the rule-based chords.
TEST(DeducirConModelo, AFailedCallKeepsItsPiecesAndGivesTheRuleBasedDeduction) {
  const ClienteGuionado c = ClienteGuionado::falla({"{\"acordes\": [\"Dm\""}, quelt_llm_core::ChatError::network("x"));
  Piezas p;
  EXPECT_EQ(deducir_llm_streaming(c, c_g_am_f(), p.callback()), deducir::deducir(c_g_am_f()));
  EXPECT_EQ(p.recibidas, std::vector<std::string>{"{\"acordes\": [\"Dm\""});

  ClienteGuionado t;
  // These pieces form a complete and readable answer, yet with lanza set the result stays
  // rule-based: text that came before a failure is never used for relabelling.
  t.piezas = {"{\"acordes\": [\"Dm\"]}"};
  t.lanza = true;
  EXPECT_EQ(deducir_llm_streaming(t, c_g_am_f(), p.callback()), deducir::deducir(c_g_am_f()));
}

TEST(DeducirConModelo, StreamedPiecesArriveInOrderAndTheMockAnswersByRule) {
  ClienteGuionado c;
  // The cuts fall inside the key and between list items, so no piece is readable alone. Only the
  // joined text gives the object whose fourth name turns F into Fmaj7.
  c.piezas = {"{\"acor", "des\": [\"C\", \"G\", ", "\"Am\", \"Fmaj7\"]}"};
  Piezas p;
  const Deduccion d = deducir_llm_streaming(c, c_g_am_f(), p.callback());
  EXPECT_EQ(p.recibidas, c.piezas);
  EXPECT_EQ(d.acordes[3].calidad, ChordQuality::Major7);

  // The rule matches a stretch of the user text, so this half of the test also depends on the
  // wording of the request. If the template or the deduced chords change, the mock no longer gives
  // this answer.
  const auto mock = quelt_llm_mock::MockChatClient().con_regla(quelt_llm_mock::Donde::Usuario, "(4 acordes): C G Am F",
                                                               "```\n{\"acordes\": [\"C\", \"G\", \"A7\", \"F\"]}\n```");
  Piezas q;
  const Deduccion m = deducir_llm_streaming(mock, c_g_am_f(), q.callback());
  // A7 in third place keeps the root of the deduced Am and changes only its quality, from minor to
  // dominant seventh.
  EXPECT_EQ(m.acordes[2].raiz, PitchClass::A);
  EXPECT_EQ(m.acordes[2].calidad, ChordQuality::Dominant7);
  EXPECT_EQ(q.recibidas.size(), 1u);
}

// A caller that wants no streaming passes a default-constructed callback, and the answer must
// still be collected and applied. Both entries are checked: Dm replaces the first chord, and a
// density alone gives a plan without degrees.
TEST(DeducirConModelo, AnEmptyCallbackDropsThePieces) {
  const ClienteGuionado c = ClienteGuionado::responde(R"({"acordes": ["Dm"]})");
  const Deduccion d = deducir_llm_streaming(c, c_g_am_f(), quelt_llm_core::OnDelta{});
  EXPECT_EQ(d.acordes[0].raiz, PitchClass::D);
  EXPECT_EQ(d.acordes[0].calidad, ChordQuality::Minor);
  const ClienteGuionado e = ClienteGuionado::responde(R"({"densidad": 0.5})");
  EXPECT_EQ(continuar_llm_streaming(e, c_f_g7_c(), 2, 1, quelt_llm_core::OnDelta{}),
            continuar::continuar_con_plan(c_f_g7_c(), 2, 1, PlanContinuacion{std::nullopt, 0.5f}));
}

// ---- continuation plan -----------------------------------------------------------------------

TEST(ContinuarConModelo, SendsKeyTempoBarsAndProposedChordsWithTheExactRequest) {
  const ClienteGuionado c = ClienteGuionado::responde("{}");
  Piezas p;
  // The rule-based continuation with the same arguments is the proposal that the request
  // describes, so bars and seed must match those of the call below.
  const Continuacion base = continuar::continuar(c_f_g7_c(), 4, 17);
  ASSERT_EQ(key_texto(base), "C mayor");
  continuar_llm_streaming(c, c_f_g7_c(), 4, 17, p.callback());
  const auto pedidos = c.pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  const auto& r = pedidos[0];
  ASSERT_EQ(r.messages.size(), 1u);
  // This expectation is built with the same helpers that write the request, so it checks which
  // values are used. The literal further down fixes the wording itself, which a mistake in a
  // helper could otherwise change on both sides at once.
  EXPECT_EQ(r.messages[0].content, "Tonalidad: C mayor. Tempo: " + detalle::bpm_texto(base.tempo) +
                                       " BPM. Compases a agregar: 4. Borrador de acordes: " +
                                       acordes_texto(base.acordes) + ".");
  EXPECT_FALSE(base.acordes.empty());
  // The fragment's seventh makes every proposed chord a seventh chord.
  EXPECT_EQ(r.messages[0].content,
            "Tonalidad: C mayor. Tempo: 120 BPM. Compases a agregar: 4. Borrador de acordes: Cmaj7 Fmaj7 G7 Cmaj7.");
  ASSERT_TRUE(r.system.has_value());
  EXPECT_EQ(*r.system, kPlanSystemPrompt);
  EXPECT_EQ(r.max_tokens, 300u);
  EXPECT_EQ(r.temperature, 0.5f);
}

// Zero bars must appear as 0 in the request. The search text includes the punctuation on both
// sides, so a longer number such as 10 cannot match by accident.
TEST(ContinuarConModelo, TheBarCountIsSentAsTheCallerGaveIt) {
  const ClienteGuionado c = ClienteGuionado::responde("{}");
  Piezas p;
  continuar_llm_streaming(c, c_f_g7_c(), 0, 3, p.callback());
  const auto pedidos = c.pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_NE(pedidos[0].messages[0].content.find(". Compases a agregar: 0. "), std::string::npos);
}

// Each expected result comes from running the rule-based engine with the plan written out by hand,
// so the test isolates the step from answer to plan. In the second case -1 is dropped, 7 folds to
// 0 and 9 to 2 in a seven-degree scale; in the third, 1.7 is limited to 1.
TEST(ContinuarConModelo, APlanFromTheAnswerIsFollowed) {
  struct Caso {
    const char* respuesta;
    // An absent optional means the answer said nothing usable about that part.
    PlanContinuacion plan;
  };
  const Caso casos[] = {
      {R"({"grados": [0, 4, 5, 3], "densidad": 0.6})", PlanContinuacion{std::vector<std::uint32_t>{0, 4, 5, 3}, 0.6f}},
      {R"({"grados": [-1, 7, 9]})", PlanContinuacion{std::vector<std::uint32_t>{0, 2}, std::nullopt}},
      {R"({"densidad": 1.7})", PlanContinuacion{std::nullopt, 1.0f}},
      {"Propongo:\n```json\n{\"grados\": [5, 3]}\n```", PlanContinuacion{std::vector<std::uint32_t>{5, 3}, std::nullopt}},
  };
  for (const Caso& c : casos) {
    const ClienteGuionado cliente = ClienteGuionado::responde(c.respuesta);
    Piezas p;
    const Continuacion got = continuar_llm_streaming(cliente, c_f_g7_c(), 4, 17, p.callback());
    EXPECT_EQ(got, continuar::continuar_con_plan(c_f_g7_c(), 4, 17, c.plan)) << c.respuesta;
  }
  // The degrees really change the chords: vi and IV instead of the proposal.
  const ClienteGuionado cliente = ClienteGuionado::responde(R"({"grados": [5, 3]})");
  Piezas p;
  const Continuacion got = continuar_llm_streaming(cliente, c_f_g7_c(), 4, 17, p.callback());
  // In C major, degree 5 is A and degree 3 is F. Two degrees have to fill four bars, so the list
  // starts again and the third chord is A once more.
  ASSERT_EQ(got.acordes.size(), 4u);
  EXPECT_EQ(got.acordes[0].raiz, PitchClass::A);
  EXPECT_EQ(got.acordes[1].raiz, PitchClass::F);
  EXPECT_EQ(got.acordes[2].raiz, PitchClass::A);
  EXPECT_NE(got, continuar::continuar(c_f_g7_c(), 4, 17));
}

// Two different routes end in the same result. Negative degrees, nulls and "{}" are readable but
// leave an empty plan, while the others hold no readable object and are refused as a whole.
TEST(ContinuarConModelo, EmptyPlansAndUnreadableAnswersGiveTheRuleBasedContinuation) {
  const Continuacion base = continuar::continuar(c_f_g7_c(), 4, 17);
  for (const char* r : {R"({"grados": [-2, -5]})", R"({"densidad": null, "grados": null, "nota": "x"})", "{}",
                        R"({"grados": [1.5]})", R"({"grados": "x"})", R"({"grados": [0], "grados": [1]})",
                        R"({"densidad": "0.5"})", "} sin objeto {", "nada", R"({"grados": [4]} y luego {"x": 1})"}) {
    const ClienteGuionado c = ClienteGuionado::responde(r);
    Piezas p;
    EXPECT_EQ(continuar_llm_streaming(c, c_f_g7_c(), 4, 17, p.callback()), base) << r;
  }
  // The failed call leaves its one piece with the callback, and the half-written object in it has
  // no influence on the continuation.
  const ClienteGuionado falla = ClienteGuionado::falla({"{\"grados\""}, quelt_llm_core::ChatError::invalid_credential());
  Piezas p;
  EXPECT_EQ(continuar_llm_streaming(falla, c_f_g7_c(), 4, 17, p.callback()), base);
  EXPECT_EQ(p.recibidas, std::vector<std::string>{"{\"grados\""});
}

TEST(ContinuarConModelo, ARequestIsSentEvenWithoutProposedChords) {
  // A fragment without chords continues with the rule-based chords, so build the empty case by hand:
  // the user text ends right after the label.
  Continuacion sin;
  sin.escala = melvo_core::scale::Scale::major(PitchClass::C);
  sin.tempo = 120.0f;
  EXPECT_TRUE(detalle::continuar_texto(sin, 2).ends_with("Borrador de acordes: ."));

  // This local hides the vacia() function above for the rest of the test: here the name means a
  // fragment without chords, not an empty piece.
  const Semilla vacia = semilla::Acordes{};
  const Continuacion base = continuar::continuar(vacia, 2, 5);
  const ClienteGuionado c = ClienteGuionado::responde("{}");
  Piezas p;
  EXPECT_EQ(continuar_llm_streaming(c, vacia, 2, 5, p.callback()), base);
  const auto pedidos = c.pedidos();
  // Unlike the deduction, which asks nothing when it has no chords, the continuation sends its
  // request even for an empty fragment.
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].messages[0].content, detalle::continuar_texto(base, 2));
}

// ---- blocking entries ------------------------------------------------------------------------

TEST(EscuchaBlockingEntries, AConfigurationThatCannotBeBuiltGivesTheRuleBasedResultsWithoutPieces) {
  // This configuration names a backend but no model, so no client can be built from it. Both
  // entries must absorb that and return a result; one recorder serves both calls, so a piece from
  // either would fail the last check.
  quelt_llm::LlmConfig ollama;
  ollama.backend = quelt_llm::BackendKind::Ollama;
  Piezas p;
  EXPECT_EQ(deducir_blocking_cfg(ollama, c_g_am_f(), p.callback()), deducir::deducir(c_g_am_f()));
  EXPECT_EQ(continuar_blocking_cfg(ollama, c_f_g7_c(), 4, 9, p.callback()), continuar::continuar(c_f_g7_c(), 4, 9));
  EXPECT_TRUE(p.recibidas.empty());
}

// The echoed text contains no brace, so there is no object to cut out and both results stay
// rule-based. The recorded piece is what proves that the client was really called.
TEST(EscuchaBlockingEntries, AConfiguredMockEchoesTheUserTextToTheCallback) {
  quelt_llm::LlmConfig mock;
  mock.backend = quelt_llm::BackendKind::Mock;
  Piezas p;
  EXPECT_EQ(deducir_blocking_cfg(mock, c_g_am_f(), p.callback()), deducir::deducir(c_g_am_f()));
  EXPECT_EQ(p.recibidas,
            std::vector<std::string>{"mock:: Progresión deducida (4 acordes): C G Am F. Tempo: 120 BPM."});
  Piezas q;
  const Continuacion base = continuar::continuar(c_f_g7_c(), 3, 9);
  EXPECT_EQ(continuar_blocking_cfg(mock, c_f_g7_c(), 3, 9, q.callback()), base);
  EXPECT_EQ(q.recibidas, std::vector<std::string>{"mock:: " + detalle::continuar_texto(base, 3)});
}

// GoogleTest builds a new fixture object for every test, so the mock environment is in place
// before the test body starts and is released after it ends.
class EscuchaDesdeElEntorno : public ::testing::Test {
 protected:
  quelt_llm_testing::MockEnvironment env_{"asistentes-escucha"};
};

TEST_F(EscuchaDesdeElEntorno, PlainEntriesTakeTheClientFromTheEnvironment) {
  // The environment's mock echoes the user text, which holds no object: the rule-based results.
  EXPECT_EQ(deducir_blocking(c_g_am_f()), deducir::deducir(c_g_am_f()));
  // The plain entries take neither configuration nor callback, so only their results can be
  // compared here.
  EXPECT_EQ(continuar_blocking(c_f_g7_c(), 4, 2), continuar::continuar(c_f_g7_c(), 4, 2));
  Piezas p;
  EXPECT_EQ(deducir_blocking_cfg(std::nullopt, c_g_am_f(), p.callback()), deducir::deducir(c_g_am_f()));
  // An absent configuration also leads to the environment's client. The deduction would look the
  // same had no client been built, so the single piece is the evidence that one answered.
  EXPECT_EQ(p.recibidas.size(), 1u);
}

}  // namespace

namespace {

// How far each listening request got: a deduction without chords asks nothing; only an answer
// that was used counts as the model's; the mock, standing in for no provider, is no model.
TEST(EscuchaReach, EachEntryTellsHowFarItsRequestGot) {
  const auto deducir_con = [](const quelt_llm_core::ChatClient& c, const Pieza& p) {
    // The variable starts at Modelo, so the other outcomes can be seen only if the call writes it.
    // The callback is left empty because only the reach is of interest.
    Alcance a = Alcance::Modelo;
    (void)deducir_llm_streaming(c, p, {}, &a);
    return a;
  };
  const auto continuar_con = [](const quelt_llm_core::ChatClient& c) {
    Alcance a = Alcance::Modelo;
    (void)continuar_llm_streaming(c, c_f_g7_c(), 4, 17, {}, &a);
    return a;
  };
  EXPECT_EQ(deducir_con(ClienteGuionado::responde(R"({"acordes": ["C", "Em", "Am", "F"]})"), c_g_am_f()),
            Alcance::Modelo);
  // "nada" did come from a client but holds no object, so it counts as a useless answer. The
  // failed call in the next check counts as having no model.
  EXPECT_EQ(deducir_con(ClienteGuionado::responde("nada"), c_g_am_f()), Alcance::RespuestaInutil);
  EXPECT_EQ(deducir_con(ClienteGuionado::falla({}, quelt_llm_core::ChatError::network("x")), c_g_am_f()),
            Alcance::SinModelo);
  // With no chords the outcome is SinPregunta, whatever the client would have answered.
  EXPECT_EQ(deducir_con(ClienteGuionado::responde("{}"), vacia()), Alcance::SinPregunta);
  EXPECT_EQ(deducir_con(quelt_llm_mock::MockChatClient(), c_g_am_f()), Alcance::SinModelo);

  EXPECT_EQ(continuar_con(ClienteGuionado::responde(R"({"grados": [5, 3]})")), Alcance::Modelo);
  // The list is readable, but -2 is dropped and nothing remains to follow. An empty plan is
  // therefore reported as a useless answer and not as the model's work.
  EXPECT_EQ(continuar_con(ClienteGuionado::responde(R"({"grados": [-2]})")), Alcance::RespuestaInutil);
  EXPECT_EQ(continuar_con(ClienteGuionado::falla({}, quelt_llm_core::ChatError::invalid_credential())),
            Alcance::SinModelo);
  EXPECT_EQ(continuar_con(quelt_llm_mock::MockChatClient()), Alcance::SinModelo);

  quelt_llm::LlmConfig ollama;
  ollama.backend = quelt_llm::BackendKind::Ollama;  // no model: no client
  Alcance a = Alcance::Modelo;
  (void)deducir_blocking_cfg(ollama, c_g_am_f(), {}, &a);
  EXPECT_EQ(a, Alcance::SinModelo);
  // The variable is set back before each call, so a value left by the previous one cannot satisfy
  // the next check.
  a = Alcance::Modelo;
  (void)deducir_blocking_cfg(ollama, vacia(), {}, &a);
  // The missing question takes precedence over the missing client: this configuration cannot give
  // a client either, yet the outcome is SinPregunta.
  EXPECT_EQ(a, Alcance::SinPregunta);
  a = Alcance::Modelo;
  (void)continuar_blocking_cfg(ollama, c_f_g7_c(), 4, 9, {}, &a);
  EXPECT_EQ(a, Alcance::SinModelo);
}

}  // namespace
