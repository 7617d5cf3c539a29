// Composing a whole song from a brief: the goal is under 5 ms for 64-bar sections.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <melvo_genesis/arrange.hpp>
#include <melvo_genesis/brief.hpp>

namespace {

using melvo_genesis::brief::Brief;
using melvo_genesis::brief::Style;

// Rock has the longest plan (eight sections, 448 bars at 64 bars per section).
void BM_Compose64Bars(benchmark::State& state) {
  Brief b = Brief::from_prompt("fast rock in c# minor", 0);
  b.style = static_cast<Style>(state.range(0));
  b.bars = 64;
  std::uint64_t seed = 0;
  std::size_t notes = 0;
  for (auto _ : state) {
    b.seed = ++seed;
    const auto score = melvo_genesis::arrange::compose(b);
    for (const auto& t : score.tracks) notes += t.notes.size();
    benchmark::DoNotOptimize(score);
  }
  state.counters["notes/song"] =
      benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Compose64Bars)
    ->ArgName("style")
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond);

void BM_BriefFromPrompt(benchmark::State& state) {
  std::uint64_t seed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Brief::from_prompt("Una balada triste y ETÉREA en la menor, con batería suave", ++seed));
  }
}
BENCHMARK(BM_BriefFromPrompt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
