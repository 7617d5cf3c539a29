/*
 * Turns text lines into screen rows and back for an editor that wraps long lines and folds ranges
 * of them. Wrapping cuts a line at character columns, and the map built from those cuts numbers
 * the full rows. The layout then subtracts folded rows to get the visible ones, so each lookup
 * passes through line, full row and visible row, in one direction or the other. Setting the wrap
 * map or the folds rebuilds the fold index that these lookups share. Scrolling and hit testing
 * work in document heights on top of that layout.
 */
#include "vistral_widget_text_editor/geometria.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/num.hpp"
#include "base/unicode.hpp"
#include "text_util.hpp"
#include "vistral_widget_text_editor/state.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor::geometria {

namespace {

// The Unicode White_Space set, spelt out: the break search asks about every character of a row.
bool is_white_space(char32_t c) {
  // No-break spaces (0xA0, 0x202F) are in the set too, so a row can also end after one of them.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// floor(v / h + 0.0001) as an index, for the row under a height.
std::size_t row_at(float v, float h) { return base::sat_cast<std::size_t>(std::floor(v / h + 0.0001f)); }

}  // namespace

// --- measuring -----------------------------------------------------------------------------------

float Monoespaciada::ancho(std::string_view text) { return static_cast<float>(detail::count_chars(text)) * w_; }

// With fixed cells the text is not needed, and a column past its end still gets a position.
float Monoespaciada::x_de_columna(std::string_view, std::size_t col) { return static_cast<float>(col) * w_; }

std::size_t Monoespaciada::columna_en_x(std::string_view, float x) {
  // Written as a negation so that NaN also lands on column 0.
  if (!(x > 0)) return 0;
  // Rounds to the nearest cell edge: with cells 8 wide, x = 11 gives column 1 and x = 12 gives
  // column 2. The result is not limited to the text's length.
  return base::sat_cast<std::size_t>(std::floor(x / w_ + 0.5f));
}

// --- wrapping ------------------------------------------------------------------------------------

std::vector<std::size_t> cortes_de_linea(std::string_view line, std::size_t width) {
  // The line break must not count towards the width, or a line that just fits would wrap.
  line.remove_suffix(detail::trailing_break_bytes(line));
  std::vector<std::size_t> cuts;
  if (width == 0) return cuts;
  if (line.size() <= width) return cuts;  // bytes bound characters from above
  const std::u32string c = base::to_u32(line);
  const std::size_t n = c.size();
  if (n <= width) return cuts;
  std::size_t s = 0;
  for (;;) {
    const std::size_t limit = s + width;
    std::size_t b = 0;
    // Looks backwards from the row's last cell for a white space and cuts after it, so the space
    // stays at the end of its row. With width 8, "hello world foo" is cut at 6 and 12. A cut found
    // here is at least 2, which leaves 0 free to mean none was found.
    for (std::size_t p = limit - 1; p > s; --p) {
      if (is_white_space(c[p])) {
        b = p + 1;
        break;
      }
    }
    // Without a space the word is split at the full width. Either way the cut lies beyond s, so
    // the loop always advances.
    if (b == 0) b = is_white_space(c[s]) ? s + 1 : limit;
    cuts.push_back(b);
    if (n - b <= width) break;
    s = b;
  }
  return cuts;
}

std::optional<std::size_t> ancho_ajuste_cols(float available, const EditorMetrics& m) {
  const float rest = available - 20.0f;
  // Keeps 20 units of the width free and never goes under 8 columns: 500 units with characters 8
  // wide give 60 columns, while 60 units would give 5 and are raised to 8.
  if (!(rest > 0) || !(m.char_width > 0.01f)) return std::nullopt;
  return std::max<std::size_t>(base::sat_cast<std::size_t>(std::floor(rest / m.char_width)), 8);
}

// Returns null when no line wraps, and the layout then treats lines and rows as the same thing.
// Otherwise col_inicio has one entry per row and primera_fila one per line plus a closing total.
// If only the second of three lines is cut, at 6 and 12, they hold {0, 0, 6, 12, 0} and {0, 1, 4,
// 5}.
std::shared_ptr<const MapaAjuste> MapaAjuste::construir(std::size_t width, std::size_t line_count,
                                                        const std::vector<std::size_t>& line_lens,
                                                        const vistral_widget_text_editor_core::buffer::Buffer& b) {
  if (width == 0 || line_count == 0) return nullptr;
  auto map = std::make_shared<MapaAjuste>();
  map->ancho_cols = width;
  map->lineas = line_count;
  map->primera_fila.reserve(line_count + 1);
  map->col_inicio.reserve(line_count + line_count / 8);
  bool wraps = false;
  std::size_t rows = 0;
  constexpr std::size_t kMaxRows = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < line_count; ++i) {
    map->primera_fila.push_back(static_cast<std::uint32_t>(rows));
    map->col_inicio.push_back(0);
    ++rows;
    // The known length spares fetching lines that fit; a line with no recorded length stays on one
    // row.
    if (i < line_lens.size() && line_lens[i] > width) {
      for (const std::size_t cut : cortes_de_linea(b.line(i), width)) {
        map->col_inicio.push_back(static_cast<std::uint32_t>(std::min(cut, kMaxRows)));
        ++rows;
        wraps = true;
      }
    }
    // Rows are stored in 32 bits: a text past four billion rows is left unwrapped.
    if (rows >= kMaxRows) return nullptr;
  }
  if (!wraps) return nullptr;
  // The closing entry lets code read primera_fila[line + 1] for the last line as well.
  map->primera_fila.push_back(static_cast<std::uint32_t>(rows));
  return map;
}

// --- the layout ----------------------------------------------------------------------------------

Disposicion::Disposicion(std::size_t lineas, float alto_fila)
    : lineas_(std::max<std::size_t>(lineas, 1)), alto_fila_(alto_fila > 0.1f ? alto_fila : 0.1f) {}

Disposicion Disposicion::con_ajuste(std::shared_ptr<const MapaAjuste> mapa) && {
  // A map made for another line count would be indexed out of range by the lookups, so it is
  // dropped and the layout goes on unwrapped.
  if (mapa && mapa->lineas != lineas_) mapa.reset();
  mapa_ = std::move(mapa);
  reindexar();
  return std::move(*this);
}

Disposicion Disposicion::con_pliegues(std::vector<std::pair<std::size_t, std::size_t>> ranges) && {
  const std::size_t last_line = lineas_ - 1;
  std::erase_if(ranges, [&](const auto& r) { return r.second < r.first || r.first == 0 || r.first > last_line; });
  for (auto& r : ranges) r.second = std::min(r.second, last_line);
  std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  tramos_.clear();
  for (const auto& r : ranges) {
    // Ranges that merely touch are joined as well: 3..5 and 6..8 become 3..8, so the line before a
    // fold is always visible.
    if (!tramos_.empty() && r.first <= tramos_.back().last + 1) {
      tramos_.back().last = std::max(tramos_.back().last, r.second);
    } else {
      Tramo t;
      t.first = r.first;
      t.last = r.second;
      tramos_.push_back(t);
    }
  }
  reindexar();
  return std::move(*this);
}

// Also accepts the line count itself and then gives the total of rows, which a fold reaching the
// last line relies on.
std::size_t Disposicion::fila_full_de_linea(std::size_t line) const {
  if (mapa_) return mapa_->primera_fila[std::min(line, mapa_->lineas)];
  return std::min(line, lineas_);
}

// Must run after every change of the map or the folds, since it stores full rows. With 10
// unwrapped lines and folds 3..5 and 8..8, the first gets full row 3, 3 hidden rows and visible
// row 3; the second gets full row 8, 1 hidden row, 3 hidden before it and visible row 5.
void Disposicion::reindexar() {
  std::size_t hidden_before = 0;
  for (Tramo& t : tramos_) {
    const std::size_t v = fila_full_de_linea(t.first);
    const std::size_t w = fila_full_de_linea(t.last + 1);
    t.ocultas_antes = hidden_before;
    t.fila_full = v;
    t.filas_ocultas = w > v ? w - v : 0;
    t.fila_visible = v - std::min(v, hidden_before);
    hidden_before += t.filas_ocultas;
  }
}

std::size_t Disposicion::total() const { return mapa_ ? mapa_->total_filas() : lineas_; }

std::size_t Disposicion::ocultas() const {
  return tramos_.empty() ? 0 : tramos_.back().ocultas_antes + tramos_.back().filas_ocultas;
}

std::size_t Disposicion::ultima_fila() const {
  const std::size_t t = total(), h = ocultas();
  return t > h ? t - h - 1 : 0;
}

std::size_t Disposicion::filas() const {
  const std::size_t t = total(), h = ocultas();
  return t > h + 1 ? t - h : 1;
}

// The row may equal the row count, which gives the bottom edge of the document.
float Disposicion::y_de(std::size_t row) const { return alto_fila_ * static_cast<float>(std::min(row, filas())); }

std::size_t Disposicion::fila_en_y(float y) const {
  if (!(y > 0)) return 0;
  return std::min(row_at(y, alto_fila_), ultima_fila());
}

std::optional<std::pair<std::size_t, std::size_t>> Disposicion::pliegue_que_oculta(std::size_t line) const {
  auto it = std::upper_bound(tramos_.begin(), tramos_.end(), line,
                             [](std::size_t l, const Tramo& t) { return l < t.first; });
  if (it == tramos_.begin()) return std::nullopt;
  --it;
  if (line > it->last) return std::nullopt;
  return std::pair{it->first, it->last};
}

std::size_t Disposicion::fila_de_pos(std::size_t line, std::size_t col) const {
  line = std::min(line, lineas_ - 1);
  // A position inside a fold is moved to the start of the line just above it.
  if (const auto hidden = pliegue_que_oculta(line)) {
    line = hidden->first - 1;
    col = 0;
  }
  std::size_t row = line;
  if (mapa_) {
    const auto& ci = mapa_->col_inicio;
    const auto first = ci.begin() + mapa_->primera_fila[line];
    const auto end = ci.begin() + mapa_->primera_fila[line + 1];
    // The last row of the line starting at or before the column (the first starts at 0).
    const auto it = std::upper_bound(first + 1, end, col);
    // A column equal to a cut belongs to the row that starts there: with cuts 6 and 12, column 5
    // is on the first row and column 6 on the second.
    row = static_cast<std::size_t>(it - ci.begin()) - 1;
  }
  auto r = std::upper_bound(tramos_.begin(), tramos_.end(), row,
                            [](std::size_t v, const Tramo& t) { return v < t.fila_full; });
  if (r != tramos_.begin()) {
    --r;
    const std::size_t cut = r->ocultas_antes + std::min(row - r->fila_full, r->filas_ocultas);
    row = row > cut ? row - cut : 0;
  }
  return std::min(row, ultima_fila());
}

Fila Disposicion::linea_de_fila(std::size_t row) const {
  row = std::min(row, ultima_fila());
  auto r = std::upper_bound(tramos_.begin(), tramos_.end(), row,
                            [](std::size_t v, const Tramo& t) { return v < t.fila_visible; });
  if (r != tramos_.begin()) {
    --r;
    const std::size_t t = total();
    row = std::min(row + r->ocultas_antes + r->filas_ocultas, t > 0 ? t - 1 : 0);
  }
  return linea_de_fg(lineas_, mapa_.get(), row);
}

Fila Disposicion::linea_de_fg(std::size_t lineas, const MapaAjuste* mapa, std::size_t full_row) {
  if (!mapa || mapa->lineas == 0 || mapa->total_filas() == 0) return {std::min(full_row, lineas > 0 ? lineas - 1 : 0), 0, {}};
  const std::size_t r = std::min(full_row, mapa->total_filas() - 1);
  const auto& pf = mapa->primera_fila;
  const auto it = std::upper_bound(pf.begin(), pf.begin() + static_cast<std::ptrdiff_t>(mapa->lineas), r);
  const auto line = static_cast<std::size_t>(it - pf.begin()) - 1;
  Fila f{line, mapa->col_inicio[r], {}};
  // The end is set only when the next row continues the same line; a line's last row leaves it
  // open.
  if (r + 1 < pf[line + 1]) f.fin = mapa->col_inicio[r + 1];
  return f;
}

std::size_t byte_de_columna(std::string_view text, std::size_t col) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes do not start a character, so in "año" column 2 is byte 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == col) return i;
  }
  return text.size();
}

std::string_view texto_de_fila(std::string_view line, const Fila& fila) {
  line.remove_suffix(detail::trailing_break_bytes(line));
  if (fila.inicio == 0 && !fila.fin) return line;
  const std::size_t from = byte_de_columna(line, fila.inicio);
  // The max keeps the length below from wrapping around if the end comes before the start.
  const std::size_t to = fila.fin ? std::max(from, byte_de_columna(line, *fila.fin)) : line.size();
  return line.substr(from, to - from);
}

// --- scrolling -----------------------------------------------------------------------------------

float Desplazamiento::y_documento(const Disposicion& d) const {
  return d.alto_fila() * static_cast<float>(std::min(top_row, d.filas())) + y;
}

Desplazamiento Desplazamiento::desde_y(float y, float x, const Disposicion& d) {
  const float h = d.alto_fila();
  const std::size_t v = d.filas();
  // NaN becomes 0 here, and infinity is then replaced by the document's height.
  float yy = std::fmax(y, 0.0f);
  if (std::isinf(yy)) yy = h * static_cast<float>(v);
  Desplazamiento s;
  s.x = x;
  s.top_row = yy == 0 ? 0 : std::min(row_at(yy, h), v - 1);
  // row_at rounds up slightly, so a height just short of a row edge can give the next row; the
  // floor of 0 keeps the offset from going negative.
  s.y = std::fmax(0.0f, yy - h * static_cast<float>(std::min(s.top_row, v)));
  return s;
}

Desplazamiento Desplazamiento::normalizar(const Disposicion& d) const {
  return desde_y(std::fmax(y_documento(d), 0.0f), x, d);
}

namespace {
// The area's height, or 200 rows while it is not measured.
float area_height(const Viewport& v, const Disposicion& d) { return v.height > 0 ? v.height : 200.0f * d.alto_fila(); }

float clamp_y(float y, float fallback, float hi) {
  if (std::isnan(y)) y = fallback;
  return std::clamp(y, 0.0f, hi);
}
}  // namespace

Viewport Viewport::por_lineas(std::size_t lines, const EditorMetrics& m) {
  Viewport v;
  v.metrics = m;
  v.height = std::fmax(static_cast<float>(std::max<std::size_t>(lines, 1)) * m.line_height, 0.0f);
  return v;
}

float Viewport::max_y(const Disposicion& d) const {
  return std::fmax(0.0f, d.alto_fila() * static_cast<float>(d.filas()) - area_height(*this, d));
}

std::size_t Viewport::filas_completas(const Disposicion& d) const {
  if (!(height > 0)) return 200;
  return std::max<std::size_t>(base::sat_cast<std::size_t>(std::floor(height / d.alto_fila())), 1);
}

std::size_t Viewport::filas_a_materializar(const Disposicion& d) const {
  if (!(height > 0)) return 202;
  const std::size_t full = filas_completas(d);
  // Two extra rows cover those cut at the top and bottom: with rows of 20, a height of 110 holds 5
  // full rows, but scrolled by 15 it touches 7.
  return full > std::numeric_limits<std::size_t>::max() - 2 ? full : full + 2;
}

Viewport::Rango Viewport::rango_visible(const Disposicion& d) const {
  const Desplazamiento n = scroll.normalizar(d);
  const std::size_t v = d.filas();
  Rango r;
  r.first = std::min(n.top_row, v - 1);
  const std::size_t k = filas_a_materializar(d);
  // Compared by subtraction so that first + k cannot overflow.
  r.end = k >= v - r.first ? v : r.first + k;
  r.y_shift = -n.y;
  return r;
}

Desplazamiento Viewport::desplazar_y(const Disposicion& d, float dy) const {
  const float cur = scroll.y_documento(d);
  return Desplazamiento::desde_y(clamp_y(cur + dy, cur, max_y(d)), scroll.x, d);
}

// Scrolls only as far as needed to keep the margin, counted in rows, around the row. With rows of
// 20, a height of 100 and a margin of 2, row 10 seen from scroll 0 needs 40 + 200 + 20 - 100 =
// 160. The top edge is tested first and wins when both cannot fit.
Desplazamiento Viewport::asegurar_fila_visible(const Disposicion& d, std::size_t row) const {
  const float h = d.alto_fila();
  const float m = margin * h;
  const float current = scroll.y_documento(d);
  const float top = h * static_cast<float>(std::min(row, d.filas()));
  const float bottom_need = m + top + h - area_height(*this, d);
  float want = current;
  if (top - m < current) {
    want = top - m;
  } else if (bottom_need > current) {
    want = bottom_need;
  }
  return Desplazamiento::desde_y(clamp_y(want, current, max_y(d)), scroll.x, d);
}

Pos Viewport::pos_en(const Disposicion& d, const state::EditorState& s, MedidorTexto& m, float x, float y) const {
  const float h = d.alto_fila();
  const float doc = std::fmax(0.0f, y - kInsetTop + scroll.y_documento(d));
  const std::size_t row = doc == 0 ? 0 : std::min(row_at(doc, h), d.filas() - 1);
  const Fila f = d.linea_de_fila(row);
  // Held in a local because the row's text is a view into it.
  const std::string line = s.line(f.linea).value_or(std::string());
  const std::string_view text = texto_de_fila(line, f);
  const float xx = std::fmax(0.0f, scroll.x + x - kInsetLeft);
  const std::size_t in_row = m.columna_en_x(text, xx);
  std::size_t col = in_row > std::numeric_limits<std::size_t>::max() - f.inicio ? in_row : f.inicio + in_row;
  // A point to the right of a wrapped row stops at the row's cut instead of running into the
  // columns of later rows.
  if (f.fin && *f.fin < col) col = *f.fin;
  return {f.linea, col};
}

}  // namespace vistral_widget_text_editor::geometria
