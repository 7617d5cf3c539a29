// Typesetter costs: cache hits and misses of short labels, a long wrapped paragraph, creation.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vistral_text/typesetter.hpp"

namespace vt = vistral_text;

namespace {

// Every argument but the text is fixed here, so two calls with equal text make the same request,
// which BM_CacheHit depends on. The nullopt after the font size leaves out the wrap width that
// BM_Paragraph10000Wrapped sets to 480.
vt::Layout label(vt::Typesetter& ts, std::string_view text) {
  return ts.layout(text, 13.0f, std::nullopt, vt::TextAlign::Start, 1.2f, false, std::nullopt,
                   400.0f, false, false, 0.0f, 0.0f);
}

std::vector<std::string> labels(std::size_t n) {
  static const char* words[] = {"Track", "Volume", "Pan", "Mute", "Solo", "Piano", "Bass",
                                "Drums", "Tempo", "Bar", "Export", "Chord", "Section"};
  std::vector<std::string> out;
  // The words repeat every 13 labels but the index keeps each label distinct: 0 gives "Track 0",
  // 13 gives "Track 13". The 13 has to match the length of the word array.
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(std::string(words[i % 13]) + " " + std::to_string(i));
  return out;
}

void BM_CacheHit(benchmark::State& state) {
  vt::Typesetter ts;
  // Laid out once before timing, so that the first timed call already finds its entry.
  label(ts, "Volume 12");
  for (auto _ : state) benchmark::DoNotOptimize(label(ts, "Volume 12").width());
}
BENCHMARK(BM_CacheHit);

void BM_ShortLabelMiss(benchmark::State& state) {
  vt::Typesetter ts;
  const auto all = labels(100000);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(label(ts, all[i % all.size()]).width());
    // The increment sits inside the test, so the branch is taken once the last label has been
    // used: at i = 100000 the next index wraps to 0 and would otherwise meet labels seen before.
    if (++i % all.size() == 0) {
      state.PauseTiming();
      ts.font_context_mut();  // empties the cache so the next round misses again
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ShortLabelMiss);

// 10,000 distinct labels measured once (all misses), then again (all hits or promotions).
void BM_Measure10000Labels(benchmark::State& state) {
  const auto all = labels(10000);
  vt::Typesetter ts;
  for (auto _ : state) {
    state.PauseTiming();
    ts.font_context_mut();
    state.ResumeTiming();
    for (const auto& s : all) benchmark::DoNotOptimize(vt::text_width_with(ts, s, 13.0f));
    for (const auto& s : all) benchmark::DoNotOptimize(vt::text_width_with(ts, s, 13.0f));
  }
  // Two passes over 10,000 labels; change it together with the label count.
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_Measure10000Labels)->Unit(benchmark::kMillisecond);

void BM_Paragraph10000Wrapped(benchmark::State& state) {
  std::string para;
  const auto words = labels(2000);
  for (const auto& w : words) {
    if (para.size() >= 10000) break;
    para += w + " ";
  }
  // The loop stops at the first label that reaches 10,000 bytes, roughly halfway through the list,
  // and this cuts the overshoot. The text is ASCII, so the cut cannot split a character.
  para.resize(10000);
  vt::Typesetter ts;
  for (auto _ : state) {
    state.PauseTiming();
    ts.font_context_mut();
    state.ResumeTiming();
    const auto l = ts.layout(para, 13.0f, 480.0f, vt::TextAlign::Start, 1.2f, false, std::nullopt,
                             400.0f, false, false, 0.0f, 0.0f);
    benchmark::DoNotOptimize(l.height());
  }
}
BENCHMARK(BM_Paragraph10000Wrapped)->Unit(benchmark::kMillisecond);

void BM_TypesetterCreation(benchmark::State& state) {
  for (auto _ : state) {
    // Lives for one iteration, so its destruction is timed as well.
    vt::Typesetter ts;
    benchmark::DoNotOptimize(ts.mono_stack().size());
  }
}
BENCHMARK(BM_TypesetterCreation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
