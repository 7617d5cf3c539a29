// The dialogs as values (texts, colours, the messages their controls carry) and, where the
// arrangement matters, mounted and laid out at the window's starting size.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vistral_compositor/render/hit.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include <melvo_genesis/brief.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/dialogs.hpp"
#include "melvo_app_vistral/escucha_dialog.hpp"
#include "melvo_app_vistral/float_overlay.hpp"
#include "melvo_app_vistral/genesis_dialog.hpp"
#include "melvo_app_vistral/llmhud.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace gen = melvo_app_vistral::genesis;
using app::genesis::Vista;
using app::msg::Msg;
using vistral_compositor::render::hit::Pred;
using vistral_layout::Rect;
using vistral_widget_testing::lay_out;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Node;
using vistral_widget_text_input::TextInputEvent;

// The window size every layout here uses; centred positions such as (1200 − 480) / 2 = 360 for the
// panel follow from it.
constexpr float kW = 1200.0F;
constexpr float kH = 640.0F;

// One dark theme, built on first use and shared by all the tests, which only read it.
const vistral_theme::Theme& theme() {
  static const vistral_theme::Theme t = app::appmodel::tema_oscuro();
  return t;
}
vistral_compositor::Color col(std::size_t i) { return theme().colors[i]; }

// The message a node's plain click carries.
Msg click_of(const Node& n) {
  // A node without a click message throws with its path, so the test ends with a readable reason
  // instead of reading an empty optional.
  std::optional<Msg> m = n.click<Msg>();
  if (!m) throw std::logic_error(n.path() + ": no click message");
  return *m;
}

template <class T>
bool is(const Msg& m) {
  return std::holds_alternative<T>(m.as_variant());
}

// Recognises the end of a drag, the event that the dialogs with a text field put in the message of
// a click outside their controls.
bool is_release(const TextInputEvent& e) { return std::holds_alternative<TextInputEvent::DragEnd>(e.as_variant()); }

// The clickable ancestor of the text: the button, chip or mini that holds it.
Node control_with_text(const Node& root, std::string_view text) {
  return root.first(
      [text](const Node& n) {
        // Asks for a click handler and exactly one child with that very text. The panel and the
        // scrim are clickable too, but the text is not their only direct child, so they are not
        // taken for the control.
        return n.raw().on_click && n.child_count() == 1 && n.child(0).text() == text;
      },
      std::string("a control labelled ") + std::string(text));
}

bool has_text(const Node& root, std::string_view text) { return !root.all_with_text(text).empty(); }

// The message the topmost clickable node at (x, y) of a laid-out tree yields.
std::optional<Msg> click_at(const LaidOut& laid, float x, float y) {
  // Gives nothing in three cases: no clickable node lies under the point, the node has no handler,
  // or the handler carries something other than a `Msg`. The message is copied out, so it outlives
  // the layout.
  auto i = vistral_compositor::render::hit::hit_test_pred(laid.mounted.nodes, laid.layout, x, y, Pred::Click);
  if (!i) return std::nullopt;
  const auto& on_click = laid.mounted.nodes[*i].on_click;
  if (!on_click) return std::nullopt;
  const Msg* m = on_click->get<Msg>();
  return m ? std::optional<Msg>(*m) : std::nullopt;
}

// The program's texts are es-PE, the locale of a process that chose none.
class Dialogs : public ::testing::Test {};

// ---- Building blocks ----

Vista chips_panel() {
  // A modal with one row: a label and four chips whose texts differ widely in length. Tests call
  // it twice, once for a view to inspect and once for a copy to lay out; both trees have the same
  // shape.
  return gen::modal(gen::vistas(gen::dialog_row(gen::vistas(
                        gen::label_cell(theme(), "Partes"), gen::chip(theme(), "a", true, Msg::ToggleGenesisPart{0}),
                        gen::chip(theme(), "una etiqueta bastante más larga", false, Msg::ToggleGenesisPart{1}),
                        gen::chip(theme(), "Bajo", true, Msg::ToggleGenesisPart{2}),
                        gen::chip(theme(), "Batería", false, Msg::ToggleGenesisPart{3})))),
                    theme(), Msg::EscuchaIgnoredKey{});
}

TEST_F(Dialogs, ChipsShareThePanelRowEquallyAfterTheLabel) {
  const Vista view = chips_panel();
  const Node root(view);
  const LaidOut laid = lay_out(chips_panel(), kW, kH);

  const Rect panel = laid.rect(root.child(0));
  EXPECT_FLOAT_EQ(panel.width, 480.0F);
  EXPECT_FLOAT_EQ(panel.x, (kW - 480.0F) / 2.0F);  // centred on the scrim

  const Node row = root.child(0).child(0);
  const Rect label = laid.rect(row.child(0));
  EXPECT_FLOAT_EQ(label.width, 84.0F);
  EXPECT_FLOAT_EQ(laid.rect(row).height, 30.0F);
  // 480 − 2 × 16 padding − 84 label − 4 gaps of 6 = 340, in quarters.
  float x = label.x + label.width + 6.0F;
  // Child 0 is the label, so the chips are 1 to 4. The panel starts at 360 and its padding ends at
  // 376; the label takes 84 and a gap 6, which puts the chips at 466, 557, 648 and 739. The last
  // one ends at 824, exactly where the right padding begins.
  for (std::size_t i = 1; i <= 4; ++i) {
    const Rect chip = laid.rect(row.child(i));
    EXPECT_FLOAT_EQ(chip.width, 85.0F) << "chip " << i;
    EXPECT_FLOAT_EQ(chip.height, 26.0F) << "chip " << i;
    EXPECT_FLOAT_EQ(chip.x, x) << "chip " << i;
    x += 85.0F + 6.0F;
  }
}

TEST_F(Dialogs, StepperKeepsItsWidthAndItsPlusWithALongValue) {
  // The value has 40 digits, far more than fit between the buttons, so any growth with the text
  // would show in the widths below.
  auto build = [] {
    return gen::modal(gen::vistas(gen::dialog_row(gen::vistas(
                          gen::label_cell(theme(), "Compases"),
                          gen::stepper(theme(), "1234567890123456789012345678901234567890", Msg::GenesisBars{-1},
                                       Msg::GenesisBars{1})))),
                      theme(), Msg::EscuchaIgnoredKey{});
  };
  const Vista view = build();
  const Node stepper = Node(view).child(0).child(0).child(1);
  const LaidOut laid = lay_out(build(), kW, kH);

  const Rect group = laid.rect(stepper);
  EXPECT_FLOAT_EQ(group.width, 96.0F);
  EXPECT_FLOAT_EQ(group.height, 26.0F);
  const Rect minus = laid.rect(stepper.child(0));
  const Rect plus = laid.rect(stepper.child(2));
  EXPECT_EQ(stepper.child(0).child(0).text(), "\u2212");
  EXPECT_EQ(stepper.child(2).child(0).text(), "+");
  EXPECT_FLOAT_EQ(minus.width, 24.0F);
  EXPECT_FLOAT_EQ(plus.width, 24.0F);
  EXPECT_FLOAT_EQ(minus.x, group.x);
  // The plus still ends at the right edge of the group, so the long value has not pushed it out.
  EXPECT_FLOAT_EQ(plus.x + plus.width, group.x + group.width);
  // The value gets what the buttons and two gaps leave: 96 − 48 − 4 = 44.
  EXPECT_FLOAT_EQ(laid.rect(stepper.child(1)).width, 96.0F - 2 * 24.0F - 2 * 2.0F);

  EXPECT_TRUE(is<Msg::GenesisBars>(click_of(stepper.child(0))));
  // Both buttons send the same message type; only the sign of the step tells them apart.
  EXPECT_EQ(std::get<Msg::GenesisBars>(click_of(stepper.child(0))).step, -1);
  EXPECT_EQ(std::get<Msg::GenesisBars>(click_of(stepper.child(2))).step, 1);
}

TEST_F(Dialogs, ButtonChipAndMiniColours) {
  const Vista primary = gen::pill_button(theme(), "Generar", Msg::Generate{}, true);
  const Vista plain = gen::pill_button(theme(), "Cancelar", Msg::CancelGenesis{}, false);
  const Vista on = gen::chip(theme(), "on", true, Msg::ToggleGenesisLlm{});
  const Vista off = gen::chip(theme(), "off", false, Msg::ToggleGenesisLlm{});
  const Vista small = gen::mini(theme(), "+", Msg::GenesisBars{1});
  struct Case {
    const char* name;
    // A reference, so the views must be named locals that live through the loop, as the five above
    // are.
    const Vista& view;
    // Indices into the theme's colours for the fill and the text. A selected chip and the primary
    // button share 15 with text 0; the rest are filled with 1.
    std::size_t bg, fg;
    float size;
  };
  for (const Case& c : {Case{"primary pill", primary, 15, 0, 12.0F}, Case{"plain pill", plain, 1, 9, 12.0F},
                        Case{"selected chip", on, 15, 0, 11.0F}, Case{"chip", off, 1, 10, 11.0F},
                        Case{"mini", small, 1, 9, 13.0F}}) {
    const Node n(c.view);
    EXPECT_EQ(n.background(), col(c.bg)) << c.name;
    EXPECT_EQ(n.hover_background(), col(8)) << c.name;
    ASSERT_EQ(n.child_count(), 1U) << c.name;
    EXPECT_EQ(n.child(0).text_spec()->colour, col(c.fg)) << c.name;
    EXPECT_FLOAT_EQ(n.child(0).text_spec()->size, c.size) << c.name;
    EXPECT_EQ(n.semantics(), nullptr) << c.name;
  }
  EXPECT_TRUE(is<Msg::Generate>(click_of(Node(primary))));
  EXPECT_TRUE(is<Msg::CancelGenesis>(click_of(Node(plain))));
}

TEST_F(Dialogs, StrayClicksYieldTheOutsideMessageAndControlsTheirOwn) {
  const Vista view = chips_panel();
  const Node root(view);
  const LaidOut laid = lay_out(chips_panel(), kW, kH);
  const Rect panel = laid.rect(root.child(0));
  const Rect chip2 = laid.rect(root.child(0).child(0).child(2));

  // The panel has 16 of padding on each side: 4 pixels in is still padding, and 20 pixels in is
  // over the label. Neither has a message of its own, so the click yields the one given to the
  // modal.
  for (auto [x, y] : {std::pair{5.0F, 5.0F}, std::pair{kW - 1.0F, kH - 1.0F},  // scrim corners
                      std::pair{panel.x + 4.0F, panel.y + 4.0F},               // panel padding
                      std::pair{panel.x + 20.0F, panel.y + 20.0F}}) {          // over the label
    const std::optional<Msg> m = click_at(laid, x, y);
    ASSERT_TRUE(m.has_value()) << x << "," << y;
    EXPECT_TRUE(is<Msg::EscuchaIgnoredKey>(*m)) << x << "," << y;
  }
  const std::optional<Msg> m = click_at(laid, chip2.x + chip2.width / 2, chip2.y + chip2.height / 2);
  ASSERT_TRUE(m.has_value());
  ASSERT_TRUE(is<Msg::ToggleGenesisPart>(*m));
  // The second chip is child 2 of the row, after the label, and carries part 1: parts count from
  // 0.
  EXPECT_EQ(std::get<Msg::ToggleGenesisPart>(*m).part, 1U);
}

TEST_F(Dialogs, TextFieldLookFollowsTheThemeInFieldOrder) {
  // Most fields are colours of one type, so a swapped pair would go unnoticed by the compiler.
  // Text and caret share colour 9 on purpose of the look, the others differ from each other.
  const auto p = gen::text_field_palette(theme());
  EXPECT_EQ(p.bg, col(3));
  EXPECT_EQ(p.bg_focus, col(4));
  EXPECT_EQ(p.border, col(13));
  EXPECT_EQ(p.border_focus, col(14));
  EXPECT_EQ(p.text, col(9));
  EXPECT_EQ(p.placeholder, col(11));
  EXPECT_EQ(p.caret, col(9));
  EXPECT_EQ(p.selection, col(7));
  EXPECT_DOUBLE_EQ(p.shadow_blur, 4.0);
  EXPECT_EQ(p.shadow_alpha, 44);
  EXPECT_DOUBLE_EQ(p.shadow_dy, 1.5);
  EXPECT_FLOAT_EQ(p.radius, 8.0F);
  EXPECT_TRUE(p.show_caret);
  EXPECT_TRUE(p.raised);
}

// ---- Generation dialog ----

Node panel_of(const Vista& dialog) { return Node(dialog).child(0); }

// The texts of the rows' label cells, in order.
std::vector<std::string> row_labels(const Node& panel) {
  std::vector<std::string> out;
  for (const Node& row : panel.children())
    if (row.child_count() > 0 && row.child(0).text() && row.child(0).style().size.width ==
                                                             vistral_layout::flex::Dimension::length(84.0F))
      out.push_back(*row.child(0).text());
  return out;
}

TEST_F(Dialogs, FreshGenerationForm) {
  const gen::GenesisForm form;
  const Vista view = gen::dialog(form, 0, std::nullopt, theme());
  // The panel's children in order: title 0, prompt 1, summary 2, then scale, style, mood, root,
  // bars with tempo, parts, seed and the IA switch from 3 to 10. The buttons come last.
  const Node panel = panel_of(view);

  EXPECT_EQ(panel.child(0).child(0).text(), "G\u00e9nesis \u2014 componer con IA");
  EXPECT_EQ(panel.child(2).child(0).text(),
            "C  \u00b7  Mayor  \u00b7  Brillante  \u00b7  96 bpm  \u00b7  8 compases/secci\u00f3n");
  EXPECT_EQ(panel.child(2).child(0).text_spec()->colour, col(15));
  EXPECT_TRUE(has_text(panel.child(9), "1"));  // the seed
  EXPECT_EQ(row_labels(panel), (std::vector<std::string>{"Idea", "Escala", "Estilo", "\u00c1nimo", "Ra\u00edz",
                                                          "Compases", "Partes", "Semilla", "IA"}));
  // A fresh form has all four parts selected, which shows as the accent fill.
  for (const char* part : {"Melod\u00eda", "Acordes", "Bajo", "Bater\u00eda"})
    EXPECT_EQ(control_with_text(panel, part).background(), col(15)) << part;
  EXPECT_EQ(control_with_text(panel, "IA real (LLM) \u00b7 off").background(), col(1));
  EXPECT_FALSE(has_text(panel, "Backend"));
  EXPECT_FALSE(has_text(panel, "Modelo"));

  // The prompt field is drawn focused (its placeholder shown) and carries no focus id.
  EXPECT_TRUE(has_text(panel.child(1),
                       "describe la pieza: \u00abbalada triste en la menor\u00bb, \u00abtechno oscuro para bailar\u00bb\u2026"));
  LaidOut laid = lay_out(gen::dialog(form, 0, std::nullopt, theme()), kW, kH);
  // The look of focus and real focus are separate here: no node of the laid-out dialog takes part
  // in the focus order.
  EXPECT_TRUE(vistral_compositor::render::hit::focus_order(laid.mounted.nodes, laid.layout).empty());
  // The panel fits the window.
  const Rect box = laid.rect(panel);
  // Checks both edges, because a centred panel that is too tall would stick out above and below.
  EXPECT_GT(box.y, 0.0F);
  EXPECT_LT(box.y + box.height, kH);
}

TEST_F(Dialogs, GenerationControlsCarryTheirMessages) {
  gen::GenesisForm form;
  // Each field gets its own value, so a row that showed another field's choice would be noticed.
  // Pitch classes count semitones from C = 0, which makes 9 an A.
  form.root = 9;
  form.minor = true;
  form.style = 3;
  form.mood = 4;
  form.parts = {true, false, true, false};
  const Vista view = gen::dialog(form, 0, std::nullopt, theme());
  const Node panel = panel_of(view);

  EXPECT_EQ(panel.child(2).child(0).text(),
            "A  \u00b7  Menor  \u00b7  Melanc.  \u00b7  96 bpm  \u00b7  8 compases/secci\u00f3n");
  // Segmented rows: the selected segment and what each segment yields.
  const auto segments = [&](std::size_t row) { return panel.child(row).child(1).child(0).children(); };
  EXPECT_EQ(segments(3).size(), 2U);
  EXPECT_EQ(segments(4).size(), 6U);
  EXPECT_EQ(segments(5).size(), 6U);
  EXPECT_EQ(segments(6).size(), 12U);
  // The scale row has major at 0 and minor at 1, so `minor = true` lights the second segment. In
  // the other rows the form's value is the segment's own position.
  EXPECT_EQ(segments(3)[1].pressed(), true);
  EXPECT_EQ(segments(4)[3].pressed(), true);
  EXPECT_EQ(segments(5)[4].pressed(), true);
  EXPECT_EQ(segments(6)[9].pressed(), true);
  EXPECT_EQ(segments(6)[9].label(), "A");
  EXPECT_EQ(std::get<Msg::GenesisScale>(click_of(segments(3)[0])).option, 0U);
  EXPECT_EQ(std::get<Msg::GenesisStyle>(click_of(segments(4)[5])).option, 5U);
  EXPECT_EQ(std::get<Msg::GenesisMood>(click_of(segments(5)[2])).option, 2U);
  EXPECT_EQ(std::get<Msg::GenesisRoot>(click_of(segments(6)[11])).pitch_class, 11);
  EXPECT_EQ(segments(4)[3].label(), "Electr\u00f3nica");
  EXPECT_EQ(segments(5)[5].label(), "On\u00edrico");

  // `parts[1]` is false in this form, so "Acordes" has the plain fill. The order is melody,
  // chords, bass, drums, which is why the drums chip carries 3.
  EXPECT_EQ(control_with_text(panel, "Acordes").background(), col(1));
  EXPECT_EQ(std::get<Msg::ToggleGenesisPart>(click_of(control_with_text(panel, "Bater\u00eda"))).part, 3U);
  // The bars row also holds the tempo: its stepper is child 3, and it moves by 4 bpm, where the
  // bars stepper moves by 1.
  const Node tempo = panel.child(7).child(3);
  EXPECT_TRUE(has_text(tempo, "96"));
  EXPECT_EQ(std::get<Msg::GenesisTempo>(click_of(tempo.child(0))).step, -4);
  EXPECT_EQ(std::get<Msg::GenesisTempo>(click_of(tempo.child(2))).step, 4);
  EXPECT_TRUE(is<Msg::NextGenesisSeed>(click_of(control_with_text(panel, "Otra variante"))));
  EXPECT_TRUE(is<Msg::ToggleGenesisLlm>(click_of(control_with_text(panel, "IA real (LLM) \u00b7 off"))));

  // The buttons: "Cancelar" then the primary "Generar" at the right end.
  const Node buttons = panel.child(panel.child_count() - 1);
  ASSERT_EQ(buttons.child_count(), 2U);
  EXPECT_TRUE(is<Msg::CancelGenesis>(click_of(buttons.child(0))));
  EXPECT_TRUE(is<Msg::Generate>(click_of(buttons.child(1))));
  EXPECT_EQ(buttons.child(1).background(), col(15));

  // The prompt's events and a stray click both reach the prompt, never close the dialog.
  const Msg outside = click_of(Node(view));
  ASSERT_TRUE(is<Msg::GenesisInput>(outside));
  EXPECT_TRUE(is_release(std::get<Msg::GenesisInput>(outside).event));
  EXPECT_TRUE(is<Msg::GenesisInput>(click_of(panel)));
}

TEST_F(Dialogs, ProviderRowsFollowTheBackend) {
  gen::GenesisForm form;
  form.llm = true;
  // Indexed by the backend number the dialog receives, 0 to 7; the order has to match the dialog's
  // own.
  const char* names[] = {"anthropic", "gemini", "deepseek", "cohere", "ollama", "claude-cli", "mock", "auto (env)"};
  for (std::uint8_t b = 0; b < 8; ++b) {
    for (const std::optional<std::string>& model : {std::optional<std::string>{}, std::optional<std::string>{"m-1"}}) {
      const Vista view = gen::dialog(form, b, model, theme());
      const Node panel = panel_of(view);
      const std::vector<std::string> labels = row_labels(panel);
      // Nine rows are there in any case, so "Backend" is label 9 and "Modelo" label 10. The
      // assertion comes first because the next check reads label 9.
      ASSERT_GE(labels.size(), 10U);
      EXPECT_EQ(labels[9], "Backend") << int(b);
      const Node backend = control_with_text(panel, names[b]);
      EXPECT_EQ(backend.background(), col(1)) << "never selected";
      EXPECT_TRUE(is<Msg::NextBackend>(click_of(backend)));
      EXPECT_EQ(control_with_text(panel, "IA real (LLM) \u00b7 on").background(), col(15));
      // Backends 0 to 4 have a model row. For "claude-cli", "mock" and "auto (env)" the row is
      // absent even when a model is passed in.
      if (b <= 4) {
        ASSERT_EQ(labels.size(), 11U) << int(b);
        EXPECT_EQ(labels[10], "Modelo");
        // Without a chosen model the chip reads "default" rather than staying empty.
        EXPECT_TRUE(is<Msg::NextModel>(click_of(control_with_text(panel, model ? "m-1" : "default"))));
      } else {
        EXPECT_EQ(labels.size(), 10U) << int(b);
        EXPECT_FALSE(has_text(panel, "Modelo")) << int(b);
      }
    }
  }
}

TEST_F(Dialogs, SummaryTempoIsTruncatedAndNotANumberShowsZero) {
  struct Case {
    float tempo;
    const char* shown;
  };
  // The fraction is dropped, not rounded, so 119.9 reads 119. Infinity gives the largest signed
  // 64-bit integer, and NaN gives 0 instead of an undefined conversion.
  for (const Case& c : {Case{std::numeric_limits<float>::quiet_NaN(), "0"}, Case{119.9F, "119"}, Case{40.0F, "40"},
                        Case{std::numeric_limits<float>::infinity(), "9223372036854775807"}}) {
    gen::GenesisForm form;
    form.tempo = c.tempo;
    EXPECT_EQ(gen::summary(form), std::string("C  \u00b7  Mayor  \u00b7  Brillante  \u00b7  ") + c.shown +
                                      " bpm  \u00b7  8 compases/secci\u00f3n");
    const Vista view = gen::dialog(form, 7, std::nullopt, theme());
    // The stepper in the dialog must show the same text as the summary for these values too.
    EXPECT_TRUE(has_text(panel_of(view).child(7).child(3), c.shown)) << c.shown;
  }
}

// The whole generation dialog as painted over a grey window: scrim, panel, accent button. The
// picture is kept under the temporary folder for a person to look at.
TEST_F(Dialogs, GenerationDialogAsPainted) {
  gen::GenesisForm form;
  form.prompt.set_text("una balada triste en la menor");
  form.llm = true;
  // Called once for the nodes and once for the layout; both trees come from the same form, so the
  // nodes of one find their rectangles in the other.
  auto build = [&] { return gen::dialog(form, 0, std::string("claude-x"), theme()); };
  const Vista view = build();
  const Node panel = panel_of(view);
  const LaidOut laid = lay_out(build(), kW, kH);
  // The raster has the same size as the layout, so layout coordinates serve directly as pixel
  // positions. The grey is the window showing through the scrim.
  const vistral_widget_testing::SmallRaster r(vistral_widget_testing::paint_frame(laid), 1200, 640,
                                              {0.5F, 0.5F, 0.5F, 1.0F});
  std::cout << "picture: " << r.save_png("genesis", 1).string() << "\n";

  // The scrim: colour 0 at 60 % over the grey.
  EXPECT_TRUE(r.texel_near(5, 5, {59, 61, 64, 255}, 3));
  // The panel's padding: colour 1 give or take its shading.
  const Rect box = laid.rect(panel);
  // Six pixels in from the left edge is inside the padding of 16, where no control is drawn. The
  // wide tolerance is for the shading.
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(box.x + 6), static_cast<std::uint32_t>(box.y + box.height / 2),
                           {22, 26, 36, 255}, 14));
  // "Generar": the accent fill beside its label.
  const Rect generar = laid.rect(control_with_text(panel, "Generar"));
  // Three pixels from the button's left edge, before its centred text begins, so only the fill is
  // sampled.
  EXPECT_TRUE(r.texel_near(static_cast<std::uint32_t>(generar.x + 3), static_cast<std::uint32_t>(generar.y + 14),
                           {110, 140, 220, 255}, 3));
  // The last button must end before the right padding of 16; the 0.01 allows for float rounding.
  EXPECT_LE(generar.x + generar.width, box.x + box.width - 16.0F + 0.01F);
}

TEST_F(Dialogs, ReDeriveTakesWhatTheParserReadsAndItsDefaults) {
  gen::GenesisForm form;
  form.seed = 77;
  form.llm = true;
  form.prompt.set_text("una balada triste en la menor");
  form.re_derive();
  // The expected values come from the same parser with the same prompt and seed, so the test
  // checks what the form takes over, not how the parser chooses. The literal root and mode below
  // are the exception.
  const auto brief = melvo_genesis::brief::Brief::from_prompt("una balada triste en la menor", 77);
  EXPECT_EQ(form.root, 9);  // la = A
  EXPECT_TRUE(form.minor);
  EXPECT_EQ(form.mood, static_cast<std::uint8_t>(brief.mood));
  // Guards the comparison before it: "Brillante" is the mood of a fresh form, so a parse that also
  // gave it could not show that the mood was copied.
  EXPECT_NE(brief.mood, melvo_genesis::brief::Mood::Bright);  // "triste" was read
  EXPECT_EQ(form.style, static_cast<std::uint8_t>(brief.style));
  EXPECT_FLOAT_EQ(form.tempo, brief.tempo_bpm);

  // Controls changed by hand, then a text the parser finds nothing in: the parser's defaults
  // come back, not the earlier values; prompt, seed and switch stay.
  form.bars = 33;
  form.tempo = 180.0F;
  form.style = 5;
  form.parts = {false, false, true, false};
  form.prompt.set_text("zzz");
  form.re_derive();
  // A default-constructed brief supplies the expected values, so the test follows the parser's
  // defaults if they change.
  const melvo_genesis::brief::Brief defaults;
  EXPECT_EQ(form.root, 0);
  EXPECT_FALSE(form.minor);
  EXPECT_EQ(form.mood, static_cast<std::uint8_t>(defaults.mood));
  EXPECT_EQ(form.style, static_cast<std::uint8_t>(defaults.style));
  EXPECT_FLOAT_EQ(form.tempo, defaults.tempo_bpm);
  EXPECT_EQ(form.bars, defaults.bars);
  EXPECT_EQ(form.parts, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_EQ(form.seed, 77U);
  EXPECT_TRUE(form.llm);
  EXPECT_EQ(form.prompt.text(), "zzz");
  // Compares the form's summary with that of an untouched one; the seed and the switch, which do
  // differ, are not part of that text.
  EXPECT_EQ(gen::summary(form), gen::summary(gen::GenesisForm{}));
}

// ---- Instrument, section and import dialogs ----

TEST_F(Dialogs, SectionDialogTitleNameAndButtons) {
  // Sections are numbered from 0 inside and from 1 on screen: index 0 reads "Sección 1", and index
  // 2 further down reads "Sección 3".
  const Vista view = app::dialogs::section(app::secedit::SectionEditForm::make(0, "verso"), theme());
  const Node panel = panel_of(view);
  EXPECT_EQ(panel.child(0).child(0).text(), "Secci\u00f3n 1");
  EXPECT_EQ(row_labels(panel), std::vector<std::string>{"Nombre"});
  EXPECT_TRUE(has_text(panel.child(1), "verso"));  // prefilled, not the placeholder
  EXPECT_FALSE(has_text(panel.child(1), "intro, verso, estribillo, puente\u2026"));

  // Title, name row and buttons are the whole panel, so the buttons are child 2.
  const Node buttons = panel.child(2);
  ASSERT_EQ(buttons.child_count(), 4U);
  EXPECT_TRUE(is<Msg::CancelSectionEdit>(click_of(buttons.child(0))));
  EXPECT_TRUE(is<Msg::DeleteSection>(click_of(buttons.child(1))));
  EXPECT_TRUE(is<Msg::AddSectionAfter>(click_of(buttons.child(2))));
  EXPECT_EQ(buttons.child(2).child(0).text(), "+ despu\u00e9s");
  EXPECT_TRUE(is<Msg::SaveSectionEdit>(click_of(buttons.child(3))));
  // Only the save button has the accent fill; delete looks the same as cancel and add.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(buttons.child(i).background(), col(i == 3 ? 15 : 1)) << i;

  const Msg outside = click_of(Node(view));
  ASSERT_TRUE(is<Msg::SectionNameInput>(outside));
  EXPECT_TRUE(is_release(std::get<Msg::SectionNameInput>(outside).event));

  // An empty name is the case in which the placeholder shows; with "verso" above it did not.
  const Vista third = app::dialogs::section(app::secedit::SectionEditForm::make(2, ""), theme());
  EXPECT_EQ(panel_of(third).child(0).child(0).text(), "Secci\u00f3n 3");
  EXPECT_TRUE(has_text(panel_of(third).child(1), "intro, verso, estribillo, puente\u2026"));
}

TEST_F(Dialogs, InstrumentDialogShowsProvidersOnlyWithItsOwnSwitch) {
  app::appmodel::InstrumentForm form;
  form.seed = 42;
  // Backend 0 and a model: the generation dialog would show both rows with its switch on.
  const Vista off = app::dialogs::instrument(form, 0, std::string("m-1"), theme());
  const Node panel = panel_of(off);
  EXPECT_EQ(panel.child(0).child(0).text(), "Instrumento IA \u2014 describe el sonido");
  EXPECT_EQ(row_labels(panel), (std::vector<std::string>{"Sonido", "IA", "Semilla"}));
  EXPECT_TRUE(has_text(panel, "42"));
  EXPECT_TRUE(is<Msg::ToggleInstrumentLlm>(click_of(control_with_text(panel, "IA real (LLM) \u00b7 off"))));
  EXPECT_TRUE(is<Msg::NextInstrumentSeed>(click_of(control_with_text(panel, "Otra variante"))));
  EXPECT_TRUE(is<Msg::CancelInstrument>(click_of(control_with_text(panel, "Cancelar"))));
  EXPECT_TRUE(is<Msg::GenerateInstrument>(click_of(control_with_text(panel, "Generar"))));
  const Msg outside = click_of(Node(off));
  ASSERT_TRUE(is<Msg::InstrumentInput>(outside));
  EXPECT_TRUE(is_release(std::get<Msg::InstrumentInput>(outside).event));

  form.llm = true;
  const Vista on = app::dialogs::instrument(form, 0, std::string("m-1"), theme());
  // Here the provider rows stand between the switch and the seed, while in the generation dialog
  // they follow all the other rows.
  EXPECT_EQ(row_labels(panel_of(on)), (std::vector<std::string>{"Sonido", "IA", "Backend", "Modelo", "Semilla"}));
  EXPECT_TRUE(has_text(panel_of(on), "m-1"));
}

TEST_F(Dialogs, ImportDialog) {
  const Vista view = app::dialogs::import_wav(app::appmodel::ImportWavForm{}, theme());
  const Node panel = panel_of(view);
  EXPECT_EQ(panel.child(0).child(0).text(), "Importar WAV");
  EXPECT_EQ(row_labels(panel), std::vector<std::string>{"Ruta"});
  EXPECT_TRUE(has_text(panel.child(1), "/ruta/al/archivo.wav"));
  EXPECT_TRUE(is<Msg::CancelImportWav>(click_of(control_with_text(panel, "Cancelar"))));
  EXPECT_TRUE(is<Msg::ConfirmImportWav>(click_of(control_with_text(panel, "Importar"))));
  // A click outside the controls goes to the path field as a drag end, so it neither cancels nor
  // confirms the import.
  const Msg outside = click_of(Node(view));
  ASSERT_TRUE(is<Msg::ImportPathInput>(outside));
  EXPECT_TRUE(is_release(std::get<Msg::ImportPathInput>(outside).event));
}

// ---- Listening dialog ----

TEST_F(Dialogs, ListeningModesSwapTheirRowsAndKeepTheValues) {
  app::appmodel::EscuchaForm form;
  form.source = "Piano";
  // Values chosen to be easy to find as text: 7 and 99 have to vanish in the second mode and
  // return in the first.
  form.bars = 7;
  form.seed = 99;
  // Gathers the row labels and then every text in the panel, so that two renderings can be
  // compared as a whole.
  const auto labels_and_texts = [&](const Node& panel) {
    std::vector<std::string> out = row_labels(panel);
    for (const Node& n : panel.all([](const Node& x) { return x.text().has_value(); })) out.push_back(*n.text());
    return out;
  };

  const Vista follow = app::escucha::overlay(form, 7, std::nullopt, theme());
  const Node a = panel_of(follow);
  EXPECT_EQ(a.child(0).child(0).text(), "Escuchar \u2014 dos escuchas IA");
  EXPECT_EQ(a.child(1).child(0).text(), "Fuente: Piano");
  EXPECT_EQ(a.child(1).child(0).text_spec()->colour, col(15));
  EXPECT_EQ(row_labels(a), (std::vector<std::string>{"Escucha", "Compases", "Semilla", "IA"}));
  EXPECT_TRUE(has_text(a, "7"));
  EXPECT_TRUE(has_text(a, "99"));
  EXPECT_TRUE(has_text(a, "Agrega pistas \u00abMelod\u00eda (IA)\u00bb y \u00abAcordes (IA)\u00bb tras el fragmento."));
  // The mode row is child 2, after the title and the source line; its segments sit two levels
  // below the row, as in the generation dialog.
  const auto segments = a.child(2).child(1).child(0).children();
  ASSERT_EQ(segments.size(), 2U);
  EXPECT_EQ(segments[0].label(), "Seguir el hilo");
  EXPECT_EQ(segments[0].pressed(), true);
  EXPECT_EQ(std::get<Msg::EscuchaMode>(click_of(segments[1])).option, 1U);
  EXPECT_EQ(std::get<Msg::EscuchaBars>(click_of(control_with_text(a, "\u2212"))).step, -1);
  EXPECT_EQ(std::get<Msg::EscuchaBars>(click_of(control_with_text(a, "+"))).step, 1);
  EXPECT_TRUE(is<Msg::NextEscuchaSeed>(click_of(control_with_text(a, "Otra variante"))));

  // Changes only the mode. The bars and seed rows go away along with their numbers, but the form
  // keeps both values.
  form.decipher = true;
  const Vista decipher = app::escucha::overlay(form, 7, std::nullopt, theme());
  const Node b = panel_of(decipher);
  EXPECT_EQ(row_labels(b), (std::vector<std::string>{"Escucha", "IA"}));
  EXPECT_EQ(b.child(3).child(0).text(), "Deduce acordes + loop de ritmo de la pieza y agrega");
  EXPECT_EQ(b.child(4).child(0).text(), "pistas \u00abAcordes\u00bb (pads) y \u00abBater\u00eda\u00bb con el loop.");
  EXPECT_FLOAT_EQ(b.child(3).child(0).text_spec()->size, 10.0F);
  EXPECT_EQ(b.child(3).child(0).text_spec()->colour, col(10));
  EXPECT_FALSE(has_text(b, "7"));
  EXPECT_FALSE(has_text(b, "99"));
  EXPECT_EQ(b.child(2).child(1).child(0).child(1).pressed(), true);

  form.decipher = false;
  const Vista back = app::escucha::overlay(form, 7, std::nullopt, theme());
  // Going back must give the same labels and texts as the first view, which holds only if changing
  // the mode resets nothing.
  EXPECT_EQ(labels_and_texts(panel_of(back)), labels_and_texts(panel_of(follow)));

  const Msg outside = click_of(Node(follow));
  // The outside click has its own message here, in contrast to the dialogs that send it to a text
  // field as an event.
  EXPECT_TRUE(is<Msg::EscuchaIgnoredKey>(outside));
  EXPECT_TRUE(is<Msg::CancelEscucha>(click_of(control_with_text(a, "Cancelar"))));
  EXPECT_TRUE(is<Msg::RunEscucha>(click_of(control_with_text(a, "Escuchar"))));
}

TEST_F(Dialogs, ListeningProvidersAutoShowsBackendOnly) {
  app::appmodel::EscuchaForm form;
  form.llm = true;
  // Backend 7 is "auto (env)", which has no model row, so the "x" passed in does not appear.
  // Backend 4 below has the row and shows "default" without a model.
  const Vista autoenv = app::escucha::overlay(form, 7, std::string("x"), theme());
  EXPECT_EQ(row_labels(panel_of(autoenv)), (std::vector<std::string>{"Escucha", "Compases", "Semilla", "IA", "Backend"}));
  EXPECT_TRUE(has_text(panel_of(autoenv), "auto (env)"));
  const Vista ollama = app::escucha::overlay(form, 4, std::nullopt, theme());
  EXPECT_EQ(row_labels(panel_of(ollama)),
            (std::vector<std::string>{"Escucha", "Compases", "Semilla", "IA", "Backend", "Modelo"}));
  EXPECT_TRUE(has_text(panel_of(ollama), "default"));
}

// ---- Streamed text and floating panels ----

TEST_F(Dialogs, StreamedTextLine) {
  const std::string blanks70(70, ' ');
  // Each é takes two bytes in UTF-8, so this is 70 characters in 140 bytes. A limit counted in
  // bytes would cut it, and one that ignored character borders could split a letter.
  std::string e70;
  for (int i = 0; i < 70; ++i) e70 += "\u00e9";
  // The letters run in sequence, so a tail that starts one character too early or too late differs
  // from the expected one.
  std::string abc71;
  for (int i = 0; i < 71; ++i) abc71 += static_cast<char>('a' + i % 26);
  struct Case {
    std::string in;
    std::string out;
  };
  // The line keeps the last 70 characters and puts an ellipsis before them if more were dropped.
  // Blank text of up to 70 characters adds nothing, but 71 blanks are cut, and with the ellipsis
  // they count as text. Other spaces stay as they are, and an invalid byte becomes the replacement
  // character U+FFFD.
  const std::vector<Case> cases = {
      {"", "IA generando\u2026"},
      {blanks70, "IA generando\u2026"},
      {" \t\n", "IA generando\u2026"},
      {blanks70 + " ", "IA generando\u2026  \u2026" + blanks70},
      {abc71.substr(1), "IA generando\u2026  " + abc71.substr(1)},
      {abc71, "IA generando\u2026  \u2026" + abc71.substr(1)},
      {e70, "IA generando\u2026  " + e70},
      {"\u00e9" + e70, "IA generando\u2026  \u2026" + e70},
      {"  hola ", "IA generando\u2026    hola "},
      {"\xff", "IA generando\u2026  \ufffd"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::llmhud::line(c.in), c.out) << c.in;

  const Vista hud = app::llmhud::overlay("hola", theme());
  const Node layer(hud);
  // The layer spans the window above everything else, so it must have no click, fill or handler of
  // its own; with one it would block or cover the controls below.
  EXPECT_FALSE(layer.raw().on_click.has_value());
  EXPECT_FALSE(layer.background().has_value());
  EXPECT_TRUE(layer.handlers().empty());
  const Node pill = layer.child(0);
  EXPECT_EQ(pill.background(), col(1));
  EXPECT_EQ(pill.child(0).text(), "IA generando\u2026  hola");
  EXPECT_EQ(pill.child(0).text_spec()->colour, col(15));

  LaidOut laid = lay_out(app::llmhud::overlay("hola", theme()), kW, kH);
  // Node 0 of the mounted tree is the layer and node 1 the pill, its first child.
  const Rect p = laid.rect(1);
  EXPECT_FLOAT_EQ(p.y, 56.0F);
  EXPECT_FLOAT_EQ(p.height, 34.0F);
  EXPECT_NEAR(p.x + p.width / 2, kW / 2, 0.5F);
  // Even a click on the pill itself finds nothing to take it.
  EXPECT_FALSE(click_at(laid, p.x + 5, p.y + 5).has_value());
}

TEST_F(Dialogs, FloatingPanelsTouchTheirEdge) {
  // A nonzero value places the panel at the left edge and 0 at the right one.
  for (std::uint8_t left : {std::uint8_t{1}, std::uint8_t{0}}) {
    auto build = [left] {
      vistral_layout::Style full;
      full.size = {vistral_layout::flex::Dimension::percent(1.0F), vistral_layout::flex::Dimension::percent(1.0F)};
      // Sets only the width, so the full height measured below has to come from the wrapper that
      // `float_overlay` puts around it.
      vistral_layout::Style panel;
      panel.size.width = vistral_layout::flex::Dimension::length(260.0F);
      // The first child fills the window like a page, and the floating panel is the second; that
      // is why the wrapper is read as child 1.
      return Vista::make().style(full).children(
          Vista::make().style(full).background(col(2)),
          app::float_overlay(Vista::make().style(panel).background(col(1)), left));
    };
    const Vista view = build();
    const Node wrapper = Node(view).child(1);
    EXPECT_FALSE(wrapper.background().has_value());
    EXPECT_TRUE(wrapper.handlers().empty());
    const LaidOut laid = lay_out(build(), kW, kH);
    const Rect r = laid.rect(wrapper);
    const Rect inner = laid.rect(wrapper.child(0));
    EXPECT_FLOAT_EQ(r.y, 0.0F);
    EXPECT_FLOAT_EQ(r.height, kH);
    // The wrapper is as wide as its panel and no wider, so the rest of the window stays uncovered.
    EXPECT_FLOAT_EQ(r.width, 260.0F);
    EXPECT_FLOAT_EQ(inner.height, kH);
    if (left != 0)
      EXPECT_FLOAT_EQ(r.x, 0.0F);
    else
      EXPECT_FLOAT_EQ(r.x + r.width, kW);
  }
}

}  // namespace
