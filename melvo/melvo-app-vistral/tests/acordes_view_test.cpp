// The chord-song panel's view: its rows, what each control yields, the chord buttons and step
// cells, and a real layout in a 1200-px window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <melvo_app_vistral/acordes_view.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "paint_views_prueba.hpp"
#include "panels_prueba.hpp"

namespace {

namespace ac = melvo_app_vistral::acordes;
namespace a = melvo_app_vistral::acordes::accion;
namespace pt = melvo_acordes::patron;
using melvo_app_vistral::msg::Msg;
using paint_views_prueba::theme;
using panels_prueba::click;
using panels_prueba::control;
using panels_prueba::shows;
using panels_prueba::texts;
using vistral_widget_testing::Handler;
using vistral_widget_testing::Node;

// The panel action a control yields.
template <class T>
std::optional<T> accion(const std::optional<Msg>& m) {
  // A missing message, a message meant for another part of the app and a different panel action
  // all come back as nullopt. Tests that only call has_value() therefore check the exact action
  // type T, and tests that read a field through -> rely on the control yielding that T.
  if (!m) return std::nullopt;
  const auto* p = std::get_if<Msg::Acordes>(&m->as_variant());
  if (p == nullptr) return std::nullopt;
  if (const T* t = std::get_if<T>(&p->accion)) return *t;
  return std::nullopt;
}

// Expectations name palette slots, not literal colours, so they follow the theme if its values
// change. In these tests 15 is the fill of something on or selected, 1 the fill of something
// emphasised, 0 the plain ground (and the text on an accent fill), 10 dim text and 8 the border.
const auto& colour(std::size_t i) { return theme().colors[i]; }

// A chip's state: the accent fill while on.
bool chip_on(const Node& root, std::string_view label) { return control(root, label).background() == colour(15); }

// The row holding the given text among the body's rows.
Node row_with(const Node& body, std::string_view text) {
  // Only direct children are tried and the first match wins, so the text passed in must not also
  // appear in an earlier row. Throwing ends the test with the text that was sought, where an empty
  // result would surface later as a confusing mismatch.
  for (const Node& r : body.children()) {
    if (shows(r, text)) return r;
  }
  throw vistral_widget_testing::InspectError("no row shows " + std::string(text));
}

TEST(AcordesView, StartingPanelHasElevenRowsAndEveryRowYieldsPanelActions) {
  const ac::Estado e;
  // The view stays in a named local while nodes are read from it; where a temporary is inspected,
  // as with the button lacking a subtitle further down, the whole check sits in one expression.
  const auto view = ac::body(e, theme(), false);
  const Node root(view);
  ASSERT_EQ(root.child_count(), 11u);
  EXPECT_EQ(root.background(), colour(0));
  // Everything clickable yields a panel action and nothing else.
  for (const Node& n : root.all([](const Node& x) { return x.has(Handler::Click); })) {
    // Clicking only hands back the message and applies nothing. With e const as well, the tree
    // stays as built and later checks can click in any order.
    const auto m = n.click<Msg>();
    ASSERT_TRUE(m.has_value());
    EXPECT_NE(std::get_if<Msg::Acordes>(&m->as_variant()), nullptr) << n.path();
  }
  // Key, mode and the seven degrees of C major.
  EXPECT_EQ(accion<a::Tonica>(click(row_with(root, "Tonalidad"), "F#"))->tonica, 6u);
  // The tonic travels as semitones above C, so "F#" is 6 and the starting "C" is 0.
  EXPECT_EQ(control(row_with(root, "Tonalidad"), "C").pressed(), true);
  EXPECT_EQ(accion<a::Modo>(click(root, "menor"))->modo, 1u);
  EXPECT_EQ(control(root, "mayor").pressed(), true);
  EXPECT_FALSE(chip_on(root, "con séptimas"));
  EXPECT_TRUE(accion<a::Septimas>(click(root, "con séptimas")).has_value());
  EXPECT_TRUE(accion<a::PaletaLibre>(click(root, "paleta libre")).has_value());
  const Node grados = root.child(2);
  ASSERT_EQ(grados.child_count(), 7u);
  const std::vector<std::string> names = {"C", "Dm", "Em", "F", "G", "Am", "Bdim"};
  // Degrees count from zero both in child order and in the action: child 5 is Am, the sixth
  // degree, yields 5 and carries the numeral "vi".
  for (std::size_t d = 0; d < 7; ++d) {
    EXPECT_TRUE(shows(grados.child(d), names[d])) << d;
    EXPECT_EQ(accion<a::Grado>(grados.child(d).click<Msg>())->grado, d);
    EXPECT_EQ(grados.child(d).background(), colour(1));  // emphasis, not selected
  }
  EXPECT_TRUE(shows(grados.child(5), "vi"));
  // Cadences in order.
  const Node cad = row_with(root, "Cadencias");
  // The row's label is child 0, so a cadence sits one place after its index: the Blues is child 10
  // and yields 9.
  ASSERT_EQ(cad.child_count(), 11u);
  EXPECT_TRUE(shows(cad.child(9), "Canon (I–V–vi–iii–IV–I–IV–V)"));
  EXPECT_EQ(accion<a::Cadencia>(cad.child(10).click<Msg>())->indice, 9u);
  EXPECT_TRUE(shows(cad.child(10), "Blues de 12"));
}

TEST(AcordesView, EmptyTapeHasNoSelectedSlotRow) {
  ac::Estado e;
  // Removing every slot through the panel's own action.
  while (!e.cancion.progresion.ranuras.empty()) ac::aplicar(e, a::Quitar{});
  const auto view = ac::body(e, theme(), false);
  const Node root(view);
  // One row fewer than the starting panel: the selected slot's controls go away, while the tape
  // row stays to hold its hint.
  EXPECT_EQ(root.child_count(), 10u);
  const Node tape = row_with(root, "la cinta está vacía — tocá un acorde de arriba");
  EXPECT_EQ(tape.child_count(), 1u);
  // "duplicar" and "octava" belong to the slot row, so their absence shows that this row is the
  // one that went.
  EXPECT_FALSE(shows(root, "duplicar"));
  EXPECT_FALSE(shows(root, "octava"));
}

TEST(AcordesView, ProgressionAndSelectedSlot) {
  ac::Estado e;  // I–V–vi–IV in C
  // Each slot is prepared for a different check: 0 keeps its defaults, 1 is selected with altered
  // length and octave, 2 has a pattern of its own, and 3 serves for the click. The state has to be
  // set before body() builds the view.
  e.ranura_sel = 1;
  e.cancion.progresion.ranuras[1].compases = 1.5f;
  e.cancion.progresion.ranuras[1].octava = -1;
  e.cancion.progresion.ranuras[2].patron = 0;
  const auto view = ac::body(e, theme(), false);
  const Node root(view);
  // The tape has no label child when it holds slots, so a child's position is the slot number
  // directly.
  const Node tape = root.child(4);
  ASSERT_EQ(tape.child_count(), 4u);
  EXPECT_TRUE(shows(tape.child(0), "1 compás"));
  EXPECT_TRUE(shows(tape.child(1), "1.5 compás"));
  EXPECT_TRUE(shows(tape.child(2), e.banco.patrones[0].nombre));
  // Selection outranks emphasis: slot 1 takes the accent fill and its title switches to colour 0
  // to stay readable on it, while the unselected slot 0 keeps the emphasis fill.
  EXPECT_EQ(tape.child(1).background(), colour(15));
  EXPECT_EQ(tape.child(1).with_text("G").text_spec()->colour, colour(0));
  EXPECT_EQ(tape.child(0).background(), colour(1));
  EXPECT_EQ(accion<a::Seleccionar>(tape.child(3).click<Msg>())->ranura, 3u);

  const Node slot = root.child(5);
  ASSERT_EQ(slot.child_count(), 11u);
  EXPECT_TRUE(shows(slot, "1.5"));
  EXPECT_TRUE(shows(slot, "-1"));
  EXPECT_TRUE(shows(slot, "inversión"));
  EXPECT_TRUE(shows(slot, "ritmo: el de la canción"));
  // Slot 1 has no pattern of its own, so its chip names the song's rhythm and stays unlit.
  EXPECT_FALSE(chip_on(slot, "ritmo: el de la canción"));
  EXPECT_EQ(accion<a::Mover>(click(slot, "\u25C0"))->desplazamiento, -1);
  EXPECT_EQ(accion<a::Mover>(click(slot, "\u25B6"))->desplazamiento, 1);
  EXPECT_TRUE(accion<a::Duplicar>(click(slot, "duplicar")).has_value());
  EXPECT_TRUE(accion<a::Quitar>(click(slot, "quitar")).has_value());
  // Three buttons share the label "+", so a lookup by label could not tell them apart. They are
  // gathered by shape, clickable with a single "+" child, and told apart by order: length, octave,
  // inversion.
  const auto steppers = slot.all([](const Node& n) {
    return n.has(Handler::Click) && n.child_count() == 1 && n.child(0).text() == "+";
  });
  // The size is asserted because the next lines index into the list. Length moves by half a bar,
  // the other two by whole steps.
  ASSERT_EQ(steppers.size(), 3u);
  EXPECT_EQ(accion<a::Compases>(steppers[0].click<Msg>())->paso, 0.5f);
  EXPECT_EQ(accion<a::Octava>(steppers[1].click<Msg>())->paso, 1);
  EXPECT_EQ(accion<a::Inversion>(steppers[2].click<Msg>())->paso, 1);

  // A slot with its own pattern shows it on its chip.
  e.ranura_sel = 2;
  // The selection changed, so a new view is built; the checks on the earlier one are finished by
  // now.
  const auto root2_view = ac::body(e, theme(), false);
  const Node root2(root2_view);
  const std::string own = "ritmo: " + e.banco.patrones[0].nombre;
  EXPECT_TRUE(chip_on(root2.child(5), own));
  EXPECT_TRUE(accion<a::CiclarRitmo>(click(root2.child(5), own)).has_value());
}

TEST(AcordesView, QualityRowsSelectOneSide) {
  struct Case {
    std::uint64_t cualidad;
    std::string lit;
    std::string root_title;  // the chord on C with that quality
  };
  // Qualities 8 and 9 sit on either side of the split between the two rows, and 0 and 16 lie
  // further out on each side.
  for (const Case& c : {Case{0, "may", "C"}, Case{9, "add9", "Cadd9"}, Case{16, "aug", "Caug"}, Case{8, "m6", "Cm6"}}) {
    ac::Estado e;
    e.paleta_libre = true;
    e.cualidad = c.cualidad;
    const auto view = ac::body(e, theme(), false);
    const Node root(view);
    // With the free palette, two quality rows and one row of roots stand where the single row of
    // degrees was. That makes 13 rows instead of 11 and moves the rows below down by two.
    ASSERT_EQ(root.child_count(), 13u);
    const Node first = root.child(2);
    const Node second = root.child(3);
    // Collects the text of each lit button. Comparing with true passes over nodes that are not
    // pressed, and a pressed node must itself carry text because it is dereferenced.
    const auto pressed = [](const Node& row) {
      std::vector<std::string> out;
      for (const Node& n : row.all([](const Node& x) { return x.pressed() == true; })) out.push_back(*n.text());
      return out;
    };
    const bool in_first = c.cualidad < 9;
    // Comparing whole lists proves that one button is lit and that the other row is dark. For
    // quality 8 the first row gives {"m6"} and the second gives an empty list.
    EXPECT_EQ(pressed(first), in_first ? std::vector<std::string>{c.lit} : std::vector<std::string>{}) << c.cualidad;
    EXPECT_EQ(pressed(second), in_first ? std::vector<std::string>{} : std::vector<std::string>{c.lit}) << c.cualidad;
    // Positions run on across the two rows: "add9", in the second row, yields 9, its place in the
    // full list, not its place in the row.
    EXPECT_EQ(accion<a::Cualidad>(click(second, "add9"))->posicion, 9u);
    EXPECT_EQ(accion<a::Cualidad>(click(first, "m"))->posicion, 1u);
    const Node roots = root.child(4);
    ASSERT_EQ(roots.child_count(), 12u);
    EXPECT_TRUE(shows(roots.child(0), c.root_title));
    EXPECT_EQ(accion<a::Raiz>(roots.child(11).click<Msg>())->raiz, 11u);
  }
  // Major on the free palette: diatonic roots stand out and carry their numeral.
  ac::Estado e;
  e.paleta_libre = true;
  const auto root_view = ac::body(e, theme(), false);
  const Node root(root_view);
  const Node roots = root.child(4);
  EXPECT_EQ(roots.child(0).background(), colour(1));   // C: I
  EXPECT_EQ(roots.child(1).background(), colour(0));   // C#: outside the key
  EXPECT_EQ(roots.child(1).child_count(), 1u);         // no numeral
  EXPECT_EQ(roots.child(7).child_count(), 2u);         // G: V
  EXPECT_TRUE(shows(roots.child(7), "V"));
  // A root outside the key also has its title dimmed, besides losing the fill and the numeral.
  EXPECT_EQ(roots.child(1).with_text("C#").text_spec()->colour, colour(10));
}

TEST(AcordesView, StepsAndPatternEditor) {
  ac::Estado e;
  // The later part needs a factory pattern, one whose index is below fabrica, because that is what
  // makes an edit add a new pattern.
  ASSERT_LT(e.patron_sel, e.banco.fabrica);
  // This reference is used only for the setup here, before the edit further down makes the bank
  // grow.
  auto& pat = e.banco.patrones[e.patron_sel];
  // Twelve is none of the offered lengths 4, 6, 8 and 16, which is why no length chip may be lit
  // further down.
  pat.pasos.assign(12, pt::paso_silencioso());
  pat.pasos[1].golpe = pt::Rasgueo{pt::Direccion::Abajo};
  pat.pasos[4].golpe = pt::Voz{2};
  const auto view = ac::body(e, theme(), false);
  const Node root(view);
  const Node steps = root.child(7);
  ASSERT_EQ(steps.child_count(), 12u);
  for (std::size_t s = 0; s < 12; ++s) {
    const bool active = s == 1 || s == 4;
    // A sounding step wins over the beat fill. Step 4 opens a group of four but sounds, so it
    // expects 15; step 8 is silent on a beat and expects 1; step 5 expects 0.
    const std::size_t want = active ? 15 : s % 4 == 0 ? 1 : 0;
    EXPECT_EQ(steps.child(s).background(), colour(want)) << s;
    EXPECT_EQ(accion<a::CiclarPaso>(steps.child(s).click<Msg>())->paso, s);
  }
  EXPECT_EQ(*steps.child(1).child(0).text(), "\u2193");
  // Voices count from zero in the data and from one on screen, so Voz{2} reads "3".
  EXPECT_EQ(*steps.child(4).child(0).text(), "3");
  EXPECT_EQ(*steps.child(0).child(0).text(), "\u00B7");
  const Node editor = root.child(8);
  ASSERT_EQ(editor.child_count(), 12u);
  EXPECT_TRUE(shows(editor, "de fábrica"));
  for (const char* n : {"4", "6", "8", "16"}) EXPECT_FALSE(chip_on(editor, n)) << n;
  EXPECT_EQ(accion<a::Pasos>(click(editor, "16"))->pasos, 16u);
  EXPECT_EQ(accion<a::Rotar>(click(editor, "rotar \u25C0"))->pasos, -1);
  EXPECT_TRUE(accion<a::HacerMio>(click(editor, "hacerlo mío")).has_value());
  EXPECT_TRUE(chip_on(editor, "usarlo en toda la canción"));  // the song's own pattern

  // An edit of the factory pattern makes it the user's: "mío", the new pattern lit.
  const std::size_t before = e.banco.patrones.size();
  ac::aplicar(e, a::CiclarPaso{0});
  ASSERT_EQ(e.banco.patrones.size(), before + 1);
  const auto after_view = ac::body(e, theme(), false);
  const Node after(after_view);
  EXPECT_TRUE(shows(after.child(8), "mío"));
  EXPECT_FALSE(shows(after.child(8), "de fábrica"));
  const Node patterns = after.child(6);
  ASSERT_EQ(patterns.child_count(), before + 3);  // label, chips, "+ vacío"
  // Child 0 is the label, so pattern i is child i + 1. The new pattern has index before, the old
  // count, and sits at before + 1.
  EXPECT_EQ(patterns.child(before + 1).background(), colour(15));
  EXPECT_EQ(accion<a::ElegirRitmo>(patterns.child(before + 1).click<Msg>())->indice, before);
  EXPECT_TRUE(accion<a::NuevoRitmo>(click(patterns, "+ vacío")).has_value());
  // The edit moves the editor to the new pattern but leaves the song on its former one, so the
  // chip goes dark.
  EXPECT_FALSE(chip_on(after.child(8), "usarlo en toda la canción"));
  // A pattern of exactly eight steps lights "8" alone.
  ac::Estado ocho;
  ocho.banco.patrones[ocho.patron_sel].pasos.assign(8, pt::paso_silencioso());
  const auto with_eight_view = ac::body(ocho, theme(), false);
  const Node with_eight(with_eight_view);
  EXPECT_TRUE(chip_on(with_eight.child(8), "8"));
  EXPECT_FALSE(chip_on(with_eight.child(8), "16"));
}

TEST(AcordesView, SongSettingsTexts) {
  struct Case {
    float bpm, metre, swing;
    std::string tempo, swing_text;
    bool four, three;
  };
  // The rows pin down rounding and tolerance. A tempo of 99.9 is cut to "99", not rounded up.
  // Metres of 3.005 and 4.009 still light 3/4 and 4/4, while 3.5 lights neither. A swing of 0.45
  // must read "45%" although the nearest float lies slightly below it.
  const Case cases[] = {{99.9f, 4.0f, 0.25f, "99", "25%", true, false},
                        {120.0f, 3.005f, 0.0f, "120", "0%", false, true},
                        {60.0f, 3.5f, 0.45f, "60", "45%", false, false},
                        {240.0f, 4.009f, 0.05f, "240", "5%", true, false}};
  for (const Case& c : cases) {
    ac::Estado e;
    e.cancion.ajustes.bpm = c.bpm;
    e.cancion.ajustes.beats_por_compas = c.metre;
    e.cancion.ajustes.swing = c.swing;
    const auto view = ac::body(e, theme(), false);
    const Node settings = Node(view).child(9);
    ASSERT_EQ(settings.child_count(), 12u);
    EXPECT_TRUE(shows(settings, c.tempo)) << c.bpm;
    EXPECT_TRUE(shows(settings, c.swing_text)) << c.swing;
    EXPECT_EQ(chip_on(settings, "4/4"), c.four) << c.metre;
    EXPECT_EQ(chip_on(settings, "3/4"), c.three) << c.metre;
    EXPECT_EQ(accion<a::Metrica>(click(settings, "3/4"))->beats_por_compas, 3.0f);
    // A whole tone is two semitones. The label begins with the minus sign U+2212, not a hyphen,
    // and the lookup text has to match it.
    EXPECT_EQ(accion<a::Transponer>(click(settings, "\u22121 tono"))->semitonos, -2);
    EXPECT_EQ(accion<a::Transponer>(click(settings, "+1 tono"))->semitonos, 2);
    EXPECT_TRUE(accion<a::Repetir>(click(settings, "\u00D72")).has_value());
    EXPECT_TRUE(chip_on(settings, "bajo"));
    EXPECT_FALSE(chip_on(settings, "batería"));
  }
}

TEST(AcordesView, PlayButtonFollowsPlaying) {
  ac::Estado e;
  for (const bool playing : {false, true}) {
    // Whether it plays is a separate argument and not part of Estado, so one state serves both
    // passes.
    const auto view = ac::body(e, theme(), playing);
    const Node actions = Node(view).child(10);
    const std::string label = playing ? "\u25A0 detener" : "\u25B6 tocar en loop";
    EXPECT_TRUE(shows(actions, label));
    // Both labels yield the same action type; what differs in the view is the text and the fill.
    EXPECT_TRUE(accion<a::Tocar>(click(actions, label)).has_value());
    // Primary (the accent fill) only while nothing plays.
    EXPECT_EQ(control(actions, label).background() == colour(15), !playing);
    EXPECT_TRUE(accion<a::AlPianoRoll>(click(actions, "al piano roll")).has_value());
    EXPECT_TRUE(shows(actions, e.resumen()));
  }
}

TEST(AcordesView, ChordButtonAndStepCellLooks) {
  struct Boton {
    bool enfasis, sel;
    std::size_t bg, title, sub;
  };
  // Selection overrides emphasis: both selected cases expect the same accent fill with colour 0
  // for title and subtitle. Emphasis alone changes the fill and the title, and leaves the subtitle
  // dim.
  for (const Boton& b : {Boton{false, false, 0, 10, 10}, Boton{true, false, 1, 9, 10}, Boton{true, true, 15, 0, 0},
                         Boton{false, true, 15, 0, 0}}) {
    const auto view = ac::boton_acorde(theme(), "Am", std::string("vi"), b.enfasis, b.sel,
                                       Msg{Msg::Acordes{a::Grado{5}}});
    const Node n(view);
    EXPECT_EQ(n.background(), colour(b.bg));
    EXPECT_EQ(n.radius(), 6.0);
    ASSERT_TRUE(n.border().has_value());
    EXPECT_EQ(n.border()->width, 1.0);
    EXPECT_EQ(n.border()->colour, colour(8));
    EXPECT_EQ(n.with_text("Am").text_spec()->colour, colour(b.title));
    EXPECT_EQ(n.with_text("Am").text_spec()->size, 14.0F);
    EXPECT_EQ(n.with_text("vi").text_spec()->colour, colour(b.sub));
    EXPECT_EQ(n.with_text("vi").text_spec()->size, 10.0F);
    EXPECT_EQ(accion<a::Grado>(n.click<Msg>())->grado, 5u);
  }
  // Without a subtitle no empty child is left behind; the title is the only one.
  EXPECT_EQ(Node(ac::boton_acorde(theme(), "C", std::nullopt, true, false, Msg{Msg::Acordes{a::Raiz{0}}})).child_count(),
            1u);
  struct Celda {
    bool activo, fuerte;
    std::size_t bg, fg;
  };
  // The strong beat shows only on a silent cell. Once active, strong and weak cells look the same.
  for (const Celda& c : {Celda{false, false, 0, 10}, Celda{false, true, 1, 10}, Celda{true, true, 15, 0},
                         Celda{true, false, 15, 0}}) {
    const auto view = ac::celda_paso(theme(), "\u2193", c.activo, c.fuerte, Msg{Msg::Acordes{a::CiclarPaso{3}}});
    const Node n(view);
    EXPECT_EQ(n.background(), colour(c.bg));
    EXPECT_EQ(n.radius(), 4.0);
    EXPECT_EQ(n.border()->colour, colour(8));
    EXPECT_EQ(n.child(0).text_spec()->colour, colour(c.fg));
    EXPECT_EQ(n.child(0).text_spec()->size, 13.0F);
    EXPECT_EQ(accion<a::CiclarPaso>(n.click<Msg>())->paso, 3u);
  }
}

TEST(AcordesView, RealLayoutKeepsEveryRowInsideTheWindow) {
  ac::Estado e;
  e.paleta_libre = true;
  for (int i = 0; i < 6; ++i) ac::aplicar(e, a::Raiz{static_cast<std::uint64_t>(i)});
  e.ranura_sel = 2;
  for (const float width : {1200.0F, 640.0F}) {
    // The panel is built twice from the same inputs, once to be laid out and once to be inspected.
    // Looking up rectangles with nodes of the second view relies on both trees having the same
    // structure, so e must not change in between.
    auto laid = vistral_widget_testing::lay_out(ac::body(e, theme(), false), width, 800.0F);
    const auto view = ac::body(e, theme(), false);
    const Node root(view);
    // The twelve root buttons share the row inside the 10-px padding, in order.
    const Node roots = root.child(4);
    ASSERT_EQ(roots.child_count(), 12u);
    // Carrying the previous right edge along checks order and overlap together: each button must
    // start where the last one ended or later.
    float last_right = 0.0F;
    for (std::size_t r = 0; r < 12; ++r) {
      const auto& rect = laid.rect(roots.child(r));
      // Half a pixel of slack absorbs rounding in the layout. At 640 px the padding leaves 620 px
      // for twelve buttons, under 52 px each, so the narrow width is the demanding case.
      EXPECT_GE(rect.x, 10.0F - 0.5F) << width << " " << r;
      EXPECT_LE(rect.x + rect.width, width - 10.0F + 0.5F) << width << " " << r;
      EXPECT_GT(rect.width, 10.0F) << width << " " << r;
      EXPECT_GE(rect.x, last_right) << r;
      last_right = rect.x + rect.width;
      // The height is the same at both widths, so a narrower window may squeeze the buttons
      // sideways but not make them taller.
      EXPECT_EQ(rect.height, 46.0F);
    }
    // No control of any row spills past the panel's right edge.
    for (const Node& n : root.all([](const Node& x) { return x.has(Handler::Click); })) {
      const auto& rect = laid.rect(n);
      EXPECT_LE(rect.x + rect.width, width - 10.0F + 0.5F) << width << " " << n.path();
    }
  }
}

}  // namespace
