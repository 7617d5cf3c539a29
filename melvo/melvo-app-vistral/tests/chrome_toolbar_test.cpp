// The toolbar as a view value: groups, labels, messages, pressed marks and icons for a state.
#include "melvo_app_vistral/chrome_toolbar.hpp"
#include "melvo_app_vistral/menu_app.hpp"
#include "igual_msg.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <vistral_icons/icon_view.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

namespace {

namespace app = melvo_app_vistral;
namespace cmd = melvo_editor_core::cmd;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::Track;
using vistral_compositor::Role;
using vistral_icons::Icon;
using vistral_widget_testing::Node;

// Builds the state the tests start from: the dark theme and a score of one track, "piano", without
// notes or an audio clip. It returns a fresh value on every call, so a test may change its fields
// freely.
Model modelo() {
  Model m;
  m.theme = app::appmodel::tema_oscuro();
  Score s;
  Track t;
  t.name = "piano";
  s.tracks.push_back(t);
  m.editor = melvo_editor_core::EditorState::with_score(std::move(s));
  return m;
}

// One shown item: its drawn label ("" without one), message, pressed state and the name a screen
// reader gives it; "|" for a separator.
struct Celda {
  std::string label;
  // Empty for a separator, so code that walks all the cells checks it before reading the message.
  std::optional<Msg> msg;
  bool pressed = false;
  std::string nombre;
};

// Builds the toolbar for `m` and flattens its direct children into cells, left to right. The tests
// below read labels, messages, names and pressed marks through it, so a change to the item
// structure is absorbed here.
std::vector<Celda> celdas(const Model& m) {
  const auto view = app::chrome::toolbar_bar(m, m.theme);
  std::vector<Celda> out;
  for (const Node& n : Node(view).children()) {
    // Every child without the Button role counts as a separator and shows up as "|" in the
    // expected lists.
    if (n.role() != Role::Button) {
      out.push_back({"|", std::nullopt, false, ""});
      continue;
    }
    // The icon is child 0 and the drawn text, if there is one, child 1; an icon-only item has a
    // single child and gets "".
    const std::string dibujado = n.child_count() > 1 ? n.child(1).text().value_or("") : "";
    out.push_back({dibujado, n.click<Msg>(), n.pressed().value_or(false), n.label().value_or("")});
    // Checked for every button each time a test reads the cells: no item is ever shown disabled,
    // not even undo in a fresh model, and none has a tooltip.
    EXPECT_FALSE(n.disabled().value_or(false));
    EXPECT_FALSE(n.tooltip());
  }
  return out;
}

// Keeps one entry per cell, with "" for an icon-only item and "|" for a separator, so a position
// in the result counts both.
std::vector<std::string> etiquetas(const Model& m) {
  std::vector<std::string> out;
  for (const Celda& c : celdas(m)) out.push_back(c.label);
  return out;
}

// Returns the first cell with that label. The reference points into `cs`, so a temporary vector is
// good only within the same full expression, as in `*con_label(celdas(m), "stop").msg`.
const Celda& con_label(const std::vector<Celda>& cs, std::string_view label) {
  for (const Celda& c : cs)
    if (c.label == label) return c;
  // A missing label marks the test as failed but does not stop it; the first cell stands in as the
  // result, which requires `cs` not to be empty.
  ADD_FAILURE() << "no item " << label;
  return cs.front();
}

// The texts are the starting language's (es-PE).
class Toolbar : public ::testing::Test {};

TEST_F(Toolbar, GroupsFollowTheCentreView) {
  const std::vector<std::string> tools = {"génesis", "escuchar", "voz", "acordes", "|"};
  // The empty strings are the icon-only items: metronome and loop, then undo, redo, duplicate and
  // delete, then mute and solo after "pista", then save.
  const std::vector<std::string> resto = {"play", "count-in", "", "", "1/1", "|", "", "", "", "", "|",
                                          "pista", "", "", "|", "", "abrir wav", "mid", "wav"};
  // Takes `a` by value, so `tools` and `resto` stay unchanged for the next comparison.
  auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Model m = modelo();
  for (std::uint8_t centro : {app::appmodel::kCentreOverview, app::appmodel::kCentreAcordes}) {
    m.centre_mode = centro;
    EXPECT_EQ(etiquetas(m), concat(tools, resto)) << int(centro);  // one separator before transport
  }
  m.centre_mode = app::appmodel::kCentreEditor;
  // The editor view adds its own pair between the tools and the transport. The pair brings one
  // separator, placed after it, because `tools` already ends in one.
  EXPECT_EQ(etiquetas(m), concat(concat(tools, {"pistas", "grab", "|"}), resto));
  const auto cs = celdas(m);
  EXPECT_TRUE(std::holds_alternative<Msg::ShowOverview>(*con_label(cs, "pistas").msg));
  EXPECT_TRUE(std::holds_alternative<Msg::ToggleKeyRecording>(*con_label(cs, "grab").msg));
}

TEST_F(Toolbar, MessagesOfEveryItem) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreEditor;
  const auto cs = celdas(m);
  std::vector<std::size_t> indices;
  std::vector<std::optional<std::size_t>> editor;
  for (const Celda& c : cs) {
    if (!c.msg) continue;
    // The index tells which alternative the message is but nothing of its contents. That is not
    // enough for `Msg::Edit`, which several buttons share, so the index of the command inside is
    // gathered as well.
    indices.push_back(c.msg->index());
    const auto* e = std::get_if<Msg::Edit>(&*c.msg);
    editor.push_back(e ? std::optional(e->command.index()) : std::nullopt);
  }
  const auto i = [](Msg x) { return x.index(); };
  // The 22 buttons of the editor view from left to right. The five 6s are the index of
  // `Msg::Edit`, so moving that alternative in the variant means changing them here and in the
  // pressed-marks test.
  const std::vector<std::size_t> esperado = {
      i(Msg::OpenGenesis{}), i(Msg::OpenEscucha{}),  i(Msg::ToggleVoiceRecording{}), i(Msg::ToggleAcordes{}),
      i(Msg::ShowOverview{}), i(Msg::ToggleKeyRecording{}), i(Msg::TogglePlay{}),   i(Msg::PlayCountIn{}),
      i(Msg::ToggleMetronome{}), i(Msg::ToggleLoop{}),  i(Msg::CycleSnap{}),         i(Msg::Undo{}),
      i(Msg::Redo{}), 6, 6, 6, 6, 6, i(Msg::Save{}), i(Msg::OpenImportWav{}), i(Msg::ExportMidi{}),
      i(Msg::ExportWav{})};
  EXPECT_EQ(indices, esperado);
  // Positions of the editor commands in their own variant, in toolbar order: duplicate, delete,
  // the "pista" item, mute and solo. Reordering that variant changes these numbers even if the
  // toolbar stays the same.
  const std::vector<std::optional<std::size_t>> comandos = {25, 15, 20, 26, 27};
  std::vector<std::optional<std::size_t>> vistos;
  for (const auto& e : editor)
    if (e) vistos.push_back(e);
  EXPECT_EQ(vistos, comandos);
}

TEST_F(Toolbar, PressedMarksAndLabelsFollowTheState) {
  Model m = modelo();
  // Lists the lit items, rebuilding the toolbar from the current `m` on each call. An icon-only
  // item has no label to show, so its message index is given as text; mute and solo therefore both
  // read "6".
  auto pulsados = [&] {
    std::vector<std::string> out;
    for (const Celda& c : celdas(m))
      if (c.pressed) out.push_back(c.label.empty() ? std::to_string(c.msg->index()) : c.label);
    return out;
  };
  EXPECT_TRUE(pulsados().empty());
  m.playing = true;
  EXPECT_EQ(pulsados(), std::vector<std::string>{"stop"});
  EXPECT_TRUE(std::holds_alternative<Msg::TogglePlay>(*con_label(celdas(m), "stop").msg));
  m.playing = false;
  // A press still waiting for its buffer is stopped by the same button.
  m.mezcla.espera = app::mezcla::Espera{};
  EXPECT_EQ(pulsados(), std::vector<std::string>{"stop"});
  m.mezcla.espera.reset();
  // So is a WAV export under way.
  m.mezcla.exportacion = app::mezcla::Exportacion{1, std::make_shared<app::mezcla::Trabajo>()};
  EXPECT_EQ(pulsados(), std::vector<std::string>{"stop"});
  EXPECT_TRUE(std::holds_alternative<Msg::TogglePlay>(*con_label(celdas(m), "stop").msg));
  m.mezcla.exportacion.reset();
  m.escucha_form = app::appmodel::EscuchaForm{};
  m.centre_mode = app::appmodel::kCentreAcordes;
  (void)m.editor.toggle_metronome();
  // The note gives the song some length, so a loop from 0 to 4 starts inside it and is lit. With
  // the region 8 to 12 set further down, the loop starts after the song and its mark goes out.
  m.editor.score.tracks[0].add(melvo_core::score::ScoreNote::make(60, 0.0f, 2.0f, 90));
  (void)m.editor.set_loop_region(std::pair{0.0f, 4.0f});
  m.editor.score.tracks[0].mute = true;
  m.editor.score.tracks[0].solo = true;
  const auto i = [](Msg x) { return std::to_string(x.index()); };
  EXPECT_EQ(pulsados(), (std::vector<std::string>{"escuchar", "acordes", i(Msg::ToggleMetronome{}),
                                                  i(Msg::ToggleLoop{}), "6", "6"}));
  // A loop that starts where the song has ended is set, but play refuses it: not lit.
  m.editor.loop_region = std::pair{8.0f, 12.0f};
  EXPECT_EQ(pulsados(), (std::vector<std::string>{"escuchar", "acordes", i(Msg::ToggleMetronome{}), "6", "6"}));
  // Puts the valid loop back, so that the last list differs from the first only by the two missing
  // "6" entries.
  m.editor.loop_region = std::pair{0.0f, 4.0f};
  // An active index past the tracks: mute and solo show inactive.
  m.editor.active_track = 5;
  EXPECT_EQ(pulsados(), (std::vector<std::string>{"escuchar", "acordes", i(Msg::ToggleMetronome{}),
                                                  i(Msg::ToggleLoop{})}));
}

TEST_F(Toolbar, IconOnlyItemsAreNamedWithTheWordsOfTheirMenuItems) {
  Model m = modelo();
  m.centre_mode = app::appmodel::kCentreEditor;
  const auto cs = celdas(m);
  // A labelled item is named by its label; the nine icon-only ones by their action's text.
  std::vector<std::string> sin_rotulo;
  for (const Celda& c : cs) {
    if (c.label == "|") continue;
    if (!c.label.empty()) {
      EXPECT_EQ(c.nombre, c.label);
      continue;
    }
    EXPECT_FALSE(c.nombre.empty()) << "an unnamed button, message " << c.msg->index();
    sin_rotulo.push_back(c.nombre);
  }
  EXPECT_EQ(sin_rotulo, (std::vector<std::string>{"Metrónomo", "Loop", "Deshacer", "Rehacer", "Duplicar",
                                                  "Borrar selección", "Silenciar pista activa",
                                                  "Solo de la pista activa", "Guardar"}));

  // Where the menu has the same action, the same words: the menu item whose command posts the
  // item's message.
  const auto nombre_de = [&](const Msg& want) {
    for (const Celda& c : cs)
      if (c.msg && prueba_app::igual(*c.msg, want)) return c.nombre;
    ADD_FAILURE() << "no item for message " << want.index();
    return std::string();
  };
  const struct {
    std::string_view comando;
    Msg msg;
  } kMismos[] = {
      {"play.metronome", Msg{Msg::ToggleMetronome{}}},
      {"play.loop", Msg{Msg::ToggleLoop{}}},
      {"edit.undo", Msg{Msg::Undo{}}},
      {"edit.redo", Msg{Msg::Redo{}}},
      {"edit.duplicate", Msg{Msg::Edit{cmd::DuplicateSelected{}}}},
      {"edit.delete", Msg{Msg::Edit{cmd::DeleteSelected{}}}},
      {"file.save", Msg{Msg::Save{}}},
  };
  // Held in a local outside the loop because `item` points into it.
  const app_bus::AppMenu menu = app::app_menu();
  for (const auto& fila : kMismos) {
    SCOPED_TRACE(fila.comando);
    const app_bus::MenuItem* item = nullptr;
    for (const auto& mm : menu.menus)
      for (const auto& it : mm.items)
        if (it.command == fila.comando) item = &it;
    // Stops the test here on a command the menu lacks, before the null pointer would be read.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(nombre_de(fila.msg), item->label);
  }
}

// Play becomes stop and the snap cycles through its six names: neither moves a button after it,
// so a second click lands on the button the first one did.
TEST_F(Toolbar, ItemsWhoseLabelChangesKeepEveryButtonInPlace) {
  Model m = modelo();
  std::optional<std::vector<vistral_layout::Rect>> primero;
  // Lays the bar out for every pair of play state and snap value and compares it with the first
  // pair, stopped with snap 0.
  for (const bool playing : {false, true}) {
    for (std::uint8_t snap = 0; snap < melvo_editor_core::kSnapCount; ++snap) {
      SCOPED_TRACE(std::to_string(playing) + " " + std::to_string(snap));
      m.playing = playing;
      m.editor.snap_index = snap;
      const vistral_widget_testing::LaidOut laid =
          vistral_widget_testing::lay_out(app::chrome::toolbar_bar(m, m.theme), 1200, 38);
      // The layout was made from its own copy of the bar. This second one, built from the same
      // state, supplies the nodes whose rectangles are looked up, so both calls must get the same
      // inputs.
      const auto view = app::chrome::toolbar_bar(m, m.theme);
      std::vector<vistral_layout::Rect> rects;
      for (const Node& n : Node(view).children()) rects.push_back(laid.rect(n));
      if (!primero) primero = rects;
      // Has to hold before the loop, which uses one index for both lists.
      ASSERT_EQ(rects.size(), primero->size());
      for (std::size_t i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].x, (*primero)[i].x) << i;
        EXPECT_EQ(rects[i].width, (*primero)[i].width) << i;
      }
    }
  }
}

TEST_F(Toolbar, SnapLabelAfterEachCycle) {
  Model m = modelo();
  const std::vector<std::string> nombres = {"free", "1/1", "1/2", "1/4", "1/8", "1/8t"};
  // Seven steps with six names, so the cycle runs past its end and starts again. The wanted name
  // is read from the index after each step, which leaves the starting value open.
  for (int k = 0; k < 7; ++k) {
    (void)m.editor.cycle_snap();
    const std::string want = nombres[m.editor.snap_index];
    const auto cs = celdas(m);
    EXPECT_TRUE(std::holds_alternative<Msg::CycleSnap>(*con_label(cs, want).msg)) << want;
  }
  m.editor.snap_index = 5;
  // Position 9 in the default view: four tools and a separator fill 0 to 4, then come play,
  // count-in, metronome and loop at 5 to 8. In the editor view its extra group would push the snap
  // to 12.
  EXPECT_EQ(etiquetas(m)[9], "1/8t");
}

TEST_F(Toolbar, VoiceGroupOnlyForAnAudioTrackWithSamples) {
  Model m = modelo();
  const auto cuantos = [&] { return etiquetas(m).size(); };
  const std::size_t base = cuantos();
  m.editor.score.tracks[0].audio = melvo_core::audio_clip::AudioClip{};  // a clip without samples
  EXPECT_EQ(cuantos(), base);
  m.editor.score.tracks[0].audio->samples = std::vector<float>{0.1f, -0.2f};
  const auto et = etiquetas(m);
  // The group adds ten cells at the end of the bar: a separator and nine buttons. The assertion
  // also guards the range built from `base` below.
  ASSERT_EQ(et.size(), base + 10);
  EXPECT_EQ(std::vector<std::string>(et.begin() + static_cast<std::ptrdiff_t>(base), et.end()),
            (std::vector<std::string>{"|", "\u22121", "+1", "\u2212oct", "+oct", "form\u2212", "form+", "suave", "duro",
                                      "orig"}));
  const auto cs = celdas(m);
  // The labels use the minus sign U+2212, not the ASCII hyphen; a lookup with "-oct" would find
  // nothing.
  const auto& menos = std::get<Msg::VoicePitch>(*con_label(cs, "\u2212oct").msg);
  EXPECT_EQ(menos.semitones, -12.0f);
  EXPECT_EQ(std::get<Msg::VoiceFormant>(*con_label(cs, "form\u2212").msg).semitones, -1.0f);
  EXPECT_TRUE(std::get<Msg::TuneVoice>(*con_label(cs, "duro").msg).hard);
  EXPECT_FALSE(std::get<Msg::TuneVoice>(*con_label(cs, "suave").msg).hard);
  EXPECT_TRUE(std::holds_alternative<Msg::VoiceOriginal>(*con_label(cs, "orig").msg));
  // A track past the list, or no tracks at all: no voice group.
  m.editor.active_track = 1;
  EXPECT_EQ(cuantos(), base);
  m.editor.score.tracks.clear();
  m.editor.active_track = 0;
  EXPECT_EQ(cuantos(), base);
}

// The icon an item draws, painted, against the icon set's own drawing of `want`.
void espera_icono(const Node& item, Icon want, vistral_compositor::Color colour) {
  const vistral_layout::Rect r{0, 0, 16, 16};
  const vistral_widget_testing::SmallRaster got(vistral_widget_testing::run_painter(item.child(0).child(0), r), 16, 16);
  const auto ref_view = vistral_icons::icon_view<Msg>(want, colour, 2.0f);
  const vistral_widget_testing::SmallRaster ref(vistral_widget_testing::run_painter(Node(ref_view), r), 16, 16);
  // Two blank rasters would compare equal, so the reference must have drawn something.
  ASSERT_GT(ref.ink_count(), 0u);
  bool igual = true;
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) igual = igual && got.at(x, y) == ref.at(x, y);
  // Both pictures are written only on a mismatch, to let a person see the difference.
  if (!igual) {
    got.save_png("toolbar-icon-got", 8);
    ref.save_png("toolbar-icon-want", 8);
  }
  EXPECT_TRUE(igual) << item.label().value_or("(icon only)");
}

TEST_F(Toolbar, IconsAndTheirColours) {
  Model m = modelo();
  const auto& c = m.theme.colors;
  m.playing = true;
  {
    const auto view = app::chrome::toolbar_bar(m, m.theme);
    const Node play = Node(view).with_label("stop");
    // The lit item is drawn in colour 15, while the unlit ones around it use colour 10; the same
    // button goes back to 10 once playing stops.
    espera_icono(play, Icon::Stop, c[15]);  // pressed: accent colour
    espera_icono(Node(view).with_label("escuchar"), Icon::Equalizer, c[10]);
    espera_icono(Node(view).child(0), Icon::Sparkle, c[10]);
  }
  m.playing = false;
  const auto view = app::chrome::toolbar_bar(m, m.theme);
  espera_icono(Node(view).with_label("play"), Icon::Play, c[10]);
  const Node bar(view);
  EXPECT_EQ(bar.background(), c[2]);
  EXPECT_EQ(bar.style().size.height, vistral_layout::flex::Dimension::length(38.0F));
}

TEST_F(Toolbar, PaletteFromTheTheme) {
  const auto t = app::appmodel::tema_oscuro();
  const auto p = app::chrome::toolbar_palette(t);
  // The palette is filled by position and its members are all colours, so two swapped fields would
  // still compile; this comparison is what notices it.
  EXPECT_EQ(p, (vistral_widget_toolbar::ToolbarPalette{t.colors[2], t.colors[8], t.colors[7], t.colors[10], t.colors[15],
                                                       t.colors[11], t.colors[13]}));
  // The "Dark" values are the widget's own defaults.
  EXPECT_EQ(p, vistral_widget_toolbar::ToolbarPalette::defaults());
}

}  // namespace
