// Key routing as a table: a state (which dialog, recording, search focus, menu or centre view is
// current) and a key event give one message or none.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispositivos_falsos.hpp"
#include "igual_msg.hpp"
#include "melvo_app_vistral/melvo.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace cmd = melvo_editor_core::cmd;
namespace rs = vistral_widget_rag_sidebar::state;
using app::appmodel::Model;
using app::msg::Msg;
using vistral_entrada::KeyEvent;
using vistral_entrada::TeclaNombrada;

// The text field is filled only for Tab, Enter and Space, keys that also carry a character; every
// other named key keeps the default text. A search case depends on this: Tab arrives with "\t" as
// its text and must still add nothing to the search.
KeyEvent tecla(TeclaNombrada t) {
  KeyEvent k;
  k.key = vistral_entrada::Nombrada{t};
  if (t == TeclaNombrada::Tab) k.text = "\t";
  if (t == TeclaNombrada::Enter) k.text = "\r";
  if (t == TeclaNombrada::Space) k.text = " ";
  return k;
}

// The same string goes into key and text, so s is copied first and must not be moved from. It may
// hold more than one byte ("é") or more than one character ("ab"), and the tables use both to
// probe the edges of character matching.
KeyEvent letra(std::string s) {
  KeyEvent k;
  k.key = vistral_entrada::Caracter{s};
  k.text = s;
  return k;
}

// The modifier helpers take the event by value and return the changed copy, so they nest in any
// order, as in ctrl(suelta(letra("z"))), and a row never alters another row's event.
KeyEvent ctrl(KeyEvent k) {
  k.modifiers.ctrl = true;
  return k;
}
KeyEvent alt(KeyEvent k) {
  k.modifiers.alt = true;
  return k;
}
// Sets the flag only and leaves the character alone, so a row for a shifted letter has to pass the
// capital itself, as in shift(letra("Z")).
KeyEvent shift(KeyEvent k) {
  k.modifiers.shift = true;
  return k;
}
// Marks the event as a key release. Outside the dialogs and recording a release must give nothing:
// "soltar s" expects no message, while a press of s expects Save.
KeyEvent suelta(KeyEvent k) {
  k.released = true;
  return k;
}
// Marks the event as auto-repeat from a held key. The tables expect a repeated ArrowUp or Delete
// to act again, but a repeated +, Space or Escape to give nothing, so holding the key does not
// fire it over and over.
KeyEvent repite(KeyEvent k) {
  k.repeat = true;
  return k;
}

// Wraps a core editing command in the application's message type, which keeps the expected column
// short for shortcuts that act on the song rather than on the application.
Msg edit(melvo_editor_core::EditCommand c) { return Msg{Msg::Edit{std::move(c)}}; }

using Preparar = std::function<void(Model&)>;

// Leaves the model as modelo() built it. Escape is then expected to give Quit, so this stands for
// the overview with nothing open.
void nada(Model&) {}
// The presence of the form is what marks the dialog as open, so an emplaced default value is
// enough; the same holds for the other form preparers below.
void genesis(Model& m) { m.genesis.emplace(); }
void escucha(Model& m) { m.escucha_form.emplace(); }
void instrumento(Model& m) { m.instrument_form.emplace(); }
void seccion(Model& m) { m.section_form.emplace(); }
void importar(Model& m) { m.import_form.emplace(); }
// The recorder keeps its default octave here, and the rows expect z to give pitch 60 from it. A
// change to that default would break these rows.
void grabando(Model& m) { m.key_rec.emplace(); }
// The query starts non-empty because SetSearch carries the whole new text, not the typed key: "pi"
// plus s gives "pis", and Backspace gives "p". A control character such as U+0085 must be refused
// even though its UTF-8 form has two bytes, like that of é.
void busqueda_izq(Model& m) {
  m.left_panel.search_focus = true;
  m.left_panel.search = "pi";
}
// ñ takes two bytes in UTF-8. Backspace must remove both and leave an empty query; removing a
// single byte would leave a broken sequence.
void busqueda_enie(Model& m) {
  m.left_panel.search_focus = true;
  m.left_panel.search = "ñ";
}
// Focus is on the right panel, so the typed letter must come back as a RightPanel message built on
// that panel's own text: "bajo" plus o gives "bajoo".
void busqueda_der(Model& m) {
  m.right_panel.search_focus = true;
  m.right_panel.search = "bajo";
}
// Index 0 is the edge case: ArrowLeft must wrap round to menu 4, while ArrowRight simply goes to
// 1.
void menu_primero(Model& m) { m.menubar_open = 0; }
void editor(Model& m) { m.centre_mode = app::appmodel::kCentreEditor; }
void acordes(Model& m) { m.centre_mode = app::appmodel::kCentreAcordes; }
// The editor is current as well, so Escape has two possible meanings. The row expects MenuClose,
// which means the context menu is dealt with before the centre view is left.
void contextual(Model& m) {
  m.centre_mode = app::appmodel::kCentreEditor;
  m.context_menu_at = std::pair{10.0f, 10.0f};
}
// With an export set, Escape in the overview must give CancelExportWav where it would otherwise
// give Quit.
void exportando(Model& m) { m.mezcla.exportacion = app::mezcla::Exportacion{1, std::make_shared<app::mezcla::Trabajo>()}; }
// Combines both states to pin their order: the first Escape gives ShowOverview and leaves the
// export alone, and only an Escape from the overview cancels it.
void exportando_en_editor(Model& m) {
  exportando(m);
  editor(m);
}

// One row of the routing table. An empty esperado means that on_key must return no message, which
// differs from a message such as EscuchaIgnoredKey that reports a swallowed key.
struct Caso {
  const char* nombre;
  Preparar preparar;
  KeyEvent evento;
  std::optional<Msg> esperado;
};

class Teclas : public ::testing::Test {
 protected:
  // Builds a new model with its own fake devices on each call, so no row can see state left by
  // another.
  Model modelo() {
    Model m;
    m.dispositivos = std::make_shared<prueba_app::DispositivosFalsos>();
    m.theme = app::appmodel::tema_oscuro();
    return m;
  }
};

// Each group of rows sets up one state and checks that it claims the key before the general
// shortcuts do. The letter s shows it: plain s means Save, but it becomes GenesisKey in one
// dialog, EscuchaIgnoredKey in another, extends a focused search, and gives nothing with the menu
// bar open or the chord panel shown.
TEST_F(Teclas, CadaEtapaDecideSola) {
  // In the recording rows, Ctrl or Alt blocks a press, but a release of z with Ctrl held still
  // gives RecordKeyUp{60}. Without that, a note begun before Ctrl went down would never get its
  // end. A repeated z gives nothing, so a held key does not strike the note again.
  const std::vector<Caso> casos = {
      // Dialogs take every key; presses of Enter and Escape confirm and cancel.
      {"génesis Enter", genesis, tecla(TeclaNombrada::Enter), Msg{Msg::Generate{}}},
      {"génesis Enter soltado", genesis, suelta(tecla(TeclaNombrada::Enter)),
       Msg{Msg::GenesisKey{suelta(tecla(TeclaNombrada::Enter))}}},
      {"génesis Escape", genesis, tecla(TeclaNombrada::Escape), Msg{Msg::CancelGenesis{}}},
      {"génesis s", genesis, letra("s"), Msg{Msg::GenesisKey{letra("s")}}},
      {"génesis repetición", genesis, repite(letra("a")), Msg{Msg::GenesisKey{repite(letra("a"))}}},
      {"escucha s", escucha, letra("s"), Msg{Msg::EscuchaIgnoredKey{}}},
      {"escucha Ctrl+S", escucha, ctrl(letra("s")), Msg{Msg::EscuchaIgnoredKey{}}},
      {"escucha Enter", escucha, tecla(TeclaNombrada::Enter), Msg{Msg::RunEscucha{}}},
      {"escucha Enter soltado", escucha, suelta(tecla(TeclaNombrada::Enter)), Msg{Msg::EscuchaIgnoredKey{}}},
      {"escucha Escape", escucha, tecla(TeclaNombrada::Escape), Msg{Msg::CancelEscucha{}}},
      {"instrumento Enter", instrumento, tecla(TeclaNombrada::Enter), Msg{Msg::GenerateInstrument{}}},
      {"instrumento Escape", instrumento, tecla(TeclaNombrada::Escape), Msg{Msg::CancelInstrument{}}},
      {"instrumento x", instrumento, letra("x"), Msg{Msg::InstrumentKey{letra("x")}}},
      {"sección Enter", seccion, tecla(TeclaNombrada::Enter), Msg{Msg::SaveSectionEdit{}}},
      {"sección Escape", seccion, tecla(TeclaNombrada::Escape), Msg{Msg::CancelSectionEdit{}}},
      {"sección Backspace", seccion, tecla(TeclaNombrada::Backspace),
       Msg{Msg::SectionNameKey{tecla(TeclaNombrada::Backspace)}}},
      {"importar Enter", importar, tecla(TeclaNombrada::Enter), Msg{Msg::ConfirmImportWav{}}},
      {"importar Escape", importar, tecla(TeclaNombrada::Escape), Msg{Msg::CancelImportWav{}}},
      {"importar n", importar, letra("n"), Msg{Msg::ImportPathKey{letra("n")}}},
      // Keyboard recording: the computer keys are a piano.
      {"grabación z", grabando, letra("z"), Msg{Msg::RecordKeyDown{60}}},
      {"grabación Z", grabando, shift(letra("Z")), Msg{Msg::RecordKeyDown{60}}},
      {"grabación Ctrl+S", grabando, ctrl(letra("s")), std::nullopt},
      {"grabación Alt+x", grabando, alt(letra("x")), std::nullopt},
      {"grabación z repetida", grabando, repite(letra("z")), std::nullopt},
      {"grabación z soltada con Ctrl", grabando, ctrl(suelta(letra("z"))), Msg{Msg::RecordKeyUp{60}}},
      {"grabación Escape", grabando, tecla(TeclaNombrada::Escape), Msg{Msg::ToggleKeyRecording{}}},
      {"grabación Space", grabando, tecla(TeclaNombrada::Space), Msg{Msg::ToggleBacking{}}},
      {"grabación ArrowUp", grabando, tecla(TeclaNombrada::ArrowUp), Msg{Msg::RecordOctave{1}}},
      {"grabación ArrowDown", grabando, tecla(TeclaNombrada::ArrowDown), Msg{Msg::RecordOctave{-1}}},
      {"grabación Enter", grabando, tecla(TeclaNombrada::Enter), std::nullopt},
      {"grabación a (sin tono)", grabando, letra("a"), std::nullopt},
      {"grabación Escape soltado", grabando, suelta(tecla(TeclaNombrada::Escape)), std::nullopt},
      // Releases stop here.
      {"soltar s", nada, suelta(letra("s")), std::nullopt},
      // A focused search field takes the typing.
      {"búsqueda s", busqueda_izq, letra("s"), Msg{Msg::LeftPanel{rs::msg::SetSearch{"pis"}}}},
      {"búsqueda Tab", busqueda_izq, tecla(TeclaNombrada::Tab), std::nullopt},
      {"búsqueda ArrowLeft", busqueda_izq, tecla(TeclaNombrada::ArrowLeft), std::nullopt},
      {"búsqueda Enter", busqueda_izq, tecla(TeclaNombrada::Enter), Msg{Msg::LeftPanel{rs::msg::SetSearchFocus{false}}}},
      {"búsqueda Escape", busqueda_izq, tecla(TeclaNombrada::Escape),
       Msg{Msg::LeftPanel{rs::msg::SetSearchFocus{false}}}},
      {"búsqueda Backspace", busqueda_izq, tecla(TeclaNombrada::Backspace), Msg{Msg::LeftPanel{rs::msg::SetSearch{"p"}}}},
      {"búsqueda Backspace sobre ñ", busqueda_enie, tecla(TeclaNombrada::Backspace),
       Msg{Msg::LeftPanel{rs::msg::SetSearch{""}}}},
      {"búsqueda é", busqueda_izq, letra("é"), Msg{Msg::LeftPanel{rs::msg::SetSearch{"pié"}}}},
      {"búsqueda control C1", busqueda_izq, letra("\xC2\x85"), std::nullopt},
      {"búsqueda derecha o", busqueda_der, letra("o"), Msg{Msg::RightPanel{rs::msg::SetSearch{"bajoo"}}}},
      // Repeats: only editing and arrow keys go on.
      {"repetición +", nada, repite(letra("+")), std::nullopt},
      {"repetición ArrowUp", nada, repite(tecla(TeclaNombrada::ArrowUp)), edit(cmd::MoveSelected{0.0f, 1})},
      {"repetición Delete", nada, repite(tecla(TeclaNombrada::Delete)), edit(cmd::DeleteSelected{})},
      {"repetición Space", nada, repite(tecla(TeclaNombrada::Space)), std::nullopt},
      // The open menu bar.
      {"menú ArrowLeft", menu_primero, tecla(TeclaNombrada::ArrowLeft), Msg{Msg::MenuOpen{4}}},
      {"menú ArrowRight", menu_primero, tecla(TeclaNombrada::ArrowRight), Msg{Msg::MenuOpen{1}}},
      {"menú ArrowUp", menu_primero, tecla(TeclaNombrada::ArrowUp), Msg{Msg::MenuNav{-1}}},
      {"menú ArrowDown", menu_primero, tecla(TeclaNombrada::ArrowDown), Msg{Msg::MenuNav{1}}},
      {"menú Enter", menu_primero, tecla(TeclaNombrada::Enter), Msg{Msg::MenuActivate{}}},
      {"menú Escape", menu_primero, tecla(TeclaNombrada::Escape), Msg{Msg::MenuClose{}}},
      {"menú a", menu_primero, letra("a"), std::nullopt},
      {"menú s", menu_primero, letra("s"), std::nullopt},
      // The chord panel.
      {"acordes Space", acordes, tecla(TeclaNombrada::Space), Msg{Msg::Acordes{app::acordes::accion::Tocar{}}}},
      {"acordes Escape", acordes, tecla(TeclaNombrada::Escape), Msg{Msg::ShowOverview{}}},
      {"acordes s", acordes, letra("s"), std::nullopt},
      // Escape by centre view.
      {"overview Escape", nada, tecla(TeclaNombrada::Escape), Msg{Msg::Quit{}}},
      {"editor Escape", editor, tecla(TeclaNombrada::Escape), Msg{Msg::ShowOverview{}}},
      {"menú contextual Escape", contextual, tecla(TeclaNombrada::Escape), Msg{Msg::MenuClose{}}},
      // An export under way is stopped by Escape instead of quitting; the piano roll is left first.
      {"exportando Escape", exportando, tecla(TeclaNombrada::Escape), Msg{Msg::CancelExportWav{}}},
      {"exportando editor Escape", exportando_en_editor, tecla(TeclaNombrada::Escape), Msg{Msg::ShowOverview{}}},
      {"exportando Escape repetido", exportando, repite(tecla(TeclaNombrada::Escape)), std::nullopt},
  };
  for (const Caso& c : casos) {
    Model m = modelo();
    c.preparar(m);
    // on_key only returns the message and nothing here applies it, so each row checks a single
    // routing decision and not its effect on the model.
    const auto got = app::Melvo::on_key(m, c.evento);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row name
    // tells which one failed.
    EXPECT_TRUE(prueba_app::igual(got, c.esperado)) << c.nombre << ": " << prueba_app::describir(got);
  }
}

// Checks which modifiers matter for named keys. Ctrl turns Backspace from deleting the selection
// into deleting the active track, and Space from TogglePlay into PlayCountIn, while Shift on
// Delete and Alt on ArrowLeft change nothing. Enter, Home and F5 have no shortcut.
TEST_F(Teclas, AtajosConTeclasConNombre) {
  const std::vector<std::pair<KeyEvent, std::optional<Msg>>> casos = {
      {ctrl(tecla(TeclaNombrada::Backspace)), edit(cmd::DeleteActiveTrack{})},
      {tecla(TeclaNombrada::Backspace), edit(cmd::DeleteSelected{})},
      {shift(tecla(TeclaNombrada::Delete)), edit(cmd::DeleteSelected{})},
      {tecla(TeclaNombrada::Tab), edit(cmd::CycleActiveTrack{})},
      {ctrl(tecla(TeclaNombrada::Space)), Msg{Msg::PlayCountIn{}}},
      {tecla(TeclaNombrada::Space), Msg{Msg::TogglePlay{}}},
      {tecla(TeclaNombrada::ArrowUp), edit(cmd::MoveSelected{0.0f, 1})},
      {tecla(TeclaNombrada::ArrowDown), edit(cmd::MoveSelected{0.0f, -1})},
      {alt(tecla(TeclaNombrada::ArrowLeft)), edit(cmd::MoveSelected{-1.0f, 0})},
      {tecla(TeclaNombrada::ArrowRight), edit(cmd::MoveSelected{1.0f, 0})},
      {tecla(TeclaNombrada::Enter), std::nullopt},
      {tecla(TeclaNombrada::Home), std::nullopt},
      {tecla(TeclaNombrada::F5), std::nullopt},
  };
  for (const auto& [evento, esperado] : casos) {
    Model m = modelo();
    // The centre view has to be one that leaves Space to playback, since the chord panel turns it
    // into its own Tocar action.
    m.centre_mode = app::appmodel::kCentreEditor;
    const auto got = app::Melvo::on_key(m, evento);
    // These rows have no name, so the expected message serves as the label.
    EXPECT_TRUE(prueba_app::igual(got, esperado)) << prueba_app::describir(esperado) << " got " << prueba_app::describir(got);
  }
}

// Several shortcuts share a letter, so the more specific match has to be tried first. Alt+M mutes
// the track, while m and Ctrl+M both toggle the metronome; if the plain m matched first, Alt+M
// would never reach mute. Alt+Shift+D against Alt+D, and Ctrl+Shift+Z against Ctrl+Z, depend on
// order or on an exact modifier check in the same way.
TEST_F(Teclas, AtajosDeCaracteresPrimeraFilaGana) {
  struct Fila {
    KeyEvent evento;
    std::optional<Msg> esperado;
    const char* nombre;
  };
  // Some rows expect nothing on purpose: z without Ctrl, < without Alt, and "ab", which must not
  // match on its first letter. Others show a modifier being ignored, as Alt+= resizes by 0.5 just
  // as + does, whereas Alt+. moves the pan by 0.1 and a plain . raises the tempo by 5.
  const std::vector<Fila> casos = {
      {letra("n"), edit(cmd::NewTrack{}), "n"},
      {ctrl(letra("n")), edit(cmd::NewTrack{}), "Ctrl+N"},
      {alt(letra("m")), edit(cmd::ToggleActiveMute{}), "Alt+M"},
      {letra("m"), Msg{Msg::ToggleMetronome{}}, "m"},
      {ctrl(letra("m")), Msg{Msg::ToggleMetronome{}}, "Ctrl+M"},
      {letra("s"), Msg{Msg::Save{}}, "s"},
      {ctrl(letra("s")), Msg{Msg::Save{}}, "Ctrl+S"},
      {alt(letra("s")), edit(cmd::ToggleActiveSolo{}), "Alt+S"},
      {alt(shift(letra("D"))), edit(cmd::CycleDelayTime{}), "Alt+Shift+D"},
      {alt(letra("d")), edit(cmd::ToggleDelay{}), "Alt+D"},
      {alt(shift(letra("R"))), edit(cmd::CycleReverbRoom{}), "Alt+Shift+R"},
      {alt(letra("r")), edit(cmd::ToggleReverb{}), "Alt+R"},
      {alt(letra("c")), edit(cmd::ClearAutomation{}), "Alt+C"},
      {alt(letra("k")), edit(cmd::ToggleSnapToKey{}), "Alt+k"},
      {alt(shift(letra("K"))), edit(cmd::ToggleSnapToKey{}), "Alt+K"},
      {shift(letra("K")), edit(cmd::CycleKeyMode{}), "K"},
      {letra("k"), edit(cmd::CycleKeyRoot{}), "k"},
      {alt(letra("p")), Msg{Msg::AnchorPan{}}, "Alt+P"},
      {alt(letra("v")), Msg{Msg::AnchorVolume{}}, "Alt+V"},
      {alt(letra("[")), edit(cmd::NudgeActiveVolume{-0.1f}), "Alt+["},
      {alt(letra("}")), edit(cmd::NudgeActiveVolume{0.1f}), "Alt+}"},
      {alt(letra("<")), edit(cmd::NudgeActivePan{-0.1f}), "Alt+<"},
      {alt(letra(".")), edit(cmd::NudgeActivePan{0.1f}), "Alt+."},
      {alt(letra("q")), Msg{Msg::CycleSnap{}}, "Alt+Q"},
      {letra("l"), Msg{Msg::ToggleLoop{}}, "l"},
      {ctrl(letra("y")), Msg{Msg::Redo{}}, "Ctrl+Y"},
      {ctrl(shift(letra("Z"))), Msg{Msg::Redo{}}, "Ctrl+Shift+Z"},
      {ctrl(letra("z")), Msg{Msg::Undo{}}, "Ctrl+Z"},
      {letra("z"), std::nullopt, "z"},
      {ctrl(letra("c")), edit(cmd::Copy{}), "Ctrl+C"},
      {ctrl(letra("x")), edit(cmd::Cut{}), "Ctrl+X"},
      {ctrl(letra("v")), Msg{Msg::PasteAtPlayhead{}}, "Ctrl+V"},
      {ctrl(letra("d")), edit(cmd::DuplicateSelected{}), "Ctrl+D"},
      {ctrl(letra("e")), Msg{Msg::ExportMidi{}}, "Ctrl+E"},
      {ctrl(letra("r")), Msg{Msg::ExportWav{}}, "Ctrl+R"},
      {letra("+"), edit(cmd::ResizeSelected{0.5f}), "+"},
      {alt(letra("=")), edit(cmd::ResizeSelected{0.5f}), "Alt+="},
      {letra("_"), edit(cmd::ResizeSelected{-0.5f}), "_"},
      {letra("{"), edit(cmd::NudgeVelocity{-10}), "{"},
      {letra("]"), edit(cmd::NudgeVelocity{10}), "]"},
      {letra(","), edit(cmd::NudgeTempo{-5.0f}), ","},
      {letra("."), edit(cmd::NudgeTempo{5.0f}), "."},
      {letra("<"), std::nullopt, "<"},
      {shift(letra("P")), Msg{Msg::StepProgram{1}}, "P"},
      {letra("p"), Msg{Msg::StepProgram{-1}}, "p"},
      {ctrl(letra("p")), Msg{Msg::StepProgram{-1}}, "Ctrl+P"},
      {letra("é"), std::nullopt, "é"},
      {letra("ab"), std::nullopt, "two characters"},
      {letra("x"), std::nullopt, "x"},
  };
  for (const Fila& c : casos) {
    // No preparation follows, so these shortcuts are checked in the default centre view, unlike
    // the named keys above.
    Model m = modelo();
    const auto got = app::Melvo::on_key(m, c.evento);
    EXPECT_TRUE(prueba_app::igual(got, c.esperado)) << c.nombre << ": " << prueba_app::describir(got);
  }
}

// Calls record_key directly, without the routing in on_key, to check how the octave turns into a
// pitch.
TEST_F(Teclas, LaGrabacionTocaEnSuOctava) {
  Model m = modelo();
  m.key_rec.emplace();
  // The recorder must exist before its octave is set. Octave 5 starts at 12 * (5 + 1) = 72, one
  // octave above the 60 expected from the default.
  m.key_rec->octave = 5;
  EXPECT_TRUE(prueba_app::igual(app::record_key(m, letra("z")), Msg{Msg::RecordKeyDown{72}}));
  // x lies two semitones above z, hence 72 + 2 = 74, and a release uses the same pitch as a press
  // would.
  EXPECT_TRUE(prueba_app::igual(app::record_key(m, suelta(letra("x"))), Msg{Msg::RecordKeyUp{74}}));
  // Octave 8 starts at 108, so only offsets up to 19 stay within the MIDI limit of 127, and p lies
  // beyond that.
  m.key_rec->octave = 8;
  // 29 keys from C8 leave the MIDI range: no pitch, no message.
  EXPECT_FALSE(app::record_key(m, letra("p")).has_value());
}

}  // namespace
