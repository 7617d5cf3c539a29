#pragma once
// What the code editor's view needs to draw rows: the default palette, a colour's alpha scaled,
// a line's spans and runs cut down to one wrapped row, the indentation its guides follow, and the
// window of visible rows that maps text positions and column ranges to rows.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_widget_text_editor/geometria.hpp"
#include "vistral_widget_text_editor_core/highlight.hpp"

namespace vistral_widget_text_editor::state {
class EditorState;
}

namespace vistral_widget_text_editor::view {

using geometria::Disposicion;
using geometria::Fila;
using vistral_widget_text_editor_core::highlight::Span;

// RGBA, each channel 0..1.
struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
  friend bool operator==(const Color&, const Color&) = default;
};

// The code editor's colours, in their fixed order.
struct EditorPalette {
  Color fondo;            // #10141c
  Color canal;            // #161a24 (the gutter)
  Color seleccion;        // #3a4e80
  Color linea_actual;     // #12161e
  Color texto;            // #d6dee8
  Color numeros;          // #8c98aa (line numbers)
  Color numero_actual;    // #d6dee8
  Color caret;            // #6e8cdc
  Color guia;             // #364056 (indent guides)
  Color guia_activa;      // #364056
  Color error;            // #dc6e6e
  Color aviso;            // #e5c07b
  Color info;             // #61afef
  Color pista;            // #8c98aa
  friend bool operator==(const EditorPalette&, const EditorPalette&) = default;

  static EditorPalette por_defecto();
};

// The colour quantised to 8 bits per channel with its alpha scaled by the factor (clamped to 0..1).
Color with_alpha(Color c, float factor);

// A span with the style the code editor draws it in, and a run of a line's text (byte columns)
// with what the editor draws it with. The drawing itself is the code editor's.
struct Estilo {
  Color color;
  friend bool operator==(const Estilo&, const Estilo&) = default;
};
struct StyledSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  Estilo style;
  friend bool operator==(const StyledSpan&, const StyledSpan&) = default;
};
struct TextRun {
  std::size_t start = 0;  // bytes of the line
  std::size_t end = 0;
  Color color;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// A row's list: the line's own list when the row is the whole line, else a cut copy.
template <class T>
class DeFila {
 public:
  static DeFila la_linea(const std::vector<T>& whole) {
    DeFila d;
    d.whole_ = &whole;
    return d;
  }
  static DeFila recortada(std::vector<T> cut) {
    DeFila d;
    d.cut_ = std::move(cut);
    return d;
  }
  const std::vector<T>& lista() const { return whole_ ? *whole_ : cut_; }
  bool es_la_linea() const { return whole_ != nullptr; }
  std::size_t size() const { return lista().size(); }
  const T& operator[](std::size_t i) const { return lista()[i]; }
  auto begin() const { return lista().begin(); }
  auto end() const { return lista().end(); }

 private:
  DeFila() = default;
  const std::vector<T>* whole_ = nullptr;
  std::vector<T> cut_;
};

// Character columns clipped to the row and made relative to its start; spans left empty go.
DeFila<Span> spans_de_fila(const std::vector<Span>& spans, const Fila& fila);
DeFila<StyledSpan> styled_de_fila(const std::vector<StyledSpan>& spans, const Fila& fila);
// Byte runs of the line (its trailing CR and LF left out) clipped to the row the same way.
DeFila<TextRun> runs_de_fila(const std::vector<TextRun>& runs, std::string_view line, const Fila& fila);

// The indentation of the line for its guides; a blank line takes that of the nearest line above
// that is not blank, looking at most 64 lines up (0 when all are blank).
std::size_t sangria_efectiva(const state::EditorState& s, std::size_t line);

// One piece of a column range on one row of the window.
struct Tramo {
  std::size_t fila = 0;   // the row inside the window
  std::size_t desde = 0;  // columns from the row's start column
  std::size_t hasta = 0;
  bool ultima = false;    // the row is its line's last, so the view may paint past the text
  friend bool operator==(const Tramo&, const Tramo&) = default;
};

// The visible rows: `cuantas` rows from `primera` of a layout, which must outlive the window.
class Ventana {
 public:
  Ventana(const Disposicion& d, std::size_t primera, std::size_t cuantas) : d_(&d), primera_(primera), cuantas_(cuantas) {}

  // The lines of the first and the last visible row; (0, 0) for an empty window.
  std::pair<std::size_t, std::size_t> rango_lineas() const;
  // Columns [from, to) of a line as pieces on the rows of the window.
  std::vector<Tramo> tramos(std::size_t line, std::size_t from, std::size_t to) const;
  // (row inside the window, column inside the row) of a position; none when its row is hidden or
  // outside the window.
  std::optional<std::pair<std::size_t, std::size_t>> ubicar(std::size_t line, std::size_t col) const;
  Fila fila_de(std::size_t k) const;
  std::size_t linea_de(std::size_t k) const { return fila_de(k).linea; }

 private:
  const Disposicion* d_;
  std::size_t primera_;
  std::size_t cuantas_;
};

}  // namespace vistral_widget_text_editor::view
