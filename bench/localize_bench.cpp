// Message lookups (plain, and a selector chosen by a number argument) and bundle builds of the
// three catalogues with a 1 000-entry override catalogue.
#include <benchmark/benchmark.h>

#include <string>

#include <dolna_localize/localize.hpp>

#include "internal.hpp"

namespace dl = dolna_localize;

namespace {

// Keys in brackets are tried against $count: [0] matches the number itself, the words match its
// plural category, and the starred one is the default. In Spanish 3 falls in "other", giving "3
// elementos".
constexpr const char* kSelector =
    "items-count = { $count ->\n"
    "    [0] ningún elemento\n"
    "    [one] un elemento\n"
    "    [many] { $count } de elementos\n"
    "   *[other] { $count } elementos\n"
    "}\n";

// Plain texts, texts with variables, terms with attributes and selectors, NUMBER calls.
std::string override_catalogue(int entries) {
  std::string out = "-marca = Melvo\n    .genero = masculino\n";
  for (int i = 0; i < entries; ++i) {
    const std::string id = "bench-entry-" + std::to_string(i);
    // The remainder spreads the four message shapes evenly, so 1000 entries hold 250 of each.
    // Shape 2 selects on the genero attribute of -marca, defined at the top of the catalogue;
    // being masculino, it yields "el Melvo".
    switch (i % 4) {
      case 0: out += id + " = Un texto de prueba número " + std::to_string(i) + "\n"; break;
      case 1: out += id + " = Hola, { $name }: { NUMBER($n, minimumFractionDigits: 2) } notas\n"; break;
      case 2:
        out += id + " = { -marca.genero ->\n    [femenino] la { -marca }\n   *[masculino] el { -marca }\n}\n";
        break;
      default:
        out += id + " = { $n ->\n    [one] una pista\n   *[other] { $n } pistas\n}\n    .title = Pistas\n";
        break;
    }
  }
  return out;
}

void BM_LookupPlain(benchmark::State& state) {
  dl::detail::reset_state();
  // One lookup ahead of the loop keeps any first-call work after the reset out of the timed
  // iterations.
  benchmark::DoNotOptimize(dl::t("melvo-new-track"));
  for (auto _ : state) benchmark::DoNotOptimize(dl::t("melvo-new-track"));
}
BENCHMARK(BM_LookupPlain);

void BM_LookupWithArgument(benchmark::State& state) {
  dl::detail::reset_state();
  const dl::Args args{{"name", "Ana"}};
  benchmark::DoNotOptimize(dl::t_args("welcome-user", args));
  for (auto _ : state) benchmark::DoNotOptimize(dl::t_args("welcome-user", args));
}
BENCHMARK(BM_LookupWithArgument);

// The number argument as written: "3" selects by its value, "1.0" is formatted first.
void BM_LookupSelector(benchmark::State& state, const char* count) {
  dl::detail::reset_state();
  (void)dl::register_override("es-PE", kSelector);
  const dl::Args args{{"count", count}};
  benchmark::DoNotOptimize(dl::t_args("items-count", args));
  for (auto _ : state) benchmark::DoNotOptimize(dl::t_args("items-count", args));
  // The override lives in state shared by the whole process, so it is dropped here rather than
  // left for whatever runs next.
  dl::detail::reset_state();
}
BENCHMARK_CAPTURE(BM_LookupSelector, whole, "3");
BENCHMARK_CAPTURE(BM_LookupSelector, fraction, "1.0");

void BM_BuildThreeBundlesWithOverride(benchmark::State& state) {
  const std::string extra = override_catalogue(1000);
  for (auto _ : state) {
    state.PauseTiming();
    // Resetting on every iteration stops a round from reusing bundles left by the previous one;
    // the reset and the registration stay untimed.
    dl::detail::reset_state();
    (void)dl::register_override("es-PE", extra);
    state.ResumeTiming();
    // es-PE goes last so that it is the current locale for the check after the loop.
    for (const char* locale : {"qu-PE", "en-US", "es-PE"}) benchmark::DoNotOptimize(dl::set_locale(locale));
  }
  // Entry 3 has the plural shape (3 % 4 = 3), and n = 1 selects [one]. Any other text marks the
  // run as an error.
  if (dl::t_args("bench-entry-3", {{"n", "1"}}) != "una pista") state.SkipWithError("override not applied");
  dl::detail::reset_state();
}
BENCHMARK(BM_BuildThreeBundlesWithOverride)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
