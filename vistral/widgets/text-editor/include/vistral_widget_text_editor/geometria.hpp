#pragma once
// The editor's lines as visual rows: soft wrap breaks a long line into rows at white space, folded
// ranges take their rows out. Conversions between text positions and visible rows, the text of a
// row, a monospace measurer, and the code editor's scroll position and visible window.
//
// Counts are unsigned; every difference and clamp here stops at zero instead of wrapping, and
// every float turned into an index saturates (NaN and negative values give 0).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_widget_text_editor_core/pos.hpp"

namespace vistral_widget_text_editor_core::buffer {
class Buffer;
}
namespace vistral_widget_text_editor::state {
class EditorState;
}

namespace vistral_widget_text_editor::geometria {

using vistral_widget_text_editor_core::Pos;

// Measures text for placing carets and mapping points to columns.
class MedidorTexto {
 public:
  virtual ~MedidorTexto() = default;
  virtual float ancho(std::string_view text) = 0;
  // x of the left edge of a column of a line's text.
  virtual float x_de_columna(std::string_view line, std::size_t col) = 0;
  // The column nearest to x.
  virtual std::size_t columna_en_x(std::string_view line, float x) = 0;
};

// Every character `w` pixels wide.
class Monoespaciada final : public MedidorTexto {
 public:
  explicit Monoespaciada(float w) : w_(w) {}
  float ancho(std::string_view text) override;
  float x_de_columna(std::string_view line, std::size_t col) override;
  std::size_t columna_en_x(std::string_view line, float x) override;

 private:
  float w_;
};

// The code editor's text measures. The geometry reads the line height (as the row height) and the
// character width; the rest belong to the editor's drawing.
struct EditorMetrics {
  float font_size = 12.0f;
  float line_height = 16.8f;
  float char_width = 7.2f;
  float gutter_width = 42.0f;
  float reserved0 = 0.0f;
  float reserved1 = 0.0f;
  friend bool operator==(const EditorMetrics&, const EditorMetrics&) = default;
};

// The wrap columns of a line's text (its trailing break left out): each break is the column where
// a new row starts. Rows end after white space where there is some, else in the middle of a word.
std::vector<std::size_t> cortes_de_linea(std::string_view line, std::size_t width);

// The wrap width in columns for an area `available` pixels wide: none when no room is left after
// the 20-pixel allowance or the character width is 0.01 or less; at least 8.
std::optional<std::size_t> ancho_ajuste_cols(float available, const EditorMetrics& m);

// The soft-wrap rows of a text, shared read-only once built.
struct MapaAjuste {
  std::vector<std::uint32_t> primera_fila;  // first row of each line, then the total row count
  std::vector<std::uint32_t> col_inicio;    // start column of each row (0 for a line's first)
  std::size_t ancho_cols = 0;
  std::size_t lineas = 0;

  std::size_t total_filas() const { return primera_fila.empty() ? 0 : primera_fila.back(); }

  // No map when the width is 0, there are no lines, or no line is longer than the width (every
  // line is then one row). `line_lens` are the buffer's line lengths, used to skip short lines.
  static std::shared_ptr<const MapaAjuste> construir(std::size_t width, std::size_t line_count,
                                                     const std::vector<std::size_t>& line_lens,
                                                     const vistral_widget_text_editor_core::buffer::Buffer& b);
};

// One visible row: its line, the column it starts at, and the column where the next row of the
// same line starts when the line goes on.
struct Fila {
  std::size_t linea = 0;
  std::size_t inicio = 0;
  std::optional<std::size_t> fin;
  friend bool operator==(const Fila&, const Fila&) = default;
};

// The rows of a text: wrapped lines and folded ranges taken into account.
class Disposicion {
 public:
  // A hidden range (first, last hidden line) and where its rows lie.
  struct Tramo {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t ocultas_antes = 0;  // rows hidden by the ranges before it
    std::size_t fila_full = 0;      // row where it starts in the layout without folds
    std::size_t filas_ocultas = 0;  // rows it hides
    std::size_t fila_visible = 0;   // row where it starts in the visible layout
  };

  Disposicion(std::size_t lineas, float alto_fila);

  // The layout with the map (dropped when built for another line count) or with the hidden
  // ranges (invalid ones dropped, each clamped to the text, sorted, and merged where they overlap
  // or touch).
  Disposicion con_ajuste(std::shared_ptr<const MapaAjuste> mapa) &&;
  Disposicion con_pliegues(std::vector<std::pair<std::size_t, std::size_t>> ranges) &&;
  void reindexar();

  std::size_t filas() const;  // visible rows, at least 1
  float alto_total() const { return alto_fila_ * static_cast<float>(filas()); }
  float y_de(std::size_t row) const;
  std::size_t fila_en_y(float y) const;
  std::size_t fila_de_pos(std::size_t line, std::size_t col) const;
  std::size_t fila_de_linea(std::size_t line) const { return fila_de_pos(line, 0); }
  Fila linea_de_fila(std::size_t row) const;
  static Fila linea_de_fg(std::size_t lineas, const MapaAjuste* mapa, std::size_t full_row);
  bool esta_oculta(std::size_t line) const { return pliegue_que_oculta(line).has_value(); }
  std::optional<std::pair<std::size_t, std::size_t>> pliegue_que_oculta(std::size_t line) const;

  const std::vector<Tramo>& tramos() const { return tramos_; }
  std::size_t lineas() const { return lineas_; }
  const std::shared_ptr<const MapaAjuste>& mapa() const { return mapa_; }
  float alto_fila() const { return alto_fila_; }

 private:
  std::size_t total() const;        // T: rows without folds
  std::size_t ocultas() const;      // H: rows hidden
  std::size_t ultima_fila() const;  // T - H - 1, 0 when negative
  std::size_t fila_full_de_linea(std::size_t line) const;

  std::vector<Tramo> tramos_;
  std::size_t lineas_;
  std::shared_ptr<const MapaAjuste> mapa_;
  float alto_fila_;
};

// The part of a line's text shown on a row (the line's trailing break left out).
std::string_view texto_de_fila(std::string_view line, const Fila& fila);
// Byte offset of a column; a column past the text gives the text's end.
std::size_t byte_de_columna(std::string_view text, std::size_t col);

// A scroll position: the first visible row and the pixels of it already scrolled past.
struct Desplazamiento {
  std::size_t top_row = 0;
  float y = 0.0f;
  float x = 0.0f;
  friend bool operator==(const Desplazamiento&, const Desplazamiento&) = default;

  float y_documento(const Disposicion& d) const;
  static Desplazamiento desde_y(float y, float x, const Disposicion& d);
  // The same document y again, split anew: repairs a scroll after the layout changed.
  Desplazamiento normalizar(const Disposicion& d) const;
};

// The code editor's area: its scroll, size and measures.
struct Viewport {
  Desplazamiento scroll;
  float margin = 0.0f;  // rows kept between the caret and the edge when scrolling to a row
  float width = 0.0f;
  float height = 0.0f;  // 0 or less: not measured yet
  EditorMetrics metrics;

  static Viewport por_lineas(std::size_t lines, const EditorMetrics& m);

  float max_y(const Disposicion& d) const;
  std::size_t filas_completas(const Disposicion& d) const;
  std::size_t filas_a_materializar(const Disposicion& d) const;
  struct Rango {
    std::size_t first = 0;
    std::size_t end = 0;  // exclusive
    float y_shift = 0.0f;
    friend bool operator==(const Rango&, const Rango&) = default;
  };
  Rango rango_visible(const Disposicion& d) const;
  Desplazamiento desplazar_y(const Disposicion& d, float dy) const;
  Desplazamiento asegurar_fila_visible(const Disposicion& d, std::size_t row) const;
  // The text position under a point of the area; the column is not clamped to the line.
  Pos pos_en(const Disposicion& d, const state::EditorState& s, MedidorTexto& m, float x, float y) const;
};

// The text's inset inside the editor area, in pixels.
inline constexpr float kInsetLeft = 10.0f;
inline constexpr float kInsetTop = 7.0f;

}  // namespace vistral_widget_text_editor::geometria
