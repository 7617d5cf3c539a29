// The exchange every generation assistant shares: cutting the object out of the answer, the exact
// request, streaming, and the silent fallback to the rule-based result.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <melvo_genesis/instrument.hpp>
#include <melvo_genesis_llm/genesis_llm.hpp>
#include <quelt_llm_mock/mock.hpp>
#include <quelt_llm_testing/fake_server.hpp>

#include <quelt_llm_testing/cliente_guionado.hpp>

namespace {

using melvo_genesis::brief::Brief;
using melvo_genesis::brief::Mood;
using namespace melvo_genesis_llm;
using prueba::ClienteGuionado;
using prueba::Piezas;

// The tests compare an assistant's result with the rule-based one, so both must be built from the
// same description and seed. Going through these two constants keeps the pairs in step.
constexpr std::string_view kDescripcion = "una canción para la tarde";
constexpr std::uint64_t kSemilla = 4242;

Brief rule_based() { return Brief::from_prompt(kDescripcion, kSemilla); }

// Scripts a client that answers with the given text and runs the brief entry on it. Pass a
// collector to inspect the streamed pieces; otherwise they go to a local one that is dropped on
// return.
Brief con_respuesta(std::string texto, Piezas* piezas = nullptr) {
  const ClienteGuionado c = ClienteGuionado::responde(std::move(texto));
  Piezas propias;
  // A reference, not a copy, so that the pieces land in the caller's collector. The local one is
  // declared outside the expression because it has to live until the request has ended.
  Piezas& p = piezas ? *piezas : propias;
  return brief_from_prompt_llm_streaming(c, kDescripcion, kSemilla, p.callback());
}

// The cut is purely positional and does not balance braces or parse anything. It may therefore
// return text that is not JSON; the strict reader behind it decides about that.
TEST(GenesisExtractJson, CutsFromFirstOpenToLastCloseBrace) {
  struct Caso {
    std::string texto;
    std::optional<std::string> esperado;
  };
  // In "} luego {" the last close comes before the first open, so there is nothing to cut. In the
  // row starting with "x }" the early close is skipped and the cut runs on to the last one, taking
  // the stray "y }" along. Two objects come out as one piece with the prose between them.
  const Caso casos[] = {
      {"", std::nullopt},
      {"solo prosa, sin llaves", std::nullopt},
      {"{", std::nullopt},
      {"}", std::nullopt},
      {"} luego {", std::nullopt},
      {"{}", "{}"},
      {"Claro:\n```json\n{\"mood\":\"oscuro\"}\n```\nListo.", "{\"mood\":\"oscuro\"}"},
      {"{\"a\":1} texto {\"b\":2}", "{\"a\":1} texto {\"b\":2}"},
      {"x } { \"a\": {\"b\": 1} } y } z", "{ \"a\": {\"b\": 1} } y }"},
      {"{ \"texto\": \"ñandú – ok\" }", "{ \"texto\": \"ñandú – ok\" }"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(extract_json(c.texto), c.esperado) << c.texto;
  }
}

// Pins the prompts without repeating them in full. Any change of wording, even a line break, has
// to be matched here by new numbers.
TEST(GenesisSystemPrompts, HaveTheirExactShape) {
  // size() counts bytes, not letters: in UTF-8 an accented vowel takes two, and the en dash and
  // the ellipsis take three each.
  EXPECT_EQ(kBriefSystemPrompt.size(), 578u);
  EXPECT_EQ(std::count(kBriefSystemPrompt.begin(), kBriefSystemPrompt.end(), '\n'), 8);
  EXPECT_TRUE(kBriefSystemPrompt.starts_with("Eres un asistente de composición musical. A partir de la descripción"));
  EXPECT_TRUE(kBriefSystemPrompt.ends_with("}\nElige valores coherentes con lo que describe el usuario."));
  // Covers the spots where special characters and quotes meet, since a wrong escape or file
  // encoding would damage those first.
  EXPECT_NE(kBriefSystemPrompt.find("(\"C\",\"C#\",\"D\"…\"B\" o \"do\",\"re\"…),\n"), std::string_view::npos);
  EXPECT_NE(kBriefSystemPrompt.find("\"tempo_bpm\": número 40–220,\n"), std::string_view::npos);

  EXPECT_EQ(kPatchSystemPrompt.size(), 467u);
  EXPECT_EQ(std::count(kPatchSystemPrompt.begin(), kPatchSystemPrompt.end(), '\n'), 7);
  EXPECT_TRUE(kPatchSystemPrompt.starts_with("Eres un diseñador de sonido."));
  EXPECT_TRUE(kPatchSystemPrompt.ends_with("un bajo grave; un pluck corto."));
  EXPECT_NE(kPatchSystemPrompt.find("\"attack\": seg 0–3, \"decay\": seg 0–3, \"sustain\": 0–1, \"release\": seg 0–4,\n"),
            std::string_view::npos);
}

// The answer "{}" is enough here, because the test looks only at what the client was asked and
// ignores the returned brief.
TEST(BriefRequest, IsOneUserTurnWithTheSystemTextTokensAndTemperature) {
  const ClienteGuionado c = ClienteGuionado::responde("{}");
  // The spaces and the newline at the ends are there on purpose: the description must reach the
  // model byte for byte, although names in the answer are trimmed.
  const std::string descripcion = "  canción triste, sin recortar \n";
  Piezas p;
  brief_from_prompt_llm_streaming(c, descripcion, 1, p.callback());
  const auto pedidos = c.pedidos();
  // Asserts a single request, so there is no retry, and stops the test before pedidos[0] would be
  // read from an empty list.
  ASSERT_EQ(pedidos.size(), 1u);
  const auto& r = pedidos[0];
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].role, quelt_llm_core::Role::User);
  EXPECT_EQ(r.messages[0].content, descripcion);
  EXPECT_TRUE(r.messages[0].images.empty());
  ASSERT_TRUE(r.system.has_value());
  EXPECT_EQ(*r.system, kBriefSystemPrompt);
  EXPECT_EQ(r.max_tokens, 400u);
  EXPECT_EQ(r.temperature, 0.4f);
}

// Same shape as the brief request but with its own system text, a smaller token limit and a
// slightly higher temperature. A mix-up of the two sets of constants would show here.
TEST(PatchRequest, IsOneUserTurnWithTheSystemTextTokensAndTemperature) {
  const ClienteGuionado c = ClienteGuionado::responde("{}");
  Piezas p;
  patch_from_prompt_llm_streaming(c, "pad oscuro ", 1, p.callback());
  const auto pedidos = c.pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  const auto& r = pedidos[0];
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].content, "pad oscuro ");
  ASSERT_TRUE(r.system.has_value());
  EXPECT_EQ(*r.system, kPatchSystemPrompt);
  EXPECT_EQ(r.max_tokens, 300u);
  EXPECT_EQ(r.temperature, 0.5f);
}

// Pieces are passed on as they arrive, before anything is known about their content, so the user
// sees the refusal text even though no object can be cut from it.
TEST(GenesisFrame, ProseWithoutBracesReachesTheCallbackAndKeepsTheRuleBasedBrief) {
  Piezas p;
  EXPECT_EQ(con_respuesta("Lo siento, no puedo ayudar con eso.", &p), rule_based());
  EXPECT_EQ(p.recibidas, std::vector<std::string>{"Lo siento, no puedo ayudar con eso."});
}

// The cut drops the prose and the code fence together, since neither contains a brace. Only the
// mood then differs from the rule-based brief.
TEST(GenesisFrame, FencedObjectWithProseAroundIsApplied) {
  const Brief b = con_respuesta("Aquí va:\n```json\n{\"mood\": \"oscuro\"}\n```\nEspero que sirva.");
  Brief esperado = rule_based();
  esperado.mood = Mood::Dark;
  EXPECT_EQ(b, esperado);
}

TEST(GenesisFrame, AnswersThatCannotBeReadKeepTheRuleBasedBrief) {
  ASSERT_NE(rule_based().mood, Mood::Dark);  // otherwise a wrongly applied answer would not show
  // Every row mentions the mood "oscuro", so a lenient reader or a partial application would turn
  // the brief Dark and fail. The first row gets through the cut as one text from the first brace
  // to the last and is refused by the reader; the second yields no cut at all.
  const char* respuestas[] = {
      "{\"mood\": \"oscuro\"} y también {\"bars\": 3}",  // two objects
      "} primero y luego { \"mood\": \"oscuro\"",        // no "}" after the "{"
      "{\"mood\": \"oscuro\",}",                           // not JSON
      "{\"mood\": \"oscuro\", \"mood\": \"calmo\"}",       // a listed key twice
      "{\"mood\": null, \"mood\": \"oscuro\"}",            // twice, even when one is null
      "{\"mood\": \"oscuro\", \"bars\": 8.5}",             // one bad value rejects all
      "{\"mood\": \"oscuro\", \"tempo_bpm\": \"120\"}",
      "{\"mood\": \"oscuro\", \"parts\": \"bajo\"}",
  };
  for (const char* r : respuestas) {
    EXPECT_EQ(con_respuesta(r), rule_based()) << r;
  }
}

// These answers are read successfully but carry nothing to apply. Keys are matched by exact case,
// so "Mood" and "BARS" count as unlisted, and a repeated key is an error only when it is a listed
// one: "x" may appear three times.
TEST(GenesisFrame, EmptyObjectAndUnlistedKeysGiveTheRuleBasedBriefWithTheCallersSeed) {
  for (const char* r : {"{}", "{\"Mood\": \"oscuro\", \"BARS\": 3}", "{\"mood\": null}",
                        "{\"x\": 1, \"x\": [1, {\"y\": null}], \"x\": \"z\"}"}) {
    const Brief b = con_respuesta(r);
    EXPECT_EQ(b, rule_based()) << r;
    EXPECT_EQ(b.seed, kSemilla) << r;
  }
}

TEST(GenesisFrame, StreamedPiecesReachTheCallbackInOrderAndTheWholeAnswerIsRead) {
  ClienteGuionado c;
  // The breaks fall inside a key and inside a value, so no single piece could be parsed. Reading
  // has to wait for the complete answer.
  c.piezas = {"```json\n{\"mo", "od\": \"osc", "uro\", \"bars\": 3}", "\n```"};
  Piezas p;
  const Brief b = brief_from_prompt_llm_streaming(c, kDescripcion, kSemilla, p.callback());
  // The collector must hold the same four strings: pieces are neither joined, split again nor
  // stripped of the code fence on their way to the callback.
  EXPECT_EQ(p.recibidas, c.piezas);
  EXPECT_EQ(b.mood, Mood::Dark);
  EXPECT_EQ(b.bars, 3u);
}

// A callback may rely on this: it runs on the caller's thread and is done once the entry returns,
// so it can write to local variables without locking, as the lambda here does.
TEST(GenesisFrame, PiecesArriveOnTheCallingThreadBeforeTheEntryReturns) {
  ClienteGuionado c;
  c.piezas = {"{\"bars\"", ": 2}"};
  const auto hilo = std::this_thread::get_id();
  std::vector<std::thread::id> hilos;
  const Brief b = brief_from_prompt_llm_streaming(c, kDescripcion, kSemilla,
                                                  [&](std::string_view) { hilos.push_back(std::this_thread::get_id()); });
  // Two equal ids check the thread and also that the callback ran once per piece.
  EXPECT_EQ(hilos, (std::vector<std::thread::id>{hilo, hilo}));
  EXPECT_EQ(b.bars, 2u);
}

// A default-constructed OnDelta has nothing to call, so the pieces must be dropped without
// invoking it. The answer is still read, for the brief and for the patch.
TEST(GenesisFrame, AnEmptyCallbackDropsThePieces) {
  const ClienteGuionado c = ClienteGuionado::responde("{\"bars\": 2}");
  EXPECT_EQ(brief_from_prompt_llm_streaming(c, kDescripcion, kSemilla, quelt_llm_core::OnDelta{}).bars, 2u);
  const ClienteGuionado d = ClienteGuionado::responde("{\"name\": \"Nube\"}");
  EXPECT_EQ(patch_from_prompt_llm_streaming(d, "pad", 1, quelt_llm_core::OnDelta{}).name, "Nube");
}

// Piece and final text are made to disagree, 5 against 7, which tells the two sources apart. The
// brief follows the response text, while the callback still gets the piece as it was sent.
TEST(GenesisFrame, TheResponseTextIsReadNotThePiecesPassedToTheCallback) {
  ClienteGuionado c;
  c.piezas = {"{\"bars\": 5}"};
  c.texto = "{\"bars\": 7}";
  Piezas p;
  const Brief b = brief_from_prompt_llm_streaming(c, kDescripcion, kSemilla, p.callback());
  EXPECT_EQ(b.bars, 7u);
  EXPECT_EQ(p.recibidas, std::vector<std::string>{"{\"bars\": 5}"});
}

// Output already shown cannot be taken back, so a failure in mid-stream leaves the pieces with the
// callback and only the result falls back.
TEST(GenesisFrame, AFailedRequestKeepsThePiecesAlreadyPassedAndGivesTheRuleBasedResult) {
  // Joined together, these two pieces form a complete and valid object. The rule-based result
  // shows that pieces are not put together to rescue a failed request.
  const ClienteGuionado c =
      ClienteGuionado::falla({"{\"mood\":", " \"oscuro\"}"}, quelt_llm_core::ChatError::network("se cortó"));
  Piezas p;
  EXPECT_EQ(brief_from_prompt_llm_streaming(c, kDescripcion, kSemilla, p.callback()), rule_based());
  EXPECT_EQ(p.recibidas, (std::vector<std::string>{"{\"mood\":", " \"oscuro\"}"}));

  // The other extreme: the request fails before the first piece, so the callback is not reached.
  // It also covers the patch entry, whose fallback uses the same description and seed.
  Piezas q;
  const ClienteGuionado d = ClienteGuionado::falla({}, quelt_llm_core::ChatError::rate_limited());
  EXPECT_EQ(patch_from_prompt_llm_streaming(d, "bajo", 9, q.callback()),
            melvo_genesis::instrument::patch_from_prompt("bajo", 9));
  EXPECT_TRUE(q.recibidas.empty());
}

// An exception from the client must not leave the entry; it ends in the same fallback as a
// returned error. The piece sent before the throw is a readable object, and it is still not used.
TEST(GenesisFrame, AClientThatThrowsGivesTheRuleBasedResult) {
  ClienteGuionado c;
  c.piezas = {"{\"mood\": \"oscuro\"}"};
  c.lanza = true;
  Piezas p;
  EXPECT_EQ(brief_from_prompt_llm_streaming(c, kDescripcion, kSemilla, p.callback()), rule_based());
  EXPECT_EQ(p.recibidas.size(), 1u);
}

TEST(GenesisFrame, MockClientWithACannedRuleAnswersThroughTheDefaultStream) {
  // The first rule looks for a text the description does not contain, so it must be passed over,
  // and the second one matches the system prompt. If the wrong rule answered, bars would become 1
  // and the comparison would fail.
  const auto mock = quelt_llm_mock::MockChatClient()
                        .con_regla(quelt_llm_mock::Donde::Usuario, "nunca aparece", "{\"bars\": 1}")
                        .con_regla(quelt_llm_mock::Donde::Sistema, "Eres un asistente de composición musical",
                                   "Claro.\n```json\n{\"style\": \"rock\", \"tempo_bpm\": 140}\n```");
  Piezas p;
  const Brief b = brief_from_prompt_llm_streaming(mock, kDescripcion, kSemilla, p.callback());
  Brief esperado = rule_based();
  esperado.style = melvo_genesis::brief::Style::Rock;
  esperado.tempo_bpm = 140.0f;
  EXPECT_EQ(b, esperado);
  // The default stream passes the whole text once, after the request.
  EXPECT_EQ(p.recibidas, std::vector<std::string>{"Claro.\n```json\n{\"style\": \"rock\", \"tempo_bpm\": 140}\n```"});

  // A rule on the system text answers only the sound-design request.
  const auto mock_patch = quelt_llm_mock::MockChatClient().con_regla(quelt_llm_mock::Donde::Sistema,
                                                                     "diseñador de sonido", "{\"cutoff_hz\": 500}");
  Piezas q;
  const auto patch = patch_from_prompt_llm_streaming(mock_patch, "pad", 3, q.callback());
  auto esperado_patch = melvo_genesis::instrument::patch_from_prompt("pad", 3);
  // The expected patch is the rule-based one with a single field changed, so it also shows that
  // sanitising leaves the other fields as they were.
  esperado_patch.cutoff_hz = 500.0f;
  EXPECT_EQ(patch, esperado_patch);
}

// The entries that build their own client report no configuration error to the caller. Failing to
// build one counts like a failed request, and the callback stays silent.
TEST(GenesisBlockingEntries, AConfigurationThatCannotBeBuiltGivesTheRuleBasedResultWithoutPieces) {
  quelt_llm::LlmConfig ollama;
  ollama.backend = quelt_llm::BackendKind::Ollama;  // no model: refused before any request
  Piezas p;
  EXPECT_EQ(brief_from_prompt_blocking_streaming_cfg(ollama, "rock triste", 11, p.callback()),
            Brief::from_prompt("rock triste", 11));
  EXPECT_EQ(patch_from_prompt_blocking_streaming_cfg(ollama, "lead brillante", 11, p.callback()),
            melvo_genesis::instrument::patch_from_prompt("lead brillante", 11));
  EXPECT_TRUE(p.recibidas.empty());
}

TEST(GenesisBlockingEntries, AConfiguredMockEchoesTheDescriptionToTheCallbackAndItsObjectIsRead) {
  quelt_llm::LlmConfig mock;
  mock.backend = quelt_llm::BackendKind::Mock;
  // The configured mock answers with the prefix "mock:: " and the description, so a description
  // that is itself a JSON object becomes a readable answer. The cut at the first brace removes the
  // prefix.
  const std::string descripcion = "{\"tempo_bpm\": 150, \"bars\": 200}";
  Piezas p;
  const Brief b = brief_from_prompt_blocking_streaming_cfg(mock, descripcion, 77, p.callback());
  // The baseline has to be built from the same JSON text, because the rule-based reading also gets
  // that text as its description. The object is then laid over it, with 200 bars bounded to 64.
  Brief esperado = Brief::from_prompt(descripcion, 77);
  esperado.tempo_bpm = 150.0f;
  esperado.bars = 64;
  EXPECT_EQ(b, esperado);
  EXPECT_EQ(p.recibidas, std::vector<std::string>{"mock:: " + descripcion});

  Piezas q;
  const auto patch = patch_from_prompt_blocking_streaming_cfg(mock, "{\"gain\": 2, \"name\": \" Voz \"}", 5, q.callback());
  auto esperado_patch = melvo_genesis::instrument::patch_from_prompt("{\"gain\": 2, \"name\": \" Voz \"}", 5);
  // Shows both kinds of cleaning on the patch path: the gain of 2 is lowered to its upper limit,
  // and the name loses its outer spaces.
  esperado_patch.gain = 1.5f;
  esperado_patch.name = "Voz";
  EXPECT_EQ(patch, esperado_patch);
  EXPECT_EQ(q.recibidas.size(), 1u);
}

class GenesisDesdeElEntorno : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this member is constructed before the
  // test body and destroyed after it. The entries must be called while it is alive, since they
  // take their client from the environment.
  quelt_llm_testing::MockEnvironment env_{"asistentes-genesis"};
};

// The descriptions are again JSON objects that the mock echoes back, so a changed field proves
// that a client was found and its answer read, not just that the fallback ran.
TEST_F(GenesisDesdeElEntorno, PlainEntriesTakeTheClientFromTheEnvironment) {
  const std::string descripcion = "{\"bars\": 3, \"mood\": \"calmo\"}";
  Brief esperado = Brief::from_prompt(descripcion, 8);
  esperado.bars = 3;
  esperado.mood = Mood::Calm;
  EXPECT_EQ(brief_from_prompt_blocking(descripcion, 8), esperado);

  const std::string sonido = "{\"wave\": \"sierra\", \"release\": 9}";
  auto esperado_patch = melvo_genesis::instrument::patch_from_prompt(sonido, 8);
  esperado_patch.wave = melvo_core::instrument::Wave::Saw;
  // The requested release of 9 ends at the upper limit of 4, so the plain entry sanitises like the
  // streaming one.
  esperado_patch.release = 4.0f;
  EXPECT_EQ(patch_from_prompt_blocking(sonido, 8), esperado_patch);

  // Without a configuration the same environment serves the streaming entry.
  Piezas p;
  EXPECT_EQ(brief_from_prompt_blocking_streaming_cfg(std::nullopt, descripcion, 8, p.callback()), esperado);
  EXPECT_EQ(p.recibidas, std::vector<std::string>{"mock:: " + descripcion});
}

}  // namespace

namespace {

// The descriptions hold objects which a mock would echo and the reader would accept. Getting the
// plain rule-based results and no pieces shows that the mock does not step in for a named provider
// whose key is missing.
TEST_F(GenesisDesdeElEntorno, AProviderWithoutItsKeyGivesTheRuleBasedResultWithoutPieces) {
  quelt_llm::LlmConfig anthropic;
  anthropic.backend = quelt_llm::BackendKind::Anthropic;  // no key given, none in the environment
  Piezas p;
  EXPECT_EQ(brief_from_prompt_blocking_streaming_cfg(anthropic, "{\"bars\": 3}", 6, p.callback()),
            Brief::from_prompt("{\"bars\": 3}", 6));
  EXPECT_EQ(patch_from_prompt_blocking_streaming_cfg(anthropic, "{\"gain\": 0}", 6, p.callback()),
            melvo_genesis::instrument::patch_from_prompt("{\"gain\": 0}", 6));
  EXPECT_TRUE(p.recibidas.empty());
}

}  // namespace

namespace {

// How far each request got, as the entries tell it: only an answer whose object was read counts
// as the model's; the mock, which stands in when no provider is named, is no model.
TEST(GenesisReach, EachEntryTellsHowFarItsRequestGot) {
  using Cliente = std::shared_ptr<const quelt_llm_core::ChatClient>;
  // Puts scripted clients and mocks behind one pointer type so that a single table can hold both.
  // Shared ownership keeps each client alive for as long as its row.
  const auto guion = [](ClienteGuionado c) -> Cliente { return std::make_shared<ClienteGuionado>(std::move(c)); };
  // Built by hand because it needs a piece and the throw flag. Its piece is a readable object, yet
  // the expected reach is SinModelo, since the request did not finish.
  auto lanza = std::make_shared<ClienteGuionado>();
  lanza->piezas = {"{\"bars\": 3}"};
  lanza->lanza = true;
  struct Case {
    const char* name;
    Cliente client;
    bool patch;
    Alcance expected;
  };
  // The value tells whether an object was read, not whether it changed anything: "{}" counts as
  // Modelo. Prose from a scripted client is RespuestaInutil, but the same lack of an object from
  // the mock's echo is SinModelo. A mock whose rule supplies an object does reach Modelo.
  const Case cases[] = {
      {"brief read", guion(ClienteGuionado::responde("{\"bars\": 7}")), false, Alcance::Modelo},
      {"empty object", guion(ClienteGuionado::responde("{}")), false, Alcance::Modelo},
      {"prose only", guion(ClienteGuionado::responde("no sé")), false, Alcance::RespuestaInutil},
      {"bad value", guion(ClienteGuionado::responde("{\"bars\": \"siete\"}")), false, Alcance::RespuestaInutil},
      {"request failed", guion(ClienteGuionado::falla({"{"}, quelt_llm_core::ChatError::network("x"))), false,
       Alcance::SinModelo},
      {"client threw", lanza, false, Alcance::SinModelo},
      {"patch read", guion(ClienteGuionado::responde("{\"cutoff_hz\": 500}")), true, Alcance::Modelo},
      {"patch prose", guion(ClienteGuionado::responde("un bajo")), true, Alcance::RespuestaInutil},
      {"patch failed", guion(ClienteGuionado::falla({}, quelt_llm_core::ChatError::rate_limited())), true,
       Alcance::SinModelo},
      {"mock echo", std::make_shared<quelt_llm_mock::MockChatClient>(), false, Alcance::SinModelo},
      {"mock rule with an object",
       std::make_shared<quelt_llm_mock::MockChatClient>(
           quelt_llm_mock::MockChatClient().con_regla(quelt_llm_mock::Donde::Usuario, "", "{\"bars\": 2}")),
       false, Alcance::Modelo},
  };
  for (const Case& c : cases) {
    Piezas p;
    // No row expects SinPregunta, so an entry that forgets to write its outcome fails instead of
    // passing by chance.
    Alcance a = Alcance::SinPregunta;
    if (c.patch) {
      (void)patch_from_prompt_llm_streaming(*c.client, "bajo", 9, p.callback(), &a);
    } else {
      (void)brief_from_prompt_llm_streaming(*c.client, kDescripcion, kSemilla, p.callback(), &a);
    }
    EXPECT_EQ(a, c.expected) << c.name;
  }
  // No client to be had: nothing reached.
  quelt_llm::LlmConfig ollama;
  ollama.backend = quelt_llm::BackendKind::Ollama;  // no model: no client
  // Starts from the opposite outcome, so that SinModelo can only come from the entry writing it.
  Alcance a = Alcance::Modelo;
  (void)brief_from_prompt_blocking_streaming_cfg(ollama, "rock", 1, {}, &a);
  EXPECT_EQ(a, Alcance::SinModelo);
  // Reset before the second call; otherwise the value left by the brief entry would satisfy the
  // check for the patch entry.
  a = Alcance::Modelo;
  (void)patch_from_prompt_blocking_streaming_cfg(ollama, "pad", 1, {}, &a);
  EXPECT_EQ(a, Alcance::SinModelo);
  // Without an `alcance` nothing is written anywhere: the plain entries still answer.
  EXPECT_EQ(brief_from_prompt_llm_streaming(ClienteGuionado::responde("no sé"), kDescripcion, kSemilla, {}), rule_based());
}

}  // namespace
