// The right side panel: the track inspector and the track list.
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <base/unicode.hpp>
#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <melvo_editor_core/describe.hpp>
#include <vistral_icons/icon_view.hpp>
#include <vistral_widget_button/button.hpp>
#include <vistral_widget_rag_sidebar/unified.hpp>
#include <vistral_widget_segmented/segmented.hpp>
#include <vistral_widget_slider/slider.hpp>
#include <vistral_widget_switch/switch.hpp>

#include "chrome_comun.hpp"
#include "melvo_app_vistral/chrome_panels.hpp"
#include "melvo_app_vistral/genesis_bloques.hpp"

namespace melvo_app_vistral::chrome {

namespace cmd = melvo_editor_core::cmd;
namespace rs = vistral_widget_rag_sidebar;
namespace ms = melvo_core::score;
using msg::Msg;
using vistral_theme::Theme;
using namespace comun;

// Colours are picked by slot number, so reordering the theme's slots recolours the panel without
// any compile error. Some slots serve several parts: 7 marks the selected rail entry, the open
// button and the switches, and 15 is both the active icon and the accent.
rs::RagSidebarPalette side_palette(const Theme& theme) {
  const auto& c = theme.colors;
  rs::RagSidebarPalette p;
  p.rail.rail_bg = c[1];
  p.rail.selection_bg = c[7];
  p.rail.hover_bg = c[6];
  p.rail.active_fg = c[15];
  p.rail.idle_fg = c[10];
  p.body_bg = c[2];
  p.bar_bg = c[1];
  p.field_bg = c[3];
  p.field_focus_bg = c[4];
  p.button_bg = c[5];
  p.button_hover = c[6];
  p.button_open_bg = c[7];
  p.text = c[9];
  p.muted = c[10];
  p.line = c[13];
  p.accent = c[15];
  p.switches = vistral_widget_segmented::SegmentedPalette{c[2], c[7], c[9], c[10], c[8]};
  return p;
}

// Finds the query anywhere in the name, ignoring case, so "BA" matches "Bajo"; an empty query
// matches every name. Spaces count as text here, which is why drawer_highlight trims before it
// calls.
bool track_matches(std::string_view name, std::string_view query) {
  if (query.empty()) return true;
  return base::to_lower(name).find(base::to_lower(query)) != std::string::npos;
}

// The 8 px of top padding lie inside the fixed 24 px, pushing the text down towards the rows it
// heads without making the label taller.
Vista section_label(std::string_view text, const Theme& theme) {
  Style s = centred_y(fixed_h(sized(pct(1.0F), px(24.0F))));
  s.padding.top = lp(8.0F);
  return Vista::make().style(s).text_aligned(std::string(text), 11.0F, theme.colors[10],
                                             vistral_text::TextAlign::Start);
}

// The switch is drawn from `on` and keeps no state of its own: a click only sends `message`, and
// the row changes when it is rebuilt from the new state.
Vista switch_row(std::string_view label, bool on, Msg message, const Theme& theme) {
  const auto& c = theme.colors;
  // Starting at width 0 with a minimum of 0, the label takes whatever the 44 px switch and the gap
  // leave, so a long label cannot push the switch out of the row.
  Style label_cell = centred_y(sized(px(0.0F), pct(1.0F)));
  label_cell.flex_grow = 1.0F;
  label_cell.min_size.width = px(0.0F);
  return Vista::make()
      .style(centred_y(gap(fixed_h(sized(pct(1.0F), px(28.0F))), 6.0F)))
      .children(Vista::make().style(label_cell).children(
                    Vista::make().text_aligned(std::string(label), 12.0F, c[9], vistral_text::TextAlign::Start)),
                Vista::make()
                    .style(fixed(sized(px(44.0F), px(24.0F))))
                    .children(vistral_widget_switch::switch_view<Msg>(
                        on ? 1.0F : 0.0F, std::move(message),
                        vistral_widget_switch::SwitchPalette{c[5], c[15], c[9]})));
}

// Sets only the 26 px height, which fits inside the 30 px of button_row and the 28 px of a track
// row; `active` picks the lit look.
Vista mini_button(std::string_view label, float width, bool active, const Theme& theme, Msg message) {
  return switch_cell(std::string(label), width, 26.0F, active, theme, std::move(message));
}

// Has no width of its own: from a basis of 0% it grows to fill the row, so two side by side share
// it equally. In a 206 px row with a 6 px gap each gets 100 px. It therefore needs a row as its
// parent.
Vista mini_full_button(std::string_view label, const Theme& theme, Msg message) {
  const auto& c = theme.colors;
  Style s = sized(pct(0.0F), px(30.0F));
  s.flex_grow = 1.0F;
  s.flex_shrink = 0.0F;
  return Vista::make().style(s).children(vistral_widget_button::button_view<Msg>(
      label, vistral_widget_button::ButtonPalette{c[5], c[6], c[9], 5.0}, std::move(message)));
}

namespace {

// A full mini button standing alone in the page column: the column's full width.
Vista page_full_button(std::string_view label, const Theme& theme, Msg message) {
  // The wrapping row is needed because the page is a column: placed there directly, the button's
  // flex_grow would act on its height and its width would stay at 0%.
  return Vista::make()
      .style(fixed_h(sized(pct(1.0F), px(30.0F))))
      .children(mini_full_button(label, theme, std::move(message)));
}

Vista text_row(std::string text, const Theme& theme) {
  return Vista::make()
      .style(centred_y(fixed_h(sized(pct(1.0F), px(18.0F)))))
      .children(Vista::make().text_aligned(std::move(text), 11.0F, theme.colors[10], vistral_text::TextAlign::Start));
}

// Children keep their order and sit 6 px apart. The row never shrinks, so a page taller than the
// panel does not squash its buttons.
Vista button_row(std::vector<Vista> children) {
  return Vista::make()
      .style(centred_y(gap(fixed_h(sized(pct(1.0F), px(30.0F))), 6.0F)))
      .children(std::move(children));
}

// The track uses the same slots as the buttons, 5 at rest and 6 under the pointer, so sliders and
// buttons follow a theme change together.
vistral_widget_slider::SliderPalette slider_palette(const Theme& theme) {
  const auto& c = theme.colors;
  vistral_widget_slider::SliderPalette p;
  p.track = c[5];
  p.fill = c[15];
  p.track_hover = c[6];
  p.label = c[10];
  p.value = c[9];
  p.radius = 5.0;
  return p;
}

// `make` is any callable that turns the slider's float into a Msg. It is moved into the view, so
// it must own what it captures: the track sliders capture their index by value.
template <class Ctor>
Vista slider(std::string_view label, float value, float lo, float hi, const Theme& theme, Ctor make) {
  return vistral_widget_slider::slider_view<Msg>(label, value, lo, hi, slider_palette(theme), std::move(make));
}

// The option whose value is nearest to `value`; a later option wins only when strictly nearer.
template <std::size_t N>
std::size_t nearest(const std::array<float, N>& options, float value) {
  // Index 0 is read before the loop, so the array must not be empty. On a tie the earlier option
  // stays: 0.625 is 0.125 away from both 0.5 and 0.75, and whichever is listed first wins. A NaN
  // value fails every comparison and gives 0.
  std::size_t best = 0;
  float best_d = std::fabs(options[0] - value);
  for (std::size_t k = 1; k < N; ++k) {
    const float d = std::fabs(options[k] - value);
    if (d < best_d) {
      best = k;
      best_d = d;
    }
  }
  return best;
}

// In General MIDI order, eight programs to a family, so program / 8 is the index: 33 / 8 = 4 gives
// "Bass". Reordering the names would mislabel programs.
constexpr std::array<std::string_view, 16> kFamilias = {
    "Piano", "Chromatic Perc.", "Organ",      "Guitar",      "Bass", "Strings", "Ensemble",   "Brass",
    "Reed",  "Pipe",            "Synth Lead", "Synth Pad", "Synth Effects", "Ethnic", "Percussive", "Sound Effects"};

// The program section needs a loaded bank and otherwise gives way to two hint rows; the oscillator
// section below is drawn in both cases.
void page_instrumento(std::vector<Vista>& rows, const appmodel::Model& state, const Theme& theme) {
  const auto& tracks = state.editor.score.tracks;
  const std::size_t active = state.editor.active_track;
  // The active index may lie past the end, as with an empty score. `t` is then null, and each
  // later use tests it before reading.
  const ms::Track* t = active < tracks.size() ? &tracks[active] : nullptr;
  rows.push_back(text_row(fmt::format("pista activa: {}", t != nullptr ? t->name : std::string()), theme));
  if (!state.sf2) {
    rows.push_back(text_row(dolna_localize::t("melvo-no-sf2"), theme));
    rows.push_back(text_row(dolna_localize::t("melvo-sf2-hint"), theme));
  } else {
    rows.push_back(section_label("Programa General MIDI", theme));
    // The bank's program list is indexed by track but can be shorter than the track list; a track
    // without an entry shows the default program.
    const std::uint8_t program = active < state.sf2->track_programs.size() ? state.sf2->track_programs[active]
                                                                           : state.sf2->default_program;
    // The program is a byte and can exceed the table: 127 / 8 = 15 is the last name, while 128 / 8
    // = 16 would read past it, hence the "?".
    const std::string_view family = program < 128 ? kFamilias[program / 8] : std::string_view("?");
    rows.push_back(text_row(fmt::format("{} · {}", program, family), theme));
    rows.push_back(button_row(genesis::vistas(mini_button("\u2212", 40.0F, false, theme, Msg{Msg::StepProgram{-1}}),
                                              mini_button("+", 40.0F, false, theme, Msg{Msg::StepProgram{1}}))));
  }
  rows.push_back(section_label("Instrumento IA (osciladores)", theme));
  // Points into the state rather than copying the name; null means there is no active track or it
  // has no instrument, and the row then reads "default (seno)".
  const std::string* patch = t != nullptr && t->instrument ? &t->instrument->name : nullptr;
  rows.push_back(text_row(patch != nullptr ? fmt::format("actual: {}", *patch) : std::string("actual: default (seno)"),
                          theme));
  // A preset button lights when the patch name equals its name exactly. The pad's name comes from
  // the localised text, so its comparison depends on the language in use.
  const std::string warm = dolna_localize::t("melvo-warm-pad");
  const auto is = [patch](std::string_view name) { return patch != nullptr && *patch == name; };
  const auto preset = [&](std::string_view label, std::uint8_t k, bool active_flag) {
    return mini_button(label, 56.0F, active_flag, theme, Msg{Msg::InstrumentPreset{k}});
  };
  // The number is what the message carries, so it has to stay paired with its label whatever order
  // the buttons are drawn in.
  rows.push_back(button_row(genesis::vistas(preset("lead", 0, is("Lead")), preset("pad", 1, is(warm)),
                                            preset("bajo", 2, is("Bajo")))));
  // "limpiar" goes out as preset 5 but is an action rather than a patch, so it is never shown lit.
  rows.push_back(button_row(genesis::vistas(preset("pluck", 3, is("Pluck")), preset("teclas", 4, is("Teclas")),
                                            preset("limpiar", 5, false))));
  rows.push_back(page_full_button(dolna_localize::t("melvo-describe-sound"), theme, Msg{Msg::OpenInstrument{}}));
}

// Each effect's choices are drawn only while that effect is present in the score; this same test
// is what allows the optional to be dereferenced.
void page_efectos(std::vector<Vista>& rows, const appmodel::Model& state, const Theme& theme) {
  const ms::Score& score = state.editor.score;
  const auto seg = genesis::segmented_palette(theme);
  rows.push_back(section_label("Delay", theme));
  rows.push_back(switch_row("Delay master", score.master_delay.has_value(), Msg{Msg::Edit{cmd::ToggleDelay{}}}, theme));
  if (score.master_delay) {
    // In beats, and in step with the labels below: 0.5 is an eighth, 1.5 a dotted quarter. The
    // position is also what SetDelayTime carries, so values, labels and the command's numbering
    // must change together. A time off the list lights its nearest option: 0.6 shows "1/8".
    static constexpr std::array<float, 5> kTiempos = {0.5F, 1.0F, 1.5F, 0.75F, 0.25F};
    rows.push_back(vistral_widget_segmented::segmented_view<Msg>(
        {"1/8", "1/4", "1/4\u00B7", "1/8\u00B7", "1/16"}, nearest(kTiempos, score.master_delay->time_beats), seg,
        [](std::size_t k) { return Msg{Msg::Edit{cmd::SetDelayTime{static_cast<std::uint8_t>(k)}}}; }));
  }
  rows.push_back(section_label("Reverb", theme));
  rows.push_back(
      switch_row("Reverb master", score.master_reverb.has_value(), Msg{Msg::Edit{cmd::ToggleReverb{}}}, theme));
  if (score.master_reverb) {
    // Same pairing as the delay times: position links room size, label and the number in
    // SetReverbRoom. A size of 0.7 is 0.2 from "sala" and 0.15 from "catedral", so "catedral"
    // lights.
    static constexpr std::array<float, 3> kSalas = {0.25F, 0.5F, 0.85F};
    rows.push_back(vistral_widget_segmented::segmented_view<Msg>(
        {"cuarto", "sala", "catedral"}, nearest(kSalas, score.master_reverb->room_size), seg,
        [](std::size_t k) { return Msg{Msg::Edit{cmd::SetReverbRoom{static_cast<std::uint8_t>(k)}}}; }));
  }
}

// Key and snap settings are drawn for any score; the voice controls follow only when the active
// track holds audio.
void page_tonalidad(std::vector<Vista>& rows, const appmodel::Model& state, const Theme& theme) {
  const ms::Score& score = state.editor.score;
  rows.push_back(section_label("Tonalidad", theme));
  rows.push_back(text_row(fmt::format("actual: {}", melvo_editor_core::describe::describe_key(score.key)), theme));
  rows.push_back(button_row(genesis::vistas(
      mini_full_button(dolna_localize::t("melvo-root"), theme, Msg{Msg::Edit{cmd::CycleKeyRoot{}}}),
      mini_full_button("Modo", theme, Msg{Msg::Edit{cmd::CycleKeyMode{}}}))));
  rows.push_back(
      switch_row(dolna_localize::t("melvo-snap-key"), state.editor.snap_to_key, Msg{Msg::Edit{cmd::ToggleSnapToKey{}}}, theme));
  rows.push_back(section_label(dolna_localize::t("melvo-snap-edit"), theme));
  // Here snap_index is itself the selected position, with no nearest search, so the labels must
  // stay in the order that SetSnap numbers them.
  rows.push_back(vistral_widget_segmented::segmented_view<Msg>(
      {"free", "1/1", "1/2", "1/4", "1/8", "1/8t"}, state.editor.snap_index, genesis::segmented_palette(theme),
      [](std::size_t v) { return Msg{Msg::Edit{cmd::SetSnap{static_cast<std::uint8_t>(v)}}}; }));
  const std::size_t active = state.editor.active_track;
  // The bounds test comes first so that the track is read only when it exists. Anything added
  // below this line appears only for audio tracks.
  if (active >= score.tracks.size() || !score.tracks[active].audio) return;
  const auto& clip = *score.tracks[active].audio;
  rows.push_back(section_label("Voz", theme));
  rows.push_back(text_row(fmt::format("tono {:+.2f} semitonos", clip.pitch_semitones), theme));
  // The range is two octaves each way; the formant slider below covers one. The text rows print
  // the sign as well, so 1.5 reads "+1.50".
  rows.push_back(slider("tono", clip.pitch_semitones, -24.0F, 24.0F, theme,
                        [](float amount) { return Msg{Msg::VoicePitch{amount}}; }));
  rows.push_back(text_row(fmt::format("formante {:+.2f} semitonos", clip.formant_semitones), theme));
  rows.push_back(slider("formante", clip.formant_semitones, -12.0F, 12.0F, theme,
                        [](float amount) { return Msg{Msg::VoiceFormant{amount}}; }));
  // Both buttons send the same message; the flag alone tells hard tuning (true) from soft (false).
  rows.push_back(button_row(genesis::vistas(mini_full_button("afinar suave", theme, Msg{Msg::TuneVoice{false}}),
                                            mini_full_button("afinar duro", theme, Msg{Msg::TuneVoice{true}}))));
  rows.push_back(page_full_button(dolna_localize::t("melvo-to-original"), theme, Msg{Msg::VoiceOriginal{}}));
}

void page_automacion(std::vector<Vista>& rows, const appmodel::Model& state, const Theme& theme) {
  const auto& tracks = state.editor.score.tracks;
  const std::size_t active = state.editor.active_track;
  std::size_t vol = 0;
  std::size_t pan = 0;
  // Both counts stay at 0 when the index is out of range, when the track has no automation, and
  // when its automation has no points; the page does not tell these apart.
  if (active < tracks.size()) {
    if (tracks[active].volume_automation) vol = tracks[active].volume_automation->points.size();
    if (tracks[active].pan_automation) pan = tracks[active].pan_automation->points.size();
  }
  // The index is printed as stored, counting from zero: the first track reads "#0".
  rows.push_back(text_row(fmt::format("pista activa #{}", active), theme));
  rows.push_back(text_row(fmt::format("vol: {} pt · pan: {} pt", vol, pan), theme));
  rows.push_back(section_label(dolna_localize::t("melvo-anchor-point"), theme));
  rows.push_back(page_full_button("Anclar volumen", theme, Msg{Msg::AnchorVolume{}}));
  rows.push_back(page_full_button("Anclar pan", theme, Msg{Msg::AnchorPan{}}));
  rows.push_back(section_label("Limpiar", theme));
  rows.push_back(page_full_button(dolna_localize::t("melvo-clear-automation"), theme, Msg{Msg::Edit{cmd::ClearAutomation{}}}));
  rows.push_back(text_row(dolna_localize::t("melvo-drag-dots"), theme));
}

void page_pistas(std::vector<Vista>& rows, const appmodel::Model& state, const Theme& theme, std::string_view search) {
  const auto& c = theme.colors;
  const auto& tracks = state.editor.score.tracks;
  // Lowered once for the whole list; calling track_matches for each track would lower the query
  // again every time.
  const std::string query = base::to_lower(search);
  // Four rows a track and the closing button, sized once: each regrowth moves every built row.
  rows.reserve(rows.size() + 4 * tracks.size() + 1);
  // `i` is the position in the score, not among the rows shown. Filtered tracks are skipped
  // without renumbering, so with only the third track visible its buttons still send 2.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const ms::Track& t = tracks[i];
    if (!query.empty() && base::to_lower(t.name).find(query) == std::string::npos) continue;
    const bool active = i == state.editor.active_track;
    // The active track is marked twice, by the arrow before its name and by slot 7 as background;
    // the others get two spaces and slot 5.
    Vista name = Vista::make().style(grow_cell(26.0F)).children(vistral_widget_button::button_styled<Msg>(
        (active ? std::string("\u25B6 ") : std::string("  ")) + t.name, vistral_widget_button::button_view_style(),
        vistral_text::TextAlign::Center,
        vistral_widget_button::ButtonPalette{active ? c[7] : c[5], c[6], c[9], 5.0},
        Msg{Msg::Edit{cmd::SelectTrack{i}}}));
    rows.push_back(Vista::make()
                       .style(centred_y(gap(fixed_h(sized(pct(1.0F), px(28.0F))), 4.0F)))
                       .children(std::move(name),
                                 mini_button("M", 30.0F, t.mute, theme, Msg{Msg::Edit{cmd::ToggleTrackMute{i}}}),
                                 mini_button("S", 30.0F, t.solo, theme, Msg{Msg::Edit{cmd::ToggleTrackSolo{i}}})));
    // The top of 1.5 leaves room above a volume of 1. The index is captured by value because the
    // callback is used after this loop has ended.
    rows.push_back(slider("vol", t.volume, 0.0F, 1.5F, theme,
                          [i](float amount) { return Msg{Msg::Edit{cmd::NudgeTrackVolume{i, amount}}}; }));
    rows.push_back(slider("pan", t.pan, -1.0F, 1.0F, theme,
                          [i](float amount) { return Msg{Msg::Edit{cmd::NudgeTrackPan{i, amount}}}; }));
    rows.push_back(Vista::make().style(fixed_h(sized(pct(1.0F), px(18.0F)))));  // the gap under a track
  }
  // Outside the loop and the filter, so a new track can be added even when the search matches
  // nothing.
  rows.push_back(page_full_button(dolna_localize::t("melvo-new-track"), theme, Msg{Msg::Edit{cmd::NewTrack{}}}));
}

// Wraps the panel's own messages in the application's type. The sidebar and its options popup both
// use it, so their messages arrive by the same route.
Msg map_right(const rs::state::RagSidebarMsg& m) { return Msg{Msg::RightPanel{m}}; }

// The label is a view and owns no text; the entries below point at string literals, which live as
// long as the program.
struct Diente {
  std::uint64_t id;
  std::string_view label;
  vistral_icons::Icon icon;
};
// One entry per rail icon, in the order drawn. kPaginaPistas has none, though right_body draws
// that page when it is open. A new page needs its case in right_body as well as an entry here.
constexpr std::array<Diente, 4> kDientes = {{
    {kPaginaInstrumento, "Instrumento", vistral_icons::Icon::Music},
    {kPaginaEfectos, "Efectos", vistral_icons::Icon::Equalizer},
    {kPaginaTonalidad, "Tonalidad", vistral_icons::Icon::Grid},
    {kPaginaAutomacion, "Automación", vistral_icons::Icon::Gauge},
}};

}  // namespace

// Builds only the open page. With none open, or an id that has no case, the column comes out
// empty. The search text reaches the track list alone; the other pages ignore it.
Vista right_body(const appmodel::Model& state, const Theme& theme, std::string_view search) {
  std::vector<Vista> rows;
  if (const auto open = state.right_panel.open) {
    switch (*open) {
      case kPaginaPistas: page_pistas(rows, state, theme, search); break;
      case kPaginaInstrumento: page_instrumento(rows, state, theme); break;
      case kPaginaEfectos: page_efectos(rows, state, theme); break;
      case kPaginaTonalidad: page_tonalidad(rows, state, theme); break;
      case kPaginaAutomacion: page_automacion(rows, state, theme); break;
      default: break;
    }
  }
  return Vista::make()
      .style(gap(pad(column(sized(pct(1.0F), pct(1.0F))), 10.0F, 10.0F, 8.0F, 8.0F), 4.0F))
      .children(std::move(rows));
}

// True only while the track page is open, the trimmed search is not empty and at least one name
// matches: "  ba " with a track "Bajo" gives true. Spaces alone count as no search.
bool drawer_highlight(const appmodel::Model& state) {
  const std::string_view trimmed = base::trim(state.right_panel.search);
  // `open` is optional, and an empty optional never equals a page id, so a closed panel ends here
  // too.
  if (trimmed.empty() || state.right_panel.open != kPaginaPistas) return false;
  for (const ms::Track& t : state.editor.score.tracks) {
    if (track_matches(t.name, trimmed)) return true;
  }
  return false;
}

// Rebuilds the whole panel from the state on each call. Body, teeth, message mapper and highlight
// flag are gathered in the spec, which is then moved into the sidebar view and must not be read
// afterwards.
Vista right_sidebar(const appmodel::Model& state, const Theme& theme) {
  rs::unified::RagSidebarSpec<Msg> panel;
  panel.body = right_body(state, theme, state.right_panel.search);
  panel.teeth.reserve(kDientes.size());
  for (const Diente& d : kDientes) {
    // The tooth holds a function rather than a finished icon, because the rail supplies size and
    // colour. The icon is copied into it, leaving no reference to the loop variable.
    panel.teeth.push_back(rs::unified::RagTooth<Msg>::make(
        d.id, d.label,
        vistral_widget_dock_rail::rail_icon<Msg>([icon = d.icon](float size, vistral_raster::Color colour) {
          return Vista::make()
              .style(fixed(sized(px(size), px(size))))
              .children(vistral_icons::icon_view<Msg>(icon, colour, 2.0F));
        })));
  }
  panel.on_msg = map_right;
  panel.rail_width = kRailWidth;
  panel.attention = drawer_highlight(state);
  return rs::unified::rag_sidebar_view<Msg>(state.right_panel, std::move(panel), 1, side_palette(theme));
}

// Empty while the options are closed, so the caller has no layer to add; that matters because the
// popup's backdrop covers the full window and takes clicks.
std::optional<Vista> right_multiselect_overlay(const appmodel::Model& state, const Theme& theme, float right_x,
                                               float top_y) {
  if (!state.right_panel.options_open) return std::nullopt;
  // Places the card 4 px inside the panel's left edge, but never closer than 4 px to the window's.
  // With rail and panel 300 px wide together, right_x = 1200 gives 904, while 200 would give -96
  // and is raised to 4.
  const float left = std::max(right_x - kRailWidth - state.right_panel.width + 4.0F, 4.0F);
  return layout_popup(state.right_panel, map_right, theme, left, top_y);
}

}  // namespace melvo_app_vistral::chrome
