// The application's texts as the catalogues hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <dolna_localize/localize.hpp>

#include "catalogues.hpp"
#include "fluent.hpp"
#include "internal.hpp"

namespace dolna_localize {
namespace {

// Checks the built-in Fluent catalogues for es-PE, en-US and qu-PE against tables of expected ids
// and texts. Some tests read the raw catalogue text through catalogue_text and fluent::parse to
// check structure, order and headers; others look ids up through t and t_args after set_locale, as
// a caller would. Four tables together name 213 ids without repeats: 117 plain texts, 20 with
// arguments, 27 whose ids and marks are checked but whose wording is not, and 49 generic ones. The
// active locale is shared state, so the fixture resets it around each test. Adding or removing an
// id means changing its table, the catalogues and the counts written in the tests.
struct Row {
  // Also streamed as the label of a failed comparison, which is what tells one row from another
  // inside the loops.
  const char* id;
  // Compared byte for byte with the UTF-8 result of t, so spaces, quotation marks, accents and
  // ellipsis characters all count.
  const char* text;
};

// Every id the application asks for, with the Spanish text it shows.
const Row kSpanishRows[] = {
    {"melvo-add-first-track", "Agrega la primera con «+ pista nueva» abajo."},
    {"melvo-add-ia-tracks", "Agrega pistas «Melodía (IA)» y «Acordes (IA)» tras el fragmento."},
    {"melvo-after", "+ después"},
    {"melvo-anchor-point", "Anclar punto (al playhead/selección)"},
    {"melvo-another-variant", "Otra variante"},
    {"melvo-bar", "compás"},
    {"melvo-before-restore", "antes de restaurar"},
    {"melvo-chords-rhythms", "Acordes y ritmos"},
    {"melvo-clear-automation", "Borrar automación"},
    {"melvo-deciphering-ia", "descifrando con IA…"},
    {"melvo-deduce-chords", "Deduce acordes + loop de ritmo de la pieza y agrega"},
    {"melvo-deduce-chords-2", "pistas «Acordes» (pads) y «Batería» con el loop."},
    {"melvo-delete-selection", "Borrar selección"},
    {"melvo-delete-track", "Borrar pista activa"},
    {"melvo-describe-sound", "✨ describir sonido…"},
    {"melvo-drag-dots", "(arrastra los dots en el grid para editar)"},
    {"melvo-drums", "batería"},
    {"melvo-duplicate", "Duplicar"},
    {"melvo-empty-slot", "+ vacío"},
    {"melvo-factory", "de fábrica"},
    {"melvo-follow-thread", "Seguir el hilo"},
    {"melvo-from-song", "el de la canción"},
    {"melvo-generating-ia", "generando con IA…"},
    {"melvo-generating-instrument", "generando instrumento con IA…"},
    {"melvo-genesis", "génesis"},
    {"melvo-genesis-ph", "describe la pieza: «balada triste en la menor», «techno oscuro para bailar»…"},
    {"melvo-genesis-title", "Génesis — componer con IA"},
    {"melvo-ia-instrument", "Instrumento IA — describe el sonido"},
    {"melvo-ia-instrument-ph", "describe el timbre: «pad cálido y oscuro», «bajo sub grave», «lead brillante»…"},
    {"melvo-inversion", "inversión"},
    {"melvo-json-byte-order-mark", "el archivo empieza con una marca de orden de bytes (BOM)"},
    {"melvo-json-control-character", "carácter de control dentro de un texto"},
    {"melvo-json-eof-list", "el archivo se corta dentro de una lista"},
    {"melvo-json-eof-object", "el archivo se corta dentro de un objeto"},
    {"melvo-json-eof-string", "el archivo se corta dentro de un texto"},
    {"melvo-json-eof-value", "el archivo se corta antes de un valor"},
    {"melvo-json-expected-boolean", "true o false"},
    {"melvo-json-expected-colon", "se esperaban dos puntos tras la clave"},
    {"melvo-json-expected-comma-list", "se esperaba una coma o el cierre de la lista"},
    {"melvo-json-expected-comma-object", "se esperaba una coma o el cierre del objeto"},
    {"melvo-json-expected-integer", "un número entero"},
    {"melvo-json-expected-list", "una lista"},
    {"melvo-json-expected-name", "un nombre"},
    {"melvo-json-expected-number", "un número"},
    {"melvo-json-expected-object", "un objeto"},
    {"melvo-json-expected-text", "un texto"},
    {"melvo-json-expected-value", "se esperaba un valor"},
    {"melvo-json-invalid-escape", "secuencia de escape inválida en un texto"},
    {"melvo-json-invalid-number", "número mal escrito"},
    {"melvo-json-invalid-utf8", "texto con bytes que no son UTF-8"},
    {"melvo-json-key-not-string", "una clave debe ir entre comillas"},
    {"melvo-json-one-key-object", "se esperaba un objeto de una sola clave"},
    {"melvo-json-too-deep", "demasiados niveles anidados"},
    {"melvo-json-trailing-characters", "sobra texto después del final"},
    {"melvo-json-trailing-comma", "sobra una coma antes del cierre"},
    {"melvo-listening-ia", "escuchando con IA…"},
    {"melvo-llm-unreached-genesis", "no se alcanzó ningún modelo de lenguaje: se usó el generador por reglas"},
    {"melvo-llm-unreached-instrument", "no se alcanzó ningún modelo de lenguaje: el instrumento salió de las reglas"},
    {"melvo-llm-unreached-listening", "no se alcanzó ningún modelo de lenguaje: se usó el análisis sin modelo"},
    {"melvo-llm-unusable-genesis",
     "el modelo de lenguaje no dio una respuesta utilizable: se usó el generador por reglas"},
    {"melvo-llm-unusable-instrument",
     "el modelo de lenguaje no dio una respuesta utilizable: el instrumento salió de las reglas"},
    {"melvo-llm-unusable-listening",
     "el modelo de lenguaje no dio una respuesta utilizable: se usó el análisis sin modelo"},
    {"melvo-loop", "Loop"},
    {"melvo-make-mine", "hacerlo mío"},
    {"melvo-melody", "melodía"},
    {"melvo-melody-ia", "Melodía (IA)"},
    {"melvo-metronome", "Metrónomo"},
    {"melvo-mine", "mío"},
    {"melvo-mood", "Ánimo"},
    {"melvo-mute-track", "Silenciar pista activa"},
    {"melvo-new-track", "+ pista nueva"},
    {"melvo-new-track-item", "Pista nueva"},
    {"melvo-no-active-track", "sin pista activa"},
    {"melvo-no-changes", "sin cambios desde la última versión"},
    {"melvo-no-chords", "sin acordes"},
    {"melvo-no-chords-yet", "no hay acordes que tocar todavía"},
    {"melvo-no-data-chunk", "sin chunk data"},
    {"melvo-no-matching-versions", "sin versiones que coincidan"},
    {"melvo-no-selection-whole-track", "sin selección — ops a toda la pista (arrastra sobre la onda)"},
    {"melvo-no-sf2", "sin SF2 cargado — síntesis por osciladores"},
    {"melvo-no-sf2-program", "sin SF2 — programa no aplica"},
    {"melvo-no-tracks", "Proyecto sin pistas"},
    {"melvo-no-versions", "sin versiones — «guardar versión» sella la primera"},
    {"melvo-no-voice-captured", "voz: no se capturó audio"},
    {"melvo-not-wav", "no es un WAV"},
    {"melvo-nothing-to-continue", "Nada que continuar en la pista activa"},
    {"melvo-open-new-project", "Abrir proyecto nuevo"},
    {"melvo-open-wav", "abrir wav"},
    {"melvo-paste-playhead", "Pegar al playhead"},
    {"melvo-play-countin", "Tocar con count-in"},
    {"melvo-playback", "Reproducción"},
    {"melvo-preparing-song", "preparando la canción…"},
    {"melvo-recording", "● grabando — toca con el teclado (z s x d c v…)"},
    {"melvo-redo-empty", "redo vacío"},
    {"melvo-root", "Raíz"},
    {"melvo-save-version", "＋ guardar versión"},
    {"melvo-section", "sección"},
    {"melvo-section-added", "sección añadida"},
    {"melvo-section-moved", "límite de sección movido"},
    {"melvo-selection", "selección"},
    {"melvo-sf2-hint", "(MELVO_SF2=<soundfont> para timbres GM)"},
    {"melvo-snap-edit", "Snap de edición"},
    {"melvo-snap-key", "Snap a la tonalidad"},
    {"melvo-solo-track", "Solo de la pista activa"},
    {"melvo-tape-empty", "la cinta está vacía — tocá un acorde de arriba"},
    {"melvo-to-original", "al original"},
    {"melvo-to-piano-roll", "al piano roll"},
    {"melvo-track-hint", "ver · mute · nombre = abrir"},
    {"melvo-track-no-melody", "la pista activa no tiene melodía ni tarareo"},
    {"melvo-track-no-voice", "la pista activa no tiene voz"},
    {"melvo-undo-empty", "undo vacío"},
    {"melvo-version-restored", "versión restaurada"},
    {"melvo-voice-tuned-hard", "voz afinada · duro (snap instantáneo)"},
    {"melvo-warm-pad", "Pad cálido"},
    {"melvo-wav-empty-path", "importar WAV: ruta vacía"},
    {"melvo-wav-unsupported", "formato WAV no soportado (esperaba f32 o PCM16)"},
    {"melvo-with-sevenths", "con séptimas"},
};

// Texts with arguments: the id, its arguments, and the text in each locale.
struct ArgsRow {
  // Must be absent from the other id tables: the test that unites them expects 213 distinct ids,
  // and a repeat would lower that number.
  const char* id;
  // The names must match the variables in the catalogue text. Values are strings even for numbers
  // and appear exactly as written here, so "7.9" is shown as 7.9 in each locale.
  Args args;
  // The finished Spanish text, with the arguments already filled in. It is also the reference for
  // the marks that the two translations must keep.
  const char* es;
  const char* en;
  // A translation may move an argument: for the value 300, Spanish says "el número 300 es
  // demasiado grande" while this column starts with 300. Named arguments make that possible
  // without changing the caller.
  const char* qu;
};

// Argument values are inserted untranslated, which is why a Spanish reason such as "número mal
// escrito" also stands in the English and Quechua columns. Keep the marks listed in marks() out of
// the values: the mark test compares the Spanish column with the text looked up without arguments,
// where a mark from a value would be absent.
const ArgsRow kArgsRows[] = {
    {"melvo-json-at",
     {{"reason", "número mal escrito"}, {"line", "3"}, {"column", "14"}},
     "número mal escrito (línea 3, columna 14)",
     "número mal escrito (line 3, column 14)",
     "número mal escrito (siq'i 3, wachu 14)"},
    {"melvo-json-duplicate-field",
     {{"key", "tempo_bpm"}},
     "la clave «tempo_bpm» aparece dos veces",
     "the key «tempo_bpm» appears twice",
     "«tempo_bpm» llaveqa iskay kutita rikhurin"},
    {"melvo-json-fields-expected",
     {{"name", "Wobble"}},
     "«Wobble» necesita sus campos",
     "«Wobble» needs its fields",
     "«Wobble»qa camponkunata munan"},
    {"melvo-json-float-out-of-range",
     {{"value", "300"}},
     "el número 300 es demasiado grande",
     "the number 300 is too large",
     "300 yupayqa ancha hatunmi"},
    {"melvo-json-in-field",
     {{"reason", "número mal escrito"}, {"field", "tracks[0].volume"}},
     "número mal escrito en «tracks[0].volume»",
     "número mal escrito in «tracks[0].volume»",
     "número mal escrito «tracks[0].volume»pi"},
    {"melvo-json-integer-out-of-range",
     {{"value", "300"}, {"min", "0"}, {"max", "255"}},
     "el número 300 no está entre 0 y 255",
     "the number 300 is not between 0 and 255",
     "300 yupayqa manam 0 255 chawpipichu"},
    {"melvo-json-missing-field",
     {{"key", "tempo_bpm"}},
     "falta la clave «tempo_bpm»",
     "the key «tempo_bpm» is missing",
     "«tempo_bpm» llave pisin"},
    {"melvo-json-too-few-values",
     {{"count", "2"}, {"expected", "4"}},
     "una lista de 2 valores; se esperaban 4",
     "a list of 2 values; 4 were expected",
     "2 chaniyuq sinri; 4 suyakurqa"},
    {"melvo-json-too-many-values",
     {{"count", "2"}},
     "una lista de 2 valores tiene valores de más",
     "a list of 2 values has too many values",
     "2 chaniyuq sinripi chaniykuna puchun"},
    {"melvo-json-unknown-name",
     {{"name", "Wobble"}, {"names", "`Sine`, `Square`"}},
     "nombre desconocido «Wobble»; se esperaba uno de: `Sine`, `Square`",
     "unknown name «Wobble»; one of these was expected: `Sine`, `Square`",
     "mana riqsisqa suti «Wobble»; kaykunamanta hukta suyarqa: `Sine`, `Square`"},
    {"melvo-json-wrong-type",
     {{"expected", "4"}},
     "valor de otro tipo: se esperaba 4",
     "a value of another kind: 4 was expected",
     "huk rikch'ay chaniy: 4 suyakurqa"},
    {"melvo-loop-after-song",
     {{"start", "8"}, {"end", "24"}, {"song", "7.9"}},
     "loop [8, 24) rechazado: empieza donde la canción ya terminó (beat 7.9)",
     "loop [8, 24) refused: it starts where the song has already ended (beat 7.9)",
     "loop [8, 24) mana chaskisqa: takiy tukukusqanpi qallarin (beat 7.9)"},
    {"melvo-loop-too-long",
     {{"start", "0"}, {"end", "40"}, {"minutes", "30"}},
     "loop [0, 40) rechazado: termina después de los 30 min que se pueden tocar",
     "loop [0, 40) refused: it ends past the 30 min that can be played",
     "loop [0, 40) mana chaskisqa: 30 min waqachiy atikusqanmanta qhipaman tukukun"},
    {"melvo-score-not-opened",
     {{"path", "tema.json"}, {"reason", "JSON inválido"}},
     "no se pudo abrir tema.json: JSON inválido — se muestra la demo",
     "could not open tema.json: JSON inválido — showing the demo",
     "manam kichayta atikunchu tema.json: JSON inválido — demota rikuchichkan"},
    {"melvo-autosave-failed",
     {{"error", "Operation not permitted (os error 1)"}},
     "No se pudo auto-guardar: Operation not permitted (os error 1)",
     "Could not auto-save: Operation not permitted (os error 1)",
     "Manam kikillan waqaychayta atikunchu: Operation not permitted (os error 1)"},
    {"melvo-autosave-failed-status",
     {{"path", "/m/song.json"}, {"error", "EPERM"}},
     "auto-guardado falló en /m/song.json: EPERM — los cambios siguen solo en esta ventana",
     "auto-save failed at /m/song.json: EPERM — the changes are only in this window",
     "kikillan waqaychayqa pantarqan /m/song.json: EPERM — tikrasqakunaqa kay ventanallapim kachkan"},
    {"melvo-saved-again",
     {{"path", "/m/song.json"}},
     "guardado otra vez → /m/song.json",
     "saved again → /m/song.json",
     "wakmanta waqaychasqa → /m/song.json"},
    {"melvo-saved-beside",
     {{"file", "song.json"}, {"new", "song (2).json"}},
     "Otro programa cambió song.json · guardado como song (2).json",
     "Another program changed song.json · saved as song (2).json",
     "Huk programam song.json tikrarqan · song (2).json hina waqaychasqa"},
    {"melvo-saved-beside-status",
     {{"path", "/m/song.json"}, {"new", "/m/song (2).json"}},
     "/m/song.json cambió en disco: no se sobrescribe · guardado aparte → /m/song (2).json",
     "/m/song.json changed on disk: not overwritten · saved beside it → /m/song (2).json",
     "/m/song.json diskopi tikrakurqan: manam hawanpi qillqakunchu · sapaqpi waqaychasqa → /m/song (2).json"},
    {"melvo-preparing-song-progress",
     {{"percent", "42"}},
     "preparando la canción… 42 %",
     "preparing the song… 42 %",
     "takita wakichichkan… 42 %"},
};

// Holds no Spanish column because the ids used here already have their Spanish text in
// kSpanishRows.
struct OtherRow {
  const char* id;
  const char* en;
  const char* qu;
};

// A sample of the translations checked word for word. Plain texts outside this table are still
// held to the Spanish ones by their ids, their order and their marks, but a change of wording
// there passes.
const OtherRow kOtherRows[] = {
    {"melvo-new-track", "+ new track", "+ musuq ñan"},
    {"melvo-save-version", "＋ save a version", "＋ huk ñiqita waqaychay"},
    {"melvo-no-versions", "no versions — «save a version» seals the first one", "mana ñiqikuna — «huk ñiqita waqaychay» ñawpaq kaqta sellan"},
    {"melvo-recording", "● recording — play with the keyboard (z s x d c v…)", "● hap'ichkan — ñit'anawan waqachiy (z s x d c v…)"},
    {"melvo-wav-unsupported", "unsupported WAV format (expected f32 or PCM16)", "mana chaskisqa WAV rikch'ay (f32 utaq PCM16 suyarqa)"},
    {"melvo-listening-ia", "listening with AI…", "IAwan uyarichkan…"},
    {"melvo-preparing-song", "preparing the song…", "takita wakichichkan…"},
    {"melvo-sf2-hint", "(MELVO_SF2=<soundfont> for GM timbres)", "(MELVO_SF2=<soundfont> GM waqaykunapaq)"},
    {"melvo-track-hint", "see · mute · name = open", "qhaway · ch'inyachiy · suti = kichay"},
    {"melvo-mute-track", "Mute active track", "Llamk'aq ñanta ch'inyachiy"},
    {"melvo-solo-track", "Solo active track", "Llamk'aq ñanllata uyarichiy"},
    {"melvo-llm-unreached-genesis", "no language model was reached: the rule-based generator was used",
     "mana ima simi yachaq modelotapas taripakunchu: kamachikuna qillqaqwan ruwakurqa"},
    {"melvo-llm-unusable-listening", "the language model gave no usable answer: the analysis without a model was used",
     "simi yachaq modeloqa mana llamk'achiy atina kutichiyta qurqanchu: mana modeloyuq t'aqwiywan ruwakurqa"},
};

// The order matters here: it must equal the order of the first 49 messages in the catalogues. The
// last two entries take arguments, and their filled texts are checked separately.
const std::string_view kGenericIds[] = {
    "save", "load", "open", "close", "cancel", "confirm", "yes", "no", "delete", "edit",
    "new", "play", "pause", "resume", "stop", "file", "view", "help", "settings", "exit",
    "search", "language", "undo", "redo", "cut", "copy", "paste", "select-all", "open-dots",
    "save-as", "close-tab", "find-in-file", "find-in-project", "symbols", "goto-definition",
    "terminal", "command-palette", "minimap", "cycle-theme", "editing", "about", "refresh",
    "reconnect", "info", "warning", "error", "success", "welcome-user", "items-count"};

// These ids must exist in the catalogues, but no wording is fixed for them. The Spanish text for
// the mark comparison is read from the catalogue itself. Their order in this list has no effect,
// since they go into a set or are looked up one by one.
const std::string_view kUnrequestedIds[] = {
    "melvo-karaoke-autotune", "melvo-karaoke-cannot-open", "melvo-karaoke-cannot-write",
    "melvo-karaoke-centered", "melvo-karaoke-flat-by", "melvo-karaoke-keys",
    "melvo-karaoke-latency-unmeasured", "melvo-karaoke-listening", "melvo-karaoke-mono",
    "melvo-karaoke-no-audio-device", "melvo-karaoke-no-audio-device-long", "melvo-karaoke-no-mic",
    "melvo-karaoke-no-take", "melvo-karaoke-nothing-sung", "melvo-karaoke-pitch-again",
    "melvo-karaoke-pitch-great", "melvo-karaoke-pitch-ok", "melvo-karaoke-pitch-perfect",
    "melvo-karaoke-pitch-silent", "melvo-karaoke-pitch-weak", "melvo-karaoke-ready",
    "melvo-karaoke-sharp-by", "melvo-karaoke-track-guide", "melvo-karaoke-track-instrumental",
    "melvo-karaoke-with-voice", "melvo-karaoke-without-voice", "melvo-organ"};

// Gives each test the same starting locale, whichever tests ran before it in the process.
class CatalogueTest : public ::testing::Test {
 protected:
  // Tests that never call set_locale, such as the one over the Spanish rows, depend on this to
  // start from the es-PE default.
  void SetUp() override { detail::reset_state(); }
  // Several tests end with en-US or qu-PE active. Resetting here as well keeps that choice from
  // reaching tests that do not use this fixture.
  void TearDown() override { detail::reset_state(); }
};

// Finds a catalogue by exact locale name, bypassing the active locale. The result is a view, so
// the catalogue text has to outlive the call. An unknown name records a failure and gives an empty
// view, which parses to no messages and so makes the caller's comparisons fail too.
std::string_view catalogue_text(std::string_view locale) {
  for (const auto& c : builtin_catalogues()) {
    if (c.locale == locale) return c.text;
  }
  // ADD_FAILURE records the problem without returning. The fatal ASSERT macros cannot be used in a
  // function that returns a value.
  ADD_FAILURE() << "no built-in catalogue " << locale;
  return {};
}

// Works on the parsed messages rather than on a Bundle, because a Bundle keeps one message per id,
// while this list must show the order of the file and any repeated id. Parse errors are not looked
// at here; the test that parses each catalogue does that.
std::vector<std::string> ids_in_order(std::string_view locale) {
  const auto resource = fluent::parse(catalogue_text(locale));
  std::vector<std::string> ids;
  for (const auto& m : resource.messages) ids.push_back(m.id);
  return ids;
}

TEST_F(CatalogueTest, EveryRequestedIdShowsItsSpanishText) {
  // Guards against rows being lost or added unnoticed. A new row needs this number raised,
  // together with the total of 213 used in the tests below.
  ASSERT_EQ(std::size(kSpanishRows), 117u);
  for (const auto& row : kSpanishRows) {
    EXPECT_EQ(t(row.id), row.text) << row.id;
    // The comparison above would pass if a row's expected text were the id itself and the lookup
    // returned the id. This line rejects that case.
    EXPECT_NE(t(row.id), row.id);
  }
  // No locale was chosen in this test, so this shows that the texts above came from the default.
  EXPECT_EQ(current_locale(), "es-PE");
}

// These four ids also stand in kSpanishRows, so changing one of their texts means editing both
// places.
TEST_F(CatalogueTest, TheIdsTheClipReaderAndDemoScoreUse) {
  EXPECT_EQ(t("melvo-melody"), "melodía");
  EXPECT_EQ(t("melvo-not-wav"), "no es un WAV");
  EXPECT_EQ(t("melvo-no-data-chunk"), "sin chunk data");
  EXPECT_EQ(t("melvo-wav-unsupported"), "formato WAV no soportado (esperaba f32 o PCM16)");
}

// Each prefix is compared as three bytes, because these signs take three bytes in UTF-8. That
// separates the fullwidth plus (EF BC 8B) from the ASCII plus, a single byte 2B that looks much
// the same in an editor.
TEST_F(CatalogueTest, LeadingSignsAreTheIntendedCodePoints) {
  EXPECT_EQ(t("melvo-save-version").substr(0, 3), "\xEF\xBC\x8B");      // U+FF0B
  EXPECT_EQ(t("melvo-recording").substr(0, 3), "\xE2\x97\x8F");         // U+25CF
  EXPECT_EQ(t("melvo-describe-sound").substr(0, 3), "\xE2\x9C\xA8");    // U+2728
  EXPECT_EQ(t("melvo-deduce-chords").back(), 'a');  // first line of a sentence: no final mark
  // The variable name has to survive in the text unchanged, since a user copies it literally.
  EXPECT_NE(t("melvo-sf2-hint").find("MELVO_SF2"), std::string::npos);
}

TEST_F(CatalogueTest, GivenEnglishAndQuechuaRows) {
  // A fatal check: with the switch refused, the loop would compare another locale's texts and
  // report a failure for each row.
  ASSERT_TRUE(set_locale("en-US"));
  for (const auto& row : kOtherRows) EXPECT_EQ(t(row.id), row.en) << row.id;
  ASSERT_TRUE(set_locale("qu-PE"));
  for (const auto& row : kOtherRows) EXPECT_EQ(t(row.id), row.qu) << row.id;
}

// Parses each catalogue directly, so a damaged entry in a locale that no other test looks up is
// still reported. The error list is read before the resource is moved into the bundle.
TEST_F(CatalogueTest, EveryCatalogueParsesCleanlyWithoutDuplicates) {
  for (const auto& c : builtin_catalogues()) {
    auto resource = fluent::parse(c.text);
    EXPECT_TRUE(resource.errors.empty()) << c.locale << ": " << (resource.errors.empty() ? "" : resource.errors[0]);
    fluent::Bundle bundle{std::string(c.locale)};
    // add_resource returns one error for each id that is already defined, so an empty result means
    // there are no duplicates, neither among messages nor among terms.
    EXPECT_TRUE(bundle.add_resource(std::move(resource)).empty()) << c.locale;
    EXPECT_EQ(bundle.size(), 213u) << c.locale;
  }
}

// The first two comparisons are on vectors, so a missing, extra or moved id in one translation
// fails. After that, checking the Spanish list against the tables is enough for all three locales.
TEST_F(CatalogueTest, AllCataloguesHoldTheSameIdsInTheSameOrder) {
  const auto es = ids_in_order("es-PE");
  EXPECT_EQ(ids_in_order("qu-PE"), es);
  EXPECT_EQ(ids_in_order("en-US"), es);

  std::set<std::string> expected;
  for (const auto& row : kSpanishRows) expected.insert(row.id);
  for (const auto& row : kArgsRows) expected.insert(row.id);
  for (auto id : kUnrequestedIds) expected.insert(std::string(id));
  for (auto id : kGenericIds) expected.insert(std::string(id));
  // The tables hold 117, 20, 27 and 49 ids, which add up to 213. Since a set drops repeats,
  // reaching that size also proves that no id stands in two tables or twice in one.
  EXPECT_EQ(expected.size(), 213u);
  EXPECT_EQ(std::set<std::string>(es.begin(), es.end()), expected);
}

TEST_F(CatalogueTest, GenericIdsComeFirstAndApplicationIdsStandTogetherSorted) {
  const auto ids = ids_in_order("es-PE");
  // Must be fatal: the iterator arithmetic below steps 49 places into the vector and would run
  // past the end of a shorter one.
  ASSERT_EQ(ids.size(), 213u);
  const std::vector<std::string> generic(ids.begin(), ids.begin() + 49);
  EXPECT_EQ(generic, std::vector<std::string>(std::begin(kGenericIds), std::end(kGenericIds)));
  const std::vector<std::string> app(ids.begin() + 49, ids.end());
  // rfind with start position 0 can match only at the beginning, so this is a prefix test: it
  // gives 0 on a match and npos otherwise.
  for (const auto& id : app) EXPECT_EQ(id.rfind("melvo-", 0), 0u) << id;
  // The remaining 164 ids are sorted by byte value, not by dictionary rules. A hyphen (2D) comes
  // before letters, so "melvo-no-voice-captured" stands before "melvo-not-wav", and an id stands
  // before a longer one that begins with it.
  EXPECT_TRUE(std::is_sorted(app.begin(), app.end()));
}

TEST_F(CatalogueTest, IdsAreKebabCaseAscii) {
  for (const auto& id : ids_in_order("es-PE")) {
    // Compares character ranges instead of calling isalnum, so the result does not depend on the C
    // locale, and capitals, underscores and bytes above 7F are refused.
    EXPECT_TRUE(std::all_of(id.begin(), id.end(),
                            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }))
        << id;
  }
}

// Reads the raw text, because the parser leaves comments out of its messages. starts_with also
// means that nothing, not even a byte order mark or a blank line, may come before the header.
TEST_F(CatalogueTest, Headers) {
  EXPECT_TRUE(catalogue_text("es-PE").starts_with(
      "# dolna-localize — catálogo es-PE\n"
      "# Convención: IDs en kebab-case, ASCII, en inglés (estables); traducción\n"
      "# en este archivo. Comentarios (#) describen contexto cuando el ID no\n"
      "# basta.\n"));
  EXPECT_TRUE(catalogue_text("en-US").starts_with("# dolna-localize — en-US catalog\n"));
  const auto qu = catalogue_text("qu-PE");
  EXPECT_TRUE(qu.starts_with("# dolna-localize — qu-PE (Runasimi, variante sureña).\n"));
  // The note must stand near the top, within the first 400 bytes. The window is counted in bytes,
  // so accented letters use up two.
  EXPECT_NE(qu.substr(0, 400).find("revisión"), std::string_view::npos);
  for (const auto& c : builtin_catalogues()) {
    // Each catalogue needs at least one section heading of this form somewhere in its text.
    EXPECT_NE(c.text.find("# === "), std::string_view::npos) << c.locale;
  }
}

// The marks that the translations keep from the Spanish texts, in order.
std::vector<std::string> marks(std::string_view text) {
  // None of these byte sequences is the beginning of another, so the order of the list does not
  // influence which mark is found. ASCII plus and fullwidth plus are separate entries, and a
  // translation cannot swap one for the other.
  static const std::string_view kMarks[] = {"+", "＋", "●", "✨", "«", "»", "·", "—", "…"};
  std::vector<std::string> out;
  // Walks by bytes and jumps over a whole mark when one is found. Stepping a single byte otherwise
  // is enough, because a UTF-8 sequence cannot match from the middle of another character. For
  // example "«a», «b»…" gives «, », «, », … in that order.
  for (std::size_t i = 0; i < text.size();) {
    bool found = false;
    for (auto m : kMarks) {
      if (text.substr(i).starts_with(m)) {
        out.emplace_back(m);
        i += m.size();
        found = true;
        break;
      }
    }
    if (!found) ++i;
  }
  return out;
}

TEST_F(CatalogueTest, TranslationsKeepTheMarksOfTheSpanishTexts) {
  // The references are collected before any locale change. The texts of kUnrequestedIds come from
  // t, so filling this list after set_locale would compare a translation with itself.
  std::vector<std::pair<std::string, std::string>> spanish;
  for (const auto& row : kSpanishRows) spanish.emplace_back(row.id, row.text);
  for (auto id : kUnrequestedIds) spanish.emplace_back(std::string(id), t(id));
  for (const auto& row : kArgsRows) spanish.emplace_back(row.id, row.es);
  for (const char* locale : {"en-US", "qu-PE"}) {
    ASSERT_TRUE(set_locale(locale));
    for (const auto& [id, es] : spanish) {
      auto expected = marks(es);
      if (std::string_view(locale) == "qu-PE" && id == "melvo-deduce-chords") {
        std::erase(expected, "+");  // the Quechua sentence joins the two without a sign
      }
      // Looks the id up without arguments, also for the rows that have variables. That works
      // because the sample values contain none of the marks, so the filled Spanish text and the
      // bare template carry the same ones.
      EXPECT_EQ(marks(t(id)), expected) << locale << " " << id;
    }
    // Repeats the comparison with the arguments filled in, so the text that a user finally sees is
    // covered as well as the template.
    for (const auto& row : kArgsRows) {
      EXPECT_EQ(marks(t_args(row.id, row.args)), marks(row.es)) << locale << " " << row.id;
    }
  }
}

TEST_F(CatalogueTest, TextsWithArgumentsFillThemInEveryLocale) {
  const struct {
    const char* locale;
    // A pointer to a member of ArgsRow: it selects the column that belongs to the locale, so one
    // loop serves all three. The expression row.*(l.text) then reads that column from the current
    // row.
    const char* ArgsRow::*text;
  } locales[] = {{"es-PE", &ArgsRow::es}, {"en-US", &ArgsRow::en}, {"qu-PE", &ArgsRow::qu}};
  for (const auto& l : locales) {
    ASSERT_TRUE(set_locale(l.locale));
    for (const auto& row : kArgsRows) {
      EXPECT_EQ(t_args(row.id, row.args), row.*(l.text)) << l.locale << " " << row.id;
      // An argument text that looks like a placeable stays as it is.
      Args raras = row.args;
      // For the argument "reason" the value becomes "{ $reason }", with spaces. The formatter's
      // fallback for a missing variable is written without spaces, as {$reason}, so finding the
      // spaced form proves that the value itself was inserted and not interpreted as a pattern.
      for (auto& [name, value] : raras) value = "{ $" + name + " }";
      const std::string con_llaves = t_args(row.id, raras);
      for (const auto& [name, value] : raras) EXPECT_NE(con_llaves.find(value), std::string::npos) << con_llaves;
    }
  }
}

TEST_F(CatalogueTest, RequestedTextsTakeNoArgumentsButGenericOnesShowThePlaceable) {
  for (const char* locale : {"es-PE", "qu-PE", "en-US"}) {
    ASSERT_TRUE(set_locale(locale));
    // A variable without a value leaves its braces in the output, so a brace here would mean that
    // a text in kSpanishRows needs arguments its callers do not give.
    for (const auto& row : kSpanishRows) EXPECT_EQ(t(row.id).find('{'), std::string::npos) << locale << " " << row.id;
  }
  // The loop above ended with en-US active, so Spanish has to be chosen again before its texts are
  // compared.
  ASSERT_TRUE(set_locale("es-PE"));
  EXPECT_EQ(t_args("welcome-user", {{"name", "Rosa"}}), "Bienvenido, Rosa");
  EXPECT_EQ(t_args("items-count", {{"count", "3"}}), "3 elementos");
  ASSERT_TRUE(set_locale("en-US"));
  EXPECT_EQ(t_args("welcome-user", {{"name", "Rosa"}}), "Welcome, Rosa");
  ASSERT_TRUE(set_locale("qu-PE"));
  EXPECT_EQ(t_args("items-count", {{"count", "3"}}), "3 imakuna");
}

}  // namespace
}  // namespace dolna_localize
