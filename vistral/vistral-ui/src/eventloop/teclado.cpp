// The primary window's keyboard: the platform's keys as the toolkit's, the software key repeat's
// bookkeeping, Tab focus, copying selected text, the key probe and the hand-over to the
// application.
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <utility>

#include "vistral_compositor/render/hit.hpp"
#include "vistral_hal/clipboard.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

namespace ve = vistral_entrada;
namespace vc = vistral_compositor;
namespace el = eventloop;
using namespace std::chrono_literals;

namespace {

// Time between a fresh press and the due instant stored with the held key.
constexpr auto kRepeatDelay = 600ms;

// Keys that repeat while held even without text.
bool repeats_without_text(const ve::Tecla& key) {
  // A character key gives a null pointer and answers false; whether it repeats is settled by the
  // plain_text test in handle_keyboard_input.
  const auto* n = std::get_if<ve::Nombrada>(&key);
  if (n == nullptr) return false;
  switch (n->tecla) {
    case ve::TeclaNombrada::ArrowDown:
    case ve::TeclaNombrada::ArrowLeft:
    case ve::TeclaNombrada::ArrowRight:
    case ve::TeclaNombrada::ArrowUp:
    case ve::TeclaNombrada::Backspace:
    case ve::TeclaNombrada::Delete: return true;
    default: return false;
  }
}

// Whether two platform keys are the same logical key.
bool same_logical(const platform::KeyInput& a, const platform::KeyInput& b) {
  // With equal indexes both sides hold the same alternative, so the std::get calls below cannot
  // throw.
  if (a.logical.index() != b.logical.index()) return false;
  if (const auto* n = std::get_if<platform::KeyInput::Named>(&a.logical))
    return n->name == std::get<platform::KeyInput::Named>(b.logical).name;
  if (const auto* c = std::get_if<platform::KeyInput::Character>(&a.logical))
    return c->text == std::get<platform::KeyInput::Character>(b.logical).text;
  // Two unidentified keys carry nothing to compare and count as the same key.
  return true;
}

std::string debug_logical(const platform::KeyInput& key) {
  if (const auto* n = std::get_if<platform::KeyInput::Named>(&key.logical)) return fmt::format("Named({})", n->name);
  if (const auto* c = std::get_if<platform::KeyInput::Character>(&key.logical))
    return fmt::format("Character({:?})", c->text);
  return "Unidentified";
}

// The first character of UTF-8 text, or none when it is not valid there.
std::optional<char32_t> first_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The high bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
  // continuation byte such as 0xA9 matches no pattern and gives 0, which the next line rejects.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || s.size() < static_cast<std::size_t>(len)) return std::nullopt;
  // Keeps the payload bits of the lead byte; each continuation byte then appends six more. For C3
  // A9 this starts at 3, and (3 << 6) | 0x29 gives 0xE9, é.
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  return c;
}

// Only A to Z are folded, whatever the locale; other characters compare exactly.
char32_t fold_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

// Whether text can be cut at byte i without splitting a UTF-8 character. In "é" (C3 A9) offsets 0
// and 2 pass, 1 fails because A9 is a continuation byte, and 3 lies past the end.
bool char_boundary(std::string_view s, std::size_t i) {
  if (i > s.size()) return false;
  if (i == s.size()) return true;
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// The node of a selection: the overlay tree first, then the main tree.
const vc::MountedNode* selectable_node(const RenderCache& cache, std::uint64_t key,
                                       const vistral_layout::ComputedLayout** layout) {
  const auto find = [key](std::span<const vc::MountedNode> nodes) -> const vc::MountedNode* {
    for (const vc::MountedNode& n : nodes)
      if (n.rare().selectable == key) return &n;
    return nullptr;
  };
  if (cache.overlay) {
    if (const auto* n = find(cache.overlay->mounted.nodes)) {
      *layout = &cache.overlay->layout;
      return n;
    }
  }
  *layout = &cache.main_layout;
  // By now *layout points at the main tree whether or not the node is found, so callers must test
  // the returned node and not the layout.
  return find(cache.main.nodes);
}

}  // namespace

// Character text passes through unchanged. Names are matched by exact spelling, then tried as F1
// to F12, and whatever is left becomes Other, so the caller gets a usable key for any input.
ve::Tecla tecla_de_ventana(const platform::KeyInput& key) {
  if (const auto* c = std::get_if<platform::KeyInput::Character>(&key.logical)) return ve::Caracter{c->text};
  const auto* n = std::get_if<platform::KeyInput::Named>(&key.logical);
  if (n == nullptr) return ve::Nombrada{ve::TeclaNombrada::Other};
  static constexpr std::array<std::pair<std::string_view, ve::TeclaNombrada>, 20> kNames{{
      {"Enter", ve::TeclaNombrada::Enter},         {"Escape", ve::TeclaNombrada::Escape},
      {"Backspace", ve::TeclaNombrada::Backspace}, {"Tab", ve::TeclaNombrada::Tab},
      {"Space", ve::TeclaNombrada::Space},         {"Delete", ve::TeclaNombrada::Delete},
      {"Insert", ve::TeclaNombrada::Insert},       {"Home", ve::TeclaNombrada::Home},
      {"End", ve::TeclaNombrada::End},             {"PageUp", ve::TeclaNombrada::PageUp},
      {"PageDown", ve::TeclaNombrada::PageDown},   {"ArrowUp", ve::TeclaNombrada::ArrowUp},
      {"ArrowDown", ve::TeclaNombrada::ArrowDown}, {"ArrowLeft", ve::TeclaNombrada::ArrowLeft},
      {"ArrowRight", ve::TeclaNombrada::ArrowRight}, {"Shift", ve::TeclaNombrada::Shift},
      {"Control", ve::TeclaNombrada::Control},     {"Alt", ve::TeclaNombrada::Alt},
      {"Meta", ve::TeclaNombrada::Meta},           {"CapsLock", ve::TeclaNombrada::CapsLock},
  }};
  for (const auto& [name, value] : kNames)
    if (n->name == name) return ve::Nombrada{value};
  // The length limit leaves one or two digits after the F, which keeps k below 100 and makes
  // name[1] valid further down.
  if (n->name.size() >= 2 && n->name.size() <= 3 && n->name[0] == 'F') {
    int k = 0;
    for (std::size_t i = 1; i < n->name.size(); ++i) {
      if (n->name[i] < '0' || n->name[i] > '9') return ve::Nombrada{ve::TeclaNombrada::Other};
      k = k * 10 + (n->name[i] - '0');
    }
    // Reaching the value by offset needs F1 to F12 to stay consecutive in TeclaNombrada. "F10"
    // gives k = 10, nine places after F1; "F0", "F05" and "F13" fall through to Other.
    if (k >= 1 && k <= 12 && n->name[1] != '0')
      return ve::Nombrada{static_cast<ve::TeclaNombrada>(static_cast<int>(ve::TeclaNombrada::F1) + k - 1)};
  }
  return ve::Nombrada{ve::TeclaNombrada::Other};
}

// Compares only the first character of the key's text and ignores ASCII case, so "C" typed with
// Shift still matches U'c'. Named keys and empty or malformed text do not match.
bool key_is_char(const ve::Tecla& key, char32_t c) {
  const auto* text = std::get_if<ve::Caracter>(&key);
  if (text == nullptr) return false;
  const auto first = first_char(text->texto);
  return first && fold_ascii(*first) == fold_ascii(c);
}

void depurar_tecla(const platform::KeyInput& key, const ve::Modifiers& m) {
  if (!el::perf::sonda_teclas_activa()) return;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before 1970 is logged as 0 instead of a negative time.
  const auto ms = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  const std::string text = key.text ? fmt::format("Some({:?})", *key.text) : "None";
  el::aviso_error(fmt::format(
      "vistral-key: t={} state={} repeat={} logical={} text={} text_all_mods=None "
      "mods=Modifiers {{ shift: {}, ctrl: {}, alt: {}, meta: {} }}",
      ms, key.pressed ? "Pressed" : "Released", key.repeat, debug_logical(key), text, m.shift, m.ctrl, m.alt, m.meta));
}

void copy_to_clipboard(std::string_view text) { vistral_hal::clipboard::set_text(text); }

bool click_diag_enabled() { return el::perf::click_diag_enabled(); }

// The repeat bookkeeping comes first, so even a key consumed further down arms or stops the
// repeat. A press that moves the focus or copies text returns early and does not reach on_key;
// releases skip both steps and go on to the application.
void Runtime::handle_keyboard_input(const platform::KeyInput& key) {
  if (!window_state) return;
  RuntimeState& st = *window_state;
  depurar_tecla(key, st.modifiers);

  // The software repeat: armed by a fresh press of a repeating key, stopped by its release, by
  // another press and for good by the platform's own repeats.
  const ve::Tecla tecla = tecla_de_ventana(key);
  if (key.repeat) {
    // Once the platform has sent one repeat of its own, this method arms no further software
    // repeats; otherwise a held key would repeat from both sources.
    st.platform_repeats = true;
    st.key_repeat.reset();
  } else if (key.pressed) {
    if (!st.platform_repeats) {
      // Text typed with Ctrl, Alt or Meta down counts as a shortcut and does not repeat. Shift is
      // left out, so a held capital repeats; arrows and the deleting keys repeat under any
      // modifiers.
      const bool plain_text = key.text && !st.modifiers.ctrl && !st.modifiers.alt && !st.modifiers.meta;
      if (repeats_without_text(tecla) || plain_text) {
        // Replaces whatever key was held before, so the latest press is the one that repeats.
        st.key_repeat = KeyRepeat{clock().now() + kRepeatDelay, key};
        st.repeat_latch = false;
      } else {
        // A key that does not repeat, such as Escape, still ends the repeat of a letter held at
        // the same time.
        st.key_repeat.reset();
      }
    }
  } else if (st.key_repeat && same_logical(st.key_repeat->held, key)) {
    // Releasing a different key leaves the repeat alone: with A and then B held, letting go of A
    // keeps B repeating.
    st.key_repeat.reset();
  }

  if (key.pressed) {
    // Tab moves the focus through the last frame's main tree when it has focusable nodes.
    const auto* named = std::get_if<ve::Nombrada>(&tecla);
    if (named != nullptr && named->tecla == ve::TeclaNombrada::Tab && st.render_cache) {
      const auto order = vc::render::hit::focus_order(st.render_cache->main.nodes, st.render_cache->main_layout);
      if (!order.empty()) {
        st.focus = vc::render::hit::next_focus(order, st.focus, st.modifiers.shift);
        st.invalidar_render();
        st.window->request_redraw();
        // The application does not see a Tab that moved the focus; with no focusable nodes the Tab
        // goes on to on_key.
        return;
      }
    }
    // Ctrl+C or Meta+C copies the selected text.
    if ((st.modifiers.ctrl || st.modifiers.meta) && key_is_char(tecla, U'c') && st.selection && st.render_cache) {
      const vistral_layout::ComputedLayout* layout = nullptr;
      const vc::MountedNode* node = selectable_node(*st.render_cache, st.selection->key, &layout);
      if (node != nullptr && node->text) {
        const std::string& content = node->text->content;
        std::size_t a = st.selection->anchor.index;
        std::size_t b = st.selection->focus.index;
        // The focus can lie before the anchor. Ordering the two keeps the length b - a from
        // wrapping around.
        if (a > b) std::swap(a, b);
        // The offsets come from the selection and the text from the last frame, so they may no
        // longer fit each other. An empty, out-of-range or mid-character range copies nothing, and
        // the key goes on to the application.
        if (a < b && char_boundary(content, a) && char_boundary(content, b)) {
          copy_to_clipboard(std::string_view(content).substr(a, b - a));
          return;
        }
      }
    }
  }

  // The event carries the release flag, hence the negation of pressed.
  ve::KeyEvent event{tecla, key.text, st.modifiers, !key.pressed, key.repeat};
  if (auto message = app().on_key(st.model_ref(), event)) dispatch_model(std::move(*message));
}

}  // namespace vistral_ui
