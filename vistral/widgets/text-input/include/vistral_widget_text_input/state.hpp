#pragma once
// The state of one text field and the events its view reports. The application keeps one state
// per field, hands it the field's events and keys, and reads the text back; the field's view
// (view.hpp) reads the state and shares a few cells with it through its painters.
//
//   TextInputState prompt;                       // single line, empty
//   prompt.handle(event, clipboard);             // a click, a drag, a key, an input-method event
//   std::string idea = prompt.text();
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vistral_widget_text_editor/entrada.hpp"
#include "vistral_widget_text_editor/state.hpp"
#include "vistral_widget_text_editor_core/clipboard.hpp"
#include "vistral_widget_text_input/medir.hpp"

namespace vistral_widget_text_input {

using vistral_widget_text_editor::entrada::ImeEvent;
using vistral_widget_text_editor::entrada::KeyEvent;
using vistral_widget_text_editor::state::EditorState;
using vistral_widget_text_editor_core::clipboard::Clipboard;

namespace area {
struct TextAreaEvent;  // area.hpp
}  // namespace area

namespace evento {
struct Key {
  KeyEvent event;
  friend bool operator==(const Key&, const Key&) = default;
};
struct Ime {
  ImeEvent event;
  friend bool operator==(const Ime&, const Ime&) = default;
};
// A primary click; x relative to the field's outer box.
struct Click {
  float x = 0.0F;
  friend bool operator==(const Click&, const Click&) = default;
};
// One pointer movement of a drag that began on the field: where it began (relative to the
// field) and the horizontal movement since the previous report.
struct Drag {
  float x0 = 0.0F;
  float dx = 0.0F;
  friend bool operator==(const Drag&, const Drag&) = default;
};
struct DragEnd {
  friend bool operator==(const DragEnd&, const DragEnd&) = default;
};
// A secondary click, in window coordinates.
struct RightClick {
  float x = 0.0F;
  float y = 0.0F;
  friend bool operator==(const RightClick&, const RightClick&) = default;
};
}  // namespace evento

// What a field's view reports. A copy owns its strings.
//   TextInputEvent e = TextInputEvent::Click{42.0F};
//   if (const auto* c = std::get_if<TextInputEvent::Click>(&e)) ...
struct TextInputEvent : std::variant<evento::Key, evento::Ime, evento::Click, evento::Drag, evento::DragEnd,
                                     evento::RightClick> {
  using Key = evento::Key;
  using Ime = evento::Ime;
  using Click = evento::Click;
  using Drag = evento::Drag;
  using DragEnd = evento::DragEnd;
  using RightClick = evento::RightClick;
  using variant::variant;
  const variant& as_variant() const { return *this; }
  friend bool operator==(const TextInputEvent& a, const TextInputEvent& b) {
    return a.as_variant() == b.as_variant();
  }
};

// The metrics behind a spin lock, shared between a state and whatever holds the cell.
class CeldaMetricas {
 public:
  Metricas get() const;
  // Replaces the metrics unless all six fields already equal m's.
  void set(const Metricas& m);

 private:
  class Guard;
  mutable std::atomic_flag lock_;
  Metricas value_;
};

class TextInputState {
 public:
  EditorState editor;
  // The pixel x that vertical moves keep in a multi-line field; single-line operations ignore it.
  std::optional<float> sticky_x;
  // Shared cells: a copied state shares them, as the view's painters do.
  std::shared_ptr<float> box_width = std::make_shared<float>(0.0F);  // inner box, written by the painter
  std::shared_ptr<float> scroll_y = std::make_shared<float>(0.0F);   // multi-line fields only
  // Multi-line fields' metrics; single-line operations use the default metrics.
  std::shared_ptr<CeldaMetricas> celda_metricas = std::make_shared<CeldaMetricas>();
  std::shared_ptr<std::atomic<std::uint64_t>> actividad =
      std::make_shared<std::atomic<std::uint64_t>>(0);  // last activity, ms (caret blinking)
  float drag_x = 0.0F;  // pointer x of the drag under way
  float drag_y = 0.0F;  // and its y, in a multi-line field
  bool masked = false;  // shows one bullet per character
  bool dragging = false;

  // A single-line field: comment prefix "//", indent 2 with spaces, page 12 lines, auto-pairs on.
  TextInputState();
  // The same showing bullets. (`masked` names the flag above, hence the name.)
  static TextInputState new_masked();
  // The same with the single-line option off.
  static TextInputState multiline();

  // ---- Text ----
  std::string text() const { return editor.text(); }
  // Replaces the whole text: caret at the end, no selection, undo history cleared. (An empty
  // view may carry a null pointer, which the buffer must not copy from.)
  void set_text(std::string_view text) { editor.set_text(text.empty() ? std::string_view("") : text); }
  void clear() { editor.set_text(""); }
  // Appends through set_text (caret at the end, undo history cleared).
  void push_str(std::string_view s);
  // Removes the last character through set_text and returns it; none on an empty text.
  std::optional<char32_t> pop();
  // Replaces the selection (or inserts at the caret) with s as one undo record, unmerged.
  void insertar(std::string_view s);
  // Deletes the selection as one undo record; false when nothing is selected.
  bool borrar_seleccion();
  void select_all() { editor.select_all(); }
  bool is_empty() const { return editor.is_empty(); }
  // The text, or one "•" per character when masked.
  std::string display_text() const;

  // ---- Keys and events: true when the event changed or consumed something ----
  bool apply_key(const KeyEvent& key);
  bool apply_key_with_clipboard(const KeyEvent& key, Clipboard& clipboard);
  bool apply_ime(const ImeEvent& event);
  bool handle(const TextInputEvent& event, Clipboard& clipboard);
  bool handle_at(const TextInputEvent& event, Clipboard& clipboard, std::chrono::steady_clock::time_point instant);

  // ---- Pointer and geometry (x relative to the field's outer box) ----
  // A click at x: repeated clicks select the word, then the paragraph.
  void pointer_click(float x);
  void pointer_click_at(float x, std::chrono::steady_clock::time_point instant);
  // Extends the selection to the column under x.
  void pointer_drag(float x);
  // The column under x, the horizontal scroll taken into account.
  std::size_t col_at_x(float x) const;
  // The horizontal scroll that keeps the caret 8 px inside the visible part of the given display
  // text, never past its end; 0 until the field has been painted.
  float scroll_x(std::string_view display) const;
  // The caret as a character offset into the text (its column on a one-line text).
  std::size_t caret_offset() const;

  // ---- Multi-line fields (area.hpp): rows of the text at the box's width less the paddings ----
  bool handle_area(const area::TextAreaEvent& event, Clipboard& clipboard);
  bool handle_area_at(const area::TextAreaEvent& event, Clipboard& clipboard,
                      std::chrono::steady_clock::time_point instant);
  // The (line, column) under a point of the field; above the text the first row, below it the last.
  std::pair<std::size_t, std::size_t> line_col_at(float x, float y) const;
  // These forget the pixel x that vertical moves keep.
  void set_caret_2d(float x, float y);
  void extend_sel_2d(float x, float y);
  void place_caret_2d(float x, float y);
  void place_caret_2d_at(float x, float y, std::chrono::steady_clock::time_point instant);
  // One visual row up (delta −1) or down (+1) at the kept pixel x; past the first row to the text's
  // start, past the last to its end.
  bool move_vertical_visual(int delta, bool extend);
  // To the start or the end of the caret's visual row.
  bool move_horizontal_visual(bool to_end, bool extend);
  std::size_t vrow_del_caret() const;
  bool en_primer_renglon_visual() const;
  bool en_ultimo_renglon_visual() const;
  std::size_t renglones_visuales() const;
  // Rows another text would take in this field.
  std::size_t renglones_visuales_de(std::string_view text) const;
  // Sets the box's width (0 for anything not above 0).
  void fijar_ancho_caja(float w);
  // Width of "0" in the field's metrics.
  float ancho_caracter() const;
  // Characters of the only row when the text has one row, else an estimate of characters per row.
  std::size_t avance_en_renglon() const;

  // ---- Shared cells ----
  Metricas metricas() const { return celda_metricas->get(); }
  void set_metricas(const Metricas& m) { celda_metricas->set(m); }
  void aplicar_metricas(const Metricas& m) { celda_metricas->set(m); }
  std::uint64_t actividad_ms() const { return actividad->load(std::memory_order_relaxed); }
  void marcar_actividad(std::uint64_t ms) { actividad->store(ms, std::memory_order_relaxed); }
};

// The resting value of a label floating above a field: 1 when the field has the focus or holds
// text, 0 otherwise.
float float_target(bool focused, const TextInputState& state);

}  // namespace vistral_widget_text_input
