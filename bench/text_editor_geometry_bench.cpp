// The code editor's geometry on a 100 000-line text of about 6 MB shaped like source code (nested
// blocks indented by four spaces, one line in ten longer than 80 columns, the rest shorter):
//   WrapMap            a fresh wrap map at 80 columns (the line lengths included)
//   RowOfPos/PosOfRow  one position-to-row and one row-to-position conversion on the wrapped text
//   RowMove            one soft-wrapped Arrow Down (layout included), one caret
//   FoldRegions        every fold region of the text
//   StickyLines        the pinned headers of a line deep in a block
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <vistral_widget_text_editor/state.hpp>

namespace {

using vistral_widget_text_editor::geometria::Disposicion;
using vistral_widget_text_editor::geometria::EditorMetrics;
using vistral_widget_text_editor::state::EditorState;

const std::string& code_text() {
  static const std::string text = [] {
    std::mt19937_64 rng(37);
    static const char* const words[] = {"let", "value", "=", "compute(", "x,", "y)", "+", "1;", "if", "return",
                                        "self.items", "count", "//", "note", "ñandú", "€"};
    std::string t;
    t.reserve(6'400'000);
    int depth = 0;
    for (int line = 0; line < 100'000; ++line) {
      const unsigned r = static_cast<unsigned>(rng() % 8);
      if (r == 0 && depth < 6) ++depth;
      if (r == 1 && depth > 0) --depth;
      t.append(static_cast<std::size_t>(depth) * 4, ' ');
      const std::size_t target = line % 10 == 0 ? 120 + rng() % 120 : 20 + rng() % 40;
      std::size_t len = 0;
      while (len < target) {
        const char* w = words[rng() % 16];
        t += w;
        t += ' ';
        len += std::char_traits<char>::length(w) + 1;
      }
      t += '\n';
    }
    return t;
  }();
  return text;
}

EditorState wrapped_state() {
  EditorState s;
  s.set_text(code_text());
  s.set_ajuste(true);
  s.preparar_ajuste(600, EditorMetrics{});  // 80 columns
  return s;
}

void WrapMap(benchmark::State& st) {
  EditorState s = wrapped_state();
  for (auto _ : st) {
    ++s.version;  // a new key: built again
    s.preparar_ajuste(600, EditorMetrics{});
    benchmark::DoNotOptimize(s.mapa_ajuste);
  }
  st.counters["rows"] = static_cast<double>(s.mapa_ajuste->total_filas());
  st.counters["bytes"] = static_cast<double>(code_text().size());
}
BENCHMARK(WrapMap)->Unit(benchmark::kMillisecond);

void RowOfPos(benchmark::State& st) {
  EditorState s = wrapped_state();
  const Disposicion d = s.disposicion(EditorMetrics{});
  std::mt19937_64 rng(1);
  std::size_t i = 0, sum = 0;
  std::vector<std::pair<std::size_t, std::size_t>> probes(4096);
  for (auto& p : probes) p = {rng() % s.line_count(), rng() % 200};
  for (auto _ : st) {
    const auto& p = probes[i++ & 4095];
    sum += d.fila_de_pos(p.first, p.second);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(RowOfPos);

void PosOfRow(benchmark::State& st) {
  EditorState s = wrapped_state();
  const Disposicion d = s.disposicion(EditorMetrics{});
  std::mt19937_64 rng(2);
  std::vector<std::size_t> probes(4096);
  for (auto& p : probes) p = rng() % d.filas();
  std::size_t i = 0, sum = 0;
  for (auto _ : st) sum += d.linea_de_fila(probes[i++ & 4095]).inicio;
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(PosOfRow);

void RowMove(benchmark::State& st) {
  EditorState s = wrapped_state();
  s.cursor.set_caret(s.buffer, 50'000, 10);
  bool down = true;
  for (auto _ : st) {
    // Down to the text's end and back, so that the caret keeps crossing wrapped lines.
    if (s.cursor.caret.line + 1 >= s.line_count()) down = false;
    if (s.cursor.caret.line == 0) down = true;
    s.mover_renglones(down ? 1 : -1, false);
  }
}
BENCHMARK(RowMove)->Unit(benchmark::kMicrosecond);

void FoldRegions(benchmark::State& st) {
  EditorState s;
  s.set_text(code_text());
  std::size_t n = 0;
  for (auto _ : st) n = s.plegables().size();
  st.counters["regions"] = static_cast<double>(n);
}
BENCHMARK(FoldRegions)->Unit(benchmark::kMillisecond);

void StickyLines(benchmark::State& st) {
  EditorState s;
  s.set_text(code_text());
  // The deepest line in the middle of the text.
  std::size_t line = 50'000, best = 0;
  for (std::size_t l = 50'000; l < 50'400; ++l) {
    const std::string t = *s.line(l);
    const std::size_t w = t.find_first_not_of(' ');
    if (w != std::string::npos && w > best) best = w, line = l;
  }
  std::size_t n = 0;
  for (auto _ : st) n = s.lineas_pegajosas(line, 5).size();
  st.counters["headers"] = static_cast<double>(n);
}
BENCHMARK(StickyLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
