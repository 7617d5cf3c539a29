// Start-up against real files: score files, the chord-song file, the side panels' widths file
// and the SoundFont bank, in a folder of the test's own with the variables pointed at it. Each
// test runs in a process of its own under CTest, so the variables it sets reach no other test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include <base/fs.hpp>
#include <melvo_acordes/cancion.hpp>
#include <melvo_app/io.hpp>
#include <melvo_app_vistral/melvo.hpp>
#include <melvo_core/json.hpp>
#include <melvo_midi/midi.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "dispositivos_falsos.hpp"
#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/update.hpp"
#include "prueba_mezcla.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = melvo_app_vistral;
using app::appmodel::Model;
using app::msg::Msg;

// The three tests that set MELVO_SF2 to this file skip themselves when it is absent, so the rest
// of the suite runs on a machine without the bank. The labels they check show only its last
// component, TimGM6mb.sf2.
const fs::path kInitBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Makes the parent folders first, because SetUp creates only dir_ itself and not the config or
// projects folders under it. The temporary stream closes at the end of its statement, so the
// content is in the file before start-up reads it; binary mode keeps MIDI and bank bytes
// unchanged.
void escribir(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A failed read gives a marker text rather than an exception, so comparing it with the bytes a
// test wrote fails as an ordinary expectation.
std::string leer(const fs::path& p) {
  auto t = base::read_file(p);
  return t ? *t : std::string("<unreadable>");
}

// Every track holds one note, pitch 60 from beat 0 for 3 beats. The number of tracks tells the
// scores apart, and the name "voz 0" is relied on by the Latin-1 case, which searches the JSON for
// it.
melvo_core::score::Score partitura(std::size_t pistas) {
  melvo_core::score::Score s;
  s.tempo_bpm = 90.0f;
  for (std::size_t i = 0; i < pistas; ++i) {
    melvo_core::score::Track t;
    t.name = "voz " + std::to_string(i);
    t.notes.push_back(melvo_core::score::ScoreNote::make(60, 0.0f, 3.0f, 100));
    s.add_track(std::move(t));
  }
  return s;
}

// Fixture that gives each test its own folder, fake audio devices and an in-memory clipboard. A
// test first prepares files, variables or falsos_, then calls iniciar(), then checks the returned
// model together with stderr_ and the fakes. Several start-ups in one test share the same folder
// and variables, so what one step leaves set is still in force for the next.
class Inicio : public ::testing::Test {
 protected:
  // The score and bank variables are cleared, since values inherited from the caller's environment
  // would change what start-up loads. The c_str() pointers come from temporaries, which is fine
  // because setenv copies the text.
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number together keep tests running in parallel out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("melvo-init-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("MELVO_PROJ_DIR", proj().c_str(), 1);
    ::unsetenv("MELVO_SCORE_JSON");
    ::unsetenv("MELVO_SF2");
  }
  void TearDown() override {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "MELVO_PROJ_DIR", "MELVO_SCORE_JSON", "MELVO_SF2"}) {
      ::unsetenv(v);
    }
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path proj() const { return dir_ / "proyectos"; }

  // Runs the real start-up and keeps what it printed in stderr_, which each call overwrites. Only
  // one stderr capture can be open at a time, so a test that captures later output itself must
  // begin after this returns. By default no messages are delivered and the bank is loaded before
  // the model comes back.
  Model iniciar(app::Handle handle = app::Handle::detached(), app::CargaBanco banco = app::CargaBanco::EnElActo) {
    ::testing::internal::CaptureStderr();
    Model m = app::iniciar(handle, falsos_, std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>(),
                           banco);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return m;
  }

  fs::path dir_;
  // The app and the test share this object: a test changes salida before start-up to alter the
  // device, or sets it to null for none, and afterwards reads from it the plays that were
  // requested.
  std::shared_ptr<prueba_app::DispositivosFalsos> falsos_ = std::make_shared<prueba_app::DispositivosFalsos>();
  std::string stderr_;
};

// Pins the whole starting model when there is no score file, no bank and the default fake device,
// so a change to any default checked here shows up in this test.
TEST_F(Inicio, DemoWithAStereoDeviceStartsWithThePartsValues) {
  const Model m = iniciar();
  // The entire output is compared, so one extra diagnostic line at start-up fails the test.
  EXPECT_EQ(stderr_,
            "melvo · cargado demo built-in (2 pistas, 8.0 beats)\n"
            "melvo · Space = play · device 48000 Hz / 2 ch\n");
  EXPECT_EQ(m.status, "Space = play · device 48000 Hz / 2 ch");
  EXPECT_EQ(m.score_label, "demo built-in");
  EXPECT_EQ(m.sf2_label, "engine osc");
  EXPECT_FALSE(m.sf2.has_value());
  ASSERT_NE(m.player, nullptr);
  EXPECT_EQ(m.player->sample_rate(), 48000u);
  EXPECT_EQ(falsos_->salida->plays.size(), 0u);
  ASSERT_EQ(m.proyectos.size(), 1u);
  EXPECT_EQ(m.proyectos[0].nombre, "demo built-in");
  // The single project holds the same score as the editor but has no versions yet.
  EXPECT_EQ(m.proyectos[0].score, m.editor.score);
  EXPECT_EQ(m.proyectos[0].num_versiones(), 0u);
  EXPECT_EQ(m.active_proyecto, 0u);
  EXPECT_FALSE(m.editor.path.has_value());
  EXPECT_EQ(m.proj_dir, proj());
  EXPECT_FALSE(fs::exists(proj())) << "start-up creates no folder";

  EXPECT_EQ(m.theme.name, "Dark");
  // Each channel is a byte divided by 255, so 0x0E becomes 14 / 255, about 0.055. The comparison
  // is exact, with no tolerance.
  EXPECT_EQ(m.theme.colors[0], (vistral_raster::Color{0x0E / 255.0f, 0x10 / 255.0f, 0x16 / 255.0f, 1.0f}));
  EXPECT_EQ(m.theme.colors[9], (vistral_raster::Color{0xD6 / 255.0f, 0xDE / 255.0f, 0xE8 / 255.0f, 1.0f}));
  EXPECT_EQ(m.theme.colors[12], (vistral_raster::Color{0xDC / 255.0f, 0x6E / 255.0f, 0x6E / 255.0f, 1.0f}));
  EXPECT_EQ(m.theme.colors[14], m.theme.colors[15]);
  for (const auto& c : m.theme.colors) EXPECT_EQ(c.a, 1.0f);

  // The menu animation is already over: its value is its end at once.
  EXPECT_EQ(m.menubar_anim.progress(m.now()), 1.0f);
  EXPECT_EQ(m.menubar_anim.value(m.now()), 1.0f);

  // An optional holding 0 is not an empty one: the left panel has entry 0 open, while the right
  // panel has nothing open and nothing remembered.
  EXPECT_EQ(m.left_panel.open, std::optional<std::uint64_t>(0));
  EXPECT_EQ(m.left_panel.last, std::optional<std::uint64_t>(0));
  EXPECT_EQ(m.right_panel.open, std::nullopt);
  EXPECT_EQ(m.right_panel.last, std::nullopt);
  for (const auto* p : {&m.left_panel, &m.right_panel}) {
    // 244 is also the width a panel keeps when the widths file does not mention it, as
    // SavedPanelWidthsAreRestored checks for the right panel.
    EXPECT_EQ(p->width, 244.0f);
    EXPECT_EQ(p->search, "");
    EXPECT_TRUE(p->rail_outside && p->fixed);
    EXPECT_FALSE(p->auto_hide || p->two_step || p->glass || p->options_open || p->search_focus || p->hovered);
  }

  // All of these are optionals or flags that must be empty or false, joined in one expression; a
  // failure says that something is set, not which one.
  EXPECT_FALSE(m.menubar_open || m.genesis || m.instrument_form || m.section_form || m.ribbon_press ||
               m.import_form || m.voz_rec || m.llm_text || m.llm_model || m.escucha_form || m.last_audition ||
               m.key_rec || m.automation_press || m.canvas_size || m.context_menu_at || m.wave_selection);
  EXPECT_TRUE(m.toasts.empty());
  EXPECT_TRUE(m.onda_peaks.empty());
  EXPECT_EQ(m.drag.kind, app::appmodel::kDragNone);
  EXPECT_EQ(m.menubar_highlight, static_cast<std::size_t>(-1));
  EXPECT_EQ(m.next_toast_id, 0u);
  EXPECT_EQ(m.play_tempo, 120.0f);
  EXPECT_EQ(m.pitch_scroll, 0);
  EXPECT_FALSE(m.playing);
  EXPECT_TRUE(m.versions_open && m.tracks_open);
  EXPECT_EQ(m.centre_mode, 0);
  EXPECT_EQ(m.llm_backend, 7);
  EXPECT_EQ(m.acordes, app::acordes::Estado());
}

// Where the score comes from decides the label and whether the file becomes the save path.
TEST_F(Inicio, ScoreFileDecidesLabelAndSavePath) {
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> preparar;  // nothing: the file does not exist
    bool es_demo;
    bool guarda_ahi;
    const char* etiqueta;  // prefix before the path
  };
  // ASSERT_TRUE inside this lambda leaves only the lambda. The failure is recorded, but the test
  // goes on with the file unwritten.
  const auto midi = [](const fs::path& p) {
    auto bytes = melvo_midi::to_smf(partitura(3));
    ASSERT_TRUE(bytes);
    escribir(p, std::string(bytes->begin(), bytes->end()));
  };
  const auto json = [](const fs::path& p) {
    auto texto = melvo_core::json::score_to_text(partitura(2));
    ASSERT_TRUE(texto);
    escribir(p, *texto);
  };
  // A loaded JSON file becomes the save path, but a MIDI file does not, whichever extension it has
  // and even in upper case. A broken JSON file gives the demo with no save path, so a save cannot
  // destroy it. A path that does not exist yet is kept for saving when it is JSON and dropped when
  // it is MIDI.
  const Caso casos[] = {
      {"cancion.MID", midi, false, false, "MIDI "},
      {"cancion.midi", midi, false, false, "MIDI "},
      {"cancion.json", json, false, true, "JSON "},
      {"roto.json", [](const fs::path& p) { escribir(p, "{\"tempo_bpm\": 120, \"tracks\": [oops"); }, true, false,
       nullptr},
      {"nuevo.melvo.json", nullptr, true, true, nullptr},
      {"nuevo.mid", nullptr, true, false, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path p = dir_ / c.nombre;
    if (c.preparar) c.preparar(p);
    // Taken before start-up so that the later comparison can show the file was left byte for byte
    // as it was.
    const std::string antes = c.preparar ? leer(p) : "";
    ::setenv("MELVO_SCORE_JSON", p.c_str(), 1);
    const Model m = iniciar();
    if (c.es_demo) {
      EXPECT_EQ(m.score_label, "demo built-in");
    } else {
      EXPECT_EQ(m.score_label, std::string(c.etiqueta) + p.string());
      // rfind with position 0 can match only at the very start, which makes it a "starts with"
      // test; the track and beat counts after the bracket are left unchecked.
      EXPECT_EQ(stderr_.rfind("melvo · cargado " + m.score_label + " (", 0), 0u) << stderr_;
    }
    EXPECT_EQ(m.proyectos.at(0).nombre, m.score_label);
    EXPECT_EQ(m.editor.path, c.guarda_ahi ? std::optional<fs::path>(p) : std::nullopt);
    if (c.preparar) EXPECT_EQ(leer(p), antes) << "the score file is only read";
    else EXPECT_FALSE(fs::exists(p));
  }
}

// A score file that cannot be used leaves the demo in its place, and the window says so: the
// status line with the whole path, an error toast with the file's name, the diagnostic line kept.
TEST_F(Inicio, AScoreThatCannotBeOpenedIsToldInTheWindow) {
  // Uses EXPECT_TRUE because ASSERT_TRUE does a bare return, which does not compile in a lambda
  // that returns a string. The fallback value keeps a failed conversion from being dereferenced.
  auto json_valido = [] {
    auto texto = melvo_core::json::score_to_text(partitura(2));
    EXPECT_TRUE(texto);
    return texto ? *texto : std::string();
  };
  auto midi_valido = [] {
    auto bytes = melvo_midi::to_smf(partitura(3));
    EXPECT_TRUE(bytes);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  };
  struct Caso {
    const char* nombre;
    std::function<void(const fs::path&)> preparar;
    const char* linea;  // the loader's diagnostic, before the path
    const char* motivo;  // how the reason starts
  };
  // An empty motivo accepts any reason, because every text starts with the empty string; it is
  // used where the exact wording is not pinned. The cases cover a cut file, a bad encoding, a
  // folder in the file's place and a missing MIDI file.
  const Caso casos[] = {
      {"cortado.json", [&](const fs::path& p) { const auto t = json_valido(); escribir(p, t.substr(0, t.size() / 2)); },
       "melvo · error parseando ", ""},
      {"latin1.json",
       [&](const fs::path& p) {
         auto t = json_valido();
         // Five bytes replace five, so only the encoding breaks. 0xF1 opens a four-byte UTF-8
         // sequence, and the closing quote that follows it cannot continue one.
         t.replace(t.find("voz 0"), 5, "voz \xf1");
         escribir(p, t);
       },
       "melvo · error leyendo ", "stream did not contain valid UTF-8"},
      {"cortado.mid", [&](const fs::path& p) { const auto b = midi_valido(); escribir(p, b.substr(0, b.size() / 2)); },
       "melvo · error parseando MIDI ", ""},
      {"carpeta.json", [](const fs::path& p) { fs::create_directories(p); }, "melvo · error leyendo ", ""},
      {"ausente.mid", nullptr, "melvo · error leyendo ", "No such file or directory"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path p = dir_ / c.nombre;
    if (c.preparar) c.preparar(p);
    // The folder and the missing file have no content to compare, so antes stays empty for them
    // and the check at the end of the loop skips them.
    const std::string antes = fs::is_regular_file(p) ? leer(p) : "";
    ::setenv("MELVO_SCORE_JSON", p.c_str(), 1);
    const Model m = iniciar();
    EXPECT_EQ(m.score_label, "demo built-in");
    EXPECT_FALSE(m.editor.path.has_value());

    // The diagnostic line stays, first, and gives the reason the window shows.
    const std::string cabeza = c.linea + p.string() + ": ";
    // Has to be an ASSERT: the next line cuts the text at cabeza.size(), which means nothing
    // unless the prefix is really there.
    ASSERT_EQ(stderr_.rfind(cabeza, 0), 0u) << stderr_;
    const std::string motivo = stderr_.substr(cabeza.size(), stderr_.find('\n') - cabeza.size());
    ASSERT_FALSE(motivo.empty());
    EXPECT_EQ(motivo.rfind(c.motivo, 0), 0u) << motivo;
    // The leading newline proves that the demo's line comes after the error line and is not the
    // first one.
    EXPECT_NE(stderr_.find("\nmelvo · cargado demo built-in (2 pistas, 8.0 beats)\n"), std::string::npos) << stderr_;

    // The JSON reader's reason is worded in the window's language, its line and column kept; the
    // others (the operating system's, the MIDI reader's) are shown as the line gives them.
    std::string visto = motivo;
    std::smatch lugar;
    if (std::regex_search(motivo, lugar, std::regex(R"(^EOF while parsing .* at line (\d+) column (\d+)$)"))) {
      const std::string sufijo = " (línea " + lugar[1].str() + ", columna " + lugar[2].str() + ")";
      const std::string prefijo = "no se pudo abrir " + p.string() + ": el archivo se corta ";
      ASSERT_EQ(m.status.rfind(prefijo, 0), 0u) << m.status;
      // prefijo ends with "el archivo se corta ", which belongs to the reason, so the cut starts
      // that many bytes earlier to keep it. The next line then drops everything from " — " on,
      // leaving just the reason for the exact comparisons below.
      visto = m.status.substr(prefijo.size() - std::string("el archivo se corta ").size());
      visto = visto.substr(0, visto.find(" — "));
      EXPECT_TRUE(visto.ends_with(sufijo)) << visto;
      EXPECT_EQ(visto.find("EOF"), std::string::npos) << visto;
    } else {
      // The cut JSON file must take the branch above; if its reason stopped matching the pattern,
      // this would fail instead of letting the untranslated text through.
      EXPECT_STRNE(c.nombre, "cortado.json") << motivo;
    }
    EXPECT_EQ(m.status, "no se pudo abrir " + p.string() + ": " + visto + " — se muestra la demo");
    ASSERT_EQ(m.toasts.size(), 1u);
    // The toast carries the same reason as the status line but names only the file, not its whole
    // path.
    EXPECT_EQ(m.toasts[0].text, std::string("no se pudo abrir ") + c.nombre + ": " + visto + " — se muestra la demo");
    EXPECT_EQ(m.toasts[0].kind, vistral_widget_toast::ToastKind::Error);
    // Each pass starts a new model, so the toast numbering begins again at 0 and the next free id
    // is 1.
    EXPECT_EQ(m.toasts[0].id, 0u);
    EXPECT_EQ(m.next_toast_id, 1u);
    if (fs::is_regular_file(p)) {
      EXPECT_EQ(leer(p), antes) << "the file is never written over";
    }
  }

  // A score file that does not exist yet is where the first save goes: nothing to tell.
  ::setenv("MELVO_SCORE_JSON", (dir_ / "nuevo.json").c_str(), 1);
  const Model nuevo = iniciar();
  EXPECT_EQ(nuevo.editor.path, std::optional<fs::path>(dir_ / "nuevo.json"));
  EXPECT_EQ(nuevo.status, "Space = play · device 48000 Hz / 2 ch");
  EXPECT_TRUE(nuevo.toasts.empty());
  // Nor does a score that loads.
  escribir(dir_ / "bueno.json", json_valido());
  ::setenv("MELVO_SCORE_JSON", (dir_ / "bueno.json").c_str(), 1);
  const Model bueno = iniciar();
  EXPECT_EQ(bueno.score_label, "JSON " + (dir_ / "bueno.json").string());
  EXPECT_TRUE(bueno.toasts.empty());
}

// A valid score with one number too large for its float: the file counts as unreadable, so the
// demo is shown, nothing is saved over the file, and the reason names the field.
TEST_F(Inicio, AScoreWithANumberThatOverflowsIsInvalid) {
  // One track with three notes. The demo has two tracks, so the track count checked below also
  // shows which score was kept.
  melvo_core::score::Score s = partitura(1);
  s.tracks[0].notes.push_back(melvo_core::score::ScoreNote::make(62, 1.0f, 1.0f, 100));
  s.tracks[0].notes.push_back(melvo_core::score::ScoreNote::make(64, 2.0f, 0.5f, 100));
  const std::string good = melvo_core::json::score_to_text(s).value();
  for (const char* field : {"start", "duration"}) {
    SCOPED_TRACE(field);
    // Relies on the writer putting one space after the colon; the search has to match the saved
    // text exactly.
    const std::string key = std::string("\"") + field + "\": ";
    // The third note's value: skip the first two notes' keys.
    std::size_t at = good.find(key);
    at = good.find(key, at + 1);
    at = good.find(key, at + 1);
    ASSERT_NE(at, std::string::npos);
    at += key.size();
    std::string text = good;
    // Replaces the old value up to the next comma. 1e308 still fits a double but is far above the
    // largest float, about 3.4e38, so only the narrowing to float can reject it.
    text.replace(at, text.find(',', at) - at, "1e308");
    const fs::path p = dir_ / (std::string("grande_") + field + ".json");
    escribir(p, text);
    ::setenv("MELVO_SCORE_JSON", p.c_str(), 1);
    const Model m = iniciar();
    EXPECT_EQ(m.score_label, "demo built-in");
    EXPECT_FALSE(m.editor.path.has_value()) << "an unreadable file never becomes the save path";
    EXPECT_EQ(m.editor.score.tracks.size(), 2u) << "the demo's two tracks";
    // Indices count from zero, so the third note is notes[2]. The text stops at "at line " because
    // the position depends on how the file is laid out.
    EXPECT_NE(stderr_.find("melvo · error parseando " + p.string() + ": invalid value: floating point `1e308` out of "
                           "range for f32 in `tracks[0].notes[2]." + field + "` at line "),
              std::string::npos)
        << stderr_;
    EXPECT_EQ(leer(p), text);
  }
}

// An empty score is valid and counts as loaded, so the label is the file's and not the demo's. The
// track is added before the diagnostic is printed, which is why the line reports 1 track although
// the file has none.
TEST_F(Inicio, AScoreWithoutTracksGetsTrackOne) {
  const fs::path p = dir_ / "vacia.json";
  melvo_core::score::Score s;
  auto texto = melvo_core::json::score_to_text(s);
  ASSERT_TRUE(texto);
  escribir(p, *texto);
  ::setenv("MELVO_SCORE_JSON", p.c_str(), 1);
  const Model m = iniciar();
  EXPECT_EQ(m.score_label, "JSON " + p.string());
  ASSERT_EQ(m.editor.score.tracks.size(), 1u);
  EXPECT_EQ(m.editor.score.tracks[0].name, "track 1");
  EXPECT_EQ(stderr_.substr(0, stderr_.find('\n')), "melvo · cargado JSON " + p.string() + " (1 pistas, 0.0 beats)");
}

// Without a device the SoundFont is loaded for 44100 Hz; with one, for the device's rate.
TEST_F(Inicio, RenderRateFollowsTheDeviceOr44100) {
  if (!fs::exists(kInitBank)) GTEST_SKIP() << kInitBank << " missing (timgm6mb-soundfont)";
  ::setenv("MELVO_SF2", kInitBank.c_str(), 1);
  // With no output device the model has no player, yet the bank must still load, at the fallback
  // rate.
  falsos_->salida = nullptr;
  const Model sin = iniciar();
  EXPECT_EQ(sin.player, nullptr);
  EXPECT_EQ(sin.status, "sin audio: no hay dispositivo de audio de salida");
  EXPECT_NE(stderr_.find("\nmelvo · sin audio: no hay dispositivo de audio de salida\n"), std::string::npos) << stderr_;
  ASSERT_TRUE(sin.sf2.has_value());
  EXPECT_EQ(sin.sf2->sample_rate, 44100u);
  EXPECT_EQ(sin.sf2_label, "engine sf2 TimGM6mb.sf2");

  // A fresh device state replaces the null one. 96000 Hz differs from both the fallback and the
  // fake's usual 48000, so the bank's rate can only have come from this device.
  falsos_->salida = std::make_shared<prueba_app::EstadoSalida>();
  falsos_->salida->sample_rate = 96000;
  falsos_->salida->channels = 1;
  const Model con = iniciar();
  EXPECT_EQ(con.status, "Space = play · device 96000 Hz / 1 ch");
  ASSERT_TRUE(con.sf2.has_value());
  EXPECT_EQ(con.sf2->sample_rate, 96000u);
}

// Loaded apart, the bank is shown by its name from the first frame on; the tick takes it once
// loaded, and any other message but a press of play waits for it, so nothing exports without it.
TEST_F(Inicio, TheBankLoadedApartIsTakenByTheTickOrAwaitedByAnyOtherMessage) {
  if (!fs::exists(kInitBank)) GTEST_SKIP() << kInitBank << " missing (timgm6mb-soundfont)";
  ::setenv("MELVO_SF2", kInitBank.c_str(), 1);
  // Both routes must end in the same state. The bank variable stays set, so each pass starts a new
  // load.
  for (const bool por_tick : {true, false}) {
    SCOPED_TRACE(por_tick ? "the tick" : "another message");
    Model m = iniciar(app::Handle::detached(), app::CargaBanco::Aparte);
    EXPECT_EQ(m.sf2_label, "engine sf2 TimGM6mb.sf2");
    ASSERT_TRUE(m.sf2_en_carga);
    EXPECT_FALSE(m.sf2.has_value());
    EXPECT_FALSE(app::Melvo::inert(m, Msg::Tick{})) << "the tick that takes the bank shows it";
    if (por_tick) {
      // A tick does not wait for the load, so the test sends ticks repeatedly. The deadline turns
      // a load that never finishes into a failed expectation below instead of a hang.
      const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (m.sf2_en_carga && std::chrono::steady_clock::now() < fin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m = app::update::actualizar(std::move(m), Msg::Tick{}, app::Handle::detached());
      }
    } else {
      // One message is enough here: the update must return with the bank already taken, so there
      // is no loop.
      m = app::update::actualizar(std::move(m), Msg::ToggleMetronome{}, app::Handle::detached());
    }
    EXPECT_FALSE(m.sf2_en_carga);
    ASSERT_TRUE(m.sf2.has_value());
    EXPECT_EQ(m.sf2->sample_rate, 48000u);
    EXPECT_EQ(m.sf2_label, "engine sf2 TimGM6mb.sf2");
    // With nothing left to take, a tick changes nothing to draw and counts as inert again.
    EXPECT_TRUE(app::Melvo::inert(m, Msg::Tick{}));
  }
}

// A press of play while the bank loads does not wait for it (the window goes on drawing): the
// press waits for its render, which starts once the tick has taken the bank, with the bank.
TEST_F(Inicio, SpaceWhileTheBankLoadsPlaysTheBankOnceItIsIn) {
  if (!fs::exists(kInitBank)) GTEST_SKIP() << kInitBank << " missing (timgm6mb-soundfont)";
  ::setenv("MELVO_SF2", kInitBank.c_str(), 1);
  // The handle can post from another thread while the test works, so the message list sits behind
  // a mutex. The shared pointer lets the callback keep the list alive for as long as it needs it.
  auto buzon = std::make_shared<std::pair<std::mutex, std::vector<Msg>>>();
  const app::Handle handle = app::Handle::lifted([buzon](Msg m) {
    std::lock_guard lock(buzon->first);
    buzon->second.push_back(std::move(m));
  });
  const auto enviar = [&](Model m, Msg x) { return app::update::actualizar(std::move(m), std::move(x), handle); };
  Model m = iniciar(handle, app::CargaBanco::Aparte);
  m.editor = melvo_editor_core::EditorState::with_score(partitura(2));
  ASSERT_TRUE(m.sf2_en_carga);
  m = enviar(std::move(m), Msg::TogglePlay{});
  // How fast the load runs decides whether the bank is still pending at this point, so the checks
  // on the waiting state apply only while it is.
  if (m.sf2_en_carga) {
    EXPECT_FALSE(m.mezcla.en_curso) << "nothing is rendered without the bank";
    EXPECT_EQ(m.status, "preparando la canción…");
  }
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Each pass sends a tick, which may take the bank, and then handles the mixing with the posted
  // messages. Once playing is set the loop ends; otherwise it gives up after 60 seconds.
  while (!m.playing && std::chrono::steady_clock::now() < fin) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m = enviar(std::move(m), Msg::Tick{});
    m = prueba_app::mezclar(std::move(m), buzon->first, buzon->second, enviar);
  }
  ASSERT_TRUE(m.playing);
  ASSERT_TRUE(m.sf2.has_value());
  const auto& plays = falsos_->salida->plays;
  // One press must lead to exactly one play, however many ticks passed while it waited.
  ASSERT_EQ(plays.size(), 1u);
  // Building the same play directly with the loaded bank and comparing every sample shows that the
  // bank was used and not the oscillators.
  const auto esperado = app::audio::build_play(m.editor, m.sf2, 48000, 0.0f, false);
  EXPECT_EQ(plays[0].buffer.samples, esperado.first.samples);
  EXPECT_TRUE(prueba_app::sin_mezclas());
}

// A file that is plainly no bank is refused at once, as before; one that begins as a bank and is
// damaged further in loads apart, and its failure replaces the label when it is taken.
TEST_F(Inicio, ABankThatFailsLoadedApartFallsBackToOscillators) {
  // The file starts with "hola" instead of RIFF, so it is refused during start-up even though
  // loading apart was asked for, and no load is left pending.
  const fs::path texto = dir_ / "no-es-banco.sf2";
  escribir(texto, "hola, no soy un banco de sonidos");
  ::setenv("MELVO_SF2", texto.c_str(), 1);
  Model m = iniciar(app::Handle::detached(), app::CargaBanco::Aparte);
  EXPECT_FALSE(m.sf2_en_carga);
  EXPECT_FALSE(m.sf2.has_value());
  EXPECT_EQ(m.sf2_label, "engine osc (SF2 error: SoundFont inválido: Not a RIFF file)");

  const fs::path roto = dir_ / "roto.sf2";
  std::string bytes = "RIFF";
  // The explicit length 4 is needed because the text contains zero bytes: without it the string
  // would end after 0x20. With "RIFF" before and "sfbk" after, the file passes as a bank at first
  // sight, and the 32 letters that follow are not valid chunks.
  bytes += std::string("\x20\x00\x00\x00", 4);
  bytes += "sfbk";
  bytes += std::string(32, 'x');
  escribir(roto, bytes);
  ::setenv("MELVO_SF2", roto.c_str(), 1);
  m = iniciar(app::Handle::detached(), app::CargaBanco::Aparte);
  ASSERT_TRUE(m.sf2_en_carga);
  EXPECT_EQ(m.sf2_label, "engine sf2 roto.sf2");
  ::testing::internal::CaptureStderr();
  // Any message other than play or a tick waits for the load, so the failure is reported during
  // this call. That is why the capture surrounds the update and not the start-up.
  m = app::update::actualizar(std::move(m), Msg::ToggleMetronome{}, app::Handle::detached());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(m.sf2_en_carga);
  EXPECT_FALSE(m.sf2.has_value());
  EXPECT_TRUE(m.sf2_label.starts_with("engine osc (SF2 error: ")) << m.sf2_label;
  EXPECT_NE(err.find("melvo · SF2 " + roto.string() + " no cargó ("), std::string::npos) << err;
}

// Builds a song in D minor with its own name and tempo so it cannot be mistaken for the fresh one.
// The same argument gives an equal song, so tests call it again to get the expected value. The
// pattern number is stored unchecked, even when out of range.
melvo_acordes::cancion::Cancion cancion_guardada(std::uint64_t patron) {
  melvo_acordes::paleta::Paleta paleta;
  paleta.tonica = melvo_core::pitch::PitchClass::D;
  paleta.tipo = melvo_acordes::paleta::TipoTonalidad::Menor;
  auto c = melvo_acordes::cancion::Cancion::de_arranque(paleta);
  c.nombre = "Huayno de prueba";
  c.ajustes.patron = patron;
  c.ajustes.bpm = 132.0f;
  return c;
}

TEST_F(Inicio, ChordSongIsReadFromTheProjectsFolder) {
  struct Caso {
    std::uint64_t patron;
    std::uint64_t esperado;
  };
  // There are 11 patterns, so valid indices run from 0 to 10 and a stored 99 selects 10. Only the
  // selection is limited: the song itself is still compared equal to the saved one, 99 included.
  for (const Caso c : {Caso{4, 4}, Caso{10, 10}, Caso{99, 10}}) {
    const auto cancion = cancion_guardada(c.patron);
    auto texto = melvo_acordes::cancion::a_texto(cancion);
    ASSERT_TRUE(texto);
    escribir(proj() / "acordes.melvocancion.json", *texto);
    const Model m = iniciar();
    EXPECT_EQ(m.acordes.cancion, cancion);
    EXPECT_EQ(m.acordes.banco.patrones.size(), 11u);
    EXPECT_EQ(m.acordes.patron_sel, c.esperado) << "default pattern " << c.patron;
    EXPECT_EQ(m.acordes.ranura_sel, 0u);
    EXPECT_EQ(m.acordes.cualidad, 0u);
    EXPECT_FALSE(m.acordes.paleta_libre);
  }
}

TEST_F(Inicio, AnUnusableChordSongGivesTheFreshSong) {
  const app::acordes::Estado fresca;
  EXPECT_EQ(fresca.cancion, melvo_acordes::cancion::Cancion::de_arranque(melvo_acordes::paleta::Paleta{}));
  auto valido = melvo_acordes::cancion::a_texto(cancion_guardada(3));
  ASSERT_TRUE(valido);

  // Not JSON; the wrong shape.
  for (const std::string& malo : {std::string("{\"nombre\": "), std::string("[1, 2, 3]")}) {
    // The first text is cut off and the second is valid JSON of the wrong kind; both must leave
    // the same state as having no file.
    escribir(proj() / "acordes.melvocancion.json", malo);
    EXPECT_EQ(iniciar().acordes, fresca) << malo;
    EXPECT_EQ(stderr_.find("acordes"), std::string::npos) << "dropped without a message";
  }

  // A valid song behind a projects folder that is a link (someone else's folder could be
  // planted there): not read.
  const fs::path real = dir_ / "otra";
  escribir(real / "acordes.melvocancion.json", *valido);
  // The loop above made this a real folder, and creating a link fails where something already
  // exists.
  fs::remove_all(proj());
  fs::create_directory_symlink(real, proj());
  EXPECT_EQ(iniciar().acordes, fresca);
  ::setenv("MELVO_PROJ_DIR", real.c_str(), 1);
  // Reading the same file through its real path shows that its content was good and that the link
  // alone caused the refusal.
  EXPECT_EQ(iniciar().acordes.cancion, cancion_guardada(3)) << "the same folder named directly is read";
}

// SetUp points XDG_DATA_HOME into the test's folder, so the default lands there. An empty variable
// counts the same as an unset one, and working out the path creates nothing on disk.
TEST_F(Inicio, ProjectsFolderDefaultsToTheUsersDataFolder) {
  ::unsetenv("MELVO_PROJ_DIR");
  EXPECT_EQ(iniciar().proj_dir, dir_ / "data" / "melvo" / "proyectos");
  ::setenv("MELVO_PROJ_DIR", "", 1);
  EXPECT_EQ(iniciar().proj_dir, dir_ / "data" / "melvo" / "proyectos");
  EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(Inicio, SavedPanelWidthsAreRestored) {
  // The sample mixes the accepted forms: with and without spaces around the equals sign, whole and
  // decimal numbers, and a comment line between them.
  escribir(dir_ / "config" / "soramund" / "melvo" / "sidebar-anchos.conf", "izq=310\n# nota\nder = 512.5\n");
  const Model m = iniciar();
  EXPECT_EQ(m.left_panel.width, 310.0f);
  EXPECT_EQ(m.right_panel.width, 512.5f);
  EXPECT_EQ(m.left_panel.open, std::optional<std::uint64_t>(0));
  EXPECT_EQ(m.right_panel.open, std::nullopt);
  EXPECT_TRUE(m.left_panel.rail_outside && m.left_panel.fixed && m.right_panel.rail_outside && m.right_panel.fixed);

  escribir(dir_ / "config" / "soramund" / "melvo" / "sidebar-anchos.conf", "izq=9000\n");
  const Model fuera = iniciar();
  // 9000 is brought down to the largest width, 680. The new file replaces the old one and no
  // longer has a right-hand entry, so that panel returns to 244 instead of keeping 512.5.
  EXPECT_EQ(fuera.left_panel.width, 680.0f);
  EXPECT_EQ(fuera.right_panel.width, 244.0f);
}

TEST_F(Inicio, TheTickPostsEveryFiftyMilliseconds) {
  // The counters are atomic because ticks arrive from another thread while this one sleeps, and
  // shared so that the callback owns them too.
  auto ticks = std::make_shared<std::atomic<int>>(0);
  auto otros = std::make_shared<std::atomic<int>>(0);
  const auto handle = app::Handle::lifted([ticks, otros](Msg m) {
    if (std::holds_alternative<Msg::Tick>(m)) ++*ticks;
    else ++*otros;
  });
  // Taken before start-up, so the measured time cannot be shorter than the time the ticks needed.
  const auto t0 = std::chrono::steady_clock::now();
  const Model m = iniciar(handle);
  while (*ticks < 3 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(*ticks, 3);
  // Three ticks 50 ms apart, the first after a full interval, need at least 150 ms. No tight upper
  // bound is set, since a busy machine may deliver them late.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
  EXPECT_EQ(*otros, 0);
}

TEST(Melvo, Title) { EXPECT_EQ(app::Melvo::title(), "melvo · piano roll (vistral)"); }

TEST(Carpeta, OnlyAbsentOrOwnRealFoldersCount) {
  const fs::path base = fs::temp_directory_path() / ("melvo-carpeta-" + std::to_string(::getpid()));
  // The name depends only on the process id, so a folder left by an earlier process with the same
  // number is cleared first.
  fs::remove_all(base);
  fs::create_directories(base / "real");
  fs::create_directory_symlink(base / "real", base / "enlace");
  escribir(base / "archivo", "x");
  EXPECT_TRUE(app::appmodel::carpeta_propia(base / "real"));
  // An absent folder is accepted because it can still be created as the user's own.
  EXPECT_TRUE(app::appmodel::carpeta_propia(base / "no-existe"));
  // Refused even though the link leads to a real folder of the same user: the link itself is what
  // counts, not its target.
  EXPECT_FALSE(app::appmodel::carpeta_propia(base / "enlace"));
  EXPECT_FALSE(app::appmodel::carpeta_propia(base / "archivo"));
  if (::geteuid() == 0) {
    // root owns everything it makes; a folder of another user needs chown.
    fs::create_directories(base / "ajena");
    ASSERT_EQ(::chown((base / "ajena").c_str(), 12345, 12345), 0);
    EXPECT_FALSE(app::appmodel::carpeta_propia(base / "ajena"));
  }

  const auto creada = app::appmodel::asegurar_carpeta_propia(base / "nueva" / "proyectos");
  EXPECT_TRUE(creada.has_value());
  // Masked to the permission bits, the mode must be exactly 0700, with nothing for group or
  // others. The call also had to create the missing parent folder.
  EXPECT_EQ(fs::status(base / "nueva" / "proyectos").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(app::appmodel::asegurar_carpeta_propia(base / "enlace").has_value());
  fs::remove_all(base);
}

}  // namespace
