// Which message a key gives: a fixed chain in which the first stage that applies decides alone,
// so an open dialog, a keyboard recording or a focused search field swallows every key before
// the shortcuts see it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <melvo_editor_core/command.hpp>

#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/menu_app.hpp"
#include "melvo_app_vistral/record.hpp"

namespace melvo_app_vistral {

namespace {

using msg::Msg;
using vistral_entrada::KeyEvent;
using vistral_entrada::TeclaNombrada;
namespace cmd = melvo_editor_core::cmd;
namespace rs = vistral_widget_rag_sidebar::state;

// Gives an empty optional for a character key, so callers can use the result both as a test and as
// the value.
std::optional<TeclaNombrada> nombrada(const KeyEvent& key) {
  if (const auto* n = std::get_if<vistral_entrada::Nombrada>(&key.key)) return n->tecla;
  return std::nullopt;
}

// A character key makes nombrada empty, and an empty optional equals no key name, so the answer is
// then false.
bool es(const KeyEvent& key, TeclaNombrada tecla) { return nombrada(key) == tecla; }

// The pointer looks into the event itself and must not outlive it; a named key gives null.
const std::string* caracter(const KeyEvent& key) {
  if (const auto* c = std::get_if<vistral_entrada::Caracter>(&key.key)) return &c->texto;
  return nullptr;
}

Msg edit(melvo_editor_core::EditCommand command) { return Msg{Msg::Edit{std::move(command)}}; }

// Stages 1 to 5: a dialog takes every key; Enter and Escape presses confirm and cancel.
template <class Confirm, class Cancel, class Forward>
std::optional<Msg> dialogo(const KeyEvent& key) {
  // Only presses confirm or cancel. The release of Enter or Escape goes on to Forward like any
  // other key, so the dialog's handler must expect releases too.
  if (!key.released && es(key, TeclaNombrada::Enter)) return Msg{Confirm{}};
  if (!key.released && es(key, TeclaNombrada::Escape)) return Msg{Cancel{}};
  return Msg{Forward{key}};
}

// Reached from on_key once dialogs, recording, search, an open menu and the chord view have passed
// the key by. Releases are gone by then, and only the keys in repite_con_permiso still arrive as
// repeats.
std::optional<Msg> tecla_nombrada(const appmodel::Model& state, const KeyEvent& key, TeclaNombrada tecla) {
  const bool ctrl = key.modifiers.ctrl;
  switch (tecla) {
    case TeclaNombrada::Escape:
      // Escape undoes one layer per press: the context menu, then the editor view, then a running
      // export, and only with none of these does it quit. Moving a row up would skip the layers
      // before it.
      if (state.context_menu_at) return Msg{Msg::MenuClose{}};
      if (state.centre_mode == appmodel::kCentreEditor) return Msg{Msg::ShowOverview{}};
      // An export under way is what Escape stops first; only the next one quits.
      if (state.mezcla.exportacion) return Msg{Msg::CancelExportWav{}};
      return Msg{Msg::Quit{}};
    case TeclaNombrada::Backspace:
      return ctrl ? edit(cmd::DeleteActiveTrack{}) : edit(cmd::DeleteSelected{});
    case TeclaNombrada::Delete:
      return edit(cmd::DeleteSelected{});
    case TeclaNombrada::Tab:
      return edit(cmd::CycleActiveTrack{});
    case TeclaNombrada::Space:
      return ctrl ? Msg{Msg::PlayCountIn{}} : Msg{Msg::TogglePlay{}};
    case TeclaNombrada::ArrowUp:
      // The first number moves along the horizontal axis and the second along the vertical, so Up
      // is +1 and Left is -1.0.
      return edit(cmd::MoveSelected{0.0f, 1});
    case TeclaNombrada::ArrowDown:
      return edit(cmd::MoveSelected{0.0f, -1});
    case TeclaNombrada::ArrowLeft:
      return edit(cmd::MoveSelected{-1.0f, 0});
    case TeclaNombrada::ArrowRight:
      return edit(cmd::MoveSelected{1.0f, 0});
    default:
      return std::nullopt;
  }
}

// Changes ASCII letters only: 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'. Digits, signs and bytes
// above 0x7F come back as they are.
char minuscula(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Stage 14: one-byte characters, first matching row wins (so Alt+Q still cycles the snap and
// Ctrl+N still adds a track).
std::optional<Msg> tecla_caracter(const KeyEvent& key, char ch) {
  // Both forms stay in use: c matches a letter in either case, while ch tells apart pairs such as
  // K and k or P and p.
  const char c = minuscula(ch);
  const bool alt = key.modifiers.alt;
  const bool ctrl = key.modifiers.ctrl;
  const bool shift = key.modifiers.shift;
  // Stands before the modifier checks, so N adds a track whatever is held down.
  if (c == 'n') return edit(cmd::NewTrack{});
  if (alt) {
    if (c == 'm') return edit(cmd::ToggleActiveMute{});
    if (c == 's') return edit(cmd::ToggleActiveSolo{});
    // Must come before the plain 'd' row, which matches 'D' as well and would hide it. A capital D
    // without Shift, as Caps Lock gives, falls to that row. The R pair works the same way.
    if (ch == 'D' && shift) return edit(cmd::CycleDelayTime{});
    if (c == 'd') return edit(cmd::ToggleDelay{});
    if (ch == 'R' && shift) return edit(cmd::CycleReverbRoom{});
    if (c == 'c') return edit(cmd::ClearAutomation{});
    if (c == 'k') return edit(cmd::ToggleSnapToKey{});
    if (c == 'p') return Msg{Msg::AnchorPan{}};
    if (c == 'r') return edit(cmd::ToggleReverb{});
    if (c == 'v') return Msg{Msg::AnchorVolume{}};
    // Both characters of the key are listed, since Shift may turn '[' into '{'; the step is the
    // same for either.
    if (ch == '[' || ch == '{') return edit(cmd::NudgeActiveVolume{-0.1f});
    if (ch == ']' || ch == '}') return edit(cmd::NudgeActiveVolume{0.1f});
    if (ch == ',' || ch == '<') return edit(cmd::NudgeActivePan{-0.1f});
    if (ch == '.' || ch == '>') return edit(cmd::NudgeActivePan{0.1f});
  }
  if (c == 'm' && !alt) return Msg{Msg::ToggleMetronome{}};
  if (c == 'q') return Msg{Msg::CycleSnap{}};
  if (c == 'l') return Msg{Msg::ToggleLoop{}};
  // Case alone decides here: K changes the mode and k the root. Ctrl is not looked at, so these
  // rows also take Ctrl+K.
  if (ch == 'K' && !alt) return edit(cmd::CycleKeyMode{});
  if (ch == 'k' && !alt) return edit(cmd::CycleKeyRoot{});
  // A Ctrl combination without a row here goes on to the rows below instead of stopping, which is
  // how Ctrl+S reaches Save.
  if (ctrl) {
    if (c == 'y') return Msg{Msg::Redo{}};
    // With Shift held the character may arrive as 'Z'; comparing c lets Ctrl+Shift+Z through to
    // Redo.
    if (c == 'z') return shift ? Msg{Msg::Redo{}} : Msg{Msg::Undo{}};
    if (c == 'c' && !alt) return edit(cmd::Copy{});
    if (c == 'x') return edit(cmd::Cut{});
    if (c == 'v' && !alt) return Msg{Msg::PasteAtPlayhead{}};
    if (c == 'd' && !alt) return edit(cmd::DuplicateSelected{});
    if (c == 'e') return Msg{Msg::ExportMidi{}};
    if (c == 'r' && !alt) return Msg{Msg::ExportWav{}};
  }
  if (c == 's' && !alt) return Msg{Msg::Save{}};
  if (ch == '+' || ch == '=') return edit(cmd::ResizeSelected{0.5f});
  if (ch == '-' || ch == '_') return edit(cmd::ResizeSelected{-0.5f});
  // The rows below are for keys without Alt. Resizing sits above this line, so Alt with '=' still
  // lengthens by 0.5.
  if (alt) return std::nullopt;
  if (ch == '[' || ch == '{') return edit(cmd::NudgeVelocity{-10});
  if (ch == ']' || ch == '}') return edit(cmd::NudgeVelocity{10});
  if (ch == ',') return edit(cmd::NudgeTempo{-5.0f});
  if (ch == '.') return edit(cmd::NudgeTempo{5.0f});
  if (ch == 'P') return Msg{Msg::StepProgram{1}};
  if (ch == 'p') return Msg{Msg::StepProgram{-1}};
  return std::nullopt;
}

// The search text without its last character (a whole UTF-8 character).
std::string sin_ultimo(const std::string& text) {
  // For "añ" (61 C3 B1) the loop passes B1, a continuation byte, stops at C3 and keeps one byte,
  // "a". An empty text skips the loop and stays empty.
  std::size_t end = text.size();
  while (end > 0) {
    --end;
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
  }
  return text.substr(0, end);
}

// A code point below U+0020 or in U+007F … U+009F; the text is UTF-8 (U+0080 … U+009F are C2 80
// … C2 9F).
bool tiene_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // The second byte decides: C2 85 is a control character, while C2 BF is an ordinary "¿" and
    // passes.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Each edit sends the whole new search text, not a difference. Enter and Escape both just drop the
// focus and leave the text as it was.
std::optional<rs::RagSidebarMsg> busqueda(const KeyEvent& key, const std::string& search) {
  if (es(key, TeclaNombrada::Enter) || es(key, TeclaNombrada::Escape)) return rs::msg::SetSearchFocus{false};
  if (es(key, TeclaNombrada::Backspace)) return rs::msg::SetSearch{sin_ultimo(search)};
  // Appends the text the key produced, not its name, so a named key that carries text can also
  // type. Text holding a control character is refused whole rather than filtered.
  if (key.text && !key.text->empty()) {
    if (tiene_control(*key.text)) return std::nullopt;
    return rs::msg::SetSearch{search + *key.text};
  }
  return std::nullopt;
}

// Repeats are let through for deleting and moving only; a held Space would otherwise switch
// playback on and off with each repeat.
bool repite_con_permiso(const KeyEvent& key) {
  const auto tecla = nombrada(key);
  return tecla == TeclaNombrada::Backspace || tecla == TeclaNombrada::Delete || tecla == TeclaNombrada::ArrowUp ||
         tecla == TeclaNombrada::ArrowDown || tecla == TeclaNombrada::ArrowLeft || tecla == TeclaNombrada::ArrowRight;
}

std::optional<Msg> menu_abierto(const KeyEvent& key, std::size_t i) {
  const std::size_t menus = app_menu().menus.size();
  // Keeps the divisor of the modulo below at 1 or more, even for a bar without menus.
  const std::size_t n = menus == 0 ? 1 : menus;
  const auto tecla = nombrada(key);
  if (!tecla) return std::nullopt;
  switch (*tecla) {
    case TeclaNombrada::Enter:
      return Msg{Msg::MenuActivate{}};
    case TeclaNombrada::Escape:
      return Msg{Msg::MenuClose{}};
    case TeclaNombrada::ArrowUp:
      return Msg{Msg::MenuNav{-1}};
    case TeclaNombrada::ArrowDown:
      return Msg{Msg::MenuNav{1}};
    case TeclaNombrada::ArrowLeft:
      // Adding n - 1 steps back without going below zero in unsigned arithmetic: with 5 menus, 0
      // gives (0 + 4) % 5 = 4. To the right, 4 gives 5 % 5 = 0.
      return Msg{Msg::MenuOpen{(i % n + n - 1) % n}};
    case TeclaNombrada::ArrowRight:
      return Msg{Msg::MenuOpen{(i % n + 1) % n}};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Msg> record_key(const appmodel::Model& state, const KeyEvent& key) {
  const std::int32_t octave = state.key_rec ? state.key_rec->octave : 4;
  const std::string* texto = caracter(key);
  // Releases come first and ignore the modifiers, so a note still gets its key-up when Ctrl or Alt
  // went down while it was held.
  if (key.released) {
    if (!texto) return std::nullopt;
    if (auto pitch = record::key_to_midi(*texto, octave)) return Msg{Msg::RecordKeyUp{*pitch}};
    return std::nullopt;
  }
  if (const auto tecla = nombrada(key)) {
    switch (*tecla) {
      case TeclaNombrada::Escape:
        return Msg{Msg::ToggleKeyRecording{}};
      case TeclaNombrada::Space:
        return Msg{Msg::ToggleBacking{}};
      case TeclaNombrada::ArrowUp:
        return Msg{Msg::RecordOctave{1}};
      case TeclaNombrada::ArrowDown:
        return Msg{Msg::RecordOctave{-1}};
      default:
        return std::nullopt;
    }
  }
  // A held key repeats, and without this check each repeat would start the note again. Shift is
  // allowed, Ctrl and Alt are not.
  if (key.repeat || key.modifiers.ctrl || key.modifiers.alt || !texto) return std::nullopt;
  if (auto pitch = record::key_to_midi(*texto, octave)) return Msg{Msg::RecordKeyDown{*pitch}};
  return std::nullopt;
}

std::optional<Msg> sidebar_search_key_left(const KeyEvent& key, const std::string& search) {
  if (auto m = busqueda(key, search)) return Msg{Msg::LeftPanel{std::move(*m)}};
  return std::nullopt;
}

std::optional<Msg> sidebar_search_key_right(const KeyEvent& key, const std::string& search) {
  if (auto m = busqueda(key, search)) return Msg{Msg::RightPanel{std::move(*m)}};
  return std::nullopt;
}

std::optional<Msg> Melvo::on_key(const State& state, const KeyEvent& key) {
  if (state.genesis) return dialogo<Msg::Generate, Msg::CancelGenesis, Msg::GenesisKey>(key);
  if (state.escucha_form) {
    // Releases and unused keys get an explicit message that carries no key, where the other
    // dialogs forward the key.
    if (key.released) return Msg{Msg::EscuchaIgnoredKey{}};
    if (es(key, TeclaNombrada::Escape)) return Msg{Msg::CancelEscucha{}};
    if (es(key, TeclaNombrada::Enter)) return Msg{Msg::RunEscucha{}};
    return Msg{Msg::EscuchaIgnoredKey{}};
  }
  if (state.instrument_form)
    return dialogo<Msg::GenerateInstrument, Msg::CancelInstrument, Msg::InstrumentKey>(key);
  if (state.section_form) return dialogo<Msg::SaveSectionEdit, Msg::CancelSectionEdit, Msg::SectionNameKey>(key);
  if (state.import_form) return dialogo<Msg::ConfirmImportWav, Msg::CancelImportWav, Msg::ImportPathKey>(key);
  // Has to precede the release check below, because recording needs the key-up to end a note.
  if (state.key_rec) return record_key(state, key);
  if (key.released) return std::nullopt;
  if (state.left_panel.search_focus) return sidebar_search_key_left(key, state.left_panel.search);
  if (state.right_panel.search_focus) return sidebar_search_key_right(key, state.right_panel.search);
  // Placed after the search fields so that a held letter keeps typing there, and before the menu
  // and shortcuts so that neither sees such a repeat.
  if (key.repeat && !repite_con_permiso(key)) return std::nullopt;
  if (state.menubar_open) return menu_abierto(key, *state.menubar_open);
  // Keys other than these two stop here, so no editing shortcut can change the score from the
  // chord view, and Escape leaves the view instead of quitting.
  if (state.centre_mode == appmodel::kCentreAcordes) {
    if (es(key, TeclaNombrada::Space)) return Msg{Msg::Acordes{acordes::accion::Tocar{}}};
    if (es(key, TeclaNombrada::Escape)) return Msg{Msg::ShowOverview{}};
    return std::nullopt;
  }
  if (const auto tecla = nombrada(key)) return tecla_nombrada(state, key, *tecla);
  const std::string* texto = caracter(key);
  // A character of several bytes, such as "ñ" (C3 B1), has no shortcut. The size test also rules
  // out an empty text before its first byte is read.
  if (!texto || texto->size() != 1) return std::nullopt;
  return tecla_caracter(key, (*texto)[0]);
}

}  // namespace melvo_app_vistral
