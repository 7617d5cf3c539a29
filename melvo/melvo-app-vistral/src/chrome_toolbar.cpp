// The toolbar's groups and the bar built from them.
#include "melvo_app_vistral/chrome_toolbar.hpp"

#include <array>
#include <string>
#include <utility>

#include <dolna_localize/localize.hpp>
#include <vistral_icons/icon_view.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/update.hpp"

namespace melvo_app_vistral::chrome {

namespace {

using msg::Msg;
using vistral_icons::Icon;
namespace cmd = melvo_editor_core::cmd;

// Takes and returns the item by value, so it can wrap the other item builders in one expression.
// The pressed look is worked out from the model on each build, not kept in the toolbar.
ToolbarItem activo(ToolbarItem item, bool pressed) {
  item.pressed = pressed;
  return item;
}

// The active track when the index names one.
const melvo_core::score::Track* pista_activa(const appmodel::Model& state) {
  // The pointer goes into the model's own track list, so it must not be kept past a change to that
  // list. Callers have to test for null, which they get when there are no tracks.
  const auto& tracks = state.editor.score.tracks;
  return state.editor.active_track < tracks.size() ? &tracks[state.editor.active_track] : nullptr;
}

// An icon-only item named for screen readers by its action's text: the words of its menu item.
ToolbarItem nombrado(ToolbarItem item, std::string_view id) {
  return std::move(item).with_accessible_name(dolna_localize::t(id));
}

// The labels of items whose label changes with the state, each item as wide as its widest.
constexpr std::array<std::string_view, 2> kPlay = {"play", "stop"};
// Built on the first call and kept from then on. The array holds views, not strings, so the text
// snap_label returns has to last as long as the program does.
const std::array<std::string_view, melvo_editor_core::kSnapCount>& snaps() {
  static const auto labels = [] {
    std::array<std::string_view, melvo_editor_core::kSnapCount> out{};
    for (std::uint8_t i = 0; i < out.size(); ++i) out[i] = melvo_editor_core::snap_label(i);
    return out;
  }();
  return labels;
}

}  // namespace

// Builds an item from an icon and a message. Without a label it shows only the icon, and
// toolbar_groups then wraps it in nombrado so that it still has a name. The icon callback ignores
// the size it is offered and uses only the colour.
ToolbarItem tb(Icon icon, std::optional<std::string_view> label, Msg message) {
  ToolbarItem item = ToolbarItem::make(std::move(message), [icon](float /*size*/, vistral_compositor::Color colour) {
    return vistral_icons::icon_view<Msg>(icon, colour, 2.0f);
  });
  if (label) item = std::move(item).with_label(*label);
  return item;
}

// Builds the whole toolbar afresh from the model. Five groups are always there; the navigation
// group depends on the centre mode and the voice group on the active track's audio.
std::vector<ToolbarGroup> toolbar_groups(const appmodel::Model& state) {
  using dolna_localize::t;
  const auto& ed = state.editor;
  const melvo_core::score::Track* pista = pista_activa(state);
  std::vector<ToolbarGroup> grupos;
  // Seven is the most groups that can be added, so the vector does not reallocate as it fills.
  // Each group reference is also used only before the next group is added; with more groups than
  // reserved, that order is what keeps the references valid.
  grupos.reserve(7);

  ToolbarGroup& tools = grupos.emplace_back();
  tools.items.push_back(tb(Icon::Sparkle, t("melvo-genesis"), Msg::OpenGenesis{}));
  // Pressed follows whether the matching optional in the model holds a value: an open form here,
  // and a recording in progress for the voice and key buttons.
  tools.items.push_back(activo(tb(Icon::Equalizer, "escuchar", Msg::OpenEscucha{}), state.escucha_form.has_value()));
  tools.items.push_back(activo(tb(Icon::Mic, "voz", Msg::ToggleVoiceRecording{}), state.voz_rec.has_value()));
  tools.items.push_back(
      activo(tb(Icon::Table, "acordes", Msg::ToggleAcordes{}), state.centre_mode == appmodel::kCentreAcordes));

  // Going back to the track overview and recording keys are offered only while the editor fills
  // the centre, so the groups after this one move when the mode changes.
  if (state.centre_mode == appmodel::kCentreEditor) {
    ToolbarGroup& nav = grupos.emplace_back();
    nav.items.push_back(tb(Icon::ChevronLeft, "pistas", Msg::ShowOverview{}));
    nav.items.push_back(activo(tb(Icon::Record, "grab", Msg::ToggleKeyRecording{}), state.key_rec.has_value()));
  }

  ToolbarGroup& transport = grupos.emplace_back();
  // While a press waits for its buffer, or a WAV export runs, the button stops it, as it stops
  // playback.
  const bool sonando = state.playing || update::preparando(state) || update::exportando(state);
  // One message serves both faces of the button; sonando picks the icon, the label and the pressed
  // look together so they cannot disagree. Room is kept for both labels, so the bar does not shift
  // when playback starts.
  transport.items.push_back(activo(tb(sonando ? Icon::Stop : Icon::Play, kPlay[sonando ? 1 : 0], Msg::TogglePlay{})
                                       .with_room_for(kPlay),
                                   sonando));
  transport.items.push_back(tb(Icon::SkipForward, "count-in", Msg::PlayCountIn{}));
  transport.items.push_back(activo(nombrado(tb(Icon::Bell, std::nullopt, Msg::ToggleMetronome{}), "melvo-metronome"),
                                   ed.metronome.has_value()));
  // Pressed reflects the loop that loop_in_force finds for the editor, so the button shows what
  // that function reports and not a separate flag.
  transport.items.push_back(
      activo(nombrado(tb(Icon::Repeat, std::nullopt, Msg::ToggleLoop{}), "melvo-loop"),
             audio::loop_in_force(ed).has_value()));
  // The label is the current snap value, and room is kept for the widest of them all, so cycling
  // does not move the items that follow.
  transport.items.push_back(
      tb(Icon::Grid, melvo_editor_core::snap_label(ed.snap_index), Msg::CycleSnap{}).with_room_for(snaps()));

  ToolbarGroup& edit = grupos.emplace_back();
  edit.items.push_back(nombrado(tb(Icon::Rewind, std::nullopt, Msg::Undo{}), "undo"));
  edit.items.push_back(nombrado(tb(Icon::FastForward, std::nullopt, Msg::Redo{}), "redo"));
  edit.items.push_back(nombrado(tb(Icon::Columns, std::nullopt, Msg::Edit{cmd::DuplicateSelected{}}), "melvo-duplicate"));
  edit.items.push_back(nombrado(tb(Icon::Trash, std::nullopt, Msg::Edit{cmd::DeleteSelected{}}), "melvo-delete-selection"));

  ToolbarGroup& track = grupos.emplace_back();
  track.items.push_back(tb(Icon::Plus, "pista", Msg::Edit{cmd::NewTrack{}}));
  // Mute and solo stay in the bar without an active track and then show as not pressed; the null
  // test comes first so the track is not read.
  track.items.push_back(activo(nombrado(tb(Icon::VolumeMute, std::nullopt, Msg::Edit{cmd::ToggleActiveMute{}}),
                                        "melvo-mute-track"),
                               pista != nullptr && pista->mute));
  track.items.push_back(activo(nombrado(tb(Icon::Volume, std::nullopt, Msg::Edit{cmd::ToggleActiveSolo{}}),
                                        "melvo-solo-track"),
                               pista != nullptr && pista->solo));

  ToolbarGroup& file = grupos.emplace_back();
  file.items.push_back(nombrado(tb(Icon::Save, std::nullopt, Msg::Save{}), "save"));
  file.items.push_back(tb(Icon::FolderOpen, t("melvo-open-wav"), Msg::OpenImportWav{}));
  file.items.push_back(tb(Icon::FileText, "mid", Msg::ExportMidi{}));
  file.items.push_back(tb(Icon::Music, "wav", Msg::ExportWav{}));

  // The voice tools need an active track with at least one audio sample. The tests run in this
  // order because each one makes the next safe to evaluate.
  if (pista != nullptr && pista->audio && !pista->audio->samples.empty()) {
    ToolbarGroup& voice = grupos.emplace_back();
    // Pitch steps are in semitones, as the octave buttons below send 12 for the same message. The
    // sign gives the direction.
    voice.items.push_back(tb(Icon::ChevronDown, "\u22121", Msg::VoicePitch{-1.0f}));
    voice.items.push_back(tb(Icon::ChevronUp, "+1", Msg::VoicePitch{1.0f}));
    voice.items.push_back(tb(Icon::ChevronDown, "\u2212oct", Msg::VoicePitch{-12.0f}));
    voice.items.push_back(tb(Icon::ChevronUp, "+oct", Msg::VoicePitch{12.0f}));
    voice.items.push_back(tb(Icon::User, "form\u2212", Msg::VoiceFormant{-1.0f}));
    voice.items.push_back(tb(Icon::User, "form+", Msg::VoiceFormant{1.0f}));
    // The same message serves both tunings: false for the soft one, true for the hard one.
    voice.items.push_back(tb(Icon::Sparkle, "suave", Msg::TuneVoice{false}));
    voice.items.push_back(tb(Icon::Sparkle, "duro", Msg::TuneVoice{true}));
    voice.items.push_back(tb(Icon::Refresh, "orig", Msg::VoiceOriginal{}));
  }
  return grupos;
}

vistral_widget_toolbar::ToolbarPalette toolbar_palette(const vistral_theme::Theme& theme) {
  const auto& c = theme.colors;
  // The colours are matched to the palette's fields by position, so their order here has to follow
  // the declaration of ToolbarPalette.
  return vistral_widget_toolbar::ToolbarPalette{c[2], c[8], c[7], c[10], c[15], c[11], c[13]};
}

vistral_compositor::View<Msg> toolbar_bar(const appmodel::Model& state, const vistral_theme::Theme& theme) {
  const vistral_widget_toolbar::ToolbarOptions<Msg> options{toolbar_palette(theme), {}};
  return vistral_widget_toolbar::toolbar_view_ext<Msg>(toolbar_groups(state), options);
}

}  // namespace melvo_app_vistral::chrome
