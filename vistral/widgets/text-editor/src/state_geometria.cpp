// The editor state's folds, guard lines, soft-wrapped row moves and scrolling.
#include <algorithm>

#include "vistral_widget_text_editor/state.hpp"

namespace vistral_widget_text_editor::state {

namespace core = vistral_widget_text_editor_core;
namespace pl = core::plegado;
using core::cursor::caret_bound;
using geometria::Disposicion;
using geometria::EditorMetrics;
using geometria::Fila;

// --- folding -------------------------------------------------------------------------------------

bool EditorState::alternar_pliegue(std::size_t line) {
  const auto it = std::lower_bound(folds.begin(), folds.end(), line);
  if (it != folds.end() && *it == line) {
    folds.erase(it);
    return true;
  }
  // Only adding needs a foldable region. Removing above does not ask for one, so a fold whose
  // region was edited away can still be cleared.
  if (!plegable_en_linea(line)) return false;
  folds.insert(it, line);
  rescatar_caret();
  return true;
}

void EditorState::plegar_todo() {
  folds.clear();
  std::optional<std::size_t> end;
  for (const Region& r : plegables()) {
    // Skips regions that begin inside the last one taken, its end line included, so only outer
    // regions are folded. Regions 0-10, 3-5 and 12-15 give folds {0, 12}.
    if (end && r.start <= *end) continue;
    folds.push_back(r.start);
    end = r.end;
  }
  rescatar_caret();
}

bool EditorState::esta_plegado(std::size_t line) const { return std::binary_search(folds.begin(), folds.end(), line); }

// Each pair holds the first and last hidden line. The header stays visible, so a fold at 4 whose
// region ends at 7 gives (5, 7). A fold that no longer starts a region yields no pair but stays in
// folds.
std::vector<std::pair<std::size_t, std::size_t>> EditorState::tramos_plegados() const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  out.reserve(folds.size());
  pl::LineasDeBuffer src(buffer);
  for (const std::size_t f : folds) {
    if (const auto r = pl::plegable_desde(f, src)) out.emplace_back(f + 1, r->end);
  }
  return out;
}

// Copies the whole text and scans all of it, so the cost grows with the document. Questions about
// a single line go through LineasDeBuffer instead.
std::vector<EditorState::Region> EditorState::plegables() const {
  const std::string all = buffer.text();
  return pl::plegables(pl::split_lines_without_breaks(all));
}

std::optional<EditorState::Region> EditorState::plegable_en_linea(std::size_t line) const {
  pl::LineasDeBuffer src(buffer);
  return pl::plegable_desde(line, src);
}

bool EditorState::hay_plegable_en(std::size_t line) const {
  pl::LineasDeBuffer src(buffer);
  return pl::hay_plegable_en(line, src);
}

std::vector<std::size_t> EditorState::lineas_pegajosas(std::size_t line, std::size_t count) const {
  if (count == 0) return {};
  pl::LineasDeBuffer src(buffer);
  std::vector<std::size_t> chain = pl::cadena_de_bloques(line, 2000, src);
  // Trims from the front, so the last count entries remain: a chain of five with a count of 3
  // loses its first two.
  if (chain.size() > count) chain.erase(chain.begin(), chain.end() - static_cast<std::ptrdiff_t>(count));
  return chain;
}

void EditorState::revelar(std::size_t line) {
  pl::LineasDeBuffer src(buffer);
  std::erase_if(folds, [&](std::size_t f) {
    if (f >= line) return false;
    const auto r = pl::plegable_desde(f, src);
    return r && line <= r->end;
  });
}

void EditorState::rescatar_caret() {
  // Default metrics will do, because the question is about lines and not about pixels.
  const Disposicion d = disposicion(EditorMetrics{});
  // Hidden runs start one line below their header, so first - 1 is the header and cannot go below
  // zero.
  if (const auto hidden = d.pliegue_que_oculta(cursor.caret.line)) cursor.set_caret(buffer, hidden->first - 1, 0);
  // The header itself may be a guard line, so the guard check has to come after the move.
  snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
}

// --- guard lines ---------------------------------------------------------------------------------

void EditorState::set_guard_lines(std::vector<std::size_t> lines) {
  // Guard lookups are binary searches, so the list must be sorted before it is stored. Repeats are
  // dropped as well.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  guard_lines = std::move(lines);
}

bool EditorState::is_guard_line(std::size_t line) const {
  return std::binary_search(guard_lines.begin(), guard_lines.end(), line);
}

void EditorState::snap_off_guards(int direction) {
  if (guard_lines.empty()) return;
  snap_cursor_off_guard(cursor, buffer, guard_lines, direction);
  for (Cursor& c : extra_cursors) snap_cursor_off_guard(c, buffer, guard_lines, direction);
  // Two carets pushed off the same guard can land on one spot: merged, or every key would act
  // twice there.
  dedupe_cursors();
}

// Moves a caret off a guard line to the nearest free line in the given direction, zero counting as
// down, and tries the other way if that side has none. With guards {3, 4} and the caret on 3,
// direction 1 leads to 5 and -1 to 2; if 4 is the last line, both lead to 2. When no line is free
// the cursor stays as it is.
void EditorState::snap_cursor_off_guard(Cursor& c, const Buffer& b, const std::vector<std::size_t>& guards,
                                        int direction) {
  if (guards.empty() || b.is_empty()) return;
  const std::size_t last = b.len_lines() - 1;
  // The caret may still name a line past the end of the text, so the search starts from a clamped
  // copy.
  const std::size_t l = std::min(c.caret.line, last);
  auto guarded = [&](std::size_t line) { return std::binary_search(guards.begin(), guards.end(), line); };
  if (!guarded(l)) return;
  auto walk = [&](bool down) -> std::optional<std::size_t> {
    std::size_t t = l;
    for (;;) {
      if (down ? t == last : t == 0) return std::nullopt;
      t = down ? t + 1 : t - 1;
      if (!guarded(t)) return t;
    }
  };
  const bool down = direction >= 0;
  std::optional<std::size_t> target = walk(down);
  if (!target) target = walk(!down);
  if (!target) return;
  c.anchor.reset();
  // desired_col is read but not overwritten, so a later vertical move can return to the wanted
  // column.
  c.caret = {*target, std::min(c.desired_col, caret_bound(b, *target))};
}

// --- soft wrap -----------------------------------------------------------------------------------

void EditorState::set_ajuste(bool on) {
  ajuste = on;
  // disposicion passes the map on without looking at the flag, so the map has to go when wrapping
  // is turned off. Without a key, refresh_stale_wrap_map also does nothing until preparar_ajuste
  // supplies a width again.
  if (!on) {
    mapa_ajuste.reset();
    clave_ajuste.reset();
  }
}

bool EditorState::alternar_ajuste() {
  set_ajuste(!ajuste);
  return ajuste;
}

void EditorState::preparar_ajuste(float available_width, const EditorMetrics& m) {
  if (!ajuste) return;
  // Wrapped lines fit the width, which leaves nothing to scroll sideways.
  scroll.x = 0;
  const auto cols = geometria::ancho_ajuste_cols(available_width, m);
  if (!cols) return;
  // The key holds the width in columns, not pixels, so a resize that leaves the column count alone
  // reuses the map. An edit changes version and thereby forces a rebuild.
  const ClaveAjuste key{*cols, version, buffer.len_lines()};
  if (clave_ajuste && *clave_ajuste == key) return;
  mapa_ajuste = geometria::MapaAjuste::construir(*cols, key.lineas, buffer.line_lens(), buffer);
  clave_ajuste = key;
}

// Rebuilds the map after an edit when no viewport is at hand, using the column width of the last
// key. It must run before the layout is read, or rows would describe the old text.
void EditorState::refresh_stale_wrap_map() {
  if (!ajuste || !clave_ajuste) return;
  const ClaveAjuste key{clave_ajuste->ancho_cols, version, buffer.len_lines()};
  if (*clave_ajuste == key) return;
  mapa_ajuste = geometria::MapaAjuste::construir(key.ancho_cols, key.lineas, buffer.line_lens(), buffer);
  clave_ajuste = key;
}

Disposicion EditorState::disposicion(const EditorMetrics& m) const {
  Disposicion d = Disposicion(buffer.len_lines(), m.line_height).con_ajuste(mapa_ajuste);
  // Finding the hidden runs reads the buffer again for each fold, so it is skipped when nothing is
  // folded.
  if (!folds.empty()) d = std::move(d).con_pliegues(tramos_plegados());
  return d;
}

namespace {

// Must run before the caret changes: an extending move takes the old caret as its anchor, and an
// anchor already set is kept.
void anchor_for(Cursor& c, bool extend) {
  if (!extend) {
    c.anchor.reset();
  } else if (!c.anchor) {
    c.anchor = c.caret;
  }
}

void mover_un_renglon(Cursor& c, const Buffer& b, const Disposicion& d, std::int64_t rows, bool extend) {
  anchor_for(c, extend);
  const std::size_t r = d.fila_de_pos(c.caret.line, c.caret.col);
  const std::size_t last_row = d.filas() - 1;
  const Fila here = d.linea_de_fila(r);
  // desired_col counts from the start of the line, so the row's start is taken off to get the
  // column inside the row. A desired column of 25 in a row starting at 20 is 5.
  const std::size_t visual = c.desired_col > here.inicio ? c.desired_col - here.inicio : 0;
  // Only a caret already on the first row jumps to the start of the text. A larger step from a
  // lower row stops at row 0 and keeps its column; the last row works the same way downwards.
  if (rows < 0 && r == 0) {
    c.caret = {0, 0};
    c.desired_col = 0;
    return;
  }
  if (rows > 0 && r == last_row) {
    const std::size_t last = b.len_lines() - 1;
    c.caret = {last, caret_bound(b, last)};
    c.desired_col = c.caret.col;
    return;
  }
  std::size_t t;
  if (rows < 0) {
    const auto up = static_cast<std::size_t>(-(rows + 1)) + 1;  // |rows| without overflow
    t = up >= r ? 0 : r - up;
  } else {
    const auto down = static_cast<std::size_t>(rows);
    // Compares with the rows left instead of adding first, so a huge step cannot overflow.
    t = down >= last_row - r ? last_row : r + down;
  }
  const Fila f = d.linea_de_fila(t);
  const std::size_t col = f.inicio + visual;
  const std::size_t bound = caret_bound(b, f.linea);
  // When fin is set the line goes on in another row, and column fin already belongs to that row. A
  // row covering 20 up to 40 therefore stops the caret at 39.
  const std::size_t limit = f.fin ? std::min(std::max(f.inicio, *f.fin - 1), bound) : bound;
  c.caret = {f.linea, std::min(col, limit)};
  // Stores the column before clamping, so passing through a short row does not lose the wanted
  // position.
  c.desired_col = col;
}

void borde_de_un_renglon(Cursor& c, const Buffer& b, const Disposicion& d, bool to_end, bool extend) {
  const Fila f = d.linea_de_fila(d.fila_de_pos(c.caret.line, c.caret.col));
  if (!to_end && f.inicio == 0) {
    c.move_home(b, extend);
    return;
  }
  // Past this return fin is set whenever to_end is true, which the dereference below depends on.
  if (to_end && !f.fin) {
    c.move_end(b, extend);
    return;
  }
  anchor_for(c, extend);
  const std::size_t col = std::min(to_end ? std::max(f.inicio, *f.fin - 1) : f.inicio, caret_bound(b, f.linea));
  c.caret = {f.linea, col};
  c.desired_col = col;
}

}  // namespace

// Runs a row move on every cursor with one shared layout, which holds because these moves leave
// the text alone. Returns false, with no cursor touched, when soft wrap is not active.
template <class F>
bool EditorState::by_rows(F&& each) {
  refresh_stale_wrap_map();
  if (!soft_wrap_active()) return false;
  const Disposicion d = disposicion(EditorMetrics{});
  each(cursor, d);
  for (Cursor& c : extra_cursors) each(c, d);
  dedupe_cursors();
  return true;
}

bool EditorState::mover_renglones(std::int64_t rows, bool extend) {
  return by_rows([&](Cursor& c, const Disposicion& d) { mover_un_renglon(c, buffer, d, rows, extend); });
}

bool EditorState::borde_de_renglon(bool to_end, bool extend) {
  return by_rows([&](Cursor& c, const Disposicion& d) { borde_de_un_renglon(c, buffer, d, to_end, extend); });
}

// --- scrolling -----------------------------------------------------------------------------------

void EditorState::desplazar_px(const geometria::Viewport& v, float dy) {
  // The wrap map must match this width before disposicion reads it.
  preparar_ajuste(v.width, v.metrics);
  scroll = v.desplazar_y(disposicion(v.metrics), dy);
}

void EditorState::scroll_by(std::int32_t rows) {
  const std::size_t last = buffer.len_lines() - 1;
  std::size_t top = std::min(scroll.top_row, last);
  if (rows < 0) {
    // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const auto up = static_cast<std::size_t>(-static_cast<std::int64_t>(rows));
    top = up >= top ? 0 : top - up;
  } else {
    const auto down = static_cast<std::size_t>(rows);
    top = down >= last - top ? last : top + down;
  }
  scroll.top_row = top;
  scroll.y = 0;
}

void EditorState::ensure_caret_visible(std::size_t n) {
  if (n == 0) return;
  const std::size_t line = cursor.caret.line;
  if (line < scroll.top_row) {
    scroll.top_row = line;
  } else if (line - scroll.top_row >= n) {
    scroll.top_row = line + 1 - n;
  }
  scroll.top_row = std::min(scroll.top_row, buffer.len_lines() - 1);
  scroll.y = 0;
}

void EditorState::asegurar_caret_visible(const geometria::Viewport& v) {
  preparar_ajuste(v.width, v.metrics);
  const Disposicion d = disposicion(v.metrics);
  scroll = v.asegurar_fila_visible(d, d.fila_de_pos(cursor.caret.line, cursor.caret.col));
}

}  // namespace vistral_widget_text_editor::state
