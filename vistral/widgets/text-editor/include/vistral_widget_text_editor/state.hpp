#pragma once
// The editing state behind every text field and the code editor: a rope buffer, a primary cursor
// and any number of extra ones, the undo stack, the options, a version that counts the changes of
// the text, and the syntax-parser edits waiting for the highlighter.
//
// The fields are open, as the text inputs built on the state edit through them; every operation
// here keeps carets and anchors inside the text, the fold and guard lists sorted and the version
// rising. Everything runs on the UI thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_widget_text_editor/entrada.hpp"
#include "vistral_widget_text_editor/geometria.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/clipboard.hpp"
#include "vistral_widget_text_editor_core/cursor.hpp"
#include "vistral_widget_text_editor_core/find.hpp"
#include "vistral_widget_text_editor_core/highlight.hpp"
#include "vistral_widget_text_editor_core/input_edit.hpp"
#include "vistral_widget_text_editor_core/ops.hpp"
#include "vistral_widget_text_editor_core/plegado.hpp"
#include "vistral_widget_text_editor_core/undo.hpp"

namespace vistral_widget_text_editor::state {

using vistral_widget_text_editor_core::InputEdit;
using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::cursor::Cursor;
using vistral_widget_text_editor_core::ops::EditDelta;
using vistral_widget_text_editor_core::undo::UndoStack;

struct EditorOptions {
  std::string comment_prefix = "//";  // used by the comment toggle
  std::size_t indent_width = 2;       // spaces per indentation unit
  std::size_t page_lines = 12;        // lines moved by Page Up and Page Down
  bool use_spaces = true;             // indentation inserts spaces, else one tab
  bool single_line = false;           // no line breaks: Enter is ignored, pasted breaks become spaces
  bool auto_pairs = true;             // an opening bracket or quote brings its partner
  friend bool operator==(const EditorOptions&, const EditorOptions&) = default;
};

// The input method's text not committed yet, with its optional cursor range inside it.
struct Preedit {
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  std::string text;
  friend bool operator==(const Preedit&, const Preedit&) = default;
};

// A note on a range of the text (an error, a warning). The state keeps and replaces the list as
// a whole; nothing in the toolkit makes or reads one.
struct Diagnostic {
  Pos start;
  Pos end;
  std::uint8_t severity = 0;  // 0 error, 1 warning, 2 information, 3 hint
  std::string message;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// The last click, for double and triple clicks.
struct LastClick {
  std::optional<std::chrono::steady_clock::time_point> instant;
  Pos pos;
  std::uint8_t count = 0;  // 0 before the first click, then 1 to 3
};

// A pointer drag in pixels: where it was pressed and how far it has moved since.
struct DragState {
  std::optional<std::pair<float, float>> origin;
  float dx = 0;
  float dy = 0;
};

// The parser edits not yet handed to the highlighter. A state that is never highlighted (every
// field of the application) must not grow the list for ever, so it holds at most kCap edits: past
// that it empties and marks the syntax tree stale, and the next highlight parses afresh.
class PendingEdits {
 public:
  static constexpr std::size_t kCap = 1024;

  void push(const InputEdit& e);
  const std::vector<InputEdit>& edits() const { return edits_; }
  bool stale() const { return stale_; }
  // The text was replaced as a whole: no edit describes it.
  void drop_all();

  struct Taken {
    std::vector<InputEdit> edits;
    bool stale = false;
  };
  // Hands the edits over in the order applied and starts a new list.
  Taken take();

 private:
  std::vector<InputEdit> edits_;
  bool stale_ = false;
};

// The last highlight of the text: its spans, shared and never changed, for the version of the text
// and the language they were computed for.
struct HighlightCache {
  std::shared_ptr<const vistral_widget_text_editor_core::highlight::HighlightResult> spans;
  std::uint64_t version = 0;
  vistral_widget_text_editor_core::highlight::Language language = vistral_widget_text_editor_core::highlight::Language::Text;
};

// The members of the multi-cursor edit step, each one editing operation of the core.
enum class EditOp : std::uint8_t {
  Indent,            // indent_or_insert_tab with the use-spaces and indent-width options
  Comment,           // toggle_line_comment with the comment prefix
  DuplicateLine,
  DeleteWordBefore,
  LineDown,
  DeleteBefore,
  DeleteAfter,
  LineUp,
  DeleteWordAfter,
  NewLine,           // insert_newline_auto_indent: always edits
  Dedent,
};

// The members of the multi-cursor move step.
// What the wrap map was built for: it is built again when any of these changes.
struct ClaveAjuste {
  std::size_t ancho_cols = 0;
  std::uint64_t version = 0;
  std::size_t lineas = 0;
  friend bool operator==(const ClaveAjuste&, const ClaveAjuste&) = default;
};

enum class MoveOp : std::uint8_t {
  WordLeft,
  PageUp,    // by the page-lines option
  PageDown,
  Right,
  Home,
  Down,
  Up,
  DocStart,  // (0, 0), desired column 0
  End,
  WordRight,
  DocEnd,
  Left,
};

class EditorState {
 public:
  Cursor cursor;                     // the primary cursor: selections and clipboard commands use it
  std::vector<Cursor> extra_cursors; // in the order they were added
  Buffer buffer;
  EditorOptions options;
  UndoStack undo;                    // 256 records
  std::uint64_t version = 0;         // one more for every change of the text made through the state
  mutable PendingEdits pending_edits;  // changed from read-only access by the highlighter
  std::optional<Preedit> preedit;
  std::vector<std::size_t> guard_lines;  // sorted, no duplicates
  std::vector<Diagnostic> diagnostics;
  std::vector<std::size_t> folds;        // folded header lines, sorted, no duplicates
  bool ajuste = false;                   // soft wrap on
  std::shared_ptr<const geometria::MapaAjuste> mapa_ajuste;  // none while nothing wraps
  std::optional<ClaveAjuste> clave_ajuste;
  geometria::Desplazamiento scroll;      // where the code editor's view starts drawing
  LastClick last_click;
  DragState drag;
  // Filled by highlighted_spans through read-only access: the last result, and the document's
  // syntax tree with the language it was parsed for, so that the next parse is incremental.
  mutable std::optional<HighlightCache> highlight_cache;
  mutable vistral_widget_text_editor_core::highlight::DocumentTree syntax_tree;

  EditorState() = default;
  static EditorState with_options(EditorOptions options);

  std::string text() const { return buffer.text(); }
  // Replaces the whole text: caret at the end without a selection, undo history and guard lines
  // emptied, version + 1. The extra cursors, the preedit and the pending parser edits go too (they
  // describe a text that is gone), and so do the document's syntax tree and the thread's cached
  // Rust and Python trees; folds and scroll stay.
  void set_text(std::string_view text);
  bool is_empty() const { return buffer.is_empty(); }
  std::size_t line_count() const { return buffer.len_lines(); }
  // The text of a line without its break; nothing past the last line.
  std::optional<std::string> line(std::size_t index) const;

  bool has_selection() const { return cursor.has_selection(); }
  // The primary selection's text when it is not empty.
  std::optional<std::string> selected_text() const;
  void select_all();

  // The primary cursor first, then the extra cursors in order.
  class CursorRange {
   public:
    class iterator {
     public:
      using value_type = Cursor;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const EditorState* s, std::size_t i) : s_(s), i_(i) {}
      const Cursor& operator*() const { return i_ == 0 ? s_->cursor : s_->extra_cursors[i_ - 1]; }
      const Cursor* operator->() const { return &**this; }
      iterator& operator++() {
        ++i_;
        return *this;
      }
      iterator operator++(int) {
        iterator t = *this;
        ++i_;
        return t;
      }
      friend bool operator==(const iterator&, const iterator&) = default;

     private:
      const EditorState* s_ = nullptr;
      std::size_t i_ = 0;
    };
    explicit CursorRange(const EditorState* s) : s_(s) {}
    iterator begin() const { return {s_, 0}; }
    iterator end() const { return {s_, 1 + s_->extra_cursors.size()}; }
    std::size_t size() const { return 1 + s_->extra_cursors.size(); }

   private:
    const EditorState* s_;
  };
  CursorRange all_cursors() const { return CursorRange(this); }

  // A caret at (line, column), both brought into range, unless a caret is already there.
  void add_cursor_at(std::size_t line, std::size_t col);
  // Removes every extra cursor whose caret equals the primary caret or an earlier extra caret.
  void dedupe_cursors();

  // One operation at every cursor, from the highest caret offset to the lowest; each record goes
  // to the undo stack unmerged with its parser edit. The version is the caller's to raise.
  bool apply_edit_all(EditOp op);
  // The same with the text replacing each selection (or typed at each caret), merged into the
  // last undo record when `coalesce` allows.
  void apply_edit_all_co(std::string_view text, bool coalesce);
  // One caret move at every cursor, the primary first.
  void apply_move_all(MoveOp move, bool extend);

  // An edit already made to the buffer (find and replace make them): its parser edit, an undo
  // record (unmerged) and version + 1.
  void registrar_edicion(EditDelta record);

  void set_diagnostics(std::vector<Diagnostic> list) { diagnostics = std::move(list); }

  // --- highlighting and find ---
  // The spans of every line of the text in the language, computed at most once per version and
  // language: the pending parser edits go to the document's tree and the reparse is incremental.
  // "Text" gives an empty list and leaves the pending edits alone.
  std::shared_ptr<const vistral_widget_text_editor_core::highlight::HighlightResult> highlighted_spans(
      vistral_widget_text_editor_core::highlight::Language lang) const;
  // Every match replaced at once as one undo record; the number replaced (0 for an empty needle or
  // no match, which change nothing).
  std::size_t reemplazar_todo(const vistral_widget_text_editor_core::find::FindQuery& q, std::string_view replacement);
  // The next match from the primary caret replaced; false when nothing was.
  bool reemplazar_siguiente(const vistral_widget_text_editor_core::find::FindQuery& q, std::string_view replacement);

  // The parser edit of a record just applied to the buffer.
  InputEdit compute_input_edit(const EditDelta& record) const;

  // --- folding ---
  using Region = vistral_widget_text_editor_core::plegado::Region;
  // Unfolds a folded header; else folds a line that heads a region (and takes the caret out of
  // it). False when the line heads no region.
  bool alternar_pliegue(std::size_t line);
  // Folds exactly the outermost regions.
  void plegar_todo();
  bool esta_plegado(std::size_t line) const;
  // The lines each fold hides, (header + 1, region end), in the order of the folds; a header that
  // heads no region any more hides nothing.
  std::vector<std::pair<std::size_t, std::size_t>> tramos_plegados() const;
  std::vector<Region> plegables() const;
  std::optional<Region> plegable_en_linea(std::size_t line) const;
  bool hay_plegable_en(std::size_t line) const;
  // The innermost `count` headers enclosing the line, outermost first.
  std::vector<std::size_t> lineas_pegajosas(std::size_t line, std::size_t count) const;
  // Unfolds every fold that hides the line.
  void revelar(std::size_t line);
  void revelar_caret() { revelar(cursor.caret.line); }
  // A caret inside a folded range goes to the range's header, column 0; then off guard lines.
  void rescatar_caret();

  // --- guard lines: read-only lines no caret may rest on ---
  void set_guard_lines(std::vector<std::size_t> lines);
  bool is_guard_line(std::size_t line) const;
  // Moves the primary and then every extra caret off guard lines, first in the direction's sign
  // (0 counts as down), then the other way; carets that meet are merged (dedupe_cursors).
  void snap_off_guards(int direction);
  static void snap_cursor_off_guard(Cursor& c, const Buffer& b, const std::vector<std::size_t>& guards,
                                    int direction);

  // --- soft wrap ---
  void set_ajuste(bool on);
  bool alternar_ajuste();
  // Builds the wrap map again when the wrap width, the version or the line count changed.
  void preparar_ajuste(float available_width, const geometria::EditorMetrics& m);
  geometria::Disposicion disposicion(const geometria::EditorMetrics& m) const;
  bool soft_wrap_active() const { return ajuste && mapa_ajuste != nullptr; }
  // Carets by visual rows, or to their row's edge; false (nothing moved) without active soft wrap.
  bool mover_renglones(std::int64_t rows, bool extend);
  bool borde_de_renglon(bool to_end, bool extend);

  // --- scrolling ---
  void desplazar_px(const geometria::Viewport& v, float dy);
  void scroll_by(std::int32_t rows);
  // Scrolls by buffer lines so that the caret's line is among n visible lines.
  void ensure_caret_visible(std::size_t n);
  void asegurar_caret_visible(const geometria::Viewport& v);

  // --- keys ---
  // Results of the input handlers: the text changed (the version rose by one), handled without a
  // change of the text, or ignored (the caller may give the input another meaning).
  static constexpr int kEdited = 0;
  static constexpr int kHandled = 1;
  static constexpr int kIgnored = 2;
  // One key: typing, deleting, caret moves with or without selecting, extra cursors, clipboard
  // commands, undo and redo, line commands and automatic pairs.
  int apply_key_with_clipboard(const entrada::KeyEvent& ev, vistral_widget_text_editor_core::clipboard::Clipboard& cb);
  // The same with a clipboard that keeps nothing.
  int apply_key(const entrada::KeyEvent& ev);
  // Both characters at the primary caret, the caret between them.
  void insert_pair(char32_t open, char32_t close);

  // --- pointer and input method ---
  // The primary caret at (line, column) brought into range, off guard lines.
  void set_caret_at(std::size_t line, std::size_t col);
  // Keeps or starts the selection and moves the caret to (line, column) brought into range.
  void extend_selection_to(std::size_t line, std::size_t col);
  void select_word_at(std::size_t line, std::size_t col);
  void select_paragraph_at(std::size_t line, std::size_t col);
  // One click: clicks close in time and place go caret, word, paragraph, caret, ...
  void register_click_at(std::size_t line, std::size_t col, std::chrono::steady_clock::time_point instant);
  void register_click(std::size_t line, std::size_t col);
  // The text position under a point of the code editor's area (the column not clamped).
  Pos pos_en(const geometria::Viewport& v, float x, float y) const;
  void click_en_at(const geometria::Viewport& v, float x, float y, std::chrono::steady_clock::time_point instant);
  void click_en(const geometria::Viewport& v, float x, float y);
  void arrastrar_a(const geometria::Viewport& v, float x, float y);
  // A drag in pixels from a press at (x, y), moved by (dx, dy) since the previous report, for an
  // editor without soft wrap or folds.
  void pointer_drag(const geometria::EditorMetrics& m, float x, float y, float dx, float dy);
  int apply_ime_event(const entrada::ImeEvent& ev);

 private:
  // `caret_ends_insert`: the operation leaves the caret right after the text it inserted.
  template <class Op>
  bool step_all(Op&& op, bool coalesce, bool caret_ends_insert);
  Cursor& cursor_at_index(std::size_t i) { return i == 0 ? cursor : extra_cursors[i - 1]; }
  int dispatch_key(const entrada::KeyEvent& ev, vistral_widget_text_editor_core::clipboard::Clipboard& cb);
  // A wrap map built for an earlier version of the text is built again at the same width, so that
  // row moves never read rows of a text that is gone.
  void refresh_stale_wrap_map();
  // Runs a row move at every cursor over one layout; false without active soft wrap.
  template <class F>
  bool by_rows(F&& each);
  int insert_text(const std::optional<std::string>& text);
  int undo_redo(bool redo);
  int paste(vistral_widget_text_editor_core::clipboard::Clipboard& cb);
  int cut(vistral_widget_text_editor_core::clipboard::Clipboard& cb);
  // An edit at the primary cursor alone: its parser edit and undo record; the extra cursors,
  // whose offsets before the edit are given, follow it.
  struct Offsets {
    std::size_t caret;
    std::optional<std::size_t> anchor;
  };
  std::vector<Offsets> extra_offsets() const;
  void follow_extras(const std::vector<Offsets>& before, std::size_t o, std::size_t removed, std::size_t inserted);
  void record_primary(EditDelta record, const std::vector<Offsets>& extras_before, bool coalesce);
};

}  // namespace vistral_widget_text_editor::state
