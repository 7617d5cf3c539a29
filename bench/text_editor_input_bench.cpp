// Key and click handling of the editor state:
//   TypeAtEnd          one typed character at the end of a 10 MB text (one cursor; the typing
//                      merges into one undo record)
//   EditingScript      a seeded script of 10 000 keys (typing, arrows, word moves, Backspace,
//                      undo) on a 1 MB text; each key is timed and the median and 99th percentile
//                      are reported in microseconds
//   RegisterClick      one click (caret, word and paragraph in turn)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <vistral_widget_text_editor/state.hpp>

#include "editor_text_sample.hpp"

namespace {

using namespace vistral_widget_text_editor::entrada;
using vistral_widget_text_editor::state::EditorState;
using Clock = std::chrono::steady_clock;

KeyEvent typed(const char* t) { return KeyEvent{Caracter{t}, std::string(t), {}, false, false}; }
KeyEvent named(TeclaNombrada k, bool ctrl = false) {
  return KeyEvent{Nombrada{k}, std::nullopt, Modifiers{false, ctrl, false, false}, false, false};
}

void TypeAtEnd(benchmark::State& st) {
  EditorState s;
  s.set_text(editor_text_sample(10u << 20));
  const KeyEvent x = typed("x");
  for (auto _ : st) benchmark::DoNotOptimize(s.apply_key(x));
  st.counters["undo_records"] = static_cast<double>(s.undo.undo_list().size());
}
BENCHMARK(TypeAtEnd)->Unit(benchmark::kMicrosecond);

std::vector<KeyEvent> script(std::size_t n) {
  std::mt19937_64 rng(10000);
  static const char* const letters[] = {"e", "a", "o", "s", "n", "r", " ", "ñ", "é", "t", "l", "."};
  std::vector<KeyEvent> out;
  out.reserve(n);
  while (out.size() < n) {
    const unsigned r = static_cast<unsigned>(rng() % 100);
    if (r < 55) {
      out.push_back(typed(letters[rng() % 12]));
    } else if (r < 70) {
      static const TeclaNombrada arrows[] = {TeclaNombrada::ArrowLeft, TeclaNombrada::ArrowRight,
                                             TeclaNombrada::ArrowUp, TeclaNombrada::ArrowDown};
      out.push_back(named(arrows[rng() % 4]));
    } else if (r < 78) {
      out.push_back(named(rng() % 2 ? TeclaNombrada::ArrowLeft : TeclaNombrada::ArrowRight, true));
    } else if (r < 93) {
      out.push_back(named(TeclaNombrada::Backspace));
    } else if (r < 96) {
      out.push_back(KeyEvent{Caracter{"z"}, std::nullopt, Modifiers{false, true, false, false}, false, false});
    } else {
      out.push_back(named(TeclaNombrada::Enter));
    }
  }
  return out;
}

void EditingScript(benchmark::State& st) {
  const std::vector<KeyEvent> keys = script(10'000);
  const std::string text = editor_text_sample(1u << 20);
  std::vector<double> micros;
  micros.reserve(keys.size() * 4);
  for (auto _ : st) {
    st.PauseTiming();
    EditorState s;
    s.set_text(text);
    s.cursor.set_caret(s.buffer, s.line_count() / 2, 10);
    st.ResumeTiming();
    for (const KeyEvent& k : keys) {
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(s.apply_key(k));
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  st.counters["median_us"] = micros[micros.size() / 2];
  st.counters["p99_us"] = micros[micros.size() * 99 / 100];
  st.counters["max_us"] = micros.back();
}
BENCHMARK(EditingScript)->Unit(benchmark::kMillisecond)->Iterations(5);

void RegisterClick(benchmark::State& st) {
  EditorState s;
  s.set_text(editor_text_sample(1u << 20));
  auto t = Clock::now();
  std::size_t i = 0;
  for (auto _ : st) {
    t += std::chrono::milliseconds(100);  // close enough in time: caret, word, paragraph in turn
    s.register_click_at(500 + (i++ & 1), 10, t);
  }
}
BENCHMARK(RegisterClick);

}  // namespace

BENCHMARK_MAIN();
