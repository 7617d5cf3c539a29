/*
 * Puts a text field on top of an editor: text, keys and IME input are passed to the editor, and
 * pointer positions are first turned into columns of the displayed text. Events enter through
 * handle, which adds the current time, or through handle_at with a time the caller picks. The
 * pointer mapping and the horizontal scroll both rest on the box_width cell, which painting fills
 * in, so the scroll stays 0 until a usable width has been stored.
 */
#include "vistral_widget_text_input/state.hpp"

#include <cmath>
#include <utility>

#include "base/num.hpp"
#include "base/unicode.hpp"

namespace vistral_widget_text_input {

namespace ops = vistral_widget_text_editor_core::ops;
using vistral_widget_text_editor::state::EditorOptions;

static_assert(std::is_copy_constructible_v<TextInputState>, "a copied state shares its cells");

// ---- the metrics cell ---------------------------------------------------------------------------

class CeldaMetricas::Guard {
 public:
  // Spins until the flag was clear. Acquire here pairs with the release in the destructor, so each
  // holder sees what the previous one wrote; waiters burn processor time, so keep the guarded work
  // short.
  explicit Guard(std::atomic_flag& f) : f_(f) {
    while (f_.test_and_set(std::memory_order_acquire)) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  ~Guard() { f_.clear(std::memory_order_release); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::atomic_flag& f_;
};

Metricas CeldaMetricas::get() const {
  const Guard g(lock_);
  return value_;
}

void CeldaMetricas::set(const Metricas& m) {
  const Guard g(lock_);
  if (!(value_ == m)) value_ = m;
}

// ---- construction -------------------------------------------------------------------------------

namespace {
EditorOptions field_options(bool single_line) {
  EditorOptions o;
  o.comment_prefix = "//";
  o.indent_width = 2;
  o.page_lines = 12;
  o.use_spaces = true;
  o.single_line = single_line;
  o.auto_pairs = true;
  return o;
}
}  // namespace

TextInputState::TextInputState() : editor(EditorState::with_options(field_options(true))) {}

TextInputState TextInputState::new_masked() {
  TextInputState s;
  s.masked = true;
  return s;
}

TextInputState TextInputState::multiline() {
  TextInputState s;
  s.editor.options.single_line = false;
  return s;
}

// ---- text ---------------------------------------------------------------------------------------

void TextInputState::push_str(std::string_view s) {
  std::string t = editor.text();
  t.append(s);
  editor.set_text(t);
}

// Removes the last character of the text, wherever the caret is. The character is read before
// set_text replaces the content, and an empty text is left alone because n - 1 would wrap.
std::optional<char32_t> TextInputState::pop() {
  if (editor.is_empty()) return std::nullopt;
  const std::size_t n = editor.buffer.len_chars();
  const std::optional<char32_t> last = editor.buffer.char_at(n - 1);
  editor.set_text(editor.buffer.slice(0, n - 1));
  return last;
}

void TextInputState::insertar(std::string_view s) {
  // An empty replacement would delete the selection, which is how borrar_seleccion works;
  // inserting nothing must leave it in place.
  if (s.empty()) return;
  editor.registrar_edicion(ops::replace_selection(editor.buffer, editor.cursor, s));
}

bool TextInputState::borrar_seleccion() {
  if (!editor.cursor.has_selection()) return false;
  editor.registrar_edicion(ops::replace_selection(editor.buffer, editor.cursor, ""));
  return true;
}

// A masked text shows one bullet per character, so columns and prefixes counted on the bullets are
// valid in the buffer too. Each bullet takes 3 bytes of UTF-8, hence the reserve.
std::string TextInputState::display_text() const {
  if (!masked) return editor.text();
  std::string out;
  const std::size_t n = editor.buffer.len_chars();
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

// ---- keys and events ----------------------------------------------------------------------------

bool TextInputState::apply_key(const KeyEvent& key) { return editor.apply_key(key) != EditorState::kIgnored; }

bool TextInputState::apply_key_with_clipboard(const KeyEvent& key, Clipboard& clipboard) {
  return editor.apply_key_with_clipboard(key, clipboard) != EditorState::kIgnored;
}

bool TextInputState::apply_ime(const ImeEvent& event) { return editor.apply_ime_event(event) != EditorState::kIgnored; }

bool TextInputState::handle(const TextInputEvent& event, Clipboard& clipboard) {
  return handle_at(event, clipboard, std::chrono::steady_clock::now());
}

bool TextInputState::handle_at(const TextInputEvent& event, Clipboard& clipboard,
                               std::chrono::steady_clock::time_point instant) {
  struct Visitor {
    TextInputState& s;
    Clipboard& clipboard;
    std::chrono::steady_clock::time_point instant;
    bool operator()(const evento::Key& k) const { return s.apply_key_with_clipboard(k.event, clipboard); }
    bool operator()(const evento::Ime& i) const { return s.apply_ime(i.event); }
    bool operator()(const evento::Click& c) const {
      s.dragging = false;
      s.drag_x = c.x;
      s.pointer_click_at(c.x, instant);
      return true;
    }
    bool operator()(const evento::Drag& d) const {
      // The first report of a drag sets the caret at the press point, the end that stays fixed
      // while the selection grows. From x0 40, movements of 3 and 5 put drag_x at 43 and then 48.
      if (!s.dragging) {
        s.editor.set_caret_at(0, s.col_at_x(d.x0));
        s.drag_x = d.x0;
        s.dragging = true;
      }
      // Each report carries the movement since the previous one, so the sum follows the pointer.
      s.drag_x += d.dx;
      s.pointer_drag(s.drag_x);
      return true;
    }
    bool operator()(const evento::DragEnd&) const {
      s.dragging = false;
      return false;
    }
    bool operator()(const evento::RightClick&) const { return false; }
  };
  return std::visit(Visitor{*this, clipboard, instant}, event.as_variant());
}

// ---- pointer and geometry -----------------------------------------------------------------------

void TextInputState::pointer_click(float x) { pointer_click_at(x, std::chrono::steady_clock::now()); }

void TextInputState::pointer_click_at(float x, std::chrono::steady_clock::time_point instant) {
  // The column under the pointer in a scrolled field, as for drags.
  editor.register_click_at(0, col_at_x(x), instant);
}

void TextInputState::pointer_drag(float x) { editor.extend_selection_to(0, col_at_x(x)); }

std::size_t TextInputState::col_at_x(float x) const {
  const std::string display = display_text();
  // The pointer's x is relative to the box, so the scroll is added back: at scroll 30, x 50 is
  // measured as 80 along the text.
  return col_from_x_pad_m(display, x + scroll_x(display), kTextOffset, Metricas{});
}

std::size_t TextInputState::caret_offset() const { return editor.buffer.pos_to_offset(editor.cursor.caret); }

float TextInputState::scroll_x(std::string_view display) const {
  const float w = *box_width;
  // The negated comparison also turns away a NaN width.
  if (!(w > 1.0F)) return 0.0F;
  const float inner = w - kTextInset;
  if (!(inner > 1.0F)) return 0.0F;
  const Metricas m;
  const std::size_t n = char_count(display);
  // The whole text with any trailing spaces, so a caret after them can be reached.
  const float total = prefix_width_m(display, n, m);
  if (!(total > inner)) return 0.0F;
  const float caret = prefix_width_m(display, std::min(caret_offset(), n), m);
  // Keeps 8 px to the right of the caret. With inner 100 and total 300, a caret at 200 scrolls
  // 108, one at 60 gives -32 and so 0, and one at 300 gives 208, held to 200.
  return base::fclamp(caret - inner + 8.0F, 0.0F, total - inner);
}

}  // namespace vistral_widget_text_input
