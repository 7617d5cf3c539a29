// A focused one-line text field, as the application's dialogs show it:
//   BuildInput/N      building the field's view over an N-character text, caret at the end and
//                     the box painted once before (so the view scrolls)
//   CaretPainter/N    the caret and selection painter of that view, the shape cache warm
//   ClickCold/N       the column under a click (col_from_x_pad_m) with the per-thread
//                     typesetter's shape cache emptied before each click
//   ClickWarm/N       the same click again with the cache warm
// A multi-line field with the real typesetter, over a 2 000-character paragraph in a 400-px box:
//   VisualLayoutCold  its visual rows with the shape cache emptied first
//   VisualLayoutWarm  the same rows again
//   MoveDownCold      one Down through the rows (rows recomputed, as every call does), the shape
//                     cache emptied first
//   MoveDownWarm      the same with the cache warm
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "vistral_raster/scene.hpp"
#include "vistral_text/typesetter.hpp"
#include "vistral_widget_text_input/area.hpp"
#include "vistral_widget_text_input/view.hpp"

namespace {

using namespace vistral_widget_text_input;

struct Msg {
  int field = 0;
  TextInputEvent event;
};

std::string sample(std::size_t chars) {
  static const std::string words = "una balada triste en la menor para bailar despacio con cuerdas y piano ";
  std::string out;
  while (out.size() < chars) out += words;
  out.resize(chars);
  return out;
}

TextInputState field(std::size_t chars) {
  TextInputState s;
  s.set_text(sample(chars));
  *s.box_width = 400.0F;
  return s;
}

Msg prompt(const TextInputEvent& e) { return Msg{1, e}; }

void BuildInput(benchmark::State& st) {
  const TextInputState s = field(static_cast<std::size_t>(st.range(0)));
  const TextInputPalette p;
  for (auto _ : st) {
    auto v = text_input_view_full<Msg>(s, "describe la pieza", true, p, &prompt);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BuildInput)->Arg(200)->Unit(benchmark::kMicrosecond);

void CaretPainter(benchmark::State& st) {
  TextInputState s = field(static_cast<std::size_t>(st.range(0)));
  s.editor.set_caret_at(0, 40);
  s.editor.extend_selection_to(0, 120);
  CaretPaint cp;
  cp.display = s.display_text();
  cp.caret = s.caret_offset();
  cp.selection = std::pair<std::size_t, std::size_t>{40, 120};
  cp.box_width = s.box_width;
  cp.scroll = s.scroll_x(cp.display);
  cp.selection_colour = {0.2F, 0.3F, 0.5F, 0.4F};
  cp.caret_colour = {0.9F, 0.9F, 0.9F, 1.0F};
  vistral_text::Typesetter ts;
  vistral_raster::Scene scene;
  const vistral_layout::Rect rect{2, 2, 400, 30};
  paint_caret_and_selection(scene, ts, rect, cp);  // warms the cache
  for (auto _ : st) {
    scene.reset();
    paint_caret_and_selection(scene, ts, rect, cp);
  }
}
BENCHMARK(CaretPainter)->Arg(200)->Unit(benchmark::kMicrosecond);

void Click(benchmark::State& st, bool cold) {
  const std::string text = sample(static_cast<std::size_t>(st.range(0)));
  const Metricas m;
  // Four clicks spread over the text, so the bisection takes different paths; warm, each has
  // been made before.
  const float width = medir_crudo(text, m);
  const float xs[] = {0.13F * width, 0.41F * width, 0.68F * width, 0.94F * width};
  std::size_t i = 0;
  for (auto _ : st) {
    if (cold) {
      st.PauseTiming();
      MEASURE_TS().font_context_mut();  // empties the shape cache
      st.ResumeTiming();
    }
    const float x = xs[i++ % 4];
    benchmark::DoNotOptimize(col_from_x_pad_m(text, x + kTextOffset, kTextOffset, m));
  }
}
void ClickCold(benchmark::State& st) { Click(st, true); }
void ClickWarm(benchmark::State& st) { Click(st, false); }
BENCHMARK(ClickCold)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClickWarm)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void VisualLayout(benchmark::State& st, bool cold) {
  const std::string text = sample(2000);
  const Metricas m;
  std::size_t rows = 0;
  for (auto _ : st) {
    if (cold) {
      st.PauseTiming();
      MEASURE_TS().font_context_mut();
      st.ResumeTiming();
    }
    rows = area::visual_layout(text, 400.0F, m).size();
    benchmark::DoNotOptimize(rows);
  }
  st.counters["rows"] = static_cast<double>(rows);
}
void VisualLayoutCold(benchmark::State& st) { VisualLayout(st, true); }
void VisualLayoutWarm(benchmark::State& st) { VisualLayout(st, false); }
BENCHMARK(VisualLayoutCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(VisualLayoutWarm)->Unit(benchmark::kMicrosecond);

void MoveDown(benchmark::State& st, bool cold) {
  TextInputState s = TextInputState::multiline();
  s.set_text(sample(2000));
  s.fijar_ancho_caja(400.0F + 14.0F);
  s.editor.set_caret_at(0, 5);
  const std::size_t rows = s.renglones_visuales();
  std::size_t row = 0;
  for (auto _ : st) {
    // Down to the last row, then back to the top, the pixel x kept.
    if (++row == rows) {
      st.PauseTiming();
      s.editor.set_caret_at(0, 5);
      s.sticky_x.reset();
      row = 1;
      st.ResumeTiming();
    }
    if (cold) {
      st.PauseTiming();
      MEASURE_TS().font_context_mut();
      st.ResumeTiming();
    }
    benchmark::DoNotOptimize(s.move_vertical_visual(1, false));
  }
  st.counters["rows"] = static_cast<double>(rows);
}
void MoveDownCold(benchmark::State& st) { MoveDown(st, true); }
void MoveDownWarm(benchmark::State& st) { MoveDown(st, false); }
BENCHMARK(MoveDownCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(MoveDownWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
