/*
 * Cuts a line's spans, styled spans and text runs down to one visual row, and places line columns
 * in a window of cuantas_ rows that starts at layout row primera_. The window asks the layout d_
 * which row holds a column, then subtracts primera_. Results are relative to the row's start:
 * spans and columns count characters, runs count bytes. The colour helpers work in 8-bit steps and
 * return floats.
 */
#include "vistral_widget_text_editor/view.hpp"

#include <algorithm>
#include <cmath>

#include "base/num.hpp"
#include "vistral_widget_text_editor/state.hpp"
#include "vistral_widget_text_editor_core/plegado.hpp"

namespace vistral_widget_text_editor::view {

namespace {

constexpr Color rgb(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
}

// Adding 0.5 before truncating rounds to the nearest step from 0 to 255.
float quantise(float channel) { return std::trunc(base::fclamp(channel * 255.0f + 0.5f, 0.0f, 255.0f)); }

// Columns [start, end) of the row of `fila` that a column range covers, relative to the row.
template <class T>
DeFila<T> clip(const std::vector<T>& items, const Fila& fila) {
  // A row that is the whole line needs no cutting, so the line's own items are handed over.
  if (fila.inicio == 0 && !fila.fin) return DeFila<T>::la_linea(items);
  std::vector<T> out;
  const std::size_t s = fila.inicio;
  for (const T& item : items) {
    const std::size_t start = std::max(item.start, s);
    const std::size_t end = fila.fin ? std::min(item.end, *fila.fin) : item.end;
    if (start >= end) continue;
    T cut = item;
    // For a row covering [5, 10), an item at [3, 7) is cut to [5, 7) and stored as [0, 2).
    cut.start = start - s;
    cut.end = end - s;
    out.push_back(cut);
  }
  return DeFila<T>::recortada(std::move(out));
}

}  // namespace

EditorPalette EditorPalette::por_defecto() {
  return {rgb(16, 20, 28),   rgb(22, 26, 36),    rgb(58, 78, 128),   rgb(18, 22, 30),   rgb(214, 222, 232),
          rgb(140, 152, 170), rgb(214, 222, 232), rgb(110, 140, 220), rgb(54, 64, 86),   rgb(54, 64, 86),
          rgb(220, 110, 110), rgb(229, 192, 123), rgb(97, 175, 239),  rgb(140, 152, 170)};
}

Color with_alpha(Color c, float factor) {
  const float f = base::fclamp(factor, 0.0f, 1.0f);
  // Scales the existing alpha and truncates, unlike the rounded colour channels: an opaque colour
  // at factor 0.5 gives 127, not 128.
  const float a = std::trunc(base::fclamp(f * quantise(c.a), 0.0f, 255.0f));
  return {quantise(c.r) / 255.0f, quantise(c.g) / 255.0f, quantise(c.b) / 255.0f, a / 255.0f};
}

DeFila<Span> spans_de_fila(const std::vector<Span>& spans, const Fila& fila) { return clip(spans, fila); }

DeFila<StyledSpan> styled_de_fila(const std::vector<StyledSpan>& spans, const Fila& fila) { return clip(spans, fila); }

DeFila<TextRun> runs_de_fila(const std::vector<TextRun>& runs, std::string_view line, const Fila& fila) {
  if (fila.inicio == 0 && !fila.fin) return DeFila<TextRun>::la_linea(runs);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Rows count characters but runs count bytes, so both ends are converted first: in "ñé€x",
  // columns [1, 3) are bytes [2, 7).
  const std::size_t sb = geometria::byte_de_columna(line, fila.inicio);
  const std::size_t eb = fila.fin ? geometria::byte_de_columna(line, *fila.fin) : line.size();
  std::vector<TextRun> out;
  for (const TextRun& r : runs) {
    const std::size_t start = std::max(r.start, sb), end = std::min(r.end, eb);
    if (start >= end) continue;
    TextRun cut = r;
    cut.start = start - sb;
    cut.end = end - sb;
    out.push_back(cut);
  }
  return DeFila<TextRun>::recortada(std::move(out));
}

std::size_t sangria_efectiva(const state::EditorState& s, std::size_t line) {
  namespace pl = vistral_widget_text_editor_core::plegado;
  pl::LineasDeBuffer lines(s.buffer);
  const auto own = lines.linea(line);
  if (!own) return 0;
  if (const auto w = pl::sangria(*own)) return *w;
  // Without an indent of its own, the line takes that of the nearest line above that has one, at
  // most 64 lines up. The k <= line test keeps line - k from wrapping below zero.
  for (std::size_t k = 1; k <= 64 && k <= line; ++k) {
    const auto text = lines.linea(line - k);
    if (!text) break;
    if (const auto w = pl::sangria(*text)) return *w;
  }
  return 0;
}

std::pair<std::size_t, std::size_t> Ventana::rango_lineas() const {
  // Both ends are inclusive, so an empty window also gives {0, 0}; returning early keeps cuantas_
  // - 1 from wrapping.
  if (cuantas_ == 0) return {0, 0};
  return {linea_de(0), linea_de(cuantas_ - 1)};
}

Fila Ventana::fila_de(std::size_t k) const { return d_->linea_de_fila(primera_ + k); }

std::vector<Tramo> Ventana::tramos(std::size_t line, std::size_t from, std::size_t to) const {
  std::vector<Tramo> out;
  if (from >= to || d_->esta_oculta(line)) return out;
  const std::size_t first = d_->fila_de_pos(line, from);
  // The range excludes to, so its last character decides the last row. With rows starting at 0, 5
  // and 10, [3, 10) ends on the second row and yields [3, 5) and [0, 5). The from >= to check
  // above keeps to - 1 valid.
  const std::size_t last = d_->fila_de_pos(line, to - 1);
  for (std::size_t r = first; r <= last; ++r) {
    const Fila f = d_->linea_de_fila(r);
    if (f.linea != line) break;
    const std::size_t start = std::max(from, f.inicio);
    const std::size_t end = f.fin && *f.fin < to ? *f.fin : to;
    // Testing r >= primera_ first keeps the unsigned subtraction from wrapping.
    if (start < end && r >= primera_ && r - primera_ < cuantas_)
      out.push_back({r - primera_, start - f.inicio, end - f.inicio, !f.fin});
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> Ventana::ubicar(std::size_t line, std::size_t col) const {
  if (d_->esta_oculta(line)) return std::nullopt;
  const std::size_t r = d_->fila_de_pos(line, col);
  if (r < primera_ || r - primera_ >= cuantas_) return std::nullopt;
  const Fila f = d_->linea_de_fila(r);
  // A column before the row's start becomes 0 instead of wrapping.
  return std::make_pair(r - primera_, col > f.inicio ? col - f.inicio : 0);
}

}  // namespace vistral_widget_text_editor::view
