// The suite's framing and store records: cutting and reassembling a full bridge message and
// making a 1 MiB record, each beside a plain memcpy of the same bytes; a 10 000-entry manifest
// written and read back (bytes per second of its encoding); an epoch seal's digest; a 10 000-entry
// tree made into a stored object.
//
// The larger cases allocate and free megabytes per iteration, and glibc hands freed memory back to
// the system each time, so every iteration pays fresh page faults. On a virtual machine where a
// fault is slow this outweighs the work measured; to see the steady state of a process that keeps
// its memory, run with MALLOC_TRIM_THRESHOLD_=1000000000 MALLOC_MMAP_THRESHOLD_=1000000000.
// Each case reports its minimum beside the mean and median (`--benchmark_repetitions=N`), as the
// machine is shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <format/cable.hpp>
#include <format/grafo.hpp>
#include <format/tipos.hpp>

namespace {

using Bytes = std::vector<std::uint8_t>;

double minimo(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

Bytes aleatorios(std::size_t n, unsigned semilla) {
  std::mt19937 rng(semilla);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// ---- bridge ----

format::cable::EstadoArmado armar(const std::vector<Bytes>& tramas, Bytes& destino) {
  format::cable::ArmadorPuente a;
  format::cable::EstadoArmado e;
  for (const auto& t : tramas) e = a.absorber(t, destino);
  return e;
}

void BM_PuenteTrocearYArmar(benchmark::State& state) {
  const Bytes datos = aleatorios(format::cable::kCargaPorMensaje, 1);
  Bytes destino(format::cable::kCargaPorMensaje);
  for (auto _ : state) {
    auto tramas = format::cable::trocear_puente(1, 42, datos);
    benchmark::DoNotOptimize(armar(*tramas, destino));
    benchmark::DoNotOptimize(destino.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datos.size()));
}
BENCHMARK(BM_PuenteTrocearYArmar)->ComputeStatistics("min", minimo);

// The assembler alone, over frames cut beforehand.
void BM_PuenteArmar(benchmark::State& state) {
  const Bytes datos = aleatorios(format::cable::kCargaPorMensaje, 1);
  const auto tramas = format::cable::trocear_puente(1, 42, datos);
  Bytes destino(format::cable::kCargaPorMensaje);
  for (auto _ : state) {
    benchmark::DoNotOptimize(armar(*tramas, destino));
    benchmark::DoNotOptimize(destino.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datos.size()));
}
BENCHMARK(BM_PuenteArmar)->ComputeStatistics("min", minimo);

void BM_MemcpyMensaje(benchmark::State& state) {
  const Bytes datos = aleatorios(format::cable::kCargaPorMensaje, 1);
  Bytes destino(format::cable::kCargaPorMensaje);
  for (auto _ : state) {
    std::memcpy(destino.data(), datos.data(), datos.size());
    benchmark::DoNotOptimize(destino.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datos.size()));
}
BENCHMARK(BM_MemcpyMensaje)->ComputeStatistics("min", minimo);

// ---- 512-byte records ----

void BM_ComponerRegistro1MiB(benchmark::State& state) {
  const Bytes datos = aleatorios(1 << 20, 2);
  for (auto _ : state) {
    auto r = format::cable::componer_registro(datos);
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datos.size()));
}
BENCHMARK(BM_ComponerRegistro1MiB)->ComputeStatistics("min", minimo);

void BM_Memcpy1MiB(benchmark::State& state) {
  const Bytes datos = aleatorios(1 << 20, 2);
  Bytes destino(datos.size());
  for (auto _ : state) {
    std::memcpy(destino.data(), datos.data(), datos.size());
    benchmark::DoNotOptimize(destino.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datos.size()));
}
BENCHMARK(BM_Memcpy1MiB)->ComputeStatistics("min", minimo);

// ---- store records ----

format::tipos::Manifiesto manifiesto_grande() {
  std::mt19937 rng(3);
  format::tipos::Manifiesto m;
  m.entradas.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    format::tipos::EntradaApp e;
    e.dato_1 = "app-" + std::to_string(i) + ".suite.example";
    for (auto& b : e.dato_2) b = static_cast<std::uint8_t>(rng());
    e.dato_3 = rng() % 100;
    e.dato_4 = rng() % 100000;
    e.dato_5 = rng();
    e.dato_6 = rng() % 1000;
    e.dato_7 = rng() % 10;
    e.dato_8 = rng();
    if (i % 2 == 0) e.dato_9 = e.dato_2;
    e.dato_10 = rng() % 5000;
    if (i % 3 == 0) e.dato_11 = e.dato_2;
    m.entradas.push_back(std::move(e));
  }
  return m;
}

void BM_ManifiestoEscribirYLeer(benchmark::State& state) {
  const auto m = manifiesto_grande();
  std::size_t tam = 0;
  for (auto _ : state) {
    auto bytes = m.serializar();
    auto leido = format::tipos::Manifiesto::deserializar(*bytes);
    tam = bytes->size();
    benchmark::DoNotOptimize(leido->entradas.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tam));
  state.counters["bytes"] = static_cast<double>(tam);
}
BENCHMARK(BM_ManifiestoEscribirYLeer)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimo);

void BM_SelloEpocaHash(benchmark::State& state) {
  format::tipos::SelloEpoca s;
  s.dato_1 = 123456789;
  s.dato_2 = 42;
  s.dato_3.fill(3);
  s.dato_4 = 1700000000;
  for (auto _ : state) {
    auto h = s.hash();
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_SelloEpocaHash)->ComputeStatistics("min", minimo);

void BM_ObjetoArbol10000(benchmark::State& state) {
  std::mt19937 rng(4);
  std::vector<format::grafo::EntradaArbol> entradas(10000);
  for (auto& e : entradas) {
    e.nombre = "pista-" + std::to_string(rng() % 100000) + ".wav";
    e.modo = static_cast<format::grafo::ModoEntrada>(rng() % 5);
    for (auto& b : e.objeto) b = static_cast<std::uint8_t>(rng());
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto copia = entradas;
    state.ResumeTiming();
    auto o = format::grafo::objeto_arbol(std::move(copia));
    benchmark::DoNotOptimize(o->dato_1.data());
  }
}
BENCHMARK(BM_ObjetoArbol10000)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimo);

}  // namespace

BENCHMARK_MAIN();
