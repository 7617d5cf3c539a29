// The right side panel (track inspector): its teeth, the five pages, the track filter, the
// sliders' drag messages and the layout-options popup.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <melvo_app_vistral/chrome_panels.hpp>
#include <melvo_core/audio_clip.hpp>
#include <melvo_core/scale.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>

#include "paint_views_prueba.hpp"
#include "panels_prueba.hpp"

namespace {

namespace ch = melvo_app_vistral::chrome;
namespace ms = melvo_core::score;
namespace cmd = melvo_editor_core::cmd;
namespace rsm = vistral_widget_rag_sidebar::state::msg;
using melvo_app_vistral::appmodel::Model;
using melvo_app_vistral::msg::Msg;
using melvo_synth::soundfont_multi::MultiProgramRenderer;
using paint_views_prueba::got;
using paint_views_prueba::theme;
using panels_prueba::click;
using panels_prueba::control;
using panels_prueba::shows;
using panels_prueba::texts;
using vistral_layout::flex::Dimension;
using vistral_widget_testing::Handler;
using vistral_widget_testing::Node;

// Builds the editor state the panel tests start from. With the default names, track 0 is Bajo, 1
// is Voz and 2 is Pad, and track 0 is active. `page` goes into both `open` and `last`, so the
// remembered tooth agrees with the open one; an empty `page` leaves the panel closed. The names
// come in by value because they are moved into the tracks.
Model state_on(std::optional<std::uint64_t> page, std::vector<std::string> names = {"Bajo", "Voz", "Pad"}) {
  Model state;
  for (std::string& n : names) {
    ms::Track t;
    t.name = std::move(n);
    state.editor.score.add_track(std::move(t));
  }
  state.editor.active_track = 0;
  state.right_panel.open = page;
  state.right_panel.last = page;
  return state;
}

// Unwraps the edit command carried by a message. An empty message or one of another kind throws,
// which fails the test instead of letting it read a wrong alternative. The result refers into `m`,
// so with a temporary such as `click(...)` it must be used or copied within the same statement.
const melvo_editor_core::EditCommand& edit(const std::optional<Msg>& m) {
  const auto* e = m ? std::get_if<Msg::Edit>(&m->as_variant()) : nullptr;
  if (e == nullptr) throw std::runtime_error("not an edit");
  return e->command;
}

TEST(RightPanel, TeethAndMapping) {
  Model state = state_on(std::nullopt);
  const auto view = ch::right_sidebar(state, theme());
  const Node root(view);
  const std::vector<std::pair<std::string, std::uint64_t>> teeth = {
      {"Instrumento", 1}, {"Efectos", 2}, {"Tonalidad", 3}, {"Automación", 4}};
  for (const auto& [label, id] : teeth) {
    // The label alone could also match other nodes, so the double-tap handler is asked for too.
    // Exactly one match proves that the tooth exists and is not drawn twice.
    const auto found = root.all([&](const Node& n) { return n.label() == label && n.has(Handler::DoubleTap); });
    ASSERT_EQ(found.size(), 1u) << label;
    // Every panel message, tooth picks included, goes to the panel.
    EXPECT_EQ(got<Msg::RightPanel>(found[0].click<Msg>()), (Msg::RightPanel{rsm::SelectTooth{id}})) << label;
  }
  // The tracks page is drawn by its page id in the tests further down, but no tooth here leads to
  // it. The button for a new project is absent from this sidebar as well.
  EXPECT_TRUE(root.all([](const Node& n) { return n.label() == "Pistas"; }).empty());
  EXPECT_TRUE(root.all_with_label("Abrir proyecto nuevo").empty());
}

TEST(RightPanel, NoOpenToothOrAnUnknownOneHasNoRows) {
  for (const std::optional<std::uint64_t> page : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{5},
                                                   std::optional<std::uint64_t>{99}}) {
    // The teeth have ids 1 to 4, so 5 is the first id past them and 99 is far outside. Both must
    // behave like a closed panel: no children, yet the same 10 and 8 px of padding, so the body
    // keeps its frame.
    Model state = state_on(page);
    const auto view = ch::right_body(state, theme(), "");
    const Node root(view);
    EXPECT_EQ(root.child_count(), 0u);
    EXPECT_EQ(root.style().padding.left, vistral_layout::flex::LengthPercentage::length(10.0F));
    EXPECT_EQ(root.style().padding.top, vistral_layout::flex::LengthPercentage::length(8.0F));
  }
}

TEST(RightPanelInstrument, WithoutASoundFontTheTwoNotes) {
  Model state = state_on(ch::kPaginaInstrumento);
  const auto view = ch::right_body(state, theme(), "");
  const Node root(view);
  EXPECT_EQ(texts(root)[0], "pista activa: Bajo");
  EXPECT_TRUE(shows(root, "sin SF2 cargado — síntesis por osciladores"));
  EXPECT_TRUE(shows(root, "(MELVO_SF2=<soundfont> para timbres GM)"));
  EXPECT_FALSE(shows(root, "Programa General MIDI"));
  EXPECT_TRUE(shows(root, "actual: default (seno)"));
  EXPECT_TRUE(got<Msg::OpenInstrument>(click(root, "✨ describir sonido…")).has_value());
  // Standing alone in the column, the button takes its full width.
  const auto cells = root.all([](const Node& n) { return n.has(Handler::Click) && shows(n, "✨ describir sonido…"); });
  ASSERT_FALSE(cells.empty());
  // One view is given to the layout and a second, identical one supplies the node whose rectangle
  // is looked up. The body is 300 px wide; taking 10 px of padding from both sides leaves the 280
  // px expected for the button.
  auto laid = vistral_widget_testing::lay_out(ch::right_body(state, theme(), ""), 300.0F, 700.0F);
  const auto again_view = ch::right_body(state, theme(), "");
  const Node again(again_view);
  const Node button = control(again, "✨ describir sonido…");
  EXPECT_NEAR(laid.rect(button).width, 280.0F, 0.5F);
}

TEST(RightPanelInstrument, ProgramFromTheSoundFont) {
  struct Case {
    std::vector<std::uint8_t> programs;
    std::uint8_t fallback;
    std::size_t active;
    std::string want;
  };
  // The program is looked up by the active track's index, and its family name follows General
  // MIDI's groups of eight: 40 / 8 = 5 is Strings, 33 / 8 = 4 is Bass and 127 / 8 = 15 is the last
  // group. 200 / 8 = 25 lies past the sixteen groups, so the row must show "?" instead of reading
  // beyond the names.
  const std::vector<Case> cases = {
      {{0, 40}, 0, 1, "40 · Strings"},
      {{0}, 33, 2, "33 · Bass"},  // the list is too short: the default program
      {{127}, 0, 0, "127 · Sound Effects"},
      {{200}, 0, 0, "200 · ?"},
  };
  for (const Case& c : cases) {
    Model state = state_on(ch::kPaginaInstrumento);
    state.editor.active_track = c.active;
    // Having a renderer at all is what switches the page from the oscillator notes to the program
    // row. A null font is enough because the test draws the page and plays no sound.
    state.sf2.emplace(nullptr, 44100);
    state.sf2->track_programs = c.programs;
    state.sf2->default_program = c.fallback;
    const auto view = ch::right_body(state, theme(), "");
    const Node root(view);
    EXPECT_TRUE(shows(root, "Programa General MIDI"));
    EXPECT_TRUE(shows(root, c.want)) << c.want;
    EXPECT_FALSE(shows(root, "sin SF2 cargado — síntesis por osciladores"));
    // The button's text is the minus sign U+2212, not the ASCII hyphen, so a lookup with "-" would
    // search for a different text. The step is relative: the message holds -1 or +1 and not the
    // resulting program.
    EXPECT_EQ(got<Msg::StepProgram>(click(root, "\u2212"))->step, -1);
    EXPECT_EQ(got<Msg::StepProgram>(click(root, "+"))->step, 1);
  }
}

TEST(RightPanelInstrument, PresetButtonsFollowThePatchName) {
  struct Case {
    std::optional<std::string> patch;
    std::string lit;  // "" for none
  };
  // The lit button depends on the exact patch name, not on the button's own label: "Pad cálido"
  // lights "pad", while a patch called "pad" lights nothing. A missing patch and the name "Seno"
  // light none either.
  const std::vector<Case> cases = {{std::nullopt, ""}, {"Lead", "lead"},   {"Pad cálido", "pad"}, {"pad", ""},
                                   {"Bajo", "bajo"},   {"Pluck", "pluck"}, {"Teclas", "teclas"}, {"Seno", ""}};
  const std::vector<std::pair<std::string, std::uint8_t>> presets = {
      {"lead", 0}, {"pad", 1}, {"bajo", 2}, {"pluck", 3}, {"teclas", 4}, {"limpiar", 5}};
  for (const Case& c : cases) {
    Model state = state_on(ch::kPaginaInstrumento);
    if (c.patch) {
      melvo_core::instrument::Patch p;
      p.name = *c.patch;
      state.editor.score.tracks[0].instrument = p;
    }
    const auto view = ch::right_body(state, theme(), "");
    const Node root(view);
    EXPECT_TRUE(shows(root, c.patch ? "actual: " + *c.patch : std::string("actual: default (seno)")));
    for (const auto& [label, k] : presets) {
      const Node b = control(root, label);
      // Colour 15 marks the lit button and colour 5 the rest. An empty `lit` equals no label, so
      // in those cases the six buttons must have colour 5. The click must send the same preset
      // number whatever patch is in place.
      EXPECT_EQ(b.background(), theme().colors[label == c.lit ? 15 : 5]) << label << " for " << c.patch.value_or("-");
      EXPECT_EQ(got<Msg::InstrumentPreset>(b.click<Msg>())->preset, k);
    }
  }
}

TEST(RightPanelEffects, SwitchesAndNearestChoices) {
  struct Case {
    std::optional<float> delay;
    std::optional<float> room;
    std::string delay_pick;
    std::string room_pick;
  };
  // The stored values are free numbers, while the page offers a few fixed choices, so the nearest
  // one is shown as picked. Values at the far ends still pick something: a room of 2.0 gives
  // "catedral" and 0.0 gives "cuarto". An empty value means the effect is off.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "", ""},
      {0.6F, 0.25F, "1/8", "cuarto"},
      {0.9F, 0.6F, "1/4", "sala"},
      {0.625F, 0.675F, "1/8", "sala"},  // equally near: the earlier option stays
      {0.3F, 2.0F, "1/16", "catedral"},
      {1.3F, 0.0F, "1/4\u00B7", "cuarto"},
  };
  for (const Case& c : cases) {
    Model state = state_on(ch::kPaginaEfectos);
    if (c.delay) state.editor.score.master_delay = ms::DelayParams{*c.delay, 0.3F, 0.3F};
    if (c.room) state.editor.score.master_reverb = ms::ReverbParams{*c.room, 0.5F, 0.3F};
    const auto view = ch::right_body(state, theme(), "");
    const Node root(view);
    if (!c.delay && !c.room) {
      // With both effects off, the exact list of texts proves that the choice buttons are left
      // out, not just unpicked.
      EXPECT_EQ(texts(root), (std::vector<std::string>{"Delay", "Delay master", "Reverb", "Reverb master"}));
    }
    EXPECT_EQ(shows(root, "1/8"), c.delay.has_value());
    EXPECT_EQ(shows(root, "sala"), c.room.has_value());
    // The switches have no text to search for, so they are found by their 40-px width and click
    // handler. The order matters below: the delay switch comes first and the reverb switch second.
    const auto switches = root.all([](const Node& n) {
      return n.has(Handler::Click) && n.style().size.width == Dimension::length(40.0F);
    });
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<cmd::ToggleDelay>(edit(switches[0].click<Msg>())));
    EXPECT_TRUE(std::holds_alternative<cmd::ToggleReverb>(edit(switches[1].click<Msg>())));
    EXPECT_EQ(switches[0].pressed(), c.delay.has_value());
    EXPECT_EQ(switches[1].pressed(), c.room.has_value());
    // `pressed()` is optional, so comparing with true makes a button that reports no pressed state
    // count as not picked.
    const auto picked = [&](std::string_view label) { return control(root, label).pressed() == true; };
    if (c.delay) {
      EXPECT_TRUE(picked(c.delay_pick)) << *c.delay;
      // The command carries the option's index, not its label or its time: "1/16" is index 4 here,
      // as "catedral" is index 2 among the rooms. Reordering the options changes what these
      // buttons send.
      EXPECT_EQ(std::get<cmd::SetDelayTime>(edit(click(root, "1/16"))).index, 4u);
    }
    if (c.room) {
      EXPECT_TRUE(picked(c.room_pick)) << *c.room;
      EXPECT_EQ(std::get<cmd::SetReverbRoom>(edit(click(root, "catedral"))).index, 2u);
    }
  }
}

TEST(RightPanelKey, NoVoiceOnANoteTrack) {
  Model state = state_on(ch::kPaginaTonalidad);
  // Snap index 3 must light "1/4" below. The buttons use the same numbering when they send a
  // choice: "free" is 0 and "1/8t" is 5.
  state.editor.snap_index = 3;
  state.editor.snap_to_key = true;
  const auto view = ch::right_body(state, theme(), "");
  const Node root(view);
  EXPECT_TRUE(shows(root, "actual: none"));
  EXPECT_FALSE(shows(root, "Voz"));
  EXPECT_TRUE(std::holds_alternative<cmd::CycleKeyRoot>(edit(click(root, "Raíz"))));
  EXPECT_TRUE(std::holds_alternative<cmd::CycleKeyMode>(edit(click(root, "Modo"))));
  EXPECT_TRUE(control(root, "1/4").pressed() == true);
  EXPECT_EQ(std::get<cmd::SetSnap>(edit(click(root, "1/8t"))).index, 5u);
  EXPECT_EQ(std::get<cmd::SetSnap>(edit(click(root, "free"))).index, 0u);
  const auto snap_switch = root.all([](const Node& n) {
    return n.has(Handler::Click) && n.style().size.width == Dimension::length(40.0F);
  });
  ASSERT_EQ(snap_switch.size(), 1u);
  EXPECT_EQ(snap_switch[0].pressed(), true);
  EXPECT_TRUE(std::holds_alternative<cmd::ToggleSnapToKey>(edit(snap_switch[0].click<Msg>())));
}

TEST(RightPanelKey, VoiceSectionOnAnAudioTrack) {
  struct Case {
    float pitch, formant;
    std::string pitch_row, formant_row;
  };
  for (const Case& c : {Case{0.0F, 0.0F, "tono +0.00 semitonos", "formante +0.00 semitonos"},
                        Case{-3.5F, 12.0F, "tono -3.50 semitonos", "formante +12.00 semitonos"}}) {
    Model state = state_on(ch::kPaginaTonalidad);
    state.editor.active_track = 1;
    melvo_core::audio_clip::AudioClip clip;
    clip.pitch_semitones = c.pitch;
    clip.formant_semitones = c.formant;
    // An audio clip on the active track is what brings up the voice section; the track's name
    // plays no part. In the test above the active track has no clip and the section is missing.
    state.editor.score.tracks[1].audio = clip;
    const auto view = ch::right_body(state, theme(), "");
    const Node root(view);
    EXPECT_TRUE(shows(root, "Voz"));
    EXPECT_TRUE(shows(root, c.pitch_row));
    EXPECT_TRUE(shows(root, c.formant_row));
    const auto sliders = root.all([](const Node& n) { return n.has(Handler::Drag); });
    ASSERT_EQ(sliders.size(), 2u);
    // Each movement carries its own change over the 120-px track: 48 semitones and 24.
    const auto pitch = sliders[0].drag<Msg>({{12.0F, 0.0F}, {-6.0F, 0.0F}});
    ASSERT_EQ(pitch.moves.size(), 2u);
    // 12 px is a tenth of the 120-px track, so 48 / 10 = 4.8 semitones. The second movement, -6
    // px, gives -2.4 by itself, not the 2.4 left after adding both. The clip's present pitch does
    // not enter, as both cases expect the same numbers, and letting go sends no further message.
    EXPECT_NEAR(got<Msg::VoicePitch>(pitch.moves[0])->semitones, 4.8F, 1e-4F);
    EXPECT_NEAR(got<Msg::VoicePitch>(pitch.moves[1])->semitones, -2.4F, 1e-4F);
    EXPECT_FALSE(pitch.end.has_value());
    const auto formant = sliders[1].drag<Msg>({{6.0F, 0.0F}});
    EXPECT_NEAR(got<Msg::VoiceFormant>(formant.moves[0])->semitones, 1.2F, 1e-4F);
    EXPECT_EQ(got<Msg::TuneVoice>(click(root, "afinar suave"))->hard, false);
    EXPECT_EQ(got<Msg::TuneVoice>(click(root, "afinar duro"))->hard, true);
    EXPECT_TRUE(got<Msg::VoiceOriginal>(click(root, "al original")).has_value());
  }
  // An index past the tracks shows no voice even if some track has a clip.
  Model state = state_on(ch::kPaginaTonalidad);
  state.editor.score.tracks[2].audio = melvo_core::audio_clip::AudioClip{};
  state.editor.active_track = 9;
  EXPECT_FALSE(shows(Node(ch::right_body(state, theme(), "")), "Voz"));
}

TEST(RightPanelAutomation, CountsAndButtons) {
  Model state = state_on(ch::kPaginaAutomacion);
  // There is no track 7, so the heading falls back to the bare index and both counts to 0. The
  // buttons are still drawn and still send their messages.
  state.editor.active_track = 7;
  const auto view = ch::right_body(state, theme(), "");
  const Node root(view);
  EXPECT_EQ(texts(root)[0], "pista activa #7");
  EXPECT_EQ(texts(root)[1], "vol: 0 pt · pan: 0 pt");
  EXPECT_TRUE(got<Msg::AnchorVolume>(click(root, "Anclar volumen")).has_value());
  EXPECT_TRUE(got<Msg::AnchorPan>(click(root, "Anclar pan")).has_value());
  EXPECT_TRUE(std::holds_alternative<cmd::ClearAutomation>(edit(click(root, "Borrar automación"))));
  EXPECT_EQ(texts(root).back(), "(arrastra los dots en el grid para editar)");

  Model with_lanes = state_on(ch::kPaginaAutomacion);
  with_lanes.editor.active_track = 1;
  ms::AutomationLane vol;
  vol.points = {{0.0F, 1.0F}, {4.0F, 0.5F}, {8.0F, 1.0F}};
  with_lanes.editor.score.tracks[1].volume_automation = vol;
  // A lane that exists but holds no points counts as 0, the same as a missing lane.
  with_lanes.editor.score.tracks[1].pan_automation = ms::AutomationLane{};
  const auto root2_view = ch::right_body(with_lanes, theme(), "");
  const Node root2(root2_view);
  EXPECT_EQ(texts(root2)[1], "vol: 3 pt · pan: 0 pt");
}

TEST(RightPanelTracks, RowsSlidersAndFilter) {
  // The fourth name starts with a blank on purpose: the filter further down needs a name that
  // contains a blank followed by "a".
  Model state = state_on(ch::kPaginaPistas, {"Bajo", "Voz lead", "Pad", " a"});
  state.editor.active_track = 1;
  state.editor.score.tracks[0].mute = true;
  state.editor.score.tracks[2].solo = true;
  {
    const auto view = ch::right_body(state, theme(), "");
    const Node root(view);
    EXPECT_TRUE(shows(root, "  Bajo"));
    EXPECT_TRUE(shows(root, "\u25B6 Voz lead"));
    EXPECT_EQ(control(root, "\u25B6 Voz lead").background(), theme().colors[7]);
    EXPECT_EQ(control(root, "  Pad").background(), theme().colors[5]);
    EXPECT_EQ(std::get<cmd::SelectTrack>(edit(click(root, "  Pad"))).track, 2u);
    // Four rows per track, then the new-track button.
    EXPECT_EQ(root.child_count(), 4u * 4u + 1u);
    // The buttons alternate M and S in track order, so track t has its mute at 2t and its solo at
    // 2t + 1: index 2 is the mute of track 1 and index 5 the solo of track 2.
    const auto ms_buttons = root.all([](const Node& n) { return n.has(Handler::Click) && (n.text() == "M" || n.text() == "S"); });
    ASSERT_EQ(ms_buttons.size(), 8u);
    EXPECT_EQ(ms_buttons[0].background(), theme().colors[15]);  // Bajo muted
    EXPECT_EQ(ms_buttons[5].background(), theme().colors[15]);  // Pad soloed
    EXPECT_EQ(ms_buttons[1].background(), theme().colors[5]);
    EXPECT_EQ(std::get<cmd::ToggleTrackMute>(edit(ms_buttons[2].click<Msg>())).track, 1u);
    EXPECT_EQ(std::get<cmd::ToggleTrackSolo>(edit(ms_buttons[5].click<Msg>())).track, 2u);
    // Sliders: vol over 0 … 1.5 and pan over −1 … 1 on a 120-px track.
    const auto sliders = root.all([](const Node& n) { return n.has(Handler::Drag); });
    // Sliders alternate too, volume at 2t and pan at 2t + 1. Dragging 8 of 120 px over a range of
    // 1.5 gives 0.1 for track 1, and -30 of 120 px over a range of 2 gives -0.5 for track 2.
    ASSERT_EQ(sliders.size(), 8u);
    const auto vol = edit(sliders[2].drag<Msg>({{8.0F, 0.0F}}).moves.at(0));
    EXPECT_EQ(std::get<cmd::NudgeTrackVolume>(vol).track, 1u);
    EXPECT_NEAR(std::get<cmd::NudgeTrackVolume>(vol).delta, 0.1F, 1e-5F);
    const auto pan = edit(sliders[5].drag<Msg>({{-30.0F, 0.0F}}).moves.at(0));
    EXPECT_EQ(std::get<cmd::NudgeTrackPan>(pan).track, 2u);
    EXPECT_NEAR(std::get<cmd::NudgeTrackPan>(pan).delta, -0.5F, 1e-5F);
    EXPECT_TRUE(std::holds_alternative<cmd::NewTrack>(edit(click(root, "+ pista nueva"))));
  }
  // A leading blank is part of the page's filter …
  state.right_panel.search = " a";
  const auto view = ch::right_body(state, theme(), state.right_panel.search);
  const Node root(view);
  EXPECT_FALSE(shows(root, "  Bajo"));
  EXPECT_FALSE(shows(root, "  Pad"));
  // The text has three blanks before the "a": two from the mark of an inactive row and one from
  // the track's own name. That row's track and the new-track button make up the 4 + 1 children
  // counted next.
  EXPECT_TRUE(shows(root, "  \u0020a"));
  EXPECT_EQ(root.child_count(), 4u + 1u);
  // … while the highlight trims it: "a" matches "Bajo".
  EXPECT_TRUE(ch::drawer_highlight(state));
  // Blanks alone trim to nothing, and an empty query does not highlight the drawer. "zz" is a real
  // query but matches no track, so it gives none either, while "PAD" matches "Pad" in another
  // case.
  state.right_panel.search = "  ";
  EXPECT_FALSE(ch::drawer_highlight(state));
  state.right_panel.search = "zz";
  EXPECT_FALSE(ch::drawer_highlight(state));
  state.right_panel.search = "PAD";
  EXPECT_TRUE(ch::drawer_highlight(state));
  // The search text is still "PAD", which matched a moment ago. The highlight must go out because
  // another page is open, and that page does not list the tracks.
  state.right_panel.open = ch::kPaginaInstrumento;
  EXPECT_FALSE(ch::drawer_highlight(state));
}

TEST(RightPanelTracks, TrackMatches) {
  struct Case {
    const char* name;
    const char* query;
    bool want;
  };
  // An empty query matches, and a blank in the query has to be found in the name like another
  // character. "ñan" against "Ñandú" needs case folding beyond ASCII, since these letters take two
  // bytes in UTF-8. A query longer than the name must fail without reading past its end.
  const Case cases[] = {{"Bajo", "", true},   {"Bajo", "aj", true},   {"Bajo", "AJ", true}, {"Bajo", " aj", false},
                        {"Ñandú", "ñan", true}, {"", "x", false},     {"x", "xx", false}};
  for (const Case& c : cases) EXPECT_EQ(ch::track_matches(c.name, c.query), c.want) << c.name << "/" << c.query;
}

TEST(RightPanelPopup, PlacedFromTheRightEdge) {
  Model state = state_on(ch::kPaginaEfectos);
  EXPECT_FALSE(ch::right_multiselect_overlay(state, theme(), 1200.0F, 100.0F).has_value());
  state.right_panel.options_open = true;
  struct Case {
    float right, width, left;
  };
  // The first case expects 914, which is 1200 - 244 - 42. The same sum gives -242 in the second,
  // where the panel is wider than the space up to its right edge, so the popup is held 4 px from
  // the left.
  for (const Case c : {Case{1200.0F, 244.0F, 914.0F}, Case{200.0F, 400.0F, 4.0F}}) {
    state.right_panel.width = c.width;
    auto popup = ch::right_multiselect_overlay(state, theme(), c.right, 100.0F);
    ASSERT_TRUE(popup.has_value());
    const Node root(*popup);
    // Child 0 is the backdrop, whose click toggles the options flag and so closes the popup; child
    // 1 is the holder placed at the computed position.
    EXPECT_EQ(got<Msg::RightPanel>(root.child(0).click<Msg>()), (Msg::RightPanel{rsm::ToggleLayoutOptions{}}));
    EXPECT_EQ(root.child(1).style().inset.left, Dimension::length(c.left));
    EXPECT_EQ(root.child(1).style().inset.top, Dimension::length(100.0F));
    for (const char* group : {"Rail", "Espacio", "Ocultar", "Dientes"}) EXPECT_TRUE(shows(root, group));
    EXPECT_FALSE(shows(root, "Fondo"));
    EXPECT_EQ(got<Msg::RightPanel>(click(root, "Autoesconde")), (Msg::RightPanel{rsm::SetAutoHide{true}}));
    // Floating has no message of its own: it is the fixed setting turned off, so "Flota" sends
    // false.
    EXPECT_EQ(got<Msg::RightPanel>(click(root, "Flota")), (Msg::RightPanel{rsm::SetFixed{false}}));
  }
}

TEST(SidePanelPalette, OneAssignmentFromTheTheme) {
  const auto p = ch::side_palette(theme());
  const auto& c = theme().colors;
  EXPECT_EQ(p.rail.active_fg, c[15]);
  EXPECT_EQ(p.rail.idle_fg, c[10]);
  EXPECT_EQ(p.body_bg, c[2]);
  EXPECT_EQ(p.text, c[9]);
  EXPECT_EQ(p.muted, c[10]);
  EXPECT_EQ(p.accent, c[15]);
  // Only colours 1 … 10, 13 and 15 are used.
  const std::vector<vistral_raster::Color> used = {
      p.rail.rail_bg, p.rail.selection_bg, p.rail.hover_bg, p.rail.active_fg, p.rail.idle_fg, p.body_bg,
      p.bar_bg,       p.field_bg,          p.field_focus_bg, p.button_bg,     p.button_hover, p.button_open_bg,
      p.text,         p.muted,             p.line,           p.accent,        p.switches.track, p.switches.selected_bg,
      p.switches.selected_text, p.switches.text, p.switches.hover_bg};
  // A colour does not tell which theme index it came from, so membership is tested by comparing
  // its value with the twelve permitted entries. A new palette field has to be added to `used` by
  // hand to be covered.
  for (const auto& u : used) {
    bool allowed = false;
    for (std::size_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 15}) allowed = allowed || u == c[k];
    EXPECT_TRUE(allowed);
  }
}

}  // namespace
