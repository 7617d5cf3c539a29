// The suite's grants and errands: a fabric grant's identifier beside BLAKE3 over the same encoded
// body (encoding is the only extra work); an errand with a 1 KiB byte string decoded and validated;
// pattern coverage for names under 64 bytes. Each case also reports its minimum over repetitions
// (`--benchmark_repetitions=N`), as the machine is shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <base/blake3.hpp>
#include <format/concesion_tejido.hpp>
#include <format/recado.hpp>

namespace {

double minimo(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

format::concesion_tejido::CuerpoConcesion cuerpo() {
  format::concesion_tejido::CuerpoConcesion c;
  c.titular.fill(0x11);
  c.patron = "musica.proyectos.*";
  c.desde = 1700000000000ull;
  c.hasta = 1800000000000ull;
  c.dato_6.fill(0x66);
  return c;
}

void BM_ConcesionId(benchmark::State& state) {
  const auto c = cuerpo();
  for (auto _ : state) {
    auto id = c.id();
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_ConcesionId)->ComputeStatistics("min", minimo);

void BM_Blake3CuerpoCodificado(benchmark::State& state) {
  format::concesion_tejido::ConcesionTejido g{cuerpo(), {}};
  auto bytes = g.serializar().value();
  bytes.resize(bytes.size() - 64);  // the body alone
  for (auto _ : state) {
    auto d = base::blake3(std::span<const std::uint8_t>(bytes));
    benchmark::DoNotOptimize(d);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_Blake3CuerpoCodificado)->ComputeStatistics("min", minimo);

void BM_RecadoLeerYValidar(benchmark::State& state) {
  format::recado::Recado r;
  r.cuerpo.dato_2.fill(2);
  r.cuerpo.destino = format::recado::PorNombre{"estudio.principal"};
  r.cuerpo.nombre = "svc.renderizar";
  r.cuerpo.dato_5.assign(1024, 0x5A);
  r.cuerpo.dato_6 = 7;
  r.cuerpo.dato_7 = r.cuerpo.dato_2;
  const auto bytes = r.serializar().value();
  for (auto _ : state) {
    auto leido = format::recado::Recado::deserializar(bytes);
    benchmark::DoNotOptimize(leido);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RecadoLeerYValidar)->ComputeStatistics("min", minimo);

// A mix of covered and uncovered names, all under 64 bytes, against the three pattern forms.
void BM_PatronCubre(benchmark::State& state) {
  const std::vector<std::string> patrones = {"*", "musica.proyectos.*", "musica.proyectos.leer"};
  const std::vector<std::string> nombres = {
      "musica.proyectos.leer", "musica.proyectos.escribir.todo", "musica.proyectosx.leer",
      "otra.cosa", "musica.proyectos", std::string(63, 'm'),
  };
  std::size_t i = 0;
  for (auto _ : state) {
    const bool c = format::concesion_tejido::patron_cubre(patrones[i % 3], nombres[i % 6]);
    benchmark::DoNotOptimize(c);
    ++i;
  }
}
BENCHMARK(BM_PatronCubre)->ComputeStatistics("min", minimo);

}  // namespace

BENCHMARK_MAIN();
