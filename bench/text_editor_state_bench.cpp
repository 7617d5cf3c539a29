// The editor state's multi-cursor step and whole-text selection on large texts (mixed ASCII and
// multi-byte words, LF and CR LF lines of about 60 characters):
//   TypeAtCursors/<cursors>/<MB>  one typed character at every cursor (the carets spread evenly
//                                 over the text), with its records and parser edits
//   SelectAllCopy/<MB>            select_all and selected_text
#include <benchmark/benchmark.h>

#include <string>

#include <vistral_widget_text_editor/state.hpp>

#include "editor_text_sample.hpp"

namespace {

using vistral_widget_text_editor::state::EditorState;

const std::string& sample(std::size_t mb) {
  static std::string ten = editor_text_sample(10u << 20);
  static std::string one = ten.substr(0, ten.find('\n', 1u << 20) + 1);
  return mb >= 10 ? ten : one;
}

void TypeAtCursors(benchmark::State& st) {
  const auto cursors = static_cast<std::size_t>(st.range(0));
  EditorState s;
  s.set_text(sample(static_cast<std::size_t>(st.range(1))));
  const std::size_t lines = s.line_count();
  s.cursor.set_caret(s.buffer, 0, 3);
  for (std::size_t i = 1; i < cursors; ++i) s.add_cursor_at(i * lines / cursors, 3);
  for (auto _ : st) {
    s.apply_edit_all_co("x", false);
    s.pending_edits.take();
  }
  st.counters["cursors"] = static_cast<double>(cursors);
}
BENCHMARK(TypeAtCursors)->Args({1000, 10})->Args({100, 10})->Args({1000, 1})->Unit(benchmark::kMillisecond);

void SelectAllCopy(benchmark::State& st) {
  EditorState s;
  s.set_text(sample(static_cast<std::size_t>(st.range(0))));
  std::size_t bytes = 0;
  for (auto _ : st) {
    s.select_all();
    const auto t = s.selected_text();
    bytes += t ? t->size() : 0;
    benchmark::DoNotOptimize(t);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(SelectAllCopy)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
